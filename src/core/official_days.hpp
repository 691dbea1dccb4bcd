#pragma once

// The official arrangement of holidays and make-up workdays (调休), year by
// year, as the State Council announces it: a bundled table, to which the
// shell may add the years a user wrote down. The core is handed the whole
// calendar; it never reads one from disk.

#include <cstdint>
#include <map>
#include <vector>

#include "core/calendar.hpp"

namespace nabri {

// First and last day, both included.
struct DayRange {
    CivilDate first;
    CivilDate last;

    friend constexpr bool operator==(const DayRange&, const DayRange&) = default;
};

// One year's arrangement as its notice states it: the holiday ranges (weekend
// days inside them included) and the weekend days worked instead. A range may
// reach into the year before (元旦 beginning on 31 December).
struct OfficialYear {
    std::vector<DayRange> holidays;
    std::vector<CivilDate> workdays;

    friend bool operator==(const OfficialYear&, const OfficialYear&) = default;
};

class OfficialCalendar {
public:
    // The bundled years.
    static OfficialCalendar bundled();

    // Adds a year, or replaces the bundled one.
    void set_year(std::int32_t year, OfficialYear arrangement);

    // Whether the arrangement for `year` is known.
    bool covers(std::int32_t year) const noexcept;

    // The arrangement for `year`, when known.
    const OfficialYear* year(std::int32_t year) const noexcept;

    // Whether `day` is worked: a make-up workday, or Monday..Friday outside
    // the holidays. A year without an arrangement is worked Monday..Friday.
    bool is_workday(const CivilDate& day) const noexcept;

    friend bool operator==(const OfficialCalendar&, const OfficialCalendar&) = default;

private:
    std::map<std::int32_t, OfficialYear> years_;
};

}  // namespace nabri
