#include "core/schedule.hpp"

#include <algorithm>

#include "core/due.hpp"
#include "core/foreign_rule.hpp"
#include "core/lunar.hpp"

namespace nabri {

namespace {


bool holds_whole_week(const ByteSet& days) noexcept {
    for (std::uint8_t w = 0; w < 7; ++w) {
        if (!days.contains(w)) return false;
    }
    return true;
}

// Not empty, and every member within [low, high].
bool chosen_within(const ByteSet& days, unsigned low, unsigned high) noexcept {
    bool inside = !days.empty();
    days.for_each([&](std::uint8_t v) { inside = inside && v >= low && v <= high; });
    return inside;
}

Schedule of_kind(ScheduleKind kind) { return Schedule{.kind = kind}; }

// The kind of a repeating task without an execution day, when its fields are
// exactly what that kind writes.
std::optional<Schedule> repeating_kind(const Task& t, std::int32_t year) {
    switch (t.repeat_type) {
        case RepeatType::Week:
            if (!t.days_of_month.empty() || t.day_of_year != 0) break;
            if (t.days_of_week == kWorkWeek) {
                return Schedule{.kind = ScheduleKind::Weekdays, .official = t.workday_calendar.has_value()};
            }
            if (t.workday_calendar) break;  // official workdays with other weekdays: no kind of ours
            if (chosen_within(t.days_of_week, 0, 6)) {
                return Schedule{.kind = ScheduleKind::Weekly, .weekdays = t.days_of_week};
            }
            break;
        case RepeatType::Month:
            if (!t.days_of_week.empty() || t.day_of_year != 0) break;
            if (chosen_within(t.days_of_month, 1, 31)) {
                return Schedule{.kind = ScheduleKind::Monthly, .month_days = t.days_of_month};
            }
            break;
        case RepeatType::Year:
            if (!t.days_of_week.empty() || !t.days_of_month.empty()) break;
            if (t.lunar_date) {
                return Schedule{.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = t.lunar_date->month,
                                .lunar_day = t.lunar_date->day};
            }
            if (t.yearly_date) {
                return Schedule{.kind = ScheduleKind::Yearly, .month = t.yearly_date->month, .day = t.yearly_date->day};
            }
            if (const auto date = date_of_ordinal(year, t.day_of_year)) {
                return Schedule{.kind = ScheduleKind::Yearly, .month = date->month, .day = date->day};
            }
            break;
    }
    return std::nullopt;
}

}  // namespace

Schedule schedule_of(const Task& task, std::int32_t year) {
    if (task.foreign_rule) return of_kind(ScheduleKind::Custom);  // kept as it came
    if (task.is_repeat && holds_whole_week(task.days_of_week) && !task.workday_calendar) {
        return of_kind(ScheduleKind::Daily);
    }
    if (!task.is_repeat) {
        const bool nothing_set = task.days_of_week.empty() && task.days_of_month.empty() &&
                                 task.day_of_year == 0 && task.exec_day == 0;
        return of_kind(nothing_set ? ScheduleKind::Once : ScheduleKind::Custom);
    }
    if (task.exec_day == 0) {
        if (auto kind = repeating_kind(task, year)) return *kind;
    }
    return of_kind(ScheduleKind::Custom);
}

bool is_complete(const Schedule& schedule) noexcept {
    switch (schedule.kind) {
        case ScheduleKind::Daily:
        case ScheduleKind::Weekdays:
        case ScheduleKind::Once: return true;
        case ScheduleKind::Weekly: return chosen_within(schedule.weekdays, 0, 6);
        case ScheduleKind::Monthly: return chosen_within(schedule.month_days, 1, 31);
        case ScheduleKind::Yearly:
            return schedule.lunar ? is_valid_lunar_date(schedule.lunar_month, schedule.lunar_day)
                                  : is_valid_yearly_date(schedule.month, schedule.day);
        case ScheduleKind::Custom: return false;
    }
    return false;
}

bool assign_schedule(const Schedule& schedule, Task& task, std::int32_t year) {
    if (!is_complete(schedule)) return false;

    task.is_repeat = schedule.kind != ScheduleKind::Once;
    task.days_of_week = {};
    task.days_of_month = {};
    task.day_of_year = 0;  // 0 is no day of any year: "not by ordinal"
    task.exec_day = 0;
    task.yearly_date.reset();
    task.lunar_date.reset();
    task.workday_calendar.reset();
    task.foreign_rule.reset();
    switch (schedule.kind) {
        case ScheduleKind::Daily:
            task.repeat_type = RepeatType::Week;
            task.days_of_week = kWholeWeek;
            break;
        case ScheduleKind::Weekdays:
            task.repeat_type = RepeatType::Week;
            task.days_of_week = kWorkWeek;
            if (schedule.official) task.workday_calendar = WorkdayCalendar::Cn;
            break;
        case ScheduleKind::Weekly:
            task.repeat_type = RepeatType::Week;
            task.days_of_week = schedule.weekdays;
            break;
        case ScheduleKind::Monthly:
            task.repeat_type = RepeatType::Month;
            task.days_of_month = schedule.month_days;
            break;
        case ScheduleKind::Yearly:
            task.repeat_type = RepeatType::Year;
            if (schedule.lunar) {
                task.lunar_date = LunarDate{schedule.lunar_month, schedule.lunar_day};
            } else {
                task.yearly_date = YearlyDate{schedule.month, schedule.day};
            }
            task.day_of_year = anchored_ordinal(task, year).value_or(0);
            break;
        case ScheduleKind::Once:  // keeps its repeat_type
        case ScheduleKind::Custom: break;
    }
    return true;
}

namespace {

// Ordinal 366 can be eight years apart (2096, then 2104).
constexpr int kHorizonDays = 8 * 366;

// The task as its own fields bring it back, when another app's rule cannot
// be expanded: it is not tried again for every day.
Task by_own_fields(const Task& task) {
    Task own = task;
    own.foreign_rule.reset();
    return own;
}

std::optional<CivilDate> next_due_by_fields(const Task& task, const CivilDate& from,
                                            const OfficialCalendar& official) {
    for (int i = 0; i < kHorizonDays; ++i) {
        const CivilDate day = add_days(from, i);
        if (is_due_today(task, day, official)) return day;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CivilDate> next_due(const Task& task, const CivilDate& from, const OfficialCalendar& official) {
    if (!task.foreign_rule) return next_due_by_fields(task, from, official);
    // One expansion from `from`, rather than one a day.
    const ForeignDay due = first_foreign_day(*task.foreign_rule, from, add_days(from, kHorizonDays - 1));
    return due.expandable ? due.day : next_due_by_fields(by_own_fields(task), from, official);
}

std::optional<CivilDate> last_due(const Task& task, const CivilDate& through, const OfficialCalendar& official) {
    if (task.foreign_rule) {
        // Nearer stretches first: an expansion walks its whole stretch.
        for (const int days : {7, 62, 400, kHorizonDays}) {
            const ForeignDay due = last_foreign_day(*task.foreign_rule, add_days(through, 1 - days), through);
            if (!due.expandable) return last_due(by_own_fields(task), through, official);
            if (due.day || days == kHorizonDays) return due.day;
        }
    }
    for (int i = 0; i < kHorizonDays; ++i) {
        const CivilDate day = add_days(through, -i);
        if (is_due_today(task, day, official)) return day;
    }
    return std::nullopt;
}

Schedule draft_of(const Task& task, const CivilDate& today) {
    Schedule draft = schedule_of(task, today.year);
    if (draft.weekdays.empty()) draft.weekdays = ByteSet{weekday_number(today)};
    if (draft.month_days.empty()) draft.month_days = ByteSet{today.day};
    if (draft.month == 0) {
        draft.month = today.month;
        draft.day = today.day;
    }
    if (draft.lunar_month == 0) {
        const auto lunar = lunar_day_of(today);
        draft.lunar_month = lunar ? lunar->month : 1;
        draft.lunar_day = lunar ? lunar->day : 1;
    }
    return draft;
}

unsigned yearly_month_days(unsigned month) noexcept { return days_in_month(2000, month); }  // a leap year

namespace {

void toggle(ByteSet& set, std::uint8_t v) {
    if (set.contains(v)) {
        set.erase(v);
    } else {
        set.insert(v);
    }
}

}  // namespace

void revise(Schedule& draft, const ScheduleEdit& edit) {
    if (const auto* e = std::get_if<schedule_edit::ChooseKind>(&edit)) {
        if (std::find(kChoosableKinds.begin(), kChoosableKinds.end(), e->kind) != kChoosableKinds.end()) {
            draft.kind = e->kind;
        }
    } else if (const auto* e = std::get_if<schedule_edit::ToggleWeekday>(&edit)) {
        if (e->weekday <= 6) toggle(draft.weekdays, e->weekday);
    } else if (const auto* e = std::get_if<schedule_edit::ToggleMonthDay>(&edit)) {
        if (e->day >= 1 && e->day <= 31) toggle(draft.month_days, e->day);
    } else if (const auto* e = std::get_if<schedule_edit::SetMonth>(&edit)) {
        if (e->month >= 1 && e->month <= 12) {
            draft.month = e->month;
            draft.day = static_cast<std::uint8_t>(std::min<unsigned>(draft.day, yearly_month_days(e->month)));
        }
    } else if (const auto* e = std::get_if<schedule_edit::SetDay>(&edit)) {
        if (e->day >= 1 && e->day <= yearly_month_days(draft.month)) draft.day = e->day;
    } else if (const auto* e = std::get_if<schedule_edit::SetLunar>(&edit)) {
        draft.lunar = e->lunar;
    } else if (const auto* e = std::get_if<schedule_edit::SetLunarMonth>(&edit)) {
        if (is_valid_lunar_date(e->month, 1)) draft.lunar_month = e->month;
    } else if (const auto* e = std::get_if<schedule_edit::SetLunarDay>(&edit)) {
        if (is_valid_lunar_date(1, e->day)) draft.lunar_day = e->day;
    } else if (const auto* e = std::get_if<schedule_edit::SetOfficial>(&edit)) {
        draft.official = e->official;
    }
}

bool confirmable(const Schedule& draft) noexcept { return draft.kind == ScheduleKind::Custom || is_complete(draft); }

}  // namespace nabri
