#include "ui/single_instance.hpp"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <QWindow>

#include "platform/windows.hpp"

namespace nabri {
namespace {

// One line each way: the request, and the answer once it is carried out.
constexpr const char* kActivate = "activate";
constexpr const char* kDone = "ok";

// The channel lives in the user's own runtime folder where there is one
// (Linux); elsewhere the name alone (a socket in the temporary folder, or a
// named pipe on Windows) is restricted to the user by the server's options.
QString server_name_for(const QString& key) {
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) return runtime + QLatin1Char('/') + key;
#endif
    return key;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& key, QObject* parent)
    : QObject(parent), server_name_(server_name_for(QString::fromStdString(key))) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

void SingleInstance::close() { server_.close(); }

void SingleInstance::listen() {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(server_name_)) return;
    // A socket file left by an instance that crashed: the lock says no one else uses it.
    if (server_.serverError() == QAbstractSocket::AddressInUseError && QLocalServer::removeServer(server_name_) &&
        server_.listen(server_name_)) {
        return;
    }
    problem_ = server_name_ + QStringLiteral(": ") + server_.errorString() +
               QStringLiteral("; a second start cannot bring this window forward");
}

void SingleInstance::serve() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort();  // not one of ours
                return;
            }
            if (socket->readLine(64).trimmed() == kActivate) {
                emit activationRequested();
                socket->write(QByteArray{kDone} + '\n');
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::activate_running(std::chrono::milliseconds timeout) {
#ifdef Q_OS_WIN
    // This start came from the user, so it may hand the foreground on: without
    // that, Windows only flashes the running window's taskbar button.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    const QDeadlineTimer deadline{timeout};
    // The running instance may have taken the lock a moment ago and not be
    // listening yet: try until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(server_name_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(QByteArray{kActivate} + '\n');
            bool answered = socket.canReadLine();
            while (!answered && socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                answered = socket.canReadLine();
            }
            return answered && socket.readLine().trimmed() == kDone;
        }
        QThread::msleep(50);
    }
    return false;
}

void bring_to_front(QWindow* window) {
    if (window == nullptr) return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace nabri
