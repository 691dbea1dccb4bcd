#include "sync/status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace nabri::sync {
namespace {

SyncState state_named(std::string token) {
    SyncState state;
    state.list_url = "https://a/tasks/";
    state.sync_token = std::move(token);
    return state;
}

struct HoldCase {
    const char* name;
    std::uint64_t held_for;
    std::vector<std::uint64_t> saves;    // changes the successful list saves carried, in turn
    std::optional<std::size_t> released;  // by which save, if any
};

class HeldStates : public testing::TestWithParam<HoldCase> {};

// The state a sync ends with is written only after the list it agrees with.
TEST_P(HeldStates, WaitForTheListSaveThatCarriesTheSync) {
    const HoldCase& c = GetParam();
    HeldState held;
    held.hold(state_named("t1"), c.held_for);
    std::optional<std::size_t> released;
    for (std::size_t i = 0; i < c.saves.size(); ++i) {
        if (const auto ready = held.list_saved(c.saves[i])) {
            EXPECT_EQ(*ready, state_named("t1"));
            EXPECT_FALSE(released) << "released twice";
            released = i;
        }
    }
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(held.holding(), !c.released.has_value());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Status, HeldStates, testing::Values(
    HoldCase{"NoSaveYet", 5, {}, std::nullopt},
    HoldCase{"AnOlderSaveFinishesFirst", 5, {4, 5}, 1},
    HoldCase{"ALaterSaveCarriesItToo", 5, {3, 9}, 1},
    HoldCase{"TheSaveOfThatChange", 5, {5, 6}, 0},
    HoldCase{"OnlyOlderSaves", 5, {1, 2, 4}, std::nullopt}),
    [](const testing::TestParamInfo<HoldCase>& info) { return std::string{info.param.name}; });
// clang-format on

TEST(HeldState, ALaterSyncReplacesTheStateStillHeld) {
    HeldState held;
    held.hold(state_named("t1"), 5);
    held.hold(state_named("t2"), 8);
    EXPECT_EQ(held.list_saved(6), std::nullopt);  // t1 would be ready, but t2 supersedes it
    EXPECT_EQ(held.list_saved(8), state_named("t2"));
    EXPECT_EQ(held.list_saved(9), std::nullopt);
}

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
