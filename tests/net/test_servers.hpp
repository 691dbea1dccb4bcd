#pragma once

// Real servers for the tests, started on 127.0.0.1 by tests/servers/start.py
// (Radicale, Xandikos behind Apache, Apache's mod_dav), one of each kind per
// test program, and a blocking exchange over the carrier.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <memory>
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
    Server(const QString& kind, bool https) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NABRI_TEST_PASSWORD"), password());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral(NABRI_SERVER_HARNESS), kind};
        if (https) arguments << QStringLiteral("--https");
        process_.start(QStringLiteral(NABRI_PYTHON), arguments);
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
        // The harness stops the server and all it started when its input closes.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(20'000)) {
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

// One server of each kind per program, started on first use.
inline std::map<QString, std::unique_ptr<Server>>& servers() {
    static std::map<QString, std::unique_ptr<Server>> started;
    return started;
}

inline const ServerInfo& server(const QString& kind, bool https = false) {
    auto& slot = servers()[https ? kind + QStringLiteral("+https") : kind];
    if (!slot) slot = std::make_unique<Server>(kind, https);
    if (!slot->running()) ADD_FAILURE() << "the " << kind.toStdString() << " server did not start";
    return slot->info();
}

// Sends and waits for the answer (a minute at most, then the test fails).
inline Response exchange(SyncTransport& transport, Request request) {
    std::optional<Response> answer;
    QEventLoop loop;
    transport.send(std::move(request), [&](Response response) {
        answer = std::move(response);
        loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    if (!answer) loop.exec();
    if (!answer) {
        ADD_FAILURE() << "no answer within a minute";
        return {};
    }
    return *answer;
}

// The whole program of a test that starts servers: they stop with it.
inline int run_all_tests(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    servers().clear();
    return result;
}

}  // namespace nabri::testing_servers
