#include "core/types.hpp"

namespace nabri {

std::string_view name_of(AppTheme theme) noexcept {
    switch (theme) {
        case AppTheme::Light: return "Light";
        case AppTheme::Dark: return "Dark";
        case AppTheme::CatppuccinMocha: return "CatppuccinMocha";
        case AppTheme::Ferra: return "Ferra";
    }
    return {};
}

std::string_view name_of(Filter filter) noexcept {
    switch (filter) {
        case Filter::All: return "All";
        case Filter::Active: return "Active";
        case Filter::Completed: return "Completed";
    }
    return {};
}

std::string_view name_of(RepeatType type) noexcept {
    switch (type) {
        case RepeatType::Week: return "week";
        case RepeatType::Month: return "month";
        case RepeatType::Year: return "year";
    }
    return {};
}

bool same_persisted(const Task& a, const Task& b) noexcept {
    return a.id == b.id && a.description == b.description && a.completed == b.completed &&
           a.is_repeat == b.is_repeat && a.repeat_type == b.repeat_type && a.remind_time == b.remind_time &&
           a.limited_time == b.limited_time && a.exec_day == b.exec_day && a.days_of_week == b.days_of_week &&
           a.days_of_month == b.days_of_month && a.day_of_year == b.day_of_year &&
           a.yearly_date == b.yearly_date;
}

bool matches(Filter filter, const Task& task) noexcept {
    switch (filter) {
        case Filter::All: return true;
        case Filter::Active: return !task.completed;
        case Filter::Completed: return task.completed;
    }
    return false;
}

}  // namespace nabri
