#pragma once

// Value types shared by every layer: the task record, its enumerations and
// the small calendar/clock values the scheduling rules are built on.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/byte_set.hpp"
#include "core/uuid.hpp"

namespace nabri {

enum class RepeatType : std::uint8_t { Week, Month, Year };
enum class Filter : std::uint8_t { All, Active, Completed };
enum class AppTheme : std::uint8_t { Light, Dark, CatppuccinMocha, Ferra };

inline constexpr std::array<AppTheme, 4> kAllThemes{AppTheme::Light, AppTheme::Dark,
                                                    AppTheme::CatppuccinMocha, AppTheme::Ferra};
inline constexpr std::array<Filter, 3> kAllFilters{Filter::All, Filter::Active, Filter::Completed};
inline constexpr std::array<RepeatType, 3> kAllRepeatTypes{RepeatType::Week, RepeatType::Month, RepeatType::Year};

// Whether the theme draws light text on a dark background: all but Light.
// The window frame and the hover shades follow it.
constexpr bool is_dark(AppTheme theme) noexcept { return theme != AppTheme::Light; }

// Names as they are persisted (case-sensitive).
std::string_view name_of(AppTheme theme) noexcept;
std::string_view name_of(Filter filter) noexcept;
std::string_view name_of(RepeatType type) noexcept;

// Hour 0..23, minute 0..59, second 0..59 plus nanoseconds 0..999'999'999.
struct TimeOfDay {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;

    friend constexpr auto operator<=>(const TimeOfDay&, const TimeOfDay&) = default;
};

// A day of the calendar, at UTC+08:00 wherever it comes from.
struct CivilDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..31

    friend constexpr auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

// A yearly date kept as its month and day, so that it names the same date in
// every year (an ordinal names a different one after February in leap years).
// 29 February falls on 28 February in common years. Month 1..12; the day
// exists in that month of a leap year.
struct YearlyDate {
    std::uint8_t month = 1;
    std::uint8_t day = 1;

    friend constexpr auto operator<=>(const YearlyDate&, const YearlyDate&) = default;
};

// A yearly date of the lunar calendar (农历): month 1..12 (正月..腊月), day
// 1..30 (初一..三十). A leap month (闰月) is never a month of its own.
struct LunarDate {
    std::uint8_t month = 1;
    std::uint8_t day = 1;

    friend constexpr auto operator<=>(const LunarDate&, const LunarDate&) = default;
};

// Whose official arrangement of holidays and make-up workdays a workday task
// follows. Saved by name ("cn").
enum class WorkdayCalendar : std::uint8_t { Cn };

std::string_view name_of(WorkdayCalendar calendar) noexcept;

// A rule of another app that none of the editor's kinds can say, kept as it
// came so that the task comes back on the days that app means. `rrule` is the
// RRULE value (empty for dates alone), counted from `start`; `rdates` add
// days and `exdates` take them away, each ascending without repeats.
struct ForeignRule {
    CivilDate start;
    std::string rrule;
    std::vector<CivilDate> rdates;
    std::vector<CivilDate> exdates;

    friend bool operator==(const ForeignRule&, const ForeignRule&) = default;
};

struct Task {
    Uuid id;
    std::string description;
    bool completed = false;
    bool is_repeat = true;
    RepeatType repeat_type = RepeatType::Week;
    TimeOfDay remind_time;
    TimeOfDay limited_time;
    std::uint16_t exec_day = 0;
    ByteSet days_of_week;
    ByteSet days_of_month;
    std::uint16_t day_of_year = 0;
    // Set only for a yearly date chosen in the editor; the due rule then reads
    // it instead of `day_of_year`, which is kept at this year's ordinal for
    // readers of the eleven classic fields. Saved as one member after them.
    std::optional<YearlyDate> yearly_date;
    // The same for a date of the lunar calendar; never set beside yearly_date.
    std::optional<LunarDate> lunar_date;
    // Set for 法定工作日: the due rule reads the official arrangement instead
    // of `days_of_week`, which stays Monday..Friday for other readers.
    std::optional<WorkdayCalendar> workday_calendar;
    // The reminder is switched on: it fires at `remind_time` on each day the
    // task is due. Off for every task of a file written before reminders,
    // whatever its `remind_time` holds. Saved as one member after the eleven.
    bool reminder = false;
    // Another app's rule: when set, it alone decides the due days, and none of
    // the three above is set; the eleven fields hold the nearest schedule, for
    // older readers and for a rule libical cannot expand.
    std::optional<ForeignRule> foreign_rule;

    friend bool operator==(const Task&, const Task&) = default;
};

// Every field that says when the task comes back, as one: for comparing
// schedules and copying one whole. Works on a constant task and on one to
// write into alike.
template <class T>
auto schedule_fields(T& task) {
    return std::tie(task.is_repeat, task.repeat_type, task.days_of_week, task.days_of_month, task.day_of_year,
                    task.exec_day, task.yearly_date, task.lunar_date, task.workday_calendar, task.foreign_rule,
                    task.limited_time);
}

// The reminder: switched on, and its time.
template <class T>
auto reminder_fields(T& task) {
    return std::tie(task.reminder, task.remind_time);
}

bool matches(Filter filter, const Task& task) noexcept;

// Whether any task has a reminder switched on.
bool any_reminder(const std::vector<Task>& tasks) noexcept;

}  // namespace nabri
