#pragma once

// The three-way merge of one task: the copy both sides last agreed on (the
// base), this computer's version and the server's. Fields are weighed apart,
// so an edit of the text on one computer and a tick on another both stay.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/calendar.hpp"
#include "core/sync_state.hpp"
#include "core/types.hpp"

namespace nabri::sync {

// A task as sync sees it: the task and its place in the list (ascending
// integer keys, X-APPLE-SORT-ORDER on the server).
struct Version {
    Task task;
    std::int64_t sort_order = 0;

    friend bool operator==(const Version&, const Version&) = default;
};

// What is weighed apart. The schedule is every field that says when the task
// comes back (repeat kind and days, yearly or lunar date, official calendar,
// its time limit), taken as one: half of one schedule and half of another is
// neither. The reminder is its switch and its time, also taken as one.
enum class Field : std::uint8_t { Description, Completed, Schedule, SortOrder, Reminder };

enum class Side : std::uint8_t { Local, Remote };

// A field both sides changed, to different values: the side that lost and
// its whole version, to be kept where the person can restore it. A lost
// place in the list (SortOrder alone) loses nothing typed.
struct Conflict {
    Field field = Field::Description;
    Side loser = Side::Local;
    Version losing;

    friend bool operator==(const Conflict&, const Conflict&) = default;
};

struct MergeResult {
    // What the task becomes; none: it goes (or stays gone).
    std::optional<Version> merged;
    // Whether this computer's list must be changed to `merged` (the task
    // added, changed or removed), and whether the server's copy must be.
    bool write_local = false;
    bool write_remote = false;
    std::vector<Conflict> conflicts;

    friend bool operator==(const MergeResult&, const MergeResult&) = default;
};

// Merges one task. Absent versions: `base` none means the two sides never
// agreed on it (a first sync, or a task new on one side); `local` or
// `remote` none means the task is not (or no longer) there.
//
// - A field changed on one side only takes that side's value.
// - A field changed on both sides to different values takes the later
//   change, weighed in whole seconds; at equal times the server's, so every
//   computer picks the same.
//   The other version is reported as a conflict.
// - Deleted on one side and changed on the other: the changed version stays.
//   Deleted on one side and unchanged on the other: it goes.
// - Without a base, equal fields agree and a differing field takes the
//   side changed later (the server's at equal times); nothing is deleted.
//
// The merged task keeps the id of the local version when there is one.
// `local_changed_at` is when this computer's version was first seen changed
// since the agreement; `remote_changed_at` when the server's was changed.
MergeResult merge(const std::optional<Version>& base, const std::optional<Version>& local,
                  const std::optional<Version>& remote, UtcInstant local_changed_at, UtcInstant remote_changed_at);

// Adds what `conflicts` lost to `lost`, one entry a task, the fields each
// lost marked (a place in the list is not kept: nothing typed is lost with
// it). A later conflict on a field of the same task replaces what an
// earlier one kept of it.
void keep_lost(std::vector<LostVersion>& lost, const std::vector<Conflict>& conflicts);

}  // namespace nabri::sync
