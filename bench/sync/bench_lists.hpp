#pragma once

// The lists the sync benchmarks work on: tasks daily or on weekdays, as of
// one fixed day.

#include <cstddef>
#include <string>
#include <vector>

#include "core/official_days.hpp"
#include "core/schedule.hpp"
#include "core/uuid.hpp"

namespace nabri::bench {

inline const CivilDate kToday{2026, 12, 18};

inline const OfficialCalendar& official() {
    static const OfficialCalendar calendar = OfficialCalendar::bundled();
    return calendar;
}

inline std::vector<Task> tasks(std::size_t count) {
    std::vector<Task> list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i].id = random_uuid_v4();
        list[i].description = "任务 " + std::to_string(i + 1);
        assign_schedule(Schedule{i % 3 == 0 ? ScheduleKind::Weekdays : ScheduleKind::Daily}, list[i], kToday.year);
    }
    return list;
}

}  // namespace nabri::bench
