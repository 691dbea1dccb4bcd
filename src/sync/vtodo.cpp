#include "sync/vtodo.hpp"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid.hpp>

#include "core/due.hpp"
#include "core/foreign_rule.hpp"
#include "core/ical_values.hpp"
#include "core/lunar.hpp"
#include "core/reminders.hpp"
#include "core/schedule.hpp"
#include "persistence/text_forms.hpp"
#include "sync/http.hpp"

namespace nabri::sync {

namespace {

// ---- libical's ownership -----------------------------------------------------

struct ComponentFree {
    // Freeing a component also frees its properties and subcomponents, so pointers taken from the
    // tree, such as Parsed::master, end with it.
    void operator()(icalcomponent* c) const noexcept { icalcomponent_free(c); }
};
// Only for a property that belongs to no component; one that was added to a component is freed by
// that component.
struct PropertyFree {
    void operator()(icalproperty* p) const noexcept { icalproperty_free(p); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;
using PropertyPtr = std::unique_ptr<icalproperty, PropertyFree>;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A null name from libical matches nothing, not even an empty one.
bool same_name(const char* a, std::string_view b) {
    return a != nullptr && upper(a) == upper(b);
}

// ---- Content lines -------------------------------------------------------------
// Writing edits the agreed text line by line: libical reads every value, and
// prints every property Nabri writes, but printing a whole resource again
// through libical would drop unknown parameters, split CATEGORIES and change
// the escapes of other apps' X- properties. Only the lines of the properties
// whose meaning changed are replaced.

struct ContentLines {
    std::vector<std::string> lines;  // as in the text, folds kept, without the line break
    // Used when the text has no line break to learn from, and the form iCalendar prescribes.
    std::string eol = "\r\n";
};

// Each entry of the result is one whole property: continuation lines are joined to the entry they
// continue, with the break and the blank left inside. That lets Resource replace or drop a folded
// property as a single element. The hint sets the line break for lines libical printed, so that
// they match the resource they go into.
ContentLines split_lines(std::string_view text, std::string_view eol_hint = {}) {
    ContentLines doc;
    const auto first_lf = text.find('\n');
    if (!eol_hint.empty()) {
        doc.eol = std::string(eol_hint);
    } else if (first_lf != std::string_view::npos && (first_lf == 0 || text[first_lf - 1] != '\r')) {
        // The first line break decides for the whole text. A text that mixes both kinds comes out
        // with this one throughout, since every break is stripped here and written again from eol.
        doc.eol = "\n";
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !doc.lines.empty()) {
            doc.lines.back() += doc.eol;
            doc.lines.back() += line;
        } else if (!line.empty()) {
            // Empty lines are dropped, as is a leading blank-indented line's role as a
            // continuation when there is no entry before it: that line becomes an entry of its
            // own.
            doc.lines.emplace_back(line);
        }
    }
    return doc;
}

// The property name of a content line, upper-case, folds removed.
std::string name_of_line(std::string_view line) {
    std::string name;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\r' || c == '\n') {
            // a fold: the line break and the one blank after it
            if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
            // Moves to the blank after the break, and the loop's own step passes it: "SUMM", CRLF,
            // blank, "ARY" reads as "SUMMARY".
            ++i;
            continue;
        }
        // Parameters start at ';' and the value at ':', so "DUE;VALUE=DATE:20240501" gives "DUE".
        if (c == ';' || c == ':') break;
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

// The value of a BEGIN or END line, upper-case.
std::string component_of_line(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string value;
    // Blanks and breaks are skipped wherever they stand, which removes folds and trailing blanks
    // at once.
    for (char c : line.substr(colon + 1)) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
        value += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return value;
}

// Where the one master VTODO (no RECURRENCE-ID) lies in the calendar.
struct Master {
    // Both are positions in ContentLines::lines and hold only as long as no line before them is
    // added or removed.
    std::size_t begin = 0;  // its BEGIN line
    std::size_t end = 0;    // its END line
};

// Keeps a stack of the open components and accepts a VTODO only directly inside VCALENDAR. The
// result is empty when there is no master and also when there is more than one, since then no
// single range could be edited.
std::optional<Master> find_master(const std::vector<std::string>& lines) {
    std::vector<std::string> open;
    std::optional<Master> found;
    int masters = 0;
    Master current;
    bool has_recurrence_id = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string name = name_of_line(lines[i]);
        if (name == "BEGIN") {
            open.push_back(component_of_line(lines[i]));
            if (open.size() == 2 && open[0] == "VCALENDAR" && open[1] == "VTODO") {
                current.begin = i;
                has_recurrence_id = false;
            }
        } else if (name == "END") {
            // The decision waits for the END line, because RECURRENCE-ID may stand anywhere among
            // the properties.
            if (open.size() == 2 && open[0] == "VCALENDAR" && open[1] == "VTODO" && !has_recurrence_id) {
                current.end = i;
                found = current;
                ++masters;
            }
            // The name on the END line is not compared with the open component; an END with
            // nothing open is ignored.
            if (!open.empty()) open.pop_back();
        } else if (open.size() == 2 && open[1] == "VTODO" && name == "RECURRENCE-ID") {
            has_recurrence_id = true;
        }
    }
    if (masters != 1) return std::nullopt;
    return found;
}

// The master's own properties (not those of its alarms), by position.
std::vector<std::size_t> own_properties(const ContentLines& doc, const Master& m, std::string_view name) {
    std::vector<std::size_t> at;
    // Counts the subcomponents open at this line. A DESCRIPTION inside a VALARM lies at depth 1
    // and is passed over, while the master's own lies at 0.
    int depth = 0;
    for (std::size_t i = m.begin + 1; i < m.end; ++i) {
        const std::string n = name_of_line(doc.lines[i]);
        if (n == "BEGIN") {
            ++depth;
        } else if (n == "END") {
            --depth;
        } else if (depth == 0 && n == name) {
            at.push_back(i);
        }
    }
    return at;
}

// Where a new property of the master goes: before its first alarm, as
// RFC 5545 orders them.
std::size_t insertion_point(const ContentLines& doc, const Master& m) {
    for (std::size_t i = m.begin + 1; i < m.end; ++i) {
        if (name_of_line(doc.lines[i]) == "BEGIN") return i;
    }
    // Without a subcomponent the END line's position is used, so a new property becomes the last
    // one before it.
    return m.end;
}

// An editable resource text: the agreed lines and the master in them.
class Resource {
public:
    // The master must have been found in these very lines, as it is only a pair of positions in
    // them.
    Resource(ContentLines doc, Master master) : doc_(std::move(doc)), master_(master) {}

    bool has(std::string_view name) const { return !own_properties(doc_, master_, name).empty(); }

    // Puts `replacement` where the first property called `name` was, and
    // removes every other; adds it when there was none.
    void put(std::string_view name, const std::vector<std::string>& replacement) {
        const auto at = own_properties(doc_, master_, name);
        std::vector<std::string> out;
        out.reserve(doc_.lines.size() + replacement.size());
        // This is always the position of an existing line, at the latest the master's END, so the
        // loop below is certain to reach it and insert.
        const std::size_t insert_at = at.empty() ? insertion_point(doc_, master_) : at.front();
        for (std::size_t i = 0; i < doc_.lines.size(); ++i) {
            if (i == insert_at) out.insert(out.end(), replacement.begin(), replacement.end());
            // Old lines are left out after the insertion, so the new ones stand exactly where the
            // first old one was. An empty replacement therefore just removes the property.
            if (std::find(at.begin(), at.end(), i) != at.end()) continue;
            // The old lines are moved from, so doc_.lines is unusable until it is replaced after
            // the loop.
            out.push_back(std::move(doc_.lines[i]));
        }
        doc_.lines = std::move(out);
        // All changes lie behind the BEGIN line, so only the end moves: with end at 10, three new
        // lines for two old ones make it 11. The next put depends on this being right.
        master_.end = master_.end + replacement.size() - at.size();
    }

    void remove(std::string_view name) { put(name, {}); }

