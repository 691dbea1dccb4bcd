#include "ui/single_instance.hpp"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <QWindow>

#include "platform/windows.hpp"

#include "ui/qt_path.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;

// One line each way: the request, and the answer once it is carried out.
constexpr const char* kActivate = "activate";
constexpr const char* kDone = "ok";

QString qpath(const fs::path& path) { return QDir::toNativeSeparators(qt_path(path)); }

// The file itself, however its path is spelled: links and "..", resolved as
// far as the path exists.
fs::path resolved_file(const fs::path& file) {
    std::error_code error;
    fs::path path = fs::absolute(file, error);
    if (error) path = file;
    // A link leads to the list even before the file it names exists (saves
    // create it there); a cycle is given up after a few rounds.
    for (int hops = 0; hops < 40 && fs::is_symlink(path, error); ++hops) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path : resolved).lexically_normal();
}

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

QString SingleInstance::key_for(const fs::path& saved_state_file) {
    const fs::path file = resolved_file(saved_state_file);
#ifdef Q_OS_WIN
    const QByteArray bytes = qt_path(file).toCaseFolded().toUtf8();  // one file, whatever the letter case
#else
    const QByteArray bytes = QByteArray::fromStdString(file.native());  // the UTF-8 of any valid path
#endif
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("nabri-") + QString::fromLatin1(hash.left(16));
}

fs::path SingleInstance::lock_file_for(const fs::path& saved_state_file) {
    return resolved_file(saved_state_file).parent_path() / (key_for(saved_state_file) + QStringLiteral(".lock")).toStdString();
}

SingleInstance::SingleInstance(const fs::path& saved_state_file, QObject* parent)
    : QObject(parent),
      lock_path_(lock_file_for(saved_state_file)),
      server_name_(server_name_for(key_for(saved_state_file))) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim() {
    // The lock file lives in the data folder, which a first start has yet to make.
    std::error_code error;
    fs::create_directories(lock_path_.parent_path(), error);
    lock_ = std::make_unique<QLockFile>(qt_path(lock_path_));
    // Held for as long as the program runs: only an owner that is gone makes it stale.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError && holds_no_owner()) {
        lock_->removeStaleLockFile();
        lock_->tryLock(0);
    }
    if (!lock_->isLocked()) {
        if (lock_->error() == QLockFile::LockFailedError) return Claim::AnotherRuns;
        const QString why = lock_->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                         : QStringLiteral("unknown error");
        problem_ = qpath(lock_path_) + QStringLiteral(": cannot take the lock (") + why +
                   QStringLiteral("); a second start on this list is not prevented");
        return Claim::Unguarded;
    }
    listen();
    return Claim::Sole;
}

bool SingleInstance::holds_no_owner() const {
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock_->getLockInfo(&pid, &host, &app)) return false;
    // Empty or garbled. A lock being written this very moment looks the same
    // for an instant, so only one some seconds old is taken over.
    std::error_code error;
    const auto written = fs::last_write_time(lock_path_, error);
    if (error) return false;
    const auto age = fs::file_time_type::clock::now() - written;
    return age > std::chrono::seconds{2} || age < -std::chrono::seconds{2};
}

QString SingleInstance::holder_computer() const {
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock_ == nullptr || !lock_->getLockInfo(&pid, &host, &app)) return {};
    return host;
}

SingleInstance::Claim SingleInstance::take_over() {
    if (lock_ == nullptr) return claim();
    lock_->removeStaleLockFile();
    if (!lock_->tryLock(0)) return lock_->error() == QLockFile::LockFailedError ? Claim::AnotherRuns : Claim::Unguarded;
    listen();
    return Claim::Sole;
}

void SingleInstance::release() {
    server_.close();
    if (lock_ != nullptr && lock_->isLocked()) lock_->unlock();
}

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
