/*
 * Checks that trusting a server again replaces its certificate instead of adding a second one,
 * that the port is part of the key, so 5002 finds nothing, and that an unknown server gives a null
 * pointer.
 */
#include "sync/status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nabri::sync {
namespace {

TEST(SyncSettings, OneTrustedCertificatePerServer) {
    SyncSettings settings;
    settings.trust("https://nas:5001", "AA");
    settings.trust("https://other", "BB");
    settings.trust("https://nas:5001", "CC");  // the server's new certificate, trusted again
    ASSERT_NE(settings.trusted_for("https://nas:5001"), nullptr);
    EXPECT_EQ(*settings.trusted_for("https://nas:5001"), "CC");
    EXPECT_EQ(*settings.trusted_for("https://other"), "BB");
    EXPECT_EQ(settings.trusted_for("https://nas:5002"), nullptr);
    EXPECT_EQ(settings.trusted.size(), 2u);
}

}  // namespace
}  // namespace nabri::sync
