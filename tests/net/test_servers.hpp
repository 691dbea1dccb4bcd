#pragma once

// Real servers for the tests, started on 127.0.0.1 by tests/servers/start.py
// (Radicale, Xandikos behind Apache, Apache's mod_dav), one of each kind per
// test program, and a blocking exchange over the carrier.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "server_process.hpp"

namespace nabri::testing_servers {

// One server of each kind per program, started on first use.
inline std::map<QString, std::unique_ptr<Server>>& servers() {
    static std::map<QString, std::unique_ptr<Server>> started;
    return started;
}

inline const ServerInfo& server(const QString& kind, bool https = false) {
    auto& slot = servers()[https ? kind + QStringLiteral("+https") : kind];
    if (!slot) {
        slot = std::make_unique<Server>(QStringLiteral(NABRI_SERVER_HARNESS), QStringLiteral(NABRI_PYTHON), kind, https);
    }
    if (!slot->running()) ADD_FAILURE() << "the " << kind.toStdString() << " server did not start";
    return slot->info();
}

// Sends and waits for the answer (a minute at most, then the test fails).
inline Response exchange(SyncTransport& transport, Request request) {
    auto answer = exchange_within(transport, std::move(request));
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
