#pragma once

#include <cstdint>
#include <vector>

#include "core/calendar.hpp"
#include "core/types.hpp"

namespace nabri {

// d: day of month 1..31, w: weekday 0 = Monday .. 6 = Sunday, n: ordinal day 1..366.
bool is_due_today(const Task& task, std::uint8_t d, std::uint8_t w, std::uint16_t n) noexcept;

// Re-opens every due task when the last save was on an earlier day than today.
void reset_due_tasks(std::vector<Task>& tasks, const CivilDate& saved_date, const CivilDate& today) noexcept;

}  // namespace nabri
