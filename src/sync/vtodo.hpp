#pragma once

// One task as one iCalendar VTODO resource, read and written with libical.
// Nabri's own X- property carries the schedule exactly; the RRULE beside it is
// for other apps. Writing starts from the text last agreed on and changes only
// the properties whose meaning changed, so what other apps keep in a resource
// survives Nabri's edits byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.hpp"
#include "core/official_days.hpp"
#include "core/types.hpp"

namespace nabri::sync {

// The property that carries a task's schedule fields for Nabri.
inline constexpr std::string_view kScheduleProperty = "X-NABRI-SCHEDULE";

// What Nabri reads of one VTODO resource.
struct Todo {
    std::string uid;  // as in the resource
    // id: the UID when it is a UUID (any case), else `id_of_uid(uid)`.
    Task task;
    std::int64_t sort_order = 0;  // X-APPLE-SORT-ORDER; 0 when absent
    // A rule Nabri's editor cannot express (an interval, a count, an end, a
    // position, overridden instances, a due time of day, a part Nabri has no
    // kind for). The task then keeps the rule in `task.foreign_rule` (when it
    // has a start and libical reads it), which decides its due days, and the
    // nearest schedule Nabri has in its fields; `write_todo` keeps the rule
    // as it came until another schedule is chosen.
    bool foreign_rule = false;
    std::optional<UtcInstant> last_modified;  // LAST-MODIFIED, else DTSTAMP

    friend bool operator==(const Todo&, const Todo&) = default;
};

// The task id for a UID that is no UUID: a name-based (SHA-1) UUID of it, the
// same on every computer.
Uuid id_of_uid(std::string_view uid);

// Reads one resource. Nothing, with `why` set when given, for text that is
// not iCalendar, holds no VTODO or more than one master VTODO, has no UID, or
// is larger than kMaxResourceBytes. Never throws.
std::optional<Todo> read_todo(std::string_view ics, const CivilDate& today, const OfficialCalendar& official,
                              std::string* why = nullptr);

// The resource text to PUT for `task` at `sort_order`, made from `base` (the
// text last agreed on; empty for a new resource). Only what differs from what
// `base` reads as is rewritten: the schedule properties, SUMMARY, the sort
// order and the completion; LAST-MODIFIED and DTSTAMP then become `now`.
// Returns `base` itself when nothing differs. `with_rule == false` leaves out
// RRULE, RDATE and EXDATE, for a server that refuses the rule; the X-
// property still carries the schedule. Never throws: empty only when memory
// ran out.
std::string write_todo(const Task& task, std::int64_t sort_order, std::string_view base, const CivilDate& today,
                       const OfficialCalendar& official, UtcInstant now, bool with_rule = true);

// Whether two tasks have the same schedule: the fields the X- property
// carries or, for either, another app's rule.
bool same_schedule(const Task& a, const Task& b) noexcept;

}  // namespace nabri::sync
