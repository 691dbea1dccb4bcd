#pragma once

// The Chinese lunisolar calendar (农历) for the lunar years 1901..2100, from a
// compact table of month lengths and leap months. Lunar years are numbered as
// the Gregorian year in which their 正月初一 falls.

#include <cstdint>
#include <optional>

#include "core/calendar.hpp"
#include "core/types.hpp"

namespace nabri {

inline constexpr std::int32_t kFirstLunarYear = 1901;
inline constexpr std::int32_t kLastLunarYear = 2100;

// A day of the lunar calendar. `leap` marks a day of the repeated month (闰月).
struct LunarDay {
    std::int32_t year = kFirstLunarYear;
    std::uint8_t month = 1;  // 1..12
    bool leap = false;
    std::uint8_t day = 1;  // 1..30

    friend constexpr bool operator==(const LunarDay&, const LunarDay&) = default;
};

// The lunar day of a Gregorian date; nothing outside the table's years.
std::optional<LunarDay> lunar_day_of(const CivilDate& date) noexcept;

// How many days the ordinary (not leap) `month` of lunar year `year` has: 29
// or 30; 0 outside the table or for a month out of range.
unsigned lunar_month_days(std::int32_t year, unsigned month) noexcept;

// Where a lunar date falls in lunar year `year`: in the ordinary month, never
// its leap repeat, and a 三十 in a month of 29 days on its 廿九. Nothing outside
// the table's years.
std::optional<CivilDate> date_in_lunar_year(const LunarDate& date, std::int32_t year) noexcept;

// The days a lunar date falls on in Gregorian year `year`, earliest first: a
// date late in the lunar year can fall twice (January and December) or not at
// all. Both empty outside the table's years.
struct LunarOccurrences {
    std::optional<CivilDate> first;
    std::optional<CivilDate> second;
};
LunarOccurrences lunar_dates_in(const LunarDate& date, std::int32_t year) noexcept;

// Whether a lunar date can be kept: month 1..12, day 1..30.
bool is_valid_lunar_date(unsigned month, unsigned day) noexcept;

}  // namespace nabri
