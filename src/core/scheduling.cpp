#include "core/scheduling.hpp"

namespace nabri {

bool is_due_today(const Task& task, std::uint8_t d, std::uint8_t w, std::uint16_t n) noexcept {
    if (task.is_repeat &&
        (task.days_of_month.contains(d) || task.days_of_week.contains(w) || task.day_of_year == n)) {
        return true;
    }
    // A task's own execution day brings it back whether or not it repeats.
    return task.exec_day == n;
}

void reset_due_tasks(std::vector<Task>& tasks, const CivilDate& saved_date, const CivilDate& today) noexcept {
    if (!(saved_date < today)) return;  // same day, or the clock went back
    const auto d = today.day;
    const auto w = weekday_number(today);
    const auto n = ordinal_day(today);
    for (auto& task : tasks) {
        if (is_due_today(task, d, w, n)) task.completed = false;
    }
}

}  // namespace nabri
