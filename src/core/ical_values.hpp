#pragma once

// What the code that talks to libical shares: its error mode and Nabri's days
// as its values. Included only by the files that use libical; the rest of the
// program sees Nabri's own types.

#include <libical/ical.h>

#include "core/types.hpp"

namespace nabri::ical {

// libical aborts on its own errors when built so; what a server sends must
// never end the program.
inline void keep_quiet() noexcept {
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)once;
}

// A DATE value for the day. Its time is midnight, as the parser makes it:
// libical's null date has -1 there, and its iterator then never moves on.
inline icaltimetype date_value(const CivilDate& date) noexcept {
    icaltimetype t = icaltime_null_date();
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.hour = 0;
    t.minute = 0;
    t.second = 0;
    return t;
}

}  // namespace nabri::ical
