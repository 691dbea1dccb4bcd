#include "sync/order.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace nabri::sync {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr auto kStep = static_cast<std::uint64_t>(kSortKeyStep);
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

// Distances in unsigned arithmetic: two keys may lie further apart than an
// int64_t can say.
std::uint64_t distance(std::int64_t from, std::int64_t to) {
    return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}
std::int64_t offset(std::int64_t from, std::uint64_t by) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + by);
}

// Which tasks keep their old keys: the longest run, in list order, whose
// (key, id) pairs ascend strictly.
std::vector<bool> longest_ascending_run(std::span<const Placed> list) {
    const auto before = [&](std::size_t a, std::size_t b) {
        return std::tie(*list[a].key, list[a].id) < std::tie(*list[b].key, list[b].id);
    };
    std::vector<std::size_t> tails;  // tails[k]: where the best run of length k + 1 found so far ends
    std::vector<std::size_t> previous(list.size(), kNone);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].key) continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), i, before);
        if (at != tails.begin()) previous[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<bool> kept(list.size(), false);
    for (std::size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = previous[i]) kept[i] = true;
    return kept;
}

// The step between `count` new keys placed strictly between `low` and
// `high` (none: open on that side); 0 when they do not fit.
std::uint64_t step_between(std::optional<std::int64_t> low, std::optional<std::int64_t> high, std::size_t count) {
    const auto n = static_cast<std::uint64_t>(count);
    if (low && high) {
        if (*high <= *low) return 0;
        return distance(*low, *high) / (n + 1);
    }
    if (low) return std::min(kStep, distance(*low, kHighest) / n);
    if (high) return std::min(kStep, distance(kLowest, *high) / n);
    return kStep;
}

// Keys for list[first, last) between the kept keys around them.
void fill(std::vector<std::int64_t>& keys, std::size_t first, std::size_t last, std::optional<std::int64_t> low,
          std::optional<std::int64_t> high, std::uint64_t step) {
    const std::uint64_t count = last - first;
    for (std::uint64_t j = 0; j < count; ++j) {
        if (low) {
            keys[first + j] = offset(*low, step * (j + 1));
        } else if (high) {
            keys[first + j] = offset(*high, 0 - step * (count - j));
        } else {
            keys[first + j] = static_cast<std::int64_t>(step * (j + 1));
        }
    }
}

}  // namespace

std::vector<std::int64_t> assign_sort_keys(std::span<const Placed> list) {
    std::vector<bool> kept = longest_ascending_run(list);
    std::vector<std::int64_t> keys(list.size(), 0);
    // Each stretch of tasks without kept keys goes between the kept keys
    // around it. Where it does not fit, a kept neighbour joins it, after it
    // and before it in turn, and the stretch is tried again: keys packed
    // tight (0, 1, 2, ...) are renumbered only as far as the nearest room.
    std::size_t first = 0;
    bool grow_after = true;
    while (first < list.size()) {
        if (kept[first]) {
            keys[first] = *list[first].key;
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last < list.size() && !kept[last]) ++last;
        // Built engaged-or-not rather than copied, which GCC 12 at -O3 takes
        // for a read of an unset value.
        std::optional<std::int64_t> low;
        if (first > 0 && list[first - 1].key) low.emplace(*list[first - 1].key);
        std::optional<std::int64_t> high;
        if (last < list.size() && list[last].key) high.emplace(*list[last].key);
        const std::uint64_t step = step_between(low, high, last - first);
        if (step > 0) {
            fill(keys, first, last, low, high, step);
            first = last;
            grow_after = true;
            continue;
        }
        if (high && (grow_after || !low)) {
            kept[last] = false;
        } else {
            kept[first - 1] = false;
            // Back to the start of the stretch that now reaches further up.
            --first;
            while (first > 0 && !kept[first - 1]) --first;
        }
        grow_after = !grow_after;
    }
    return keys;
}

bool placed_before(const Version& a, const Version& b) noexcept {
    return std::tie(a.sort_order, a.task.id) < std::tie(b.sort_order, b.task.id);
}

void sort_by_place(std::vector<Version>& tasks) { std::sort(tasks.begin(), tasks.end(), placed_before); }

}  // namespace nabri::sync
