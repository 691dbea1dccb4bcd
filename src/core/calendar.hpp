#pragma once

// Calendar and clock helpers. All calendar logic runs at the fixed offset
// UTC+08:00 whatever the machine's own time zone, so nothing here consults a
// time-zone database: a fixed offset is plain arithmetic on std::chrono types.

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/byte_set.hpp"
#include "core/types.hpp"

namespace nabri {

using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

// The caller hands the current instant in; the core never reads the clock.
using Clock = std::function<UtcInstant()>;

inline constexpr std::chrono::seconds kAppOffset = std::chrono::hours{8};

// A local date-time together with the UTC offset it was taken at.
struct OffsetDateTime {
    CivilDate date;
    TimeOfDay time;
    std::int32_t offset_seconds = 0;  // east of UTC is positive

    friend constexpr bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;
};

// Converts an instant to the local date-time at the given offset.
OffsetDateTime at_offset(UtcInstant instant, std::chrono::seconds offset);

// The current date-time at UTC+08:00.
inline OffsetDateTime app_now(UtcInstant instant) { return at_offset(instant, kAppOffset); }

// Days of the week as weekday numbers (0 = Monday .. 6 = Sunday).
inline constexpr ByteSet kWholeWeek{0, 1, 2, 3, 4, 5, 6};
inline constexpr ByteSet kWorkWeek{0, 1, 2, 3, 4};

// How many days `month` (1..12) has in `year`; 0 for a month out of range.
unsigned days_in_month(std::int32_t year, unsigned month) noexcept;

// Returns the date when (year, month, day) exists, nothing otherwise.
std::optional<CivilDate> make_date(std::int32_t year, unsigned month, unsigned day) noexcept;

// 1 for 1 January .. 365/366 for 31 December.
std::uint16_t ordinal_day(const CivilDate& date) noexcept;

// 0 = Monday .. 6 = Sunday.
std::uint8_t weekday_number(const CivilDate& date) noexcept;

// The date with this ordinal day in `year`; nothing for 0, or beyond the year's last day.
std::optional<CivilDate> date_of_ordinal(std::int32_t year, unsigned ordinal) noexcept;

// The date `days` days later (earlier when negative).
CivilDate add_days(const CivilDate& date, int days) noexcept;

// How many days `to` lies after `from` (negative when before).
std::int64_t days_between(const CivilDate& from, const CivilDate& to) noexcept;

bool is_leap_year(std::int32_t year) noexcept;

// Where a yearly date falls in `year`: 29 February on 28 February in common years.
CivilDate date_in_year(const YearlyDate& date, std::int32_t year) noexcept;

// Whether a yearly date can be kept: month 1..12 and a day that month has in a leap year.
bool is_valid_yearly_date(unsigned month, unsigned day) noexcept;

}  // namespace nabri
