#include "sync/merge.hpp"

#include <algorithm>
#include "sync/vtodo.hpp"

#include <array>
#include <chrono>
#include <utility>

namespace nabri::sync {
namespace {

constexpr std::array kFields{Field::Description, Field::Completed, Field::Schedule, Field::SortOrder, Field::Reminder};

// The schedule as the merge weighs it: the reminder's time is a field of its own.
bool same_schedule_alone(const Task& a, const Task& b) {
    if (a.remind_time == b.remind_time) return same_schedule(a, b);
    Task other = b;
    other.remind_time = a.remind_time;
    return same_schedule(a, other);
}

bool same(Field field, const Version& a, const Version& b) {
    switch (field) {
        case Field::Description: return a.task.description == b.task.description;
        case Field::Completed: return a.task.completed == b.task.completed;
        case Field::Schedule: return same_schedule_alone(a.task, b.task);
        case Field::SortOrder: return a.sort_order == b.sort_order;
        case Field::Reminder: return reminder_fields(a.task) == reminder_fields(b.task);
    }
    return false;
}

void take(Field field, Version& into, const Version& from) {
    switch (field) {
        case Field::Description: into.task.description = from.task.description; break;
        case Field::Completed: into.task.completed = from.task.completed; break;
        case Field::Schedule: schedule_fields(into.task) = schedule_fields(from.task); break;
        case Field::SortOrder: into.sort_order = from.sort_order; break;
        case Field::Reminder: reminder_fields(into.task) = reminder_fields(from.task); break;
    }
}

// Every field but the id.
bool same_fields(const Version& a, const Version& b) {
    for (const Field field : kFields) {
        if (!same(field, a, b)) return false;
    }
    return true;
}

// Both present: each field from the side that changed it, the later one when
// both did (without a base, every differing field counts as changed on both).
MergeResult merge_present(const std::optional<Version>& base, const Version& local, const Version& remote,
                          Side later) {
    MergeResult result;
    Version merged = local;
    for (const Field field : kFields) {
        if (same(field, local, remote)) continue;
        const bool local_changed = !base || !same(field, *base, local);
        const bool remote_changed = !base || !same(field, *base, remote);
        if (local_changed && remote_changed) {
            const Side loser = later == Side::Remote ? Side::Local : Side::Remote;
            result.conflicts.push_back({field, loser, loser == Side::Local ? local : remote});
            if (later == Side::Remote) take(field, merged, remote);
        } else if (remote_changed) {
            take(field, merged, remote);
        }
    }
    result.write_local = !same_fields(merged, local);
    result.write_remote = !same_fields(merged, remote);
    result.merged = std::move(merged);
    return result;
}

}  // namespace

MergeResult merge(const std::optional<Version>& base, const std::optional<Version>& local,
                  const std::optional<Version>& remote, UtcInstant local_changed_at, UtcInstant remote_changed_at) {
    MergeResult result;
    if (!local && !remote) return result;  // gone on both sides, or never anywhere
    if (!local || !remote) {
        const Version& present = local ? *local : *remote;
        // A deletion takes the task only when the other side left it as agreed;
        // without an agreement the task is simply new on that side.
        const bool goes = base && same_fields(*base, present);
        if (!goes) result.merged = present;
        // The side that still has it changes when it goes; the other when it stays.
        const bool on_local = local.has_value();
        result.write_local = goes == on_local;
        result.write_remote = goes != on_local;
        return result;
    }
    // At equal times the server's version wins: both computers then pick the
    // same. Times are weighed in whole seconds, all LAST-MODIFIED can say: a
    // change here is not later than one the server stamped in its second.
    using std::chrono::floor;
    using std::chrono::seconds;
    const Side later =
        floor<seconds>(local_changed_at) > floor<seconds>(remote_changed_at) ? Side::Local : Side::Remote;
    return merge_present(base, *local, *remote, later);
}

void keep_lost(std::vector<LostVersion>& lost, const std::vector<Conflict>& conflicts) {
    for (const Conflict& conflict : conflicts) {
        if (conflict.field == Field::SortOrder) continue;
        const Task& losing = conflict.losing.task;
        auto entry = std::find_if(lost.begin(), lost.end(),
                                  [&](const LostVersion& kept) { return kept.task.id == losing.id; });
        if (entry == lost.end()) {
            LostVersion fresh;
            fresh.task = losing;
            entry = lost.insert(lost.end(), std::move(fresh));
        }
        Version into{entry->task, 0};
        take(conflict.field, into, conflict.losing);
        entry->task = std::move(into.task);
        entry->description = entry->description || conflict.field == Field::Description;
        entry->completed = entry->completed || conflict.field == Field::Completed;
        entry->schedule = entry->schedule || conflict.field == Field::Schedule;
    }
}

}  // namespace nabri::sync
