#include "sync/merge.hpp"

#include "sync/vtodo.hpp"

#include <array>
#include <tuple>

namespace nabri::sync {
namespace {

constexpr std::array kFields{Field::Description, Field::Completed, Field::Schedule, Field::SortOrder};

// Works on a task and on a constant one alike.
template <class T>
auto schedule_of(T& t) {
    return std::tie(t.is_repeat, t.repeat_type, t.days_of_week, t.days_of_month, t.day_of_year, t.exec_day,
                    t.yearly_date, t.lunar_date, t.workday_calendar, t.foreign_rule, t.limited_time,
                    t.remind_time);
}

bool same(Field field, const Version& a, const Version& b) {
    switch (field) {
        case Field::Description: return a.task.description == b.task.description;
        case Field::Completed: return a.task.completed == b.task.completed;
        case Field::Schedule: return same_schedule(a.task, b.task);
        case Field::SortOrder: return a.sort_order == b.sort_order;
    }
    return false;
}

void take(Field field, Version& into, const Version& from) {
    switch (field) {
        case Field::Description: into.task.description = from.task.description; break;
        case Field::Completed: into.task.completed = from.task.completed; break;
        case Field::Schedule: schedule_of(into.task) = schedule_of(from.task); break;
        case Field::SortOrder: into.sort_order = from.sort_order; break;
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
    // At equal times the server's version wins: both computers then pick the same.
    const Side later = local_changed_at > remote_changed_at ? Side::Local : Side::Remote;
    return merge_present(base, *local, *remote, later);
}

}  // namespace nabri::sync