    // The first and last line of the master's `n`-th alarm (counting from 0).
    std::optional<std::pair<std::size_t, std::size_t>> alarm(std::size_t n) const {
        int depth = 0;
        std::size_t begin = 0;
        for (std::size_t i = master_.begin + 1; i < master_.end; ++i) {
            const std::string name = name_of_line(doc_.lines[i]);
            if (name == "BEGIN") {
                if (depth++ == 0) begin = i;
            } else if (name == "END" && --depth == 0) {
                if (component_of_line(doc_.lines[begin]) == "VALARM" && n-- == 0) return std::pair{begin, i};
            }
        }
        return std::nullopt;
    }

    // Lines `first`..`last` of the master give way to `with`.
    void replace(std::size_t first, std::size_t last, const std::vector<std::string>& with) {
        const auto from = doc_.lines.begin() + static_cast<std::ptrdiff_t>(first);
        doc_.lines.erase(from, doc_.lines.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        doc_.lines.insert(doc_.lines.begin() + static_cast<std::ptrdiff_t>(first), with.begin(), with.end());
        master_.end = master_.end + with.size() - (last - first + 1);
    }

    // Adds lines at the end of the master, after its other alarms.
    void append(const std::vector<std::string>& lines) { replace(master_.end, master_.end - 1, lines); }

    const std::vector<std::string>& lines() const noexcept { return doc_.lines; }

    const std::string& eol() const noexcept { return doc_.eol; }

    // Every line gets a break, the last one too, whether or not the text that was read ended in
    // one.
    std::string text() const {
        std::string out;
        for (const auto& line : doc_.lines) {
            out += line;
            out += doc_.eol;
        }
        return out;
    }

private:
    ContentLines doc_;
    Master master_;
};

// The content lines libical prints for a property, with the resource's line breaks.
std::vector<std::string> lines_of(icalproperty* raw, std::string_view eol) {
    // Takes ownership at once, so the property is freed on every way out. A null property gives no
    // lines, which put treats as a removal.
    const PropertyPtr property(raw);
    if (!property) return {};
    char* printed = icalproperty_as_ical_string_r(property.get());
    if (printed == nullptr) return {};
    std::string text(printed);
    // The _r functions of libical hand the buffer to the caller, so it is copied and then
    // released.
    icalmemory_free_buffer(printed);
    // libical folds long lines; splitting with the resource's break turns each folded property
    // back into one entry.
    return split_lines(text, eol).lines;
}

// The property is not freed here, because lines_of takes it over.
std::vector<std::string> x_lines(std::string_view name, const std::string& value, std::string_view eol) {
    icalproperty* p = icalproperty_new_x(value.c_str());
    if (p == nullptr) return {};
    icalproperty_set_x_name(p, std::string(name).c_str());
    return lines_of(p, eol);
}

// ---- Times ----------------------------------------------------------------

bool plausible(const icaltimetype& t) {
    // Looks at each field by itself, so 30 February still passes. A second of 60 is allowed for
    // leap seconds.
    return !icaltime_is_null_time(t) && t.year >= 1 && t.year <= 9999 && t.month >= 1 && t.month <= 12 &&
           t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
           t.second >= 0 && t.second <= 60;
}

// The fields are read as UTC without looking at the zone. That suits DTSTAMP and LAST-MODIFIED,
// which iCalendar gives in UTC; day_of and day_lines compute with the result only for UTC times.
std::optional<UtcInstant> instant_of(const icaltimetype& t) {
    namespace chr = std::chrono;
    // make_date has the last word on the day, since plausible does not know how long a month is.
    if (!plausible(t) || !make_date(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day))) {
        return std::nullopt;
    }
    const chr::sys_days day{chr::year{t.year} / chr::month{static_cast<unsigned>(t.month)} /
                            chr::day{static_cast<unsigned>(t.day)}};
    const auto seconds = t.is_date ? chr::seconds{0} : chr::hours{t.hour} + chr::minutes{t.minute} + chr::seconds{t.second};
    return UtcInstant{day + seconds};
}

icaltimetype utc_time(UtcInstant instant) {
    namespace chr = std::chrono;
    // Floor instead of truncation, so that an instant before 1970 falls on its own day and leaves
    // a time of day that is not negative.
    const auto seconds = chr::floor<chr::seconds>(instant);
    const auto day = chr::floor<chr::days>(seconds);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss hms{seconds - day};
    icaltimetype t = icaltime_null_time();
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<int>(hms.hours().count());
    t.minute = static_cast<int>(hms.minutes().count());
    t.second = static_cast<int>(hms.seconds().count());
    t.is_date = 0;
    // With libical's own UTC zone set, the value prints with a trailing 'Z'; without it, it would
    // be a floating time.
    t.zone = icaltimezone_get_utc_timezone();
    return t;
}

// The day a DUE or DTSTART names: its own date, or for a UTC time the date
// at UTC+08:00.
std::optional<CivilDate> day_of(const icaltimetype& t) {
    if (!plausible(t)) return std::nullopt;
    // 20240501T170000Z is 01:00 on 2 May at UTC+08:00, so it names 2 May. A floating time or one
    // in another zone names the date written in it.
    if (!t.is_date && icaltime_is_utc(t)) {
        const auto instant = instant_of(t);
        if (!instant) return std::nullopt;
        return app_now(*instant).date;
    }
    return make_date(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
}

std::string date_text(const CivilDate& d) {
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "%04d%02u%02u", static_cast<int>(d.year), static_cast<unsigned>(d.month),
                  static_cast<unsigned>(d.day));
    return buf.data();
}

// ---- The schedule property ------------------------------------------------
// "1 repeat=1 type=week week=0.1.2 month=1.31 year=45 exec=45
//  remind=09:30:00.000000000 limit=00:00:00.000000000 date=2-29 lunar=12-30
//  workdays=cn rule=FREQ=WEEKLY/BYDAY=MO.WE": a version, every schedule field
// as the file keeps it, and the RRULE written beside it, so that a rule
// another app changed since is noticed. No ',', ';' or '\': libical's X-
// values would escape them; the rule has '/' for ';' and '.' for ','.

std::string set_text(const ByteSet& set) {
    // The set {0, 1, 2} becomes "0.1.2". An empty set becomes an empty text, which parse_set reads
    // back as an empty set.
    std::string out;
    set.for_each([&](std::uint8_t v) {
        if (!out.empty()) out += '.';
        out += std::to_string(v);
    });
    return out;
}

// The result is always 18 characters long, the exact length parse_time insists on.
std::string time_text(const TimeOfDay& t) {
    std::array<char, 32> buf{};
    std::snprintf(buf.data(), buf.size(), "%02u:%02u:%02u.%09u", static_cast<unsigned>(t.hour),
                  static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second),
                  static_cast<unsigned>(t.nanosecond));
    return buf.data();
}

// "FREQ=WEEKLY;BYDAY=MO,WE" becomes "FREQ=WEEKLY/BYDAY=MO.WE". decoded_rule can undo this because
// the rules written here contain neither '/' nor '.' themselves.
std::string encoded_rule(std::string rule) {
    std::replace(rule.begin(), rule.end(), ';', '/');
    std::replace(rule.begin(), rule.end(), ',', '.');
    return rule;
}

std::string decoded_rule(std::string rule) {
    std::replace(rule.begin(), rule.end(), '/', ';');
    std::replace(rule.begin(), rule.end(), '.', ',');
    return rule;
}

// Tokens are separated by one blank, so no value may contain one. The fields up to "limit" are
// always written, because parse_schedule refuses a text that lacks one of them; the dates and the
// workday calendar appear only when set.
std::string schedule_text(const Task& t, const std::string& rrule) {
    std::string out = "1 repeat=";
    out += t.is_repeat ? "1" : "0";
    out += " type=";
    out += name_of(t.repeat_type);
    out += " week=" + set_text(t.days_of_week);
    out += " month=" + set_text(t.days_of_month);
    out += " year=" + std::to_string(t.day_of_year);
    out += " exec=" + std::to_string(t.exec_day);
    out += " remind=" + time_text(t.remind_time);
    out += " limit=" + time_text(t.limited_time);
    if (t.yearly_date) {
        out += " date=" + std::to_string(t.yearly_date->month) + "-" + std::to_string(t.yearly_date->day);
    }
    if (t.lunar_date) {
        out += " lunar=" + std::to_string(t.lunar_date->month) + "-" + std::to_string(t.lunar_date->day);
    }
    if (t.workday_calendar) {
        out += " workdays=";
        out += name_of(*t.workday_calendar);
    }
    // Written even when the rule is empty: an empty record differs from none, and it lets
    // rule_as_written notice an RRULE that another app added later.
    out += " rule=" + encoded_rule(rrule);
    return out;
}

// Accepts only a text that is a number from start to end and lies within the bounds, both
// included. std::from_chars skips no blanks and takes no '+', and a value too large for Int is
// reported as an error.
template <class Int>
std::optional<Int> number(std::string_view text, Int low, Int high) {
    Int value{};
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc{} || ptr != end || text.empty() || value < low || value > high) return std::nullopt;
    return value;
}

