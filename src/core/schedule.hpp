#pragma once

// When a task comes back: the few schedules a user picks from, read from and
// written to the task fields the due rule looks at. The file format stays as
// it is; a schedule is only a way of reading and setting those fields.

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "core/byte_set.hpp"
#include "core/calendar.hpp"
#include "core/official_days.hpp"
#include "core/types.hpp"

namespace nabri {

enum class ScheduleKind : std::uint8_t {
    Daily,     // 每天
    Weekdays,  // 工作日
    Weekly,    // 每周
    Monthly,   // 每月
    Yearly,    // 每年
    Once,      // 不重复
    Custom,    // 自定义: fields no other kind writes, kept as loaded
};

// The kinds a user can pick, in the order they are offered.
inline constexpr std::array<ScheduleKind, 6> kChoosableKinds{ScheduleKind::Daily,   ScheduleKind::Weekdays,
                                                             ScheduleKind::Weekly,  ScheduleKind::Monthly,
                                                             ScheduleKind::Yearly,  ScheduleKind::Once};

// A kind and what was chosen for it. Only the members of the kind matter:
// `official` for Weekdays (法定工作日: the official arrangement), `weekdays`
// for Weekly (0 = Monday .. 6 = Sunday), `month_days` for Monthly (1..31),
// for Yearly `lunar` and then `lunar_month` and `lunar_day` (1..12, 1..30),
// else `month` and `day`.
struct Schedule {
    ScheduleKind kind = ScheduleKind::Daily;
    ByteSet weekdays{};
    ByteSet month_days{};
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    bool official = false;
    bool lunar = false;
    std::uint8_t lunar_month = 0;
    std::uint8_t lunar_day = 0;

    friend bool operator==(const Schedule&, const Schedule&) = default;
};

// The kind the task's fields match; Custom for a task that keeps another
// app's rule. A repeating task with all seven weekdays
// is Daily whatever its other fields hold (new tasks are made that way). A
// yearly date is the task's own month and day; a task that has only an ordinal
// has it read as a date of `year`, and one that names no day of `year` makes
// the task Custom. Members that do not belong to the kind are left at their
// defaults.
Schedule schedule_of(const Task& task, std::int32_t year);

// Whether `assign_schedule` accepts the choice: Weekly and Monthly need at least one day
// and only days in range; a Yearly date must exist in a leap year (29 February
// falls on 28 February in the others). Custom is never complete: it names no
// fields to write.
bool is_complete(const Schedule& schedule) noexcept;

// Writes the fields of the schedule's kind into the task; completion, the
// description, the times and the editing state stay as they are. A Yearly date
// is kept as its month and day, and its ordinal in `year` is stored beside it
// for readers that know only the ordinal. Returns false, leaving the task
// untouched, for Custom and for a choice that is not complete.
bool assign_schedule(const Schedule& schedule, Task& task, std::int32_t year);

// ---- The schedule editor's choice -------------------------------------------

// One change the editor's controls make to the choice.
namespace schedule_edit {
struct ChooseKind { ScheduleKind kind = ScheduleKind::Daily; friend bool operator==(const ChooseKind&, const ChooseKind&) = default; };
struct ToggleWeekday { std::uint8_t weekday = 0; friend bool operator==(const ToggleWeekday&, const ToggleWeekday&) = default; };  // 0 = Monday
struct ToggleMonthDay { std::uint8_t day = 1; friend bool operator==(const ToggleMonthDay&, const ToggleMonthDay&) = default; };
struct SetMonth { std::uint8_t month = 1; friend bool operator==(const SetMonth&, const SetMonth&) = default; };
struct SetDay { std::uint8_t day = 1; friend bool operator==(const SetDay&, const SetDay&) = default; };
// 公历 (false) or 农历 (true) for a yearly date.
struct SetLunar { bool lunar = false; friend bool operator==(const SetLunar&, const SetLunar&) = default; };
struct SetLunarMonth { std::uint8_t month = 1; friend bool operator==(const SetLunarMonth&, const SetLunarMonth&) = default; };
struct SetLunarDay { std::uint8_t day = 1; friend bool operator==(const SetLunarDay&, const SetLunarDay&) = default; };
// The 工作日 kind's check "按法定节假日调休".
struct SetOfficial { bool official = false; friend bool operator==(const SetOfficial&, const SetOfficial&) = default; };
}  // namespace schedule_edit

using ScheduleEdit = std::variant<schedule_edit::ChooseKind, schedule_edit::ToggleWeekday,
                                  schedule_edit::ToggleMonthDay, schedule_edit::SetMonth, schedule_edit::SetDay,
                                  schedule_edit::SetLunar, schedule_edit::SetLunarMonth, schedule_edit::SetLunarDay,
                                  schedule_edit::SetOfficial>;

// Where the editor starts for a task: the task's own schedule, with the
// choices it has none of set from `today` (its weekday, its day of the month,
// its date, its lunar date), so that switching kind offers a sensible day.
Schedule draft_of(const Task& task, const CivilDate& today);

// Applies one edit to the choice. Values out of range, and choosing Custom,
// change nothing; a month that lacks the chosen day moves the day to its last.
void revise(Schedule& draft, const ScheduleEdit& edit);

// How many days a yearly date's month offers: as in a leap year, since
// 29 February can be chosen whatever the year.
unsigned yearly_month_days(unsigned month) noexcept;

// Whether the editor may confirm the choice: Custom (the task kept as it is)
// or a complete one.
bool confirmable(const Schedule& draft) noexcept;

// The first day on or after `from` on which the task is due by `is_due_today`;
// nothing when it is never due again. Looks eight years ahead, enough for an
// ordinal of 366 across the longest run of common years.
std::optional<CivilDate> next_due(const Task& task, const CivilDate& from, const OfficialCalendar& official);

// The last day on or before `through` on which the task is due, looking as
// far back as next_due looks ahead; nothing when it was not due in that time.
std::optional<CivilDate> last_due(const Task& task, const CivilDate& through, const OfficialCalendar& official);

}  // namespace nabri
