#pragma once

// The days another app's recurrence rule brings a task back on, as libical
// expands it. Only Nabri's own types cross this header.

#include <functional>
#include <optional>

#include "core/types.hpp"

namespace nabri {

// Calls `visit` with each day within [from, through] that `rule` gives
// (its RRULE's days, and its RDATEs, less its EXDATEs; with no RRULE its start
// counts as one), ascending and each once, until `visit` returns false.
// Returns false, having visited nothing, when libical cannot expand the rule
// or it repeats more often than hourly; the task's own fields then decide.
// The rule comes from a server: the work is bounded whatever it says. A COUNT
// of more than some thousands is taken as no end, and at most some hundred
// thousand occurrences are looked at.
bool visit_foreign_days(const ForeignRule& rule, const CivilDate& from, const CivilDate& through,
                        const std::function<bool(const CivilDate&)>& visit) noexcept;

// What a question about a rule's days found.
struct ForeignDay {
    bool expandable = false;       // false: libical cannot expand the rule
    std::optional<CivilDate> day;  // none within the days asked
};

// The first day within [from, through] the rule gives.
ForeignDay first_foreign_day(const ForeignRule& rule, const CivilDate& from, const CivilDate& through) noexcept;

// The last day within [from, through] the rule gives.
ForeignDay last_foreign_day(const ForeignRule& rule, const CivilDate& from, const CivilDate& through) noexcept;

}  // namespace nabri