// Any value that fits a byte is accepted here; the functions that turn a set into a rule skip
// those that are no weekday or day of the month.
std::optional<ByteSet> parse_set(std::string_view text) {
    ByteSet set;
    while (!text.empty()) {
        const auto dot = text.find('.');
        const auto v = number<unsigned>(text.substr(0, dot), 0, 255);
        if (!v) return std::nullopt;
        set.insert(static_cast<std::uint8_t>(*v));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
        // A dot with nothing after it, as in "0.1.", makes the text invalid.
        if (text.empty()) return std::nullopt;
    }
    return set;
}

std::optional<TimeOfDay> parse_time(std::string_view text) {
    // The separators must stand at fixed positions, so the substrings below have their expected
    // lengths: "09:30:00.000000000" splits at 2, 5 and 8.
    if (text.size() != 18 || text[2] != ':' || text[5] != ':' || text[8] != '.') return std::nullopt;
    const auto h = number<unsigned>(text.substr(0, 2), 0, 23);
    const auto m = number<unsigned>(text.substr(3, 2), 0, 59);
    const auto s = number<unsigned>(text.substr(6, 2), 0, 59);
    const auto n = number<std::uint32_t>(text.substr(9), 0, 999'999'999);
    if (!h || !m || !s || !n) return std::nullopt;
    return TimeOfDay{static_cast<std::uint8_t>(*h), static_cast<std::uint8_t>(*m), static_cast<std::uint8_t>(*s), *n};
}

std::optional<std::pair<unsigned, unsigned>> parse_pair(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // The bounds only keep the numbers short. Whether the pair is a real date is for the caller to
    // check.
    const auto a = number<unsigned>(text.substr(0, dash), 0, 99);
    const auto b = number<unsigned>(text.substr(dash + 1), 0, 99);
    if (!a || !b) return std::nullopt;
    return std::pair{*a, *b};
}

// Reads the schedule fields into `task`, and the rule written beside them
// into `rule`; false, leaving both as they were, for a text of another
// version or one that does not read.
bool parse_schedule(std::string_view text, Task& task, std::optional<std::string>& rule) {
    std::optional<std::string> written;
    // All fields are read into a copy, so a text that fails halfway leaves the caller's task as it
    // was.
    Task t = task;
    // One flag for each of the eight fields that must be present, in the order schedule_text
    // writes them.
    std::array<bool, 8> seen{};
    bool first = true;
    while (!text.empty()) {
        const auto space = text.find(' ');
        const std::string_view token = text.substr(0, space);
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
        // Several blanks in a row give empty tokens, which are skipped.
        if (token.empty()) continue;
        if (first) {
            // The first token is the version; a text that starts with any other is refused before
            // its fields are looked at.
            if (token != "1") return false;
            first = false;
            continue;
        }
        const auto eq = token.find('=');
        if (eq == std::string_view::npos) return false;
        const std::string_view key = token.substr(0, eq);
        const std::string_view value = token.substr(eq + 1);
        if (key == "repeat") {
            if (value != "0" && value != "1") return false;
            t.is_repeat = value == "1";
            seen[0] = true;
        } else if (key == "type") {
            // Compares against the same name_of that schedule_text writes with, so both directions
            // share one table of names.
            const auto it = std::find_if(kAllRepeatTypes.begin(), kAllRepeatTypes.end(),
                                         [&](RepeatType r) { return name_of(r) == value; });
            if (it == kAllRepeatTypes.end()) return false;
            t.repeat_type = *it;
            seen[1] = true;
        } else if (key == "week" || key == "month") {
            const auto set = parse_set(value);
            if (!set) return false;
            (key == "week" ? t.days_of_week : t.days_of_month) = *set;
            seen[key == "week" ? 2 : 3] = true;
        } else if (key == "year" || key == "exec") {
            const auto v = number<std::uint16_t>(value, 0, 65535);
            if (!v) return false;
            (key == "year" ? t.day_of_year : t.exec_day) = *v;
            seen[key == "year" ? 4 : 5] = true;
        } else if (key == "remind" || key == "limit") {
            const auto v = parse_time(value);
            if (!v) return false;
            (key == "remind" ? t.remind_time : t.limited_time) = *v;
            seen[key == "remind" ? 6 : 7] = true;
        } else if (key == "date") {
            const auto p = parse_pair(value);
            if (!p || !is_valid_yearly_date(p->first, p->second)) return false;
            t.yearly_date = YearlyDate{static_cast<std::uint8_t>(p->first), static_cast<std::uint8_t>(p->second)};
        } else if (key == "lunar") {
            const auto p = parse_pair(value);
            if (!p || !is_valid_lunar_date(p->first, p->second)) return false;
            t.lunar_date = LunarDate{static_cast<std::uint8_t>(p->first), static_cast<std::uint8_t>(p->second)};
        } else if (key == "workdays") {
            if (value != name_of(WorkdayCalendar::Cn)) return false;
            t.workday_calendar = WorkdayCalendar::Cn;
        } else if (key == "rule") {
            // When this key is absent the rule stays empty as an optional, and rule_as_written
            // then has nothing to compare.
            written = decoded_rule(std::string(value));
        }
        // A key this version does not know is left for a later one.
    }
    // Still waiting for the first token means the text was empty or blank. A required field left
    // out makes the whole text invalid instead of getting a default.
    if (first || !std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) return false;
    // A task can be tied to a solar date or to a lunar one, not to both.
    if (t.yearly_date && t.lunar_date) return false;
    task = t;
    rule = std::move(written);
    return true;
}

// ---- RRULE -> the nearest schedule --------------------------------------------

