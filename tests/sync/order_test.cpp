#include "sync/order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "sync/merge.hpp"

namespace nabri::sync {
namespace {

using Key = std::optional<std::int64_t>;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

Uuid id_of(char name) {
    Uuid id;
    id.bytes[0] = 0x40;
    id.bytes[15] = static_cast<std::uint8_t>(name);
    return id;
}

struct KeyCase {
    const char* name;
    std::vector<std::pair<char, Key>> list;  // in the list's order, with the key of the last agreement
    std::vector<std::int64_t> keys;          // what they get
};

class SortKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(SortKeys, FollowTheListAndChangeAsFewAsTheyCan) {
    const KeyCase& c = GetParam();
    std::vector<Placed> list;
    for (const auto& [name, key] : c.list) list.push_back({id_of(name), key});
    const std::vector<std::int64_t> keys = assign_sort_keys(list);
    EXPECT_EQ(keys, c.keys);
    // Read back in key order, the list is the one given.
    ASSERT_EQ(keys.size(), list.size());
    for (std::size_t i = 1; i < keys.size(); ++i) {
        EXPECT_LT(std::tie(keys[i - 1], list[i - 1].id), std::tie(keys[i], list[i].id)) << i;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Order, SortKeys, testing::Values(
    KeyCase{"Unmoved", {{'a', 1024}, {'b', 2048}, {'c', 3072}}, {1024, 2048, 3072}},
    KeyCase{"NeverAgreed", {{'a', {}}, {'b', {}}, {'c', {}}}, {1024, 2048, 3072}},
    KeyCase{"LastToTheTop", {{'c', 3072}, {'a', 1024}, {'b', 2048}}, {0, 1024, 2048}},
    KeyCase{"TopToTheBottom", {{'b', 2048}, {'c', 3072}, {'a', 1024}}, {2048, 3072, 4096}},
    KeyCase{"LastIntoTheMiddle", {{'a', 1024}, {'c', 3072}, {'b', 2048}}, {1024, 1536, 2048}},
    KeyCase{"TwoSwapped", {{'a', 1024}, {'c', 3072}, {'b', 2048}, {'d', 4096}}, {1024, 1536, 2048, 4096}},
    KeyCase{"NewAtTheTop", {{'n', {}}, {'a', 1024}, {'b', 2048}}, {0, 1024, 2048}},
    KeyCase{"NewBetween", {{'a', 1024}, {'n', {}}, {'m', {}}, {'b', 2048}}, {1024, 1365, 1706, 2048}},
    KeyCase{"NewAtTheBottom", {{'a', 1024}, {'n', {}}}, {1024, 2048}},
    // Another app's keys, far apart or packed tight.
    KeyCase{"FarApart", {{'a', kMin + 1}, {'n', {}}, {'b', kMax}}, {kMin + 1, 0, kMax}},
    KeyCase{"NoRoomBetween", {{'a', 5}, {'n', {}}, {'b', 6}, {'c', 7000}}, {5, 2336, 4667, 7000}},
    KeyCase{"NoRoomBetweenNorAfter", {{'a', 5}, {'n', {}}, {'b', 6}}, {5, 1029, 2053}},
    // Packed tight by another app: renumbered only up to the nearest room.
    KeyCase{"PackedNearTheTop", {{'a', 0}, {'n', {}}, {'b', 1}, {'c', 2}, {'d', 3}, {'e', 4}, {'f', 5}},
            {-3070, -2046, -1022, 2, 3, 4, 5}},
    KeyCase{"PackedNearTheBottom", {{'a', 0}, {'b', 1}, {'c', 2}, {'d', 3}, {'e', 4}, {'n', {}}, {'f', 5}},
            {0, 1, 2, 3, 4, 1028, 2052}},
    KeyCase{"NoRoomBelow", {{'n', {}}, {'a', kMin}, {'b', 0}}, {-2048, -1024, 0}},
    KeyCase{"NoRoomAbove", {{'a', 0}, {'b', kMax}, {'n', {}}}, {0, 1024, 2048}},
    KeyCase{"LittleRoomAbove", {{'a', kMax - 10}, {'n', {}}, {'m', {}}, {'o', {}}},
            {kMax - 10, kMax - 7, kMax - 4, kMax - 1}},
    // Equal keys read in id order: kept when the list has them so.
    KeyCase{"EqualKeysInIdOrder", {{'x', 0}, {'y', 0}, {'a', 1024}}, {0, 0, 1024}},
    KeyCase{"EqualKeysAgainstIdOrder", {{'y', 0}, {'x', 0}, {'a', 1024}}, {-1024, 0, 1024}},
    KeyCase{"Empty", {}, {}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string{info.param.name}; });
// clang-format on

// Two computers with one list, each moving, adding and deleting tasks while
// apart, then syncing in turn through one server with the merge. A task is
// never lost or doubled, both end with one order, and the sync after that
// writes nothing.
struct Side {
    std::vector<Version> list;                 // in the window's order; sort keys unused
    std::map<Uuid, Version> agreed;            // what this computer last agreed with the server
};

struct Server {
    std::map<Uuid, Version> tasks;
};

using Edit = std::function<void(std::vector<Version>&)>;

void move(std::vector<Version>& list, char name, std::size_t to) {
    const auto at = std::find_if(list.begin(), list.end(), [&](const Version& v) { return v.task.id == id_of(name); });
    ASSERT_NE(at, list.end());
    Version task = *at;
    list.erase(at);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), task);
}

Version task(char name) {
    Version v;
    v.task.id = id_of(name);
    v.task.description = std::string(1, name);
    return v;
}

// One sync of `side`, as the engine makes it: keys for the local order, the
// merge of every task, the list read back in key order. Returns the writes.
int sync(Side& side, Server& server, UtcInstant now) {
    std::vector<Placed> placed;
    for (const Version& v : side.list) {
        const auto agreed = side.agreed.find(v.task.id);
        placed.push_back({v.task.id, agreed == side.agreed.end() ? Key{} : Key{agreed->second.sort_order}});
    }
    const std::vector<std::int64_t> keys = assign_sort_keys(placed);
    std::map<Uuid, Version> local;
    for (std::size_t i = 0; i < side.list.size(); ++i) {
        Version v = side.list[i];
        v.sort_order = keys[i];
        local.emplace(v.task.id, v);
    }
    std::vector<Uuid> ids;
    for (const auto* map : {&local, &side.agreed, &server.tasks}) {
        for (const auto& [id, v] : *map) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto find = [](const std::map<Uuid, Version>& map, const Uuid& id) -> std::optional<Version> {
        const auto at = map.find(id);
        return at == map.end() ? std::nullopt : std::optional{at->second};
    };
    int writes = 0;
    std::vector<Version> merged_list;
    for (const Uuid& id : ids) {
        const MergeResult merged =
            merge(find(side.agreed, id), find(local, id), find(server.tasks, id), now, now - std::chrono::hours{1});
        writes += merged.write_local + merged.write_remote;
        if (merged.merged) {
            server.tasks[id] = *merged.merged;
            side.agreed[id] = *merged.merged;
            merged_list.push_back(*merged.merged);
        } else {
            server.tasks.erase(id);
            side.agreed.erase(id);
        }
    }
    sort_by_place(merged_list);
    side.list = merged_list;
    return writes;
}

std::string names(const Side& side) {
    std::string out;
    for (const Version& v : side.list) out += v.task.description;
    return out;
}

struct BothSidesCase {
    const char* name;
    Edit here, there;
    std::string expected;
};

class MovesOnBothSides : public testing::TestWithParam<BothSidesCase> {};

TEST_P(MovesOnBothSides, NeverLoseOrDoubleATask) {
    const BothSidesCase& c = GetParam();
    Server server;
    Side here, there;
    for (char name : std::string{"abcdef"}) here.list.push_back(task(name));
    const UtcInstant start = std::chrono::sys_days{std::chrono::December / 1 / 2026};
    sync(here, server, start);
    sync(there, server, start);
    ASSERT_EQ(names(there), "abcdef");

    c.here(here.list);
    c.there(there.list);
    sync(here, server, start + std::chrono::minutes{1});
    sync(there, server, start + std::chrono::minutes{2});
    sync(here, server, start + std::chrono::minutes{3});
    EXPECT_EQ(names(here), c.expected);
    EXPECT_EQ(names(there), c.expected);
    // Quiet now: nothing left to write on either side.
    EXPECT_EQ(sync(here, server, start + std::chrono::minutes{4}), 0);
    EXPECT_EQ(sync(there, server, start + std::chrono::minutes{5}), 0);
    EXPECT_EQ(names(here), c.expected);
}

const Edit kNothing = [](std::vector<Version>&) {};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Order, MovesOnBothSides, testing::Values(
    BothSidesCase{"OneSideMoves", [](auto& l) { move(l, 'f', 0); }, kNothing, "fabcde"},
    BothSidesCase{"DifferentTasksMoved", [](auto& l) { move(l, 'f', 0); }, [](auto& l) { move(l, 'a', 5); },
                  "fbcdea"},
    // The same task moved to two places: the later move wins, once.
    BothSidesCase{"SameTaskTwoPlaces", [](auto& l) { move(l, 'c', 0); }, [](auto& l) { move(l, 'c', 5); },
                  "abdefc"},
    BothSidesCase{"MovedHereDeletedThere", [](auto& l) { move(l, 'c', 0); },
                  [](auto& l) { l.erase(l.begin() + 2); }, "cabdef"},
    BothSidesCase{"MovedNextToADeletedOne", [](auto& l) { move(l, 'a', 3); },
                  [](auto& l) { l.erase(l.begin() + 3); }, "bcaef"},
    // Both lists get a new task at the top: both stay, in id order.
    BothSidesCase{"NewAtTheTopOfBoth", [](auto& l) { l.insert(l.begin(), task('y')); },
                  [](auto& l) { l.insert(l.begin(), task('x')); }, "xyabcdef"},
    BothSidesCase{"NewBetweenTheSameTwo", [](auto& l) { l.insert(l.begin() + 1, task('y')); },
                  [](auto& l) { l.insert(l.begin() + 1, task('x')); move(l, 'e', 0); }, "eaxybcdf"},
    BothSidesCase{"ReversedAndRotated", [](auto& l) { std::reverse(l.begin(), l.end()); },
                  [](auto& l) { std::rotate(l.begin(), l.begin() + 2, l.end()); }, "fedcab"}),
    [](const testing::TestParamInfo<BothSidesCase>& info) { return std::string{info.param.name}; });
// clang-format on

}  // namespace
}  // namespace nabri::sync
