#pragma once

// States and texts shared by the persistence tests, the crash driver, the
// fuzzer's seed corpus and the benchmarks.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/saved_state.hpp"
#include "persistence/text_forms.hpp"

namespace nabri::test {

inline Uuid uuid_from(std::string_view text) { return *parse_uuid(text); }

// The two-task file used throughout, and the state it holds.
inline constexpr std::string_view kExampleText = R"({
  "selected_theme": "Dark",
  "timestamp": "+002026-12-14T21:05:09.123456789+08:00",
  "input_value": "",
  "filter": "Active",
  "tasks": [
    {
      "id": "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9",
      "description": "交水电费",
      "completed": false,
      "is_repeat": true,
      "repeat_type": "week",
      "remind_time": "00:00:00.0",
      "limited_time": "00:00:00.0",
      "exec_day": 348,
      "days_of_week": [
        0,
        1,
        2,
        3,
        4,
        5,
        6
      ],
      "days_of_month": [
        14
      ],
      "day_of_year": 348
    },
    {
      "id": "9c2d4a7e-1f3b-4e58-b6a0-7d91e2c3f405",
      "description": "Buy milk",
      "completed": true,
      "is_repeat": false,
      "repeat_type": "year",
      "remind_time": "07:30:09.5",
      "limited_time": "00:00:00.0",
      "exec_day": 60,
      "days_of_week": [],
      "days_of_month": [],
      "day_of_year": 60
    }
  ]
})";

inline SavedState example_state() {
    SavedState s;
    s.selected_theme = AppTheme::Dark;
    s.timestamp = {{2026, 12, 14}, {21, 5, 9, 123'456'789}, 8 * 3600};
    s.filter = Filter::Active;

    Task bills;
    bills.id = uuid_from("3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9");
    bills.description = "交水电费";
    bills.exec_day = 348;
    bills.days_of_week = {0, 1, 2, 3, 4, 5, 6};
    bills.days_of_month = {14};
    bills.day_of_year = 348;

    Task milk;
    milk.id = uuid_from("9c2d4a7e-1f3b-4e58-b6a0-7d91e2c3f405");
    milk.description = "Buy milk";
    milk.completed = true;
    milk.is_repeat = false;
    milk.repeat_type = RepeatType::Year;
    milk.remind_time = {7, 30, 9, 500'000'000};
    milk.exec_day = 60;
    milk.day_of_year = 60;

    s.tasks = {bills, milk};
    return s;
}

// A state of `count` varied tasks, the same for the same (count, seed).
inline SavedState generated_state(std::size_t count, std::uint32_t seed = 1) {
    std::uint32_t x = seed * 2654435761U + 1;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    static constexpr std::string_view kWords[] = {"交水电费", "Buy milk", "写周报", "call \"mum\"", "tab\there",
                                                  "line\nbreak", "back\\slash", "每天背单词 20 个"};
    SavedState s;
    s.selected_theme = kAllThemes[seed % kAllThemes.size()];
    s.timestamp = {{2026, static_cast<std::uint8_t>(1 + seed % 12), static_cast<std::uint8_t>(1 + seed % 28)},
                   {static_cast<std::uint8_t>(seed % 24), 5, 9, seed * 7919U % 1'000'000'000U},
                   8 * 3600};
    s.input_value = "draft " + std::to_string(seed);
    s.filter = kAllFilters[seed % kAllFilters.size()];
    s.tasks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Task t;
        for (auto& b : t.id.bytes) b = static_cast<std::uint8_t>(next());
        t.description = std::string(kWords[next() % std::size(kWords)]) + " #" + std::to_string(i);
        t.completed = (next() & 1) != 0;
        t.is_repeat = (next() & 3) != 0;
        t.repeat_type = static_cast<RepeatType>(next() % 3);
        t.remind_time = {static_cast<std::uint8_t>(next() % 24), static_cast<std::uint8_t>(next() % 60), 0,
                         (next() & 1) != 0 ? 0U : next() % 1'000'000'000U};
        t.exec_day = static_cast<std::uint16_t>(1 + next() % 366);
        for (std::uint8_t d = 0; d < 7; ++d) {
            if ((next() & 1) != 0) t.days_of_week.insert(d);
        }
        t.days_of_month = {static_cast<std::uint8_t>(1 + next() % 31)};
        t.day_of_year = t.exec_day;
        s.tasks.push_back(std::move(t));
    }
    return s;
}

}  // namespace nabri::test