bool unset(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// libical ends a shorter list with ICAL_RECURRENCE_ARRAY_MAX; a list that fills its array may have
// no such mark, so N bounds the loop too.
template <std::size_t N>
std::vector<short> members(const short (&list)[N]) {
    std::vector<short> out;
    for (std::size_t i = 0; i < N && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(list[i]);
    return out;
}

// Picks the simpler kind where one fits, so FREQ=DAILY and a weekly rule naming all seven days
// give the same schedule. Callers pass a set that is not empty.
Schedule of_weekdays(const ByteSet& days) {
    if (days == kWholeWeek) return Schedule{.kind = ScheduleKind::Daily};
    if (days == kWorkWeek) return Schedule{.kind = ScheduleKind::Weekdays};
    return Schedule{.kind = ScheduleKind::Weekly, .weekdays = days};
}

struct RuleReading {
    Schedule schedule;
    // False once the rule says anything the schedule cannot express; parse then marks the task's
    // rule as foreign.
    bool exact = true;
};

// `anchor`: the day the rule counts from (DTSTART, else DUE, else today).
RuleReading read_rule(const icalrecurrencetype& r, const CivilDate& anchor) {
    RuleReading out;
    bool& exact = out.exact;
    // None of these parts has a place in a Schedule. Reading goes on without them:
    // "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO" becomes every Monday, marked as not exact.
    if (r.interval > 1 || r.count != 0 || !icaltime_is_null_time(r.until) || !unset(r.by_set_pos) ||
        !unset(r.by_second) || !unset(r.by_minute) || !unset(r.by_hour) || !unset(r.by_year_day) ||
        !unset(r.by_week_no)) {
        exact = false;
    }
    bool lunar = false;
    if (r.rscale != nullptr && *r.rscale != '\0') {
        if (same_name(r.rscale, "CHINESE")) {
            lunar = true;
        } else if (!same_name(r.rscale, "GREGORIAN")) {
            exact = false;
        }
    }
    ByteSet weekdays;
    for (const short d : members(r.by_day)) {
        // A position, as in "2MO" for the second Monday, is lost: the day counts as every Monday
        // and the reading is no longer exact.
        if (icalrecurrencetype_day_position(d) != 0) exact = false;
        const int w = static_cast<int>(icalrecurrencetype_day_day_of_week(d));  // 1 = Sunday .. 7 = Saturday
        // libical counts from Sunday as 1, the task from Monday as 0: Sunday gives (1+5)%7 = 6 and
        // Monday (2+5)%7 = 0.
        if (w >= 1 && w <= 7) weekdays.insert(static_cast<std::uint8_t>((w + 5) % 7));
    }
    ByteSet month_days;
    for (const short d : members(r.by_month_day)) {
        if (d >= 1 && d <= 31) {
            month_days.insert(static_cast<std::uint8_t>(d));
        } else {
            // Days counted from the end of the month, such as -1, have no counterpart and are
            // dropped.
            exact = false;
        }
    }
    std::vector<unsigned> months;
    for (const short m : members(r.by_month)) {
        // A leap month of the lunar calendar is kept as the ordinary month of the same number.
        if (icalrecurrencetype_month_is_leap(m)) exact = false;
        months.push_back(static_cast<unsigned>(icalrecurrencetype_month_month(m)));
    }
    const ByteSet anchor_weekday{weekday_number(anchor)};
    switch (r.freq) {
        case ICAL_DAILY_RECURRENCE:
            if (!months.empty() || !month_days.empty() || lunar) exact = false;
            // BYDAY narrows a daily rule to certain days, which makes it the same as a weekly rule
            // on those days.
            out.schedule = weekdays.empty() ? Schedule{.kind = ScheduleKind::Daily} : of_weekdays(weekdays);
            break;
        case ICAL_WEEKLY_RECURRENCE:
            if (!months.empty() || !month_days.empty() || lunar) exact = false;
            // Without BYDAY a weekly rule repeats on the weekday it started on.
            out.schedule = of_weekdays(weekdays.empty() ? anchor_weekday : weekdays);
            break;
        case ICAL_MONTHLY_RECURRENCE:
            if (!months.empty() || !weekdays.empty() || lunar) exact = false;
            // Without a usable day the anchor's day of the month is taken. BYMONTHDAY=-1 ends here
            // as well, already marked as not exact.
            out.schedule = Schedule{.kind = ScheduleKind::Monthly,
                                    .month_days = month_days.empty() ? ByteSet{anchor.day} : month_days};
            break;
        case ICAL_YEARLY_RECURRENCE: {
            // A yearly schedule holds one date, so of several months the first is taken, and of
            // several days the first one the set yields.
            if (!weekdays.empty() || months.size() > 1 || month_days.size() > 1) exact = false;
            // 0 stands for no day given; month_days holds only 1 to 31, so it cannot be mistaken
            // for a real one.
            unsigned day = 0;
            month_days.for_each([&](std::uint8_t d) {
                if (day == 0) day = d;
            });
            if (lunar) {
                const auto anchor_lunar = lunar_day_of(anchor);
                // The rule's own month comes first, then the lunar month the anchor falls in, and
                // the first month when the anchor has no lunar date.
                unsigned month = !months.empty() ? months.front() : anchor_lunar ? anchor_lunar->month : 1U;
                if (day == 0) day = anchor_lunar ? anchor_lunar->day : 1U;
                // A date that does not exist in the lunar calendar falls back to the first day of
                // the first month.
                if (!is_valid_lunar_date(month, day)) {
                    exact = false;
                    month = 1;
                    day = 1;
                }
                if (day == 30 && r.skip != ICAL_SKIP_BACKWARD) exact = false;  // no 三十 would be skipped
                out.schedule = Schedule{.kind = ScheduleKind::Yearly, .lunar = true,
                                        .lunar_month = static_cast<std::uint8_t>(month),
                                        .lunar_day = static_cast<std::uint8_t>(day)};
            } else {
                unsigned month = !months.empty() ? months.front() : anchor.month;
                if (day == 0) day = anchor.day;
                // When month and day do not fit together, both are taken from the anchor; keeping
                // one of them could give another impossible pair.
                if (!is_valid_yearly_date(month, day)) {
                    exact = false;
                    month = anchor.month;
                    day = anchor.day;
                }
                // Without SKIP=BACKWARD 29 February comes only in leap years.
                if (month == 2 && day == 29 && (r.rscale == nullptr || r.skip != ICAL_SKIP_BACKWARD)) exact = false;
                out.schedule = Schedule{.kind = ScheduleKind::Yearly, .month = static_cast<std::uint8_t>(month),
                                        .day = static_cast<std::uint8_t>(day)};
            }
            break;
        }
        default:  // by the hour or finer, or none Nabri knows
            exact = false;
            out.schedule = Schedule{.kind = ScheduleKind::Daily};
            break;
    }
    return out;
}

// ---- Schedule -> RRULE, RDATE, EXDATE ----------------------------------------

std::string byday_text(const ByteSet& days) {
    static constexpr std::array<const char*, 7> kDays{"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
    std::string out;
    days.for_each([&](std::uint8_t d) {
        // parse_set lets values up to 255 into the set, so this check also keeps the index inside
        // kDays.
        if (d > 6) return;
        if (!out.empty()) out += ',';
        out += kDays[d];
    });
    return out;
}

std::string monthday_text(const ByteSet& days) {
    std::string out;
    days.for_each([&](std::uint8_t d) {
        // Skips what is no day of a month, for the same reason; a set with no valid day gives an
        // empty text.
        if (d < 1 || d > 31) return;
        if (!out.empty()) out += ',';
        out += std::to_string(d);
    });
    return out;
}

std::string weekly_rule(const ByteSet& days) {
    // All seven days are written as FREQ=DAILY, which read_rule turns back into the same schedule.
    if (days == kWholeWeek) return "FREQ=DAILY";
    const std::string byday = byday_text(days);
    // An empty string means that no valid weekday was found; rule_of tests for it and goes on to
    // the next reason.
    return byday.empty() ? std::string{} : "FREQ=WEEKLY;BYDAY=" + byday;
}

std::string yearly_rule(unsigned month, unsigned day) {
    const std::string parts = "FREQ=YEARLY;BYMONTH=" + std::to_string(month) + ";BYMONTHDAY=" + std::to_string(day);
    // RFC 7529: on 28 February in common years.
    if (month == 2 && day == 29) return "RSCALE=GREGORIAN;" + parts + ";SKIP=BACKWARD";
    return parts;
}

std::string lunar_rule(const LunarDate& date) {
    // A lunar month has 29 or 30 days; SKIP=BACKWARD moves the 30th to the 29th in a short one
    // instead of leaving that year out.
    return "RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=" + std::to_string(date.month) +
           ";BYMONTHDAY=" + std::to_string(date.day) + ";SKIP=BACKWARD";
}

struct Rule {
    std::string rrule;  // empty: none
    // The weekly rule alone does not describe the official workdays; write adds RDATE and EXDATE
    // lines when this is set.
    bool official = false;
};

// The rule for what brings the task back; for fields no kind writes, the
// nearest one.
Rule rule_of(const Task& task, const CivilDate& today) {
    const Schedule s = schedule_of(task, today.year);
    switch (s.kind) {
        case ScheduleKind::Daily: return {"FREQ=DAILY"};
        case ScheduleKind::Weekdays: return {weekly_rule(kWorkWeek), s.official};
        case ScheduleKind::Weekly: return {weekly_rule(s.weekdays)};
        case ScheduleKind::Monthly: return {"FREQ=MONTHLY;BYMONTHDAY=" + monthday_text(s.month_days)};
        case ScheduleKind::Yearly:
            return {s.lunar ? lunar_rule(LunarDate{s.lunar_month, s.lunar_day}) : yearly_rule(s.month, s.day)};
        case ScheduleKind::Once: return {};
        case ScheduleKind::Custom: break;
    }
    // A custom task may have several reasons to come back, but one RRULE is written. The first
    // that gives a rule wins, in this order: official workdays, weekdays, days of the month, a
    // solar date, a lunar date, a day of the year. The schedule property beside it still carries
    // all the fields, so only other apps see the simplified rule.
    const DueReasons r = due_reasons(task);
    if (r.official_workdays) return {weekly_rule(kWorkWeek), true};
    if (const auto w = weekly_rule(r.weekdays); !w.empty()) return {w};
    if (const auto m = monthday_text(r.month_days); !m.empty()) return {"FREQ=MONTHLY;BYMONTHDAY=" + m};
    if (r.date) return {yearly_rule(r.date->month, r.date->day)};
    if (r.lunar_date) return {lunar_rule(*r.lunar_date)};
    const unsigned ordinal = r.ordinal != 0 ? r.ordinal : r.execution_ordinal;
    // Day numbers outside a year, 0 included, give no rule at all.
    if (ordinal >= 1 && ordinal <= 366) return {"FREQ=YEARLY;BYYEARDAY=" + std::to_string(ordinal)};
    return {};
}

// The make-up workdays and the holidays on weekdays, of every year the
// calendar knows.
struct OfficialDays {
    // Sets, so the dates come out sorted and once each, and the same calendar gives the same lines
    // every time.
    std::set<CivilDate> workdays;
    std::set<CivilDate> holidays;
};

OfficialDays official_days(const OfficialCalendar& official) {
    OfficialDays out;
    for (std::int32_t year = 1949; year <= 2200; ++year) {
        const OfficialYear* y = official.year(year);
        if (y == nullptr) continue;
        for (const auto& day : y->workdays) out.workdays.insert(day);
        for (const auto& range : y->holidays) {
            const auto days = days_between(range.first, range.last);
            // Both ends belong to the holiday: with a distance of 2 the loop takes three days. The
            // limit of 366 bounds the work for an overlong range.
            for (std::int64_t i = 0; i <= days && i <= 366; ++i) {
                const CivilDate day = add_days(range.first, static_cast<int>(i));
                // A holiday on a Saturday or Sunday needs no EXDATE, since the rule for Monday to
                // Friday does not fall on it anyway.
                if (weekday_number(day) < 5) out.holidays.insert(day);
            }
        }
    }
    return out;
}

// Writes one property per date. An empty set gives no lines, and put then removes the old ones.
std::vector<std::string> date_list_lines(std::string_view name, const std::set<CivilDate>& days, std::string_view eol) {
    std::vector<std::string> out;
    for (const auto& day : days) {
        const std::string text = std::string(name) + ";VALUE=DATE:" + date_text(day);
        auto lines = lines_of(icalproperty_new_from_string(text.c_str()), eol);
        out.insert(out.end(), lines.begin(), lines.end());
    }
    return out;
}

// ---- Reading ------------------------------------------------------------------

struct Parsed {
    ComponentPtr root;
    // Borrowed from root and valid only while root lives.
    icalcomponent* master = nullptr;
    Todo todo;
};

icalproperty* first_property(icalcomponent* c, icalproperty_kind kind) {
    return icalcomponent_get_first_property(c, kind);
}

icalproperty* x_property(icalcomponent* c, std::string_view name) {
    // libical keeps the position of this walk inside the component, so the loop must not start
    // another walk over the same component's properties.
    for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY)) {
        if (same_name(icalproperty_get_x_name(p), name)) return p;
    }
    return nullptr;
}

int count_properties(icalcomponent* c, icalproperty_kind kind) {
    return icalcomponent_count_properties(c, kind);
}

std::optional<std::int64_t> sort_order_of(icalcomponent* master) {
    icalproperty* p = x_property(master, "X-APPLE-SORT-ORDER");
    if (p == nullptr) return std::nullopt;
    const char* value = icalproperty_get_x(p);
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // std::from_chars does not accept a leading '+', so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return number<std::int64_t>(text, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max());
}

std::optional<CivilDate> date_property(icalcomponent* master, icalproperty_kind kind, bool* has_time = nullptr) {
    icalproperty* p = first_property(master, kind);
    if (p == nullptr) return std::nullopt;
    const icaltimetype t = kind == ICAL_DUE_PROPERTY ? icalproperty_get_due(p) : icalproperty_get_dtstart(p);
    // Set only when the property exists, so the caller has to initialise it. It is also set when
    // the date itself turns out to be unreadable.
    if (has_time != nullptr) *has_time = !t.is_date;
    return day_of(t);
}

// ---- The reminder as a VALARM ---------------------------------------------------
// A reminder travels as an alarm other apps show: ACTION:DISPLAY with
// TRIGGER;RELATED=START:PT21H, the time of day after the start of DTSTART's
// date. Only that form is read as the reminder; any other alarm is another
// app's and is kept as it came.

// "PT21H", "PT7H30M", "PT0S".
std::string trigger_duration(const TimeOfDay& time) {
    std::string text = "PT";
    if (time.hour != 0) text += std::to_string(time.hour) + "H";
    if (time.minute != 0) text += std::to_string(time.minute) + "M";
    if (time.second != 0 || text == "PT") text += std::to_string(time.second) + "S";
    return text;
}

// The time of day an alarm in the reminder's form stands for; none for any other.
std::optional<TimeOfDay> reminder_of_alarm(icalcomponent* alarm) {
    if (count_properties(alarm, ICAL_ACTION_PROPERTY) != 1 || count_properties(alarm, ICAL_TRIGGER_PROPERTY) != 1 ||
        count_properties(alarm, ICAL_REPEAT_PROPERTY) != 0 || count_properties(alarm, ICAL_DURATION_PROPERTY) != 0 ||
        icalproperty_get_action(first_property(alarm, ICAL_ACTION_PROPERTY)) != ICAL_ACTION_DISPLAY) {
        return std::nullopt;
    }
    icalproperty* trigger = first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (icalparameter* related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
        related != nullptr && icalparameter_get_related(related) != ICAL_RELATED_START) {
        return std::nullopt;
    }
    if (icalparameter* value = icalproperty_get_first_parameter(trigger, ICAL_VALUE_PARAMETER);
        value != nullptr && icalparameter_get_value(value) != ICAL_VALUE_DURATION) {
        return std::nullopt;
    }
    const icaltriggertype t = icalproperty_get_trigger(trigger);
    const icaldurationtype d = t.duration;
    if (!icaltime_is_null_time(t.time) || icaldurationtype_is_bad_duration(d) || d.is_neg != 0 || d.days != 0 ||
        d.weeks != 0 || d.hours > 23 || d.minutes > 59 || d.seconds > 59) {
        return std::nullopt;
    }
    return TimeOfDay{static_cast<std::uint8_t>(d.hours), static_cast<std::uint8_t>(d.minutes),
                     static_cast<std::uint8_t>(d.seconds), 0};
}

// The master's first alarm in the reminder's form: its place among the
// master's alarms and its time. None when DTSTART has a time of day, which
// the trigger would count from.
struct ReminderAlarm {
    std::size_t index = 0;
    TimeOfDay time;
};
std::optional<ReminderAlarm> reminder_alarm(icalcomponent* master) {
    if (icalproperty* start = first_property(master, ICAL_DTSTART_PROPERTY);
        start != nullptr && !icalproperty_get_dtstart(start).is_date) {
        return std::nullopt;
    }
    std::size_t index = 0;
    for (icalcomponent* a = icalcomponent_get_first_component(master, ICAL_VALARM_COMPONENT); a != nullptr;
         a = icalcomponent_get_next_component(master, ICAL_VALARM_COMPONENT), ++index) {
        if (const auto time = reminder_of_alarm(a)) return ReminderAlarm{index, *time};
    }
    return std::nullopt;
}

// A rule as libical prints it, so that two spellings of one rule compare
// equal; "" for none, and for one libical cannot read.
std::string normalized_rule(const icalproperty* property) {
    if (property == nullptr) return {};
    icalrecurrencetype r = icalproperty_get_rrule(property);
    char* printed = icalrecurrencetype_as_string_r(&r);
    std::string text = printed != nullptr ? printed : "";
    // The printed text belongs to this function and is released after the copy.
    icalmemory_free_buffer(printed);
    return text;
}

std::string normalized_rule(const std::string& text) {
    if (text.empty()) return {};
    // The text is a bare rule, as rule_of builds it, so the property name is put in front for
    // libical.
    const PropertyPtr property(icalproperty_new_from_string(("RRULE:" + text).c_str()));
    return normalized_rule(property.get());
}

// Whether the VTODO still has the rule Nabri wrote beside its schedule; not
// when another app has changed, added or removed it since.
bool rule_as_written(icalcomponent* master, const std::optional<std::string>& written) {
    // A schedule text without a recorded rule offers nothing to compare, so it is accepted as it
    // stands.
    if (!written) return true;
    if (count_properties(master, ICAL_RRULE_PROPERTY) > 1) return false;
    // If the RRULE was removed, the left side is "" and differs from a recorded "FREQ=DAILY". If
    // there was none and none was recorded, both are "" and the schedule still counts.
    return normalized_rule(first_property(master, ICAL_RRULE_PROPERTY)) == normalized_rule(*written);
}

// Whether the task is ever due again: then its completion is kept in DUE.
// A task that does not repeat and has no execution day is settled at once;
// any other is looked for as far ahead as next_due looks.
bool repeats(const Task& task, const CivilDate& today, const OfficialCalendar& official) {
    if (!task.is_repeat && task.exec_day == 0) return false;
    return next_due(task, today, official).has_value();
}

// How far from its start another app's rule must give a day to be kept:
// eight years, as far as the due rule looks ahead.
constexpr int kForeignProbeDays = 8 * 366;

// The day an RDATE names: its date, or the start of its period.
std::optional<CivilDate> rdate_day(icalproperty* p) {
    const icaldatetimeperiodtype v = icalproperty_get_rdate(p);
    return day_of(icaltime_is_null_time(v.time) ? v.period.start : v.time);
}

// Another app's rule as the due rule keeps it: counted from `start`, with its
// RDATEs and EXDATEs, and each instance another app moved (a RECURRENCE-ID)
// taken from its day to its new one. Nothing without a start, or with
// neither a rule libical reads nor dates.
std::optional<ForeignRule> foreign_rule_of(icalcomponent* root, icalcomponent* master,
                                           const std::optional<CivilDate>& start) {
    if (!start) return std::nullopt;
    ForeignRule rule;
    rule.start = *start;
    rule.rrule = normalized_rule(first_property(master, ICAL_RRULE_PROPERTY));
    std::set<CivilDate> rdates;
    std::set<CivilDate> exdates;
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(master, ICAL_RDATE_PROPERTY)) {
        if (const auto day = rdate_day(p)) rdates.insert(*day);
    }
    for (icalproperty* p = icalcomponent_get_first_property(master, ICAL_EXDATE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(master, ICAL_EXDATE_PROPERTY)) {
        if (const auto day = day_of(icalproperty_get_exdate(p))) exdates.insert(*day);
    }
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VTODO_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(root, ICAL_VTODO_COMPONENT)) {
        icalproperty* id = first_property(c, ICAL_RECURRENCEID_PROPERTY);
        if (id == nullptr) continue;
        const auto was = day_of(icalproperty_get_recurrenceid(id));
        if (!was) continue;
        auto now = date_property(c, ICAL_DTSTART_PROPERTY);
        if (!now) now = date_property(c, ICAL_DUE_PROPERTY);
        if (!now || *now == *was) continue;
        exdates.insert(*was);
        rdates.insert(*now);
    }
    if (rule.rrule.empty() && rdates.empty()) return std::nullopt;
    if (!rule.rrule.empty()) {
        // A rule that gives no day within the years the due rule looks
        // across is refused here, once: libical can take a good part of a
        // second to find so for a rule whose parts never meet, and the due
        // rule asks every day. Nabri's nearest schedule stands in for it.
        const ForeignRule alone{rule.start, rule.rrule, {}, {}};
        const ForeignDay first = first_foreign_day(alone, rule.start, add_days(rule.start, kForeignProbeDays));
        if (!first.expandable || !first.day) return std::nullopt;
    }
    rule.rdates.assign(rdates.begin(), rdates.end());
    rule.exdates.assign(exdates.begin(), exdates.end());
    return rule;
}

