#include "core/foreign_rule.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include "core/calendar.hpp"
#include "core/ical_values.hpp"

namespace nabri {

namespace {

// A rule longer than this is no rule a person wrote.
constexpr std::size_t kMaxRuleBytes = 1024;
// A COUNT above this (a daily one of more than some thirteen years) is taken
// as no end: a counted rule is walked from its start, and that walk is bounded.
constexpr int kMaxCount = 5000;
// Occurrences looked at for one question: a week of hourly ones times a
// thousand, far past any rule a person keeps a to-do by.
constexpr int kMaxSteps = 200'000;

struct IteratorFree {
    void operator()(icalrecur_iterator* it) const noexcept { icalrecur_iterator_free(it); }
};
using IteratorPtr = std::unique_ptr<icalrecur_iterator, IteratorFree>;
struct RscaleFree {
    void operator()(char* text) const noexcept { icalmemory_free_buffer(text); }
};

CivilDate day_of(const icaltimetype& t) {
    return CivilDate{t.year, static_cast<std::uint8_t>(t.month), static_cast<std::uint8_t>(t.day)};
}

enum class Walk { Expanded, Stopped, Unexpandable };

// Calls `on_day` with the days of the RRULE within [from, through], in order,
// possibly with repeats; false from it stops the walk.
Walk walk_rule(const ForeignRule& rule, const CivilDate& from, const CivilDate& through,
               const std::function<bool(const CivilDate&)>& on_day) {
    if (rule.rrule.size() > kMaxRuleBytes) return Walk::Unexpandable;
    icalrecurrencetype r = icalrecurrencetype_from_string(rule.rrule.c_str());
    // The parser's copy of RSCALE is the caller's; the iterator below goes first.
    const std::unique_ptr<char, RscaleFree> rscale(r.rscale);
    // Finer than hourly, libical's search between two occurrences can take
    // minutes for a rule whose parts seldom or never meet.
    if (r.freq == ICAL_NO_RECURRENCE || r.freq == ICAL_SECONDLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE) {
        return Walk::Unexpandable;
    }
    // The count is kept here rather than by libical, so that an end can be
    // set beside it: libical takes no rule with both.
    const int count = r.count > 0 && r.count <= kMaxCount ? r.count : 0;
    r.count = 0;
    // The end is brought to `through`, so that libical stops looking there
    // for a rule whose parts never meet.
    // An hourly rule is walked in times of day from midnight: libical built
    // without ICU (as for Windows) does not move an hourly rule on from a
    // DATE, and its end is then the last second of `through`.
    const bool hourly = r.freq == ICAL_HOURLY_RECURRENCE;
    icaltimetype end = ical::date_value(through);
    if (hourly) {
        end.is_date = 0;
        end.hour = 23;
        end.minute = 59;
        end.second = 59;
    }
    if (icaltime_is_null_time(r.until) || icaltime_compare(end, r.until) < 0) r.until = end;
    // A counted rule is walked from its start; any other starts near `from`.
    // libical's later start loses an hourly rule's step, so such a rule's
    // start moves on instead, by whole steps that are whole days.
    CivilDate first = rule.start;
    if (count == 0 && hourly && from > first) {
        const std::int64_t step_days = std::lcm(std::max<std::int64_t>(r.interval, 1), 24) / 24;
        first = add_days(first, static_cast<int>(days_between(first, from) / step_days * step_days));
    }
    icaltimetype start = ical::date_value(first);
    if (hourly) start.is_date = 0;
    const IteratorPtr it(icalrecur_iterator_new(r, start));
    if (!it) return Walk::Unexpandable;
    if (count == 0 && !hourly && from > first &&
        icalrecur_iterator_set_start(it.get(), ical::date_value(from)) == 0) {
        return Walk::Unexpandable;
    }
    for (int steps = 0; steps < kMaxSteps && (count == 0 || steps < count); ++steps) {
        const icaltimetype t = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(t)) break;
        const CivilDate day = day_of(t);
        if (day > through) break;
        if (day >= from && !on_day(day)) return Walk::Stopped;
    }
    return Walk::Expanded;
}

bool visit_days(const ForeignRule& rule, const CivilDate& from, const CivilDate& through,
                const std::function<bool(const CivilDate&)>& visit) {
    if (from > through) return true;
    ical::keep_quiet();
    const auto excluded = [&](const CivilDate& d) {
        return std::binary_search(rule.exdates.begin(), rule.exdates.end(), d);
    };
    // The RDATEs merged in order with the rule's days, each day once.
    auto rdate = std::lower_bound(rule.rdates.begin(), rule.rdates.end(), from);
    std::optional<CivilDate> last;
    const auto emit = [&](const CivilDate& d) {
        if (last && *last >= d) return true;
        last = d;
        return excluded(d) || visit(d);
    };
    const auto emit_rdates_before = [&](const CivilDate& d) {
        for (; rdate != rule.rdates.end() && *rdate < d; ++rdate) {
            if (!emit(*rdate)) return false;
        }
        return true;
    };
    if (rule.rrule.empty()) {
        if (rule.start >= from && rule.start <= through && (!emit_rdates_before(rule.start) || !emit(rule.start))) {
            return true;
        }
    } else {
        const Walk walk = walk_rule(rule, from, through,
                                    [&](const CivilDate& d) { return emit_rdates_before(d) && emit(d); });
        if (walk == Walk::Unexpandable) return false;
        if (walk == Walk::Stopped) return true;
    }
    for (; rdate != rule.rdates.end() && *rdate <= through; ++rdate) {
        if (!emit(*rdate)) return true;
    }
    return true;
}

}  // namespace

bool visit_foreign_days(const ForeignRule& rule, const CivilDate& from, const CivilDate& through,
                        const std::function<bool(const CivilDate&)>& visit) noexcept {
    try {
        return visit_days(rule, from, through, visit);
    } catch (...) {
        return false;  // out of memory: the task's own fields decide
    }
}

ForeignDay first_foreign_day(const ForeignRule& rule, const CivilDate& from, const CivilDate& through) noexcept {
    ForeignDay found;
    found.expandable = visit_foreign_days(rule, from, through, [&](const CivilDate& d) {
        found.day = d;
        return false;
    });
    return found;
}

ForeignDay last_foreign_day(const ForeignRule& rule, const CivilDate& from, const CivilDate& through) noexcept {
    ForeignDay found;
    found.expandable = visit_foreign_days(rule, from, through, [&](const CivilDate& d) {
        found.day = d;
        return true;
    });
    return found;
}

}  // namespace nabri
