#pragma once

#include <chrono>
#include <string>

#include "core/app.hpp"

namespace nabri::test {

// The bundled official arrangements, as a start without cn-holidays.toml has them.
inline const OfficialCalendar kOfficial = OfficialCalendar::bundled();

// A UTC instant from calendar fields.
inline UtcInstant utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Services with a settable clock and predictable ids.
struct FakeServices {
    UtcInstant now = utc(2026, 12, 14, 4);  // 12:00 on Monday 14 December 2026 at UTC+08:00
    unsigned next_id = 1;

    Services services() {
        Services s;
        s.now = [this] { return now; };
        s.new_id = [this] {
            Uuid id;
            id.bytes[15] = static_cast<std::uint8_t>(next_id++);
            return id;
        };
        return s;
    }
};

inline Task task_named(std::string description, bool completed = false) {
    Task t;
    t.description = std::move(description);
    t.completed = completed;
    return t;
}

// A task with just the fields the due rule and the schedules read.
inline Task scheduled_task(bool is_repeat, RepeatType type, ByteSet week, ByteSet month, std::uint16_t day_of_year,
                           std::uint16_t exec_day) {
    Task t;
    t.is_repeat = is_repeat;
    t.repeat_type = type;
    t.days_of_week = week;
    t.days_of_month = month;
    t.day_of_year = day_of_year;
    t.exec_day = exec_day;
    return t;
}

}  // namespace nabri::test
