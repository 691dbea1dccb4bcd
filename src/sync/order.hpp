#pragma once

// Places in the list as they travel: one integer key per task, ascending
// (X-APPLE-SORT-ORDER). A move gives new keys to as few tasks as it can, so
// a sync writes only the tasks that moved; the list read back is sorted by
// key, then by id, so every computer shows the same order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/uuid.hpp"
#include "sync/merge.hpp"

namespace nabri::sync {

// The distance between keys handed out where there is room: wide, so that
// many later moves and insertions fit between two neighbours.
inline constexpr std::int64_t kSortKeyStep = 1024;

// A task in the local list, with the key it had when the two sides last
// agreed; none for a task new since.
struct Placed {
    Uuid id;
    std::optional<std::int64_t> key;
};

// Keys for the list in the given order, one per task, ascending in (key, id)
// as placed_before() reads them. The longest run of tasks whose old keys
// already follow the order keeps them; the others get keys between their
// neighbours', spread evenly (kSortKeyStep apart beyond the first or last
// kept key). Where no integer is left between two kept keys, the nearest
// kept tasks, after and before in turn, are given new keys too, until there
// is room.
std::vector<std::int64_t> assign_sort_keys(std::span<const Placed> list);

// The order of the list: by key, then by id.
bool placed_before(const Version& a, const Version& b) noexcept;

// Sorts the tasks into that order.
void sort_by_place(std::vector<Version>& tasks);

}  // namespace nabri::sync
