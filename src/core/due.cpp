#include "core/due.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/foreign_rule.hpp"
#include "core/lunar.hpp"

namespace nabri {

namespace {

// Where the task's own yearly date falls in Gregorian `year`: once for a
// Gregorian date, none to twice for a lunar one; nothing for a task that has
// none (its ordinal is then its whole yearly rule).
LunarOccurrences own_dates_in(const Task& task, std::int32_t year) noexcept {
    if (task.yearly_date) return {date_in_year(*task.yearly_date, year), std::nullopt};
    if (task.lunar_date) return lunar_dates_in(*task.lunar_date, year);
    return {};
}

bool has_own_date(const Task& task) noexcept { return task.yearly_date || task.lunar_date; }

bool falls_on(const Task& task, const CivilDate& day) noexcept {
    const auto dates = own_dates_in(task, day.year);
    return dates.first == day || dates.second == day;
}

bool weekday_due(const Task& task, const CivilDate& day, const OfficialCalendar& official) noexcept {
    if (task.workday_calendar) return official.is_workday(day);
    return task.days_of_week.contains(weekday_number(day));
}

// Any member of the set below the bitset's size is in the bitset.
template <std::size_t N>
bool meets(const ByteSet& set, const std::bitset<N>& days) noexcept {
    bool met = false;
    set.for_each([&](std::uint8_t v) { met = met || (v < N && days.test(v)); });
    return met;
}

template <std::size_t N>
bool has(const std::bitset<N>& days, std::uint16_t v) noexcept {
    return v < N && days.test(v);
}

// Within any 366 days in a row every weekday, day of the month, ordinal up to
// 365 and Gregorian yearly date occurs at least once; only ordinal 366 can be missing.
constexpr std::int64_t kEveryDayOccurs = 366;

}  // namespace

DueReasons due_reasons(const Task& task) noexcept {
    DueReasons reasons;
    if (task.is_repeat) {
        if (task.workday_calendar) {
            reasons.official_workdays = true;
        } else {
            reasons.weekdays = task.days_of_week;
        }
        reasons.month_days = task.days_of_month;
        reasons.date = task.yearly_date;
        reasons.lunar_date = task.lunar_date;
        if (!has_own_date(task)) reasons.ordinal = task.day_of_year;
    }
    // A task's own execution day brings it back whether or not it repeats.
    if (!task.is_repeat || task.exec_day != task.day_of_year) reasons.execution_ordinal = task.exec_day;
    return reasons;
}

bool is_due_today(const Task& task, const CivilDate& day, const OfficialCalendar& official) noexcept {
    if (task.foreign_rule) {
        const ForeignDay due = first_foreign_day(*task.foreign_rule, day, day);
        if (due.expandable) return due.day.has_value();
    }
    if (task.is_repeat) {
        if (task.days_of_month.contains(day.day) || weekday_due(task, day, official)) return true;
        if (has_own_date(task) ? falls_on(task, day) : task.day_of_year == ordinal_day(day)) return true;
    }
    return task.exec_day == ordinal_day(day);
}

DueDays::DueDays(const CivilDate& after, const CivilDate& through, const OfficialCalendar& official) noexcept
    : after_(after), through_(through), official_(&official), days_(days_between(after, through)) {
    if (days_ <= 0) return;
    namespace chr = std::chrono;
    // The first 366 days hold all there is to find but, in a longer stretch,
    // the 31 December of a later leap year.
    const chr::sys_days first =
        chr::sys_days{chr::year{after.year} / chr::month{after.month} / chr::day{after.day}} + chr::days{1};
    const std::int64_t scanned = std::min(days_, kEveryDayOccurs);
    for (std::int64_t i = 0; i < scanned; ++i) {
        const chr::sys_days day = first + chr::days{i};
        const chr::year_month_day ymd{day};
        weekdays_.set(chr::weekday{day}.iso_encoding() - 1);
        month_days_.set(static_cast<unsigned>(ymd.day()));
        ordinals_.set(static_cast<std::size_t>((day - chr::sys_days{ymd.year() / chr::January / 1}).count() + 1));
    }
    if (days_ > scanned && !ordinals_.test(366)) {
        // The first leap year whose last day comes after the scanned ones;
        // leap years are at most eight years apart.
        const CivilDate last_scanned = add_days(after, static_cast<int>(scanned));
        for (std::int32_t y = last_scanned.year; y <= last_scanned.year + 8; ++y) {
            if (!is_leap_year(y)) continue;
            const CivilDate new_years_eve{y, 12, 31};
            if (new_years_eve <= last_scanned) continue;
            if (new_years_eve <= through) ordinals_.set(366);
            break;
        }
    }
}

bool DueDays::holds_own_date(const Task& task) const noexcept {
    // A stretch that touches four calendar years holds two of them whole, and
    // with them every yearly date, lunar ones too (730 days hold a lunar
    // year): no more years need looking at.
    const std::int32_t last = std::min(through_.year, after_.year + 3);
    const auto within = [&](const std::optional<CivilDate>& day) { return day && after_ < *day && *day <= through_; };
    for (std::int32_t year = after_.year; year <= last; ++year) {
        const auto days = own_dates_in(task, year);
        if (within(days.first) || within(days.second)) return true;
    }
    return false;
}

bool DueDays::holds_official_workday() const noexcept {
    // No holiday with its weekends runs for a month: the first 31 days decide.
    const std::int64_t scanned = std::min<std::int64_t>(days_, 31);
    for (std::int64_t i = 1; i <= scanned; ++i) {
        if (official_->is_workday(add_days(after_, static_cast<int>(i)))) return true;
    }
    return false;
}

bool DueDays::hold_due(const Task& task) const noexcept {
    if (empty()) return false;
    if (task.foreign_rule) {
        // The first day found settles it; the expansion starts near it.
        const ForeignDay due = first_foreign_day(*task.foreign_rule, add_days(after_, 1), through_);
        if (due.expandable) return due.day.has_value();
    }
    if (task.is_repeat) {
        if (meets(task.days_of_month, month_days_)) return true;
        if (task.workday_calendar ? holds_official_workday() : meets(task.days_of_week, weekdays_)) return true;
        if (has_own_date(task) ? holds_own_date(task) : has(ordinals_, task.day_of_year)) return true;
    }
    return has(ordinals_, task.exec_day);
}

std::vector<std::size_t> reset_due_tasks(std::vector<Task>& tasks, const CivilDate& saved_date,
                                         const CivilDate& today, const OfficialCalendar& official) {
    std::vector<std::size_t> reopened;
    const DueDays days{saved_date, today, official};
    if (days.empty()) return reopened;  // same day, or the clock went back
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        Task& task = tasks[i];
        if (task.completed && days.hold_due(task)) {
            task.completed = false;
            reopened.push_back(i);
        }
    }
    return reopened;
}

std::optional<std::uint16_t> anchored_ordinal(const Task& task, std::int32_t year) noexcept {
    if (task.yearly_date) return ordinal_day(date_in_year(*task.yearly_date, year));
    if (!task.lunar_date) return std::nullopt;
    auto day = lunar_dates_in(*task.lunar_date, year).first;
    if (!day) day = date_in_lunar_year(*task.lunar_date, year);  // lands in January of the next year
    if (!day) return std::nullopt;
    return ordinal_day(*day);
}

std::vector<std::size_t> anchor_yearly_dates(std::vector<Task>& tasks, std::int32_t year) {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        Task& task = tasks[i];
        const auto ordinal = anchored_ordinal(task, year);
        if (!ordinal || task.day_of_year == *ordinal) continue;
        task.day_of_year = *ordinal;
        changed.push_back(i);
    }
    return changed;
}

}  // namespace nabri
