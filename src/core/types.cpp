#include "core/types.hpp"

#include <algorithm>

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

std::string_view name_of(WorkdayCalendar) noexcept { return "cn"; }

std::string_view name_of(RepeatType type) noexcept {
    switch (type) {
        case RepeatType::Week: return "week";
        case RepeatType::Month: return "month";
        case RepeatType::Year: return "year";
    }
    return {};
}

bool matches(Filter filter, const Task& task) noexcept {
    switch (filter) {
        case Filter::All: return true;
        case Filter::Active: return !task.completed;
        case Filter::Completed: return task.completed;
    }
    return false;
}

bool any_reminder(const std::vector<Task>& tasks) noexcept {
    return std::any_of(tasks.begin(), tasks.end(), [](const Task& task) { return task.reminder; });
}

}  // namespace nabri
