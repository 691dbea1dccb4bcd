#pragma once

// When a ticked task comes back: the due rule for one day, and the pass that
// re-opens what was due on any day of a stretch (the days the program was
// closed, or the night it was left open).

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/calendar.hpp"
#include "core/official_days.hpp"
#include "core/types.hpp"

namespace nabri {

// What brings a task back, as the due rule reads its fields: the days each
// field names. A summary of the task is these, in this order.
struct DueReasons {
    ByteSet weekdays;                     // of a repeating task (0 = Monday), unless it keeps official workdays
    bool official_workdays = false;       // a repeating task's 法定工作日
    ByteSet month_days;                   // of a repeating task
    std::optional<YearlyDate> date;       // a repeating task's own yearly date
    std::optional<LunarDate> lunar_date;  // the same, of the lunar calendar
    std::uint16_t ordinal = 0;            // a repeating task's yearly ordinal, when it has no own date; 0: none
    std::uint16_t execution_ordinal = 0;  // the execution day, when it adds a day the above do not name; 0: none

    friend bool operator==(const DueReasons&, const DueReasons&) = default;
};

DueReasons due_reasons(const Task& task) noexcept;

// Whether the task is due on `day`: for another app's rule, on the days it
// gives when libical can expand it; else a repeating task on its weekdays (the
// official workdays of `official` for 法定工作日), its days of the month and
// its yearly date (its month and day, Gregorian or lunar, when it has them,
// its ordinal otherwise); any task on its execution ordinal.
bool is_due_today(const Task& task, const CivilDate& day, const OfficialCalendar& official) noexcept;

// The days after one date up to and including another, held as what the due
// rule reads of them: weekdays, days of the month and ordinals. Its size and
// the cost of making it do not grow with the stretch.
class DueDays {
public:
    // Empty when `through` is not later than `after`. `official` must outlive it.
    DueDays(const CivilDate& after, const CivilDate& through, const OfficialCalendar& official) noexcept;

    bool empty() const noexcept { return days_ <= 0; }
    // Whether the task was due on any of the days.
    bool hold_due(const Task& task) const noexcept;

private:
    // Whether the task's own yearly date falls on one of the days.
    bool holds_own_date(const Task& task) const noexcept;
    // Whether one of the days is an official workday.
    bool holds_official_workday() const noexcept;

    CivilDate after_;
    CivilDate through_;
    const OfficialCalendar* official_;
    std::int64_t days_ = 0;
    std::bitset<7> weekdays_;
    std::bitset<32> month_days_;  // [1..31]
    std::bitset<367> ordinals_;   // [1..366]
};

// Re-opens every task that was due on a day after `saved_date` up to and
// including `today`; nothing when `today` is not later (the same day, or the
// clock was set back). Returns the positions of the tasks it re-opened.
std::vector<std::size_t> reset_due_tasks(std::vector<Task>& tasks, const CivilDate& saved_date, const CivilDate& today,
                                         const OfficialCalendar& official);

// The ordinal a task with its own yearly date keeps for readers that know
// only the ordinal: of the date in `year`; for a lunar date, of its first
// day on or after 1 January of `year` (a lunar date late in the year may
// fall only in January of the next). Nothing for other tasks, and for a
// lunar date beyond the lunar table.
std::optional<std::uint16_t> anchored_ordinal(const Task& task, std::int32_t year) noexcept;

// Keeps the ordinal of every task with a yearly date (Gregorian or lunar) at
// `anchored_ordinal`, for readers that know only the ordinal. Returns the
// positions changed.
std::vector<std::size_t> anchor_yearly_dates(std::vector<Task>& tasks, std::int32_t year);

}  // namespace nabri
