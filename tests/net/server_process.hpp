#pragma once

// A real server on 127.0.0.1, started by tests/servers/start.py (Radicale,
// Xandikos behind Apache, Apache's mod_dav) and stopped with this object, and
// a blocking exchange over the carrier. Free of any test framework: the
// benchmarks use it too.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <optional>

#include "sync/http.hpp"
#include "ui/sync_transport.hpp"

namespace nabri::testing_servers {

using sync::Request;
using sync::Response;

inline const char* const kUser = "nabri";

// A password made for this run; the servers keep only its hash.
inline const QString& password() {
    static const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return made;
}

struct ServerInfo {
    QUrl url;
    QUrl collection;
    QString fingerprint;
    QString access_log;
    QString dir;
};

class Server {
public:
    // `harness`: start.py; `python`: the interpreter that runs it.
    Server(const QString& harness, const QString& python, const QString& kind, bool https) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NABRI_TEST_PASSWORD"), password());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{harness, kind};
        if (https) arguments << QStringLiteral("--https");
        process_.start(python, arguments);
        QByteArray line;
        while (!line.contains('\n') && process_.waitForReadyRead(60'000)) line += process_.readAll();
        const QJsonObject info = QJsonDocument::fromJson(line).object();
        info_.url = QUrl(info.value(u"url").toString());
        info_.collection = QUrl(info.value(u"collection").toString());
        info_.fingerprint = info.value(u"fingerprint").toString();
        info_.access_log = info.value(u"log").toString();
        info_.dir = info.value(u"dir").toString();
    }
    ~Server() {
        // The harness stops the server and all it started when its input
        // closes, and removes its folder: minutes for a benchmark's 10,000
        // files on a loaded machine.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(180'000)) {
            process_.terminate();
            process_.waitForFinished(5'000);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const ServerInfo& info() const { return info_; }
    bool running() const { return info_.url.isValid() && !info_.url.isEmpty(); }

private:
    QProcess process_;
    ServerInfo info_;
};

// Sends and waits for the answer; none after `limit`.
inline std::optional<Response> exchange_within(SyncTransport& transport, Request request, int limit_ms = 60'000) {
    std::optional<Response> answer;
    QEventLoop loop;
    transport.send(std::move(request), [&](Response response) {
        answer = std::move(response);
        loop.quit();
    });
    QTimer::singleShot(limit_ms, &loop, &QEventLoop::quit);
    if (!answer) loop.exec();
    return answer;
}

}  // namespace nabri::testing_servers
