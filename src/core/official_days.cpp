#include "core/official_days.hpp"

#include <algorithm>
#include <utility>

namespace nabri {

namespace {

constexpr CivilDate d(std::int32_t year, unsigned month, unsigned day) {
    return CivilDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

DayRange span(CivilDate first, CivilDate last) { return DayRange{first, last}; }
DayRange one(CivilDate day) { return DayRange{day, day}; }

}  // namespace

OfficialCalendar OfficialCalendar::bundled() {
    OfficialCalendar c;
    // 国务院办公厅关于2020年部分节假日安排的通知, 2019-11-21; with 国务院办公厅关于
    // 延长2020年春节假期的通知, 2020-01-27, which ran 春节 on to 2 February and
    // so dropped the make-up workday of Saturday 1 February.
    c.set_year(2020, {{one(d(2020, 1, 1)), span(d(2020, 1, 24), d(2020, 2, 2)), span(d(2020, 4, 4), d(2020, 4, 6)),
                       span(d(2020, 5, 1), d(2020, 5, 5)), span(d(2020, 6, 25), d(2020, 6, 27)),
                       span(d(2020, 10, 1), d(2020, 10, 8))},
                      {d(2020, 1, 19), d(2020, 4, 26), d(2020, 5, 9), d(2020, 6, 28), d(2020, 9, 27), d(2020, 10, 10)}});
    // 国务院办公厅关于2021年部分节假日安排的通知, 2020-11-25.
    c.set_year(2021, {{span(d(2021, 1, 1), d(2021, 1, 3)), span(d(2021, 2, 11), d(2021, 2, 17)),
                       span(d(2021, 4, 3), d(2021, 4, 5)), span(d(2021, 5, 1), d(2021, 5, 5)),
                       span(d(2021, 6, 12), d(2021, 6, 14)), span(d(2021, 9, 19), d(2021, 9, 21)),
                       span(d(2021, 10, 1), d(2021, 10, 7))},
                      {d(2021, 2, 7), d(2021, 2, 20), d(2021, 4, 25), d(2021, 5, 8), d(2021, 9, 18), d(2021, 9, 26),
                       d(2021, 10, 9)}});
    // 国务院办公厅关于2022年部分节假日安排的通知, 2021-10-25.
    c.set_year(2022, {{span(d(2022, 1, 1), d(2022, 1, 3)), span(d(2022, 1, 31), d(2022, 2, 6)),
                       span(d(2022, 4, 3), d(2022, 4, 5)), span(d(2022, 4, 30), d(2022, 5, 4)),
                       span(d(2022, 6, 3), d(2022, 6, 5)), span(d(2022, 9, 10), d(2022, 9, 12)),
                       span(d(2022, 10, 1), d(2022, 10, 7))},
                      {d(2022, 1, 29), d(2022, 1, 30), d(2022, 4, 2), d(2022, 4, 24), d(2022, 5, 7), d(2022, 10, 8),
                       d(2022, 10, 9)}});
    // 国务院办公厅关于2023年部分节假日安排的通知, 2022-12-08.
    c.set_year(2023, {{span(d(2022, 12, 31), d(2023, 1, 2)), span(d(2023, 1, 21), d(2023, 1, 27)),
                       one(d(2023, 4, 5)), span(d(2023, 4, 29), d(2023, 5, 3)), span(d(2023, 6, 22), d(2023, 6, 24)),
                       span(d(2023, 9, 29), d(2023, 10, 6))},
                      {d(2023, 1, 28), d(2023, 1, 29), d(2023, 4, 23), d(2023, 5, 6), d(2023, 6, 25), d(2023, 10, 7),
                       d(2023, 10, 8)}});
    // 国务院办公厅关于2024年部分节假日安排的通知, 2023-10-25.
    c.set_year(2024, {{one(d(2024, 1, 1)), span(d(2024, 2, 10), d(2024, 2, 17)), span(d(2024, 4, 4), d(2024, 4, 6)),
                       span(d(2024, 5, 1), d(2024, 5, 5)), one(d(2024, 6, 10)), span(d(2024, 9, 15), d(2024, 9, 17)),
                       span(d(2024, 10, 1), d(2024, 10, 7))},
                      {d(2024, 2, 4), d(2024, 2, 18), d(2024, 4, 7), d(2024, 4, 28), d(2024, 5, 11), d(2024, 9, 14),
                       d(2024, 9, 29), d(2024, 10, 12)}});
    // 国务院办公厅关于2025年部分节假日安排的通知, 2024-11-12.
    c.set_year(2025, {{one(d(2025, 1, 1)), span(d(2025, 1, 28), d(2025, 2, 4)), span(d(2025, 4, 4), d(2025, 4, 6)),
                       span(d(2025, 5, 1), d(2025, 5, 5)), span(d(2025, 5, 31), d(2025, 6, 2)),
                       span(d(2025, 10, 1), d(2025, 10, 8))},
                      {d(2025, 1, 26), d(2025, 2, 8), d(2025, 4, 27), d(2025, 9, 28), d(2025, 10, 11)}});
    // 国务院办公厅关于2026年部分节假日安排的通知, 2025-11-04.
    c.set_year(2026, {{span(d(2026, 1, 1), d(2026, 1, 3)), span(d(2026, 2, 15), d(2026, 2, 23)),
                       span(d(2026, 4, 4), d(2026, 4, 6)), span(d(2026, 5, 1), d(2026, 5, 5)),
                       span(d(2026, 6, 19), d(2026, 6, 21)), span(d(2026, 9, 25), d(2026, 9, 27)),
                       span(d(2026, 10, 1), d(2026, 10, 7))},
                      {d(2026, 1, 4), d(2026, 2, 14), d(2026, 2, 28), d(2026, 5, 9), d(2026, 9, 20), d(2026, 10, 10)}});
    return c;
}

void OfficialCalendar::set_year(std::int32_t year, OfficialYear arrangement) { years_[year] = std::move(arrangement); }

bool OfficialCalendar::covers(std::int32_t year) const noexcept { return years_.count(year) != 0; }

const OfficialYear* OfficialCalendar::year(std::int32_t year) const noexcept {
    const auto it = years_.find(year);
    return it == years_.end() ? nullptr : &it->second;
}

bool OfficialCalendar::is_workday(const CivilDate& day) const noexcept {
    const bool weekday = weekday_number(day) < 5;
    if (!covers(day.year)) return weekday;
    // A day's own year's notice, or the next one's (元旦 may begin on 31 December).
    for (const std::int32_t notice : {day.year, day.year + 1}) {
        const OfficialYear* arrangement = year(notice);
        if (arrangement == nullptr) continue;
        const auto& w = arrangement->workdays;
        if (std::find(w.begin(), w.end(), day) != w.end()) return true;
        for (const DayRange& range : arrangement->holidays) {
            if (range.first <= day && day <= range.last) return false;
        }
    }
    return weekday;
}

}  // namespace nabri