// Returns false so that a check in parse can record its reason and leave in one statement. write
// passes no place for the reason.
bool fail(std::string* why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// How deep components may nest: a task's VALARM or a time zone's rules lie
// three deep. libical's parser slows down with depth past reason (minutes
// for a megabyte of BEGIN lines on Windows), and the window waits for it.
constexpr int kMaxNesting = 8;

bool nested_too_deep(std::string_view ics) {
    int depth = 0;
    for (std::size_t at = 0; at < ics.size();) {
        const auto end = ics.find('\n', at);
        const auto line = ics.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Ignores the case of the line only; the word passed in must be upper-case.
        auto starts = [&](std::string_view word) {
            return line.size() >= word.size() &&
                   std::equal(word.begin(), word.end(), line.begin(),
                              [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
        };
        // The depth grows only on a BEGIN line, and the ninth component open at once ends the
        // scan.
        if (starts("BEGIN:") && ++depth > kMaxNesting) return true;
        if (starts("END:")) --depth;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

bool parse(std::string_view ics, const CivilDate& today, const OfficialCalendar& official, Parsed& out,
           std::string* why) {
    if (ics.size() > kMaxResourceBytes) return fail(why, "larger than 1 MiB");
    // No iCalendar text holds one; libical would read only up to it.
    if (ics.find('\0') != std::string_view::npos) return fail(why, "holds a NUL byte");
    if (nested_too_deep(ics)) return fail(why, "components nested too deep");
    ical::keep_quiet();
    const std::string text(ics);
    out.root.reset(icalparser_parse_string(text.c_str()));
    if (!out.root || icalcomponent_isa(out.root.get()) != ICAL_VCALENDAR_COMPONENT) {
        return fail(why, "not an iCalendar calendar");
    }
    int masters = 0;
    int overrides = 0;
    for (icalcomponent* c = icalcomponent_get_first_component(out.root.get(), ICAL_VTODO_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(out.root.get(), ICAL_VTODO_COMPONENT)) {
        if (first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
            ++overrides;
        } else {
            ++masters;
            out.master = c;
        }
    }
    if (masters == 0) return fail(why, "holds no VTODO");
    if (masters > 1) return fail(why, "holds more than one VTODO");
    icalcomponent* m = out.master;
    const char* uid = icalcomponent_get_uid(m);
    if (uid == nullptr || *uid == '\0') return fail(why, "the VTODO has no UID");

    Todo& todo = out.todo;
    todo.uid = uid;
    todo.task.id = parse_uuid(todo.uid).value_or(id_of_uid(todo.uid));
    if (const char* summary = icalcomponent_get_summary(m)) todo.task.description = summary;
    todo.sort_order = sort_order_of(m).value_or(0);
    if (icalproperty* p = first_property(m, ICAL_LASTMODIFIED_PROPERTY)) {
        todo.last_modified = instant_of(icalproperty_get_lastmodified(p));
    }
    if (!todo.last_modified) {
        if (icalproperty* p = first_property(m, ICAL_DTSTAMP_PROPERTY)) {
            todo.last_modified = instant_of(icalproperty_get_dtstamp(p));
        }
    }

    bool due_has_time = false;
    const auto due = date_property(m, ICAL_DUE_PROPERTY, &due_has_time);
    const auto start = date_property(m, ICAL_DTSTART_PROPERTY);

    // The schedule: Nabri's own property when there is one that reads, else
    // the nearest of the rule.
    Task& task = todo.task;
    const icalproperty* own = x_property(m, kScheduleProperty);
    const char* own_text = own != nullptr ? icalproperty_get_x(own) : nullptr;
    Task own_task = task;
    std::optional<std::string> written_rule;
    if (own_text != nullptr && parse_schedule(own_text, own_task, written_rule) && rule_as_written(m, written_rule)) {
        task = own_task;
        if (task.yearly_date || task.lunar_date) {
            task.day_of_year = anchored_ordinal(task, today.year).value_or(task.day_of_year);
        }
    } else {
        Schedule schedule{.kind = ScheduleKind::Once};
        bool exact = overrides == 0 && !due_has_time;
        const int rules = count_properties(m, ICAL_RRULE_PROPERTY);
        if (rules > 0) {
            const icalrecurrencetype r = icalproperty_get_rrule(first_property(m, ICAL_RRULE_PROPERTY));
            const auto reading = read_rule(r, start.value_or(due.value_or(today)));
            schedule = reading.schedule;
            exact = exact && reading.exact && rules == 1 && count_properties(m, ICAL_RDATE_PROPERTY) == 0 &&
                    count_properties(m, ICAL_EXDATE_PROPERTY) == 0;
        } else {
            // A rule libical could not read is still a rule Nabri must keep.
            const ContentLines lines = split_lines(ics);
            const auto where = find_master(lines.lines);
            const bool unread_rule = where && !own_properties(lines, *where, "RRULE").empty();
            exact = exact && !unread_rule && count_properties(m, ICAL_RDATE_PROPERTY) == 0;
        }
        todo.foreign_rule = !exact;
        assign_schedule(schedule, task, today.year);
        if (!exact) {
            task.foreign_rule = foreign_rule_of(out.root.get(), m, start ? start : due);
            // The rule alone decides; the eleven fields keep the nearest schedule.
            if (task.foreign_rule) {
                task.yearly_date.reset();
                task.lunar_date.reset();
                task.workday_calendar.reset();
            }
        }
    }

    // The reminder: the alarm in its form; its time wins over the one the
    // schedule property keeps, since another app may have moved it.
    task.reminder = false;
    if (const auto alarm = reminder_alarm(m)) {
        task.reminder = true;
        task.remind_time = alarm->time;
    }

    // Completion: a repeating task is ticked while its DUE lies ahead, or
    // when another app ended it; any other task by its status.
    const bool status_completed = icalcomponent_get_status(m) == ICAL_STATUS_COMPLETED;
    if (repeats(task, today, official)) {
        task.completed = status_completed || (due && *due > today);
    } else {
        task.completed = status_completed || first_property(m, ICAL_COMPLETED_PROPERTY) != nullptr;
    }
    return true;
}

// ---- Writing --------------------------------------------------------------------

// A DUE or DTSTART on `day`: as a DATE, or keeping the time of day and the
// zone of `kept` when it had one (another app's rule kept as it came).
std::vector<std::string> day_lines(icalproperty_kind kind, const CivilDate& day, icalproperty* kept,
                                   std::string_view eol) {
    if (kept != nullptr) {
        const icaltimetype old = kind == ICAL_DUE_PROPERTY ? icalproperty_get_due(kept) : icalproperty_get_dtstart(kept);
        const auto old_instant = instant_of(old);
        if (!old.is_date && old_instant) {
            icalproperty* p = icalproperty_new_clone(kept);
            icaltimetype t = old;
            if (icaltime_is_utc(old)) {
                // The same time of day at UTC+08:00, on `day` there.
                namespace chr = std::chrono;
                const auto local = *old_instant + kAppOffset;
                const auto time_of_day = local - chr::floor<chr::days>(local);
                const chr::sys_days on{chr::year{day.year} / chr::month{day.month} / chr::day{day.day}};
                t = utc_time(UtcInstant{on + time_of_day - kAppOffset});
            } else {
                t.year = day.year;
                t.month = day.month;
                t.day = day.day;
            }
            if (kind == ICAL_DUE_PROPERTY) {
                icalproperty_set_due(p, t);
            } else {
                icalproperty_set_dtstart(p, t);
            }
            return lines_of(p, eol);
        }
    }
    const icaltimetype t = ical::date_value(day);
    return lines_of(kind == ICAL_DUE_PROPERTY ? icalproperty_new_due(t) : icalproperty_new_dtstart(t), eol);
}

// Finds the master in the lines, independently of libical's tree, so it can fail on a text that
// parse accepted; write then starts from a skeleton.
std::optional<Resource> resource_of(std::string_view text) {
    ContentLines doc = split_lines(text);
    const auto master = find_master(doc.lines);
    if (!master) return std::nullopt;
    return Resource(std::move(doc), *master);
}

// Writes the task's reminder over the alarm that held it (`held`): its
// TRIGGER alone when the time moved, the whole alarm when it is switched on
// or off. Other alarms, and the other lines of this one, stay as they came.
void put_reminder(Resource& r, const Task& task, const std::optional<ReminderAlarm>& held) {
    const std::string& eol = r.eol();
    // The alarm's lines as two plain numbers: GCC 12 at -O3 takes the pair
    // inside an optional for unset (a false -Wmaybe-uninitialized).
    bool found = false;
    std::size_t first = 0;
    std::size_t last = 0;
    if (held) {
        if (const auto at = r.alarm(held->index)) {
            found = true;
            first = at->first;
            last = at->second;
        }
    }
    const auto time = reminder_time(task);
    if (!time) {
        if (found) r.replace(first, last, {});
        return;
    }
    const std::string trigger = "TRIGGER;RELATED=START:" + trigger_duration(*time);
    if (found) {
        for (std::size_t i = first + 1; i < last; ++i) {
            if (name_of_line(r.lines()[i]) == "TRIGGER") {
                r.replace(i, i, {trigger});
                return;
            }
        }
    }
    std::vector<std::string> alarm{"BEGIN:VALARM", "ACTION:DISPLAY"};
    // DESCRIPTION is required of a display alarm.
    for (auto& line : lines_of(icalproperty_new_description(task.description.c_str()), eol)) {
        alarm.push_back(std::move(line));
    }
    alarm.push_back(trigger);
    alarm.push_back("END:VALARM");
    r.append(alarm);
}

// A calendar holding one empty VTODO with this UID, as libical prints it.
std::string skeleton(const std::string& uid) {
    ComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Nabri//Nabri//ZH"));
    icalcomponent* todo = icalcomponent_new_vtodo();
    // Each added property and component passes to its parent, so freeing the calendar at the end
    // frees all of them.
    icalcomponent_add_property(todo, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_component(calendar.get(), todo);
    char* printed = icalcomponent_as_ical_string_r(calendar.get());
    std::string text = printed != nullptr ? printed : "";
    icalmemory_free_buffer(printed);
    return text;
}

std::string write(const Task& task, std::int64_t sort_order, std::string_view base, const CivilDate& today,
                  const OfficialCalendar& official, UtcInstant now, bool with_rule) {
    ical::keep_quiet();
    Parsed before;
    std::optional<Resource> resource;
    const bool readable = !base.empty() && parse(base, today, official, before, nullptr);
    if (readable) resource = resource_of(base);
    const bool fresh = !resource;
    if (fresh) {
        // A new resource, or an agreed text that cannot be edited in place
        // (it was read, so this hardly happens): keep at least its UID.
        resource = resource_of(skeleton(readable ? before.todo.uid : to_string(task.id)));
        if (!resource) return {};
    }
    Resource& r = *resource;
    const std::string& eol = r.eol();
    const Task* was = fresh ? nullptr : &before.todo.task;

    const bool summary_changed = was == nullptr || was->description != task.description;
    const bool order_changed = fresh || before.todo.sort_order != sort_order;
    const bool schedule_changed = was == nullptr || !same_schedule(*was, task);
    const bool completion_changed = was == nullptr || was->completed != task.completed;
    const bool strip_rule = !with_rule && (r.has("RRULE") || r.has("RDATE") || r.has("EXDATE"));
    const bool reminder_changed =
        was == nullptr ? task.reminder : reminder_time(*was) != reminder_time(task);
    if (!summary_changed && !order_changed && !schedule_changed && !completion_changed && !strip_rule &&
        !reminder_changed) {
        return std::string(base);
    }

    if (summary_changed) r.put("SUMMARY", lines_of(icalproperty_new_summary(task.description.c_str()), eol));
    if (order_changed) r.put("X-APPLE-SORT-ORDER", x_lines("X-APPLE-SORT-ORDER", std::to_string(sort_order), eol));
    if ((schedule_changed || strip_rule) && task.foreign_rule) {
        // Another app's rule, written back as that app's: Nabri's property
        // would read as a schedule of Nabri's own.
        const ForeignRule& rule = *task.foreign_rule;
        r.remove(kScheduleProperty);
        const std::string rrule_text = "RRULE:" + rule.rrule;
        r.put("RRULE", !with_rule || rule.rrule.empty()
                           ? std::vector<std::string>{}
                           : lines_of(icalproperty_new_from_string(rrule_text.c_str()), eol));
        const auto dates = [&](const std::vector<CivilDate>& days) {
            return with_rule ? std::set<CivilDate>(days.begin(), days.end()) : std::set<CivilDate>{};
        };
        r.put("RDATE", date_list_lines("RDATE", dates(rule.rdates), eol));
        r.put("EXDATE", date_list_lines("EXDATE", dates(rule.exdates), eol));
    } else if (schedule_changed || strip_rule) {
        const Rule rule = with_rule ? rule_of(task, today) : Rule{};
        r.put(kScheduleProperty, x_lines(kScheduleProperty, schedule_text(task, rule.rrule), eol));
        const std::string rrule_text = "RRULE:" + rule.rrule;
        r.put("RRULE", rule.rrule.empty() ? std::vector<std::string>{}
                                          : lines_of(icalproperty_new_from_string(rrule_text.c_str()), eol));
        OfficialDays days;
        if (rule.official) days = official_days(official);
        r.put("RDATE", date_list_lines("RDATE", days.workdays, eol));
        r.put("EXDATE", date_list_lines("EXDATE", days.holidays, eol));
    }

    const auto next = next_due(task, add_days(today, 1), official);
    // A series that has ended (another app's COUNT or UNTIL) keeps a tick as a status.
    const bool repeating = repeats(task, today, official) && (next || !task.completed);
    icalcomponent* m = fresh ? nullptr : before.master;
    const bool was_completed_status = m != nullptr && icalcomponent_get_status(m) == ICAL_STATUS_COMPLETED;
    if (repeating && (schedule_changed || completion_changed)) {
        // Open since its last due day, or until its first.
        const CivilDate due = task.completed ? *next
                                             : last_due(task, today, official)
                                                   .value_or(next_due(task, today, official).value_or(today));
        icalproperty* old_due = m != nullptr && !schedule_changed ? first_property(m, ICAL_DUE_PROPERTY) : nullptr;
        r.put("DUE", day_lines(ICAL_DUE_PROPERTY, due, old_due, eol));
        const auto start = m != nullptr ? date_property(m, ICAL_DTSTART_PROPERTY) : std::nullopt;
        if (task.foreign_rule) {
            // Another app's rule counts from its start: it stays.
            if (schedule_changed || !start) {
                r.put("DTSTART", day_lines(ICAL_DTSTART_PROPERTY, task.foreign_rule->start, nullptr, eol));
            }
        } else if (schedule_changed || !start) {
            r.put("DTSTART", day_lines(ICAL_DTSTART_PROPERTY, due, nullptr, eol));
        } else if (*start > due) {
            // DUE may not come before DTSTART.
            r.put("DTSTART", day_lines(ICAL_DTSTART_PROPERTY, due, first_property(m, ICAL_DTSTART_PROPERTY), eol));
        }
        if (completion_changed || was_completed_status || fresh) {
            r.put("STATUS", lines_of(icalproperty_new_status(ICAL_STATUS_NEEDSACTION), eol));
            r.remove("COMPLETED");
            r.remove("PERCENT-COMPLETE");
        }
    } else if (!repeating) {
        if (schedule_changed && !fresh) {
            r.remove("DUE");
            r.remove("DTSTART");
        }
        // A task that stops repeating keeps its tick, now as a status.
        if (completion_changed || schedule_changed) {
            if (task.completed) {
                if (!was_completed_status) {
                    r.put("STATUS", lines_of(icalproperty_new_status(ICAL_STATUS_COMPLETED), eol));
                    r.put("COMPLETED", lines_of(icalproperty_new_completed(utc_time(now)), eol));
                    r.put("PERCENT-COMPLETE", lines_of(icalproperty_new_percentcomplete(100), eol));
                }
            } else {
                r.remove("STATUS");
                r.remove("COMPLETED");
                r.remove("PERCENT-COMPLETE");
            }
        }
    }

    if (reminder_changed) put_reminder(r, task, fresh ? std::nullopt : reminder_alarm(before.master));

    if (fresh) r.put("CREATED", lines_of(icalproperty_new_created(utc_time(now)), eol));
    r.put("DTSTAMP", lines_of(icalproperty_new_dtstamp(utc_time(now)), eol));
    r.put("LAST-MODIFIED", lines_of(icalproperty_new_lastmodified(utc_time(now)), eol));
    return r.text();
}

}  // namespace

Uuid id_of_uid(std::string_view uid) {
    // A namespace of Nabri's own, so these ids meet no other program's.
    static constexpr boost::uuids::uuid kNamespace{{0xbd, 0xa2, 0x92, 0x89, 0xe6, 0x7f, 0x4c, 0x74, 0x81, 0x2c,
                                                    0x9e, 0x1e, 0x21, 0xb7, 0xa1, 0xa1}};
    // A name-based UUID depends only on the namespace and the UID, so every computer gets the same
    // id for the same resource. Changing the namespace would give all these tasks new ids.
    const boost::uuids::name_generator_sha1 generate(kNamespace);
    const boost::uuids::uuid named = generate(uid.data(), uid.size());
    Uuid id;
    std::copy(named.begin(), named.end(), id.bytes.begin());
    return id;
}

bool same_schedule(const Task& a, const Task& b) noexcept {
    if (a.foreign_rule || b.foreign_rule) {
        // Another app's rule decides alone; the nearest fields beside it are
        // anchored in the year they were read in.
        return a.foreign_rule == b.foreign_rule && a.remind_time == b.remind_time &&
               a.limited_time == b.limited_time;
    }
    return a.is_repeat == b.is_repeat && a.repeat_type == b.repeat_type && a.remind_time == b.remind_time &&
           a.limited_time == b.limited_time && a.exec_day == b.exec_day && a.days_of_week == b.days_of_week &&
           a.days_of_month == b.days_of_month && a.day_of_year == b.day_of_year && a.yearly_date == b.yearly_date &&
           a.lunar_date == b.lunar_date && a.workday_calendar == b.workday_calendar;
}

std::optional<Todo> read_todo(std::string_view ics, const CivilDate& today, const OfficialCalendar& official,
                              std::string* why) {
    try {
        Parsed parsed;
        if (!parse(ics, today, official, parsed, why)) return std::nullopt;
        return std::move(parsed.todo);
    } catch (const std::exception& e) {
        if (why != nullptr) *why = e.what();
    } catch (...) {
        if (why != nullptr) *why = "unreadable";
    }
    return std::nullopt;
}

std::string write_todo(const Task& task, std::int64_t sort_order, std::string_view base, const CivilDate& today,
                       const OfficialCalendar& official, UtcInstant now, bool with_rule) {
    try {
        return write(task, sort_order, base, today, official, now, with_rule);
    } catch (...) {
        // The empty string is the one sign of failure the caller gets, since no reason is passed
        // on.
        return {};
    }
}

}  // namespace nabri::sync
