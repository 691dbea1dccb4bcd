/*
 * Checks the translation between tasks and the iCalendar VTODO texts that other apps share through
 * a server. Most tests read a text with read_todo, change the task, write it with write_todo on
 * top of the same text, and then compare property lines or read the result back. The base text
 * matters: an edit must leave lines it has no business with as they came, while an empty base
 * gives a fresh resource. Today, the current time and the holiday calendar are fixed constants, so
 * due days and stamps can be written out as literals.
 */
#include "sync/vtodo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/due.hpp"
#include "core/reminders.hpp"
#include "core/schedule.hpp"
#include "persistence/text_forms.hpp"
#include "sync/http.hpp"

namespace nabri {

// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of Schedule; inside the unnamed namespace below it would not be found, and failed comparisons
// would not print through it.
void PrintTo(const Schedule& s, std::ostream* os) {
    *os << "{kind " << static_cast<int>(s.kind) << " weekdays";
    // A std::uint8_t is streamed as a character, so each day is widened to int to come out as a
    // number.
    s.weekdays.for_each([&](std::uint8_t d) { *os << ' ' << int{d}; });
    *os << " month_days";
    s.month_days.for_each([&](std::uint8_t d) { *os << ' ' << int{d}; });
    *os << " date " << int{s.month} << '-' << int{s.day} << " official " << s.official << " lunar " << s.lunar << ' '
        << int{s.lunar_month} << '-' << int{s.lunar_day} << '}';
}

namespace sync {
namespace {

using namespace std::chrono_literals;

// Weekday sets count from Monday as 0, so this day is weekday 4. Many expected dates below hang on
// it: the Monday before is the 14th, the Monday after is the 21st.
constexpr CivilDate kToday{2026, 12, 18};  // a Friday

// Takes the parts in UTC: sys_days is midnight UTC of the date, and the hours and minutes are
// added to that.
UtcInstant utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    return UtcInstant{std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}} +
                      std::chrono::hours{hour} + std::chrono::minutes{minute}};
}

// The moment write() stamps into DTSTAMP, LAST-MODIFIED and COMPLETED, hence the literal
// 20261218T023000Z in the expectations. Tests that need a later stamp call write_todo themselves
// with hours added.
const UtcInstant kNow = utc(2026, 12, 18, 2, 30);  // 10:30 at UTC+08:00

// One year's arrangement: 国庆 1..7 October 2026 (a Thursday to a Wednesday),
// Saturday 10 October worked instead.
OfficialCalendar test_calendar() {
    OfficialCalendar calendar;
    // The holiday range includes both of its ends. The 3rd and 4th are a Saturday and a Sunday, so
    // five of the seven days are weekdays, which is the number of EXDATE lines expected further
    // down.
    calendar.set_year(2026, OfficialYear{{DayRange{{2026, 10, 1}, {2026, 10, 7}}}, {CivilDate{2026, 10, 10}}});
    return calendar;
}
const OfficialCalendar kOfficial = test_calendar();

// A constant id makes the UID line predictable. The result is dereferenced without a check because
// the literal is a well-formed UUID.
Uuid fixed_id() { return *parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"); }

// Builds a task by way of assign_schedule, so its fields are those the program itself would set
// for the schedule. If the schedule is refused the test is marked as failed, but the task is still
// returned.
Task scheduled(const Schedule& schedule, std::string description = "买菜") {
    Task task;
    task.id = fixed_id();
    task.description = std::move(description);
    EXPECT_TRUE(assign_schedule(schedule, task, kToday.year));
    return task;
}

// The content lines of a text, folds undone.
std::vector<std::string> unfolded(std::string_view text) {
    // Works in two passes: first the folds are taken out of the whole text, then the result is cut
    // at the line breaks. Only CRLF counts as a break, so a text with bare line feeds comes out as
    // a single line.
    std::string flat;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A fold is CRLF followed by one space or tab, and all three characters go: two are
        // skipped here and the third by the loop's own step. Near the end substr gives a shorter
        // piece, which matches nothing.
        if (text.substr(i, 3) == "\r\n " || text.substr(i, 3) == "\r\n\t") {
            i += 2;
            continue;
        }
        flat += text[i];
    }
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < flat.size()) {
        auto end = flat.find("\r\n", pos);
        // A text that does not end in CRLF still yields its last line; pos then lies past the size
        // and the loop stops.
        if (end == std::string::npos) end = flat.size();
        lines.push_back(flat.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The lines of properties called `name`, anywhere in the text.
std::vector<std::string> property_lines(std::string_view text, std::string_view name) {
    std::vector<std::string> out;
    for (auto& line : unfolded(text)) {
        // The character after the name must be ':' or ';', the start of the value or of a
        // parameter. Without that test, a search for DUE would also take a line such as DUEX:1.
        // Upper and lower case are told apart.
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
            (line[name.size()] == ':' || line[name.size()] == ';')) {
            out.push_back(line);
        }
    }
    return out;
}

// The counterpart of property_lines: it uses the same test on the name, but drops the matching
// lines and keeps the rest in order. Like property_lines it looks at the whole text, alarms and
// time zones included.
std::vector<std::string> without(std::vector<std::string> lines, std::vector<std::string_view> names) {
    std::erase_if(lines, [&](const std::string& line) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
            return line.size() > n.size() && line.compare(0, n.size(), n) == 0 &&
                   (line[n.size()] == ':' || line[n.size()] == ';');
        });
    });
    return lines;
}

// Expects plain line feeds. A text that already has CRLF would end up with two carriage returns
// before each line feed.
std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A calendar with one VTODO holding `body` (lines ended by '\n').
std::string calendar(std::string_view body, std::string_view after = "") {
    // The body comes after a DTSTART of Monday 7 December 2026, so a test may add its own DUE or
    // RRULE but already has a start. `after` lands behind END:VTODO, which is where a test puts a
    // second component.
    return crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//Test//EN\nBEGIN:VTODO\nUID:test-uid-1\n"
                "DTSTAMP:20261201T000000Z\nDTSTART;VALUE=DATE:20261207\n" +
                std::string(body) + "END:VTODO\n" + std::string(after) + "END:VCALENDAR\n");
}

Todo read(std::string_view text, const CivilDate& today = kToday) {
    std::string why;
    auto todo = read_todo(text, today, kOfficial, &why);
    EXPECT_TRUE(todo) << why << "\n" << text;
    return todo.value_or(Todo{});
}

// Mind the order of the arguments: here the base comes before the sort order, in write_todo it is
// the other way round. An empty base asks for a fresh resource, any other base is the text to
// edit.
std::string write(const Task& task, std::string_view base, std::int64_t order = 0, bool with_rule = true) {
    return write_todo(task, order, base, kToday, kOfficial, kNow, with_rule);
}

// The schedule a task's own fields hold; beside another app's rule, the
// nearest one Nabri has.
Schedule nearest_schedule(Task task) {
    // The task is taken by value, so the caller's rule stays. It has to be cleared first because
    // schedule_of answers Custom as long as a foreign rule is kept.
    task.foreign_rule.reset();
    return schedule_of(task, kToday.year);
}

// ---- Real-world resources, as other apps write them ------------------------------

// tasks.org through DAVx5: a weekly task ticked on Thursday, DUE moved on to Monday.
const std::string kTasksOrg = crlf(R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:+//IDN tasks.org//android-130804//EN
BEGIN:VTODO
DTSTAMP:20261217T081500Z
UID:6151418386361937017
CREATED:20261201T010000Z
LAST-MODIFIED:20261217T081500Z
SUMMARY:Water the plants
PRIORITY:9
STATUS:NEEDS-ACTION
X-APPLE-SORT-ORDER:-123456
RRULE:FREQ=WEEKLY;BYDAY=MO,TH
DUE;VALUE=DATE:20261221
DTSTART;VALUE=DATE:20261207
CATEGORIES:Home
BEGIN:VALARM
TRIGGER;RELATED=END:PT0S
ACTION:DISPLAY
DESCRIPTION:Default Tasks.org description
END:VALARM
END:VTODO
END:VCALENDAR
)");

// Nextcloud Tasks ends a repeating task by marking it COMPLETED.
const std::string kNextcloud = crlf(R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Nextcloud Tasks v0.16.1
BEGIN:VTODO
UID:A5F4F6D2-27A5-4A0E-8D60-3C1E5A0B1C11
CREATED:20261101T090000
DTSTAMP:20261217T120000
LAST-MODIFIED:20261217T120000
SUMMARY:Pay rent
RRULE:FREQ=MONTHLY;BYMONTHDAY=1
DTSTART;VALUE=DATE:20261101
DUE;VALUE=DATE:20261201
STATUS:COMPLETED
COMPLETED:20261217T120000
PERCENT-COMPLETE:100
END:VTODO
END:VCALENDAR
)");

// Thunderbird: a time zone, a due time of day, every other week, and much
// Nabri does not use.
const std::string kThunderbird = crlf(R"(BEGIN:VCALENDAR
PRODID:-//Mozilla.org/NONSGML Mozilla Calendar V1.1//EN
VERSION:2.0
BEGIN:VTIMEZONE
TZID:Asia/Shanghai
BEGIN:STANDARD
TZOFFSETFROM:+0800
TZOFFSETTO:+0800
TZNAME:CST
DTSTART:19700101T000000
END:STANDARD
END:VTIMEZONE
BEGIN:VTODO
CREATED:20261215T020000Z
LAST-MODIFIED:20261215T020500Z
DTSTAMP:20261215T020500Z
UID:d1b7c2e4-thunderbird@example.org
SUMMARY;X-ALT-REP="cid:x";FOO=bar:Quarterly report
RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TU
DTSTART;TZID=Asia/Shanghai:20261215T090000
DUE;TZID=Asia/Shanghai:20261215T170000
PRIORITY:1
DESCRIPTION:First line\nSecond line with a very long text that will certainly need folding w
 hen printed again
CATEGORIES:Work,Reports
RELATED-TO;RELTYPE=PARENT:parent-uid@example.org
X-MOZ-GENERATION:3
X-CUSTOM;FOO=bar;X-Z="a;b":c\;d,e
BEGIN:VALARM
ACTION:DISPLAY
TRIGGER;VALUE=DURATION:-PT15M
DESCRIPTION:Default Mozilla Description
END:VALARM
END:VTODO
END:VCALENDAR
)");

// ---- Each kind both ways ----------------------------------------------------------

struct KindCase {
    // Shown by SCOPED_TRACE, which is how a failure inside the loop tells which row it belongs to.
    const char* name;
    Task task;
    const char* rrule;  // as written; "" for none
    // What an app that reads only the RRULE sees, as Nabri reads it back.
    Schedule seen_by_others;
    // Whether the text reads as a foreign rule once the own schedule property has been taken out
    // of it. That happens where the RRULE alone is not a form the app would write for a plain
    // schedule.
    bool foreign_to_others;
};

Task with_times(Task task) {
    task.remind_time = TimeOfDay{9, 30, 0, 0};
    // The last nanosecond of the day: a round trip that cut the time to whole seconds would no
    // longer give an equal task.
    task.limited_time = TimeOfDay{23, 59, 59, 999'999'999};
    return task;
}

// A task as the list makes it: every day, with the creation day kept beside.
Task as_created() {
    Task task = scheduled(Schedule{.kind = ScheduleKind::Daily});
    // 1 December is day 335 of 2026, so the 18th is 335 + 17 = 352. An FREQ=DAILY rule says
    // nothing about these fields, yet the task has to come back with them.
    task.exec_day = 352;
    task.day_of_year = 352;
    task.days_of_month = ByteSet{18};
    return task;
}

// Fields no kind writes: Mondays and the 15th.
Task custom_week_and_day() {
    Task task = scheduled(Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0}});
    // The RRULE for this task names only the Mondays. The 15th has to survive in the own schedule
    // property, so the round trip fails if that property is ignored.
    task.days_of_month = ByteSet{15};
    return task;
}

// A task that does not repeat, with day 100 of the year put in by hand. In 2026 January to March
// have 31 + 28 + 31 = 90 days, so day 100 is 10 April, the date expected for readers that know the
// rule alone.
Task custom_execution_day() {
    Task task = scheduled(Schedule{.kind = ScheduleKind::Once});
    task.exec_day = 100;
    return task;
}

std::vector<KindCase> kind_cases() {
    using K = ScheduleKind;
    // The rules are compared as text, so the order of their parts counts: BYMONTHDAY stands before
    // BYMONTH. The official workdays read as foreign to others because dates added and left out
    // travel with their rule.
    return {
        {"daily", scheduled({.kind = K::Daily}), "FREQ=DAILY", {.kind = K::Daily}, false},
        {"as created", as_created(), "FREQ=DAILY", {.kind = K::Daily}, false},
        {"weekdays", scheduled({.kind = K::Weekdays}), "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", {.kind = K::Weekdays}, false},
        {"official workdays", scheduled({.kind = K::Weekdays, .official = true}), "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
         {.kind = K::Weekdays}, true},
        {"weekly", with_times(scheduled({.kind = K::Weekly, .weekdays = {0, 2, 6}})), "FREQ=WEEKLY;BYDAY=MO,WE,SU",
         {.kind = K::Weekly, .weekdays = {0, 2, 6}}, false},
        {"monthly", scheduled({.kind = K::Monthly, .month_days = {1, 15, 31}}), "FREQ=MONTHLY;BYMONTHDAY=1,15,31",
         {.kind = K::Monthly, .month_days = {1, 15, 31}}, false},
        {"yearly", scheduled({.kind = K::Yearly, .month = 3, .day = 15}), "FREQ=YEARLY;BYMONTHDAY=15;BYMONTH=3",
         {.kind = K::Yearly, .month = 3, .day = 15}, false},
        {"29 February", scheduled({.kind = K::Yearly, .month = 2, .day = 29}),
         "RSCALE=GREGORIAN;FREQ=YEARLY;BYMONTHDAY=29;BYMONTH=2;SKIP=BACKWARD",
         {.kind = K::Yearly, .month = 2, .day = 29}, false},
        {"lunar 中秋", scheduled({.kind = K::Yearly, .lunar = true, .lunar_month = 8, .lunar_day = 15}),
         "RSCALE=CHINESE;FREQ=YEARLY;BYMONTHDAY=15;BYMONTH=8;SKIP=BACKWARD",
         {.kind = K::Yearly, .lunar = true, .lunar_month = 8, .lunar_day = 15}, false},
        {"lunar 腊月三十", scheduled({.kind = K::Yearly, .lunar = true, .lunar_month = 12, .lunar_day = 30}),
         "RSCALE=CHINESE;FREQ=YEARLY;BYMONTHDAY=30;BYMONTH=12;SKIP=BACKWARD",
         {.kind = K::Yearly, .lunar = true, .lunar_month = 12, .lunar_day = 30}, false},
        {"once", with_times(scheduled({.kind = K::Once})), "", {.kind = K::Once}, false},
        {"custom: weekdays and month days", custom_week_and_day(), "FREQ=WEEKLY;BYDAY=MO",
         {.kind = K::Weekly, .weekdays = {0}}, false},
        // Others read a day of the year as the date it starts on in this year.
        {"custom: an execution day", custom_execution_day(), "FREQ=YEARLY;BYYEARDAY=100",
         {.kind = K::Yearly, .month = 4, .day = 10}, true},
    };
}

// Each text is read twice. With the own property the task must come back equal in all its fields;
// without it, the reader sees what another app would leave and has to settle for the schedule in
// the rule.
TEST(VtodoKinds, WriteThenReadGivesTheSameTaskAndTheRuleOthersRead) {
    for (const auto& c : kind_cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = write(c.task, "", 42);
        EXPECT_EQ(property_lines(text, "UID"), std::vector<std::string>{"UID:" + to_string(c.task.id)});
        // An empty rrule in the table means that no RRULE line may exist, not that there is one
        // with an empty value.
        EXPECT_EQ(property_lines(text, "RRULE"),
                  *c.rrule == '\0' ? std::vector<std::string>{} : std::vector<std::string>{std::string("RRULE:") + c.rrule});

        const Todo todo = read(text);
        EXPECT_EQ(todo.uid, to_string(c.task.id));
        EXPECT_EQ(todo.task, c.task);
        EXPECT_EQ(todo.sort_order, 42);
        EXPECT_FALSE(todo.foreign_rule);
        // The same instant as kNow, which shows that LAST-MODIFIED was both stamped and read as
        // UTC.
        EXPECT_EQ(todo.last_modified, utc(2026, 12, 18, 2, 30));

        // Another app keeps no X- property of ours: the rule alone.
        std::string rule_only;
        // The lines are put together again without folds; the reader takes long lines either way.
        for (const auto& line : without(unfolded(text), {kScheduleProperty})) rule_only += line + "\r\n";
        const Todo others = read(rule_only);
        EXPECT_EQ(nearest_schedule(others.task), c.seen_by_others);
        EXPECT_EQ(others.foreign_rule, c.foreign_to_others);
    }
}

TEST(VtodoKinds, NewRepeatingTasksStartAndFallDueOnTheSameDay) {
    struct Case {
        const char* name;
        Schedule schedule;
        const char* day;
    };
    // In the last row the day is the 28th because 2026 has no 29 February, and it lies in the past
    // because the next one would be in 2027: an open task is due since its last due day.
    const Case cases[] = {
        {"due today", {.kind = ScheduleKind::Daily}, "20261218"},
        // Not due today and not ticked: open since its last due day.
        {"due on Mondays", {.kind = ScheduleKind::Weekly, .weekdays = {0}}, "20261214"},
        {"29 February, in a common year", {.kind = ScheduleKind::Yearly, .month = 2, .day = 29}, "20260228"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = write(scheduled(c.schedule), "");
        EXPECT_EQ(property_lines(text, "DTSTART"), std::vector<std::string>{std::string("DTSTART;VALUE=DATE:") + c.day});
        EXPECT_EQ(property_lines(text, "DUE"), std::vector<std::string>{std::string("DUE;VALUE=DATE:") + c.day});
        EXPECT_EQ(property_lines(text, "STATUS"), std::vector<std::string>{"STATUS:NEEDS-ACTION"});
        // An old DUE must not look like a tick. For a repeating task it is a DUE after today that
        // reads as completed.
        EXPECT_FALSE(read(text).task.completed);
    }
}

TEST(VtodoKinds, OfficialWorkdaysListTheMakeUpWorkdaysAndTheWeekdayHolidays) {
    const std::string text = write(scheduled({.kind = ScheduleKind::Weekdays, .official = true}), "");
    // Saturday 10 October is a workday that a Monday to Friday rule does not yield, so it has to
    // be added.
    EXPECT_EQ(property_lines(text, "RDATE"), std::vector<std::string>{"RDATE;VALUE=DATE:20261010"});
    // The 3rd and 4th of October are a weekend, which the rule leaves out by itself, so they get
    // no line. The extra parentheses keep the macro from taking the commas between the braces as
    // separate arguments.
    EXPECT_EQ(property_lines(text, "EXDATE"),
              (std::vector<std::string>{"EXDATE;VALUE=DATE:20261001", "EXDATE;VALUE=DATE:20261002",
                                        "EXDATE;VALUE=DATE:20261005", "EXDATE;VALUE=DATE:20261006",
                                        "EXDATE;VALUE=DATE:20261007"}));
    // The start is the task's current due day, although the dates listed above lie before it.
    EXPECT_EQ(property_lines(text, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20261218"});
}

// The last argument of write() turns the rule off, which is the fallback for a server that refuses
// it. The first part does this for fresh texts, the second for a resource that was already written
// with its rule.
TEST(VtodoKinds, WithoutTheRuleTheOwnPropertyStillCarriesTheSchedule) {
    for (const auto& c : kind_cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = write(c.task, "", 0, false);
        for (const char* name : {"RRULE", "RDATE", "EXDATE"}) EXPECT_TRUE(property_lines(text, name).empty()) << name;
        EXPECT_EQ(property_lines(text, kScheduleProperty).size(), 1U);
        EXPECT_EQ(read(text).task, c.task);
    }
    // A resource that had the rule loses it, and only it, when the server refused it.
    const Task weekly = scheduled({.kind = ScheduleKind::Weekdays, .official = true});
    const std::string with = write(weekly, "");
    // Written an hour later on top of the text with the rule, so this is an edit and not a fresh
    // resource.
    const std::string stripped = write_todo(weekly, 0, with, kToday, kOfficial, kNow + 1h, false);
    // The stamps differ because of the later hour, and the own property differs in its note about
    // the rule, so both sides leave them out. The right side also drops the three rule properties,
    // which is exactly the loss allowed.
    EXPECT_EQ(without(unfolded(stripped), {"DTSTAMP", "LAST-MODIFIED", kScheduleProperty}),
              without(unfolded(with), {"DTSTAMP", "LAST-MODIFIED", kScheduleProperty, "RRULE", "RDATE", "EXDATE"}));
    // The property notes that no rule went with it, so the missing rule is not read as another app's removal.
    ASSERT_EQ(property_lines(stripped, kScheduleProperty).size(), 1U);
    EXPECT_TRUE(property_lines(stripped, kScheduleProperty)[0].ends_with(" rule="));
    // The official workdays come back from the property alone, without the rule and its two lists
    // of dates.
    EXPECT_EQ(read(stripped).task, weekly);
}

// libical (Debian's, with ICU) keeps RSCALE and SKIP both ways; the rule
// Nabri writes for a lunar date reads back to that date.
TEST(VtodoKinds, LunarAndLeapDayRulesReadBackFromTheRuleAlone) {
    struct Case {
        const char* rrule;
        Schedule expected;  // Once: any, as long as it is foreign
        bool foreign;
    };
    const Case cases[] = {
        {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30;SKIP=BACKWARD",
         {.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = 12, .lunar_day = 30}, false},
        // Without SKIP=BACKWARD a 三十 is left out in years whose 腊月 has 29
        // days: libical's expansion decides.
        {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=30", {.kind = ScheduleKind::Once}, true},
        {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=1",
         {.kind = ScheduleKind::Yearly, .lunar = true, .lunar_month = 1, .lunar_day = 1}, false},
        // A leap month (闰五月) is no month of Nabri's; libical built without
        // ICU (the Windows lane's) does not read it at all.
        {"RSCALE=CHINESE;FREQ=YEARLY;BYMONTH=5L;BYMONTHDAY=5", {.kind = ScheduleKind::Once}, true},
        {"RSCALE=GREGORIAN;FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;SKIP=BACKWARD",
         {.kind = ScheduleKind::Yearly, .month = 2, .day = 29}, false},
        // Plain 29 February comes only in leap years: libical's expansion decides.
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", {.kind = ScheduleKind::Once}, true},
        {"RSCALE=ETHIOPIC;FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=1", {.kind = ScheduleKind::Yearly, .month = 1, .day = 1},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rrule);
        const std::string text = calendar(std::string("RRULE:") + c.rrule + "\n");
        const Todo todo = read(text);
        if (c.expected.kind != ScheduleKind::Once) {
            EXPECT_EQ(nearest_schedule(todo.task), c.expected);
        }
        // For the row with the Ethiopic scale the nearest schedule takes month and day as they
        // stand, 1 January, and this flag is what says that the reading is not exact.
        EXPECT_EQ(todo.foreign_rule, c.foreign);
        // Kept as it came through an edit of the summary.
        Task renamed = todo.task;
        renamed.description = "改名";
        // The rows put BYMONTH before BYMONTHDAY, the app's own writer does it the other way
        // round. Getting the incoming order back shows that the line was kept and not written
        // anew.
        const std::string edited = write(renamed, text);
        EXPECT_EQ(property_lines(edited, "RRULE"), std::vector<std::string>{std::string("RRULE:") + c.rrule});
    }
}

// ---- Other apps' rules ------------------------------------------------------------------

TEST(VtodoForeign, RulesNabriCannotExpressReadAsTheNearestScheduleAndAreKept) {
    using K = ScheduleKind;
    struct Case {
        const char* name;
        const char* lines;  // the VTODO's schedule lines
        // What is left when the rule itself is set aside. Monthly rules with no plain day of the
        // month fall back on the day of DTSTART, so both "the second Monday" and "the last day"
        // become the 7th.
        Schedule expected;
        bool foreign;
    };
    // DTSTART is Monday 7 December 2026.
    const Case cases[] = {
        {"daily", "RRULE:FREQ=DAILY\n", {.kind = K::Daily}, false},
        {"weekly on DTSTART's day", "RRULE:FREQ=WEEKLY\n", {.kind = K::Weekly, .weekdays = {0}}, false},
        {"weekly, all days", "RRULE:FREQ=WEEKLY;BYDAY=SU,MO,TU,WE,TH,FR,SA\n", {.kind = K::Daily}, false},
        {"monthly", "RRULE:FREQ=MONTHLY;BYMONTHDAY=1,15\n", {.kind = K::Monthly, .month_days = {1, 15}}, false},
        {"yearly on DTSTART's date", "RRULE:FREQ=YEARLY\n", {.kind = K::Yearly, .month = 12, .day = 7}, false},
        {"every other week", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\n", {.kind = K::Weekly, .weekdays = {0}}, true},
        {"a count", "RRULE:FREQ=DAILY;COUNT=5\n", {.kind = K::Daily}, true},
        {"an end", "RRULE:FREQ=DAILY;UNTIL=20270101\n", {.kind = K::Daily}, true},
        {"a position", "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-1\n", {.kind = K::Monthly, .month_days = {7}}, true},
        {"the second Monday", "RRULE:FREQ=MONTHLY;BYDAY=2MO\n", {.kind = K::Monthly, .month_days = {7}}, true},
        {"the last day of the month", "RRULE:FREQ=MONTHLY;BYMONTHDAY=-1\n", {.kind = K::Monthly, .month_days = {7}},
         true},
        {"hourly", "RRULE:FREQ=HOURLY\n", {.kind = K::Daily}, true},
        {"a due time of day", "RRULE:FREQ=DAILY\nDUE:20261218T150000\n", {.kind = K::Daily}, true},
        {"an exception date", "RRULE:FREQ=DAILY\nEXDATE;VALUE=DATE:20261209\n", {.kind = K::Daily}, true},
        {"two rules", "RRULE:FREQ=DAILY\nRRULE:FREQ=WEEKLY;BYDAY=MO\n", {.kind = K::Daily}, true},
        {"dates only", "RDATE;VALUE=DATE:20261224\n", {.kind = K::Once}, true},
        {"a rule libical does not read", "RRULE:FREQ=WEEKLY;BYDAY=MO;X-NAME=1\n", {.kind = K::Once}, true},
        {"no rule", "", {.kind = K::Once}, false},
    };
    // Every row goes through three stages, each based on the text of the one before: read as it
    // came, edited without touching the schedule, and then given a new schedule.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = calendar(c.lines);
        const Todo todo = read(text);
        EXPECT_EQ(nearest_schedule(todo.task), c.expected);
        EXPECT_EQ(todo.foreign_rule, c.foreign);

        // The summary and the order change; the rule stays as it came.
        Task renamed = todo.task;
        renamed.description = "改名";
        const std::string edited = write(renamed, text, 7);
        for (const char* name : {"RRULE", "RDATE", "EXDATE", "DUE", "DTSTART"}) {
            // DUE and DTSTART are compared too, since a rule with an interval or a count means
            // other days once its start moves.
            EXPECT_EQ(property_lines(edited, name), property_lines(text, name)) << name;
        }
        // This holds for the rows with a plain rule as well: a rename adds no schedule property to
        // a text that came without one.
        EXPECT_TRUE(property_lines(edited, kScheduleProperty).empty());
        EXPECT_EQ(read(edited).task, renamed);

        // A schedule chosen in Nabri replaces it.
        Task chosen = renamed;
        // Assigning a schedule also drops the kept foreign rule from the task. The checks below
        // rely on it: the task read back equals this one and has none.
        assign_schedule(Schedule{.kind = K::Weekly, .weekdays = {4}}, chosen, kToday.year);
        const std::string rescheduled = write(chosen, edited, 7);
        EXPECT_EQ(property_lines(rescheduled, "RRULE"), std::vector<std::string>{"RRULE:FREQ=WEEKLY;BYDAY=FR"});
        // The added and excluded dates belonged to the old rule. Left behind, they would bend the
        // new one and make it read as foreign again.
        EXPECT_TRUE(property_lines(rescheduled, "RDATE").empty());
        EXPECT_TRUE(property_lines(rescheduled, "EXDATE").empty());
        // The old start is a Monday and does not fit a rule for Fridays; the new one is today, a
        // Friday.
        EXPECT_EQ(property_lines(rescheduled, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20261218"});
        const Todo back = read(rescheduled);
        EXPECT_EQ(back.task, chosen);
        EXPECT_FALSE(back.foreign_rule);
        EXPECT_FALSE(back.task.foreign_rule);
    }
}

TEST(VtodoForeign, OverriddenInstancesMakeTheRuleForeignAndSurviveEdits) {
    // RECURRENCE-ID names the occurrence that is replaced: the one on Monday the 14th, moved to
    // Tuesday the 15th. It has the UID of the main task, which is why the two count as one
    // resource.
    const std::string overridden =
        "BEGIN:VTODO\nUID:test-uid-1\nRECURRENCE-ID;VALUE=DATE:20261214\nDTSTAMP:20261201T000000Z\n"
        "SUMMARY:Moved once\nDUE;VALUE=DATE:20261215\nEND:VTODO\n";
    const std::string text = calendar("RRULE:FREQ=WEEKLY;BYDAY=MO\nSUMMARY:Weekly\n", overridden);
    const Todo todo = read(text);
    // Weekly on Mondays would be a plain schedule by itself. The moved occurrence makes it
    // foreign, because a Schedule has no place for a single shifted day.
    EXPECT_TRUE(todo.foreign_rule);
    EXPECT_EQ(todo.task.description, "Weekly");

    Task renamed = todo.task;
    renamed.description = "改名";
    const std::string edited = write(renamed, text);
    EXPECT_NE(edited.find(crlf(overridden)), std::string::npos);  // the instance as it came
    // property_lines looks into both VTODOs, so the order matters here: the main task has the new
    // text and the occurrence keeps its own.
    EXPECT_EQ(property_lines(edited, "SUMMARY"), (std::vector<std::string>{"SUMMARY:改名", "SUMMARY:Moved once"}));
    EXPECT_EQ(property_lines(edited, "RRULE"), std::vector<std::string>{"RRULE:FREQ=WEEKLY;BYDAY=MO"});
}

// What the due rule keeps of another app's rule, and the days it brings the task back on.
TEST(VtodoForeign, TheRuleAsKeptDecidesTheDueDays) {
    struct Case {
        const char* name;
        const char* lines;  // the VTODO's schedule lines; DTSTART is Monday 7 December 2026 unless given
        // In order: the start to count from, the rule, the dates added and the dates taken away.
        // The rule is held in a normal spelling, not as it came: BYMONTH=2;BYMONTHDAY=29 is kept
        // with the two parts swapped.
        ForeignRule kept;
        std::vector<CivilDate> due;
        std::vector<CivilDate> not_due;
    };
    const CivilDate start{2026, 12, 7};
    // Counted by hand: every second week from 7 December gives 21 December and 4 January, with the
    // 14th and the 28th between them. 31 January 2027 is a Sunday, so the last weekday of that
    // month is Friday the 29th. The day named by UNTIL still belongs to the series.
    const Case cases[] = {
        {"every other week", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\n",
         {start, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", {}, {}},
         {{2026, 12, 21}, {2027, 1, 4}}, {{2026, 12, 14}, {2026, 12, 28}}},
        {"the last weekday of the month", "RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1\n",
         {start, "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", {}, {}},
         {{2026, 12, 31}, {2027, 1, 29}}, {{2026, 12, 30}, {2027, 1, 31}}},
        {"an end", "RRULE:FREQ=DAILY;UNTIL=20261220\n", {start, "FREQ=DAILY;UNTIL=20261220", {}, {}},
         {{2026, 12, 20}}, {{2026, 12, 21}}},
        {"29 February, leap years only", "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29\n",
         {start, "FREQ=YEARLY;BYMONTHDAY=29;BYMONTH=2", {}, {}},
         {{2028, 2, 29}}, {{2027, 2, 28}, {2027, 3, 1}}},
        {"dates added and taken away", "RRULE:FREQ=WEEKLY;BYDAY=MO\nRDATE;VALUE=DATE:20261224\nEXDATE;VALUE=DATE:20261221\n",
         {start, "FREQ=WEEKLY;BYDAY=MO", {{2026, 12, 24}}, {{2026, 12, 21}}},
         {{2026, 12, 14}, {2026, 12, 24}, {2026, 12, 28}}, {{2026, 12, 21}}},
        {"a due time of day", "RRULE:FREQ=WEEKLY;INTERVAL=2\nDUE:20261207T090000Z\n",
         {start, "FREQ=WEEKLY;INTERVAL=2", {}, {}}, {{2026, 12, 21}}, {{2026, 12, 14}}},
        {"an instance moved", "RRULE:FREQ=WEEKLY;BYDAY=MO\n",
         {start, "FREQ=WEEKLY;BYDAY=MO", {{2026, 12, 15}}, {{2026, 12, 14}}},
         {{2026, 12, 15}, {2026, 12, 21}}, {{2026, 12, 14}}},
    };
    const std::string moved =
        "BEGIN:VTODO\nUID:test-uid-1\nRECURRENCE-ID;VALUE=DATE:20261214\nDTSTAMP:20261201T000000Z\n"
        "SUMMARY:Moved once\nDUE;VALUE=DATE:20261215\nEND:VTODO\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view name = c.name;
        // Only the last row gets the second VTODO. Its move from the 14th to the 15th is kept as
        // one date taken away and one added, so the due rule needs no notion of a moved
        // occurrence.
        const Todo todo = read(calendar(c.lines, name == "an instance moved" ? moved : ""));
        EXPECT_TRUE(todo.foreign_rule);
        // Stops the test here, because the next line dereferences the optional.
        ASSERT_TRUE(todo.task.foreign_rule);
        EXPECT_EQ(*todo.task.foreign_rule, c.kept);
        // While a foreign rule is kept, the kind is Custom, whatever the nearest fields say.
        EXPECT_EQ(schedule_of(todo.task, kToday.year).kind, ScheduleKind::Custom);
        // The day is passed in as today, so one task can be asked about many days without being
        // read again.
        for (const auto& day : c.due) EXPECT_TRUE(is_due_today(todo.task, day, kOfficial)) << int{day.month} << "-" << int{day.day};
        for (const auto& day : c.not_due) EXPECT_FALSE(is_due_today(todo.task, day, kOfficial)) << int{day.month} << "-" << int{day.day};
    }
    // Without a start there is nothing to count from: the nearest schedule alone.
    const Todo unanchored = read(crlf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//Test//EN\nBEGIN:VTODO\n"
                                      "UID:test-uid-2\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\nEND:VTODO\nEND:VCALENDAR\n"));
    EXPECT_TRUE(unanchored.foreign_rule);
    EXPECT_FALSE(unanchored.task.foreign_rule);
    // Nor from a rule that gives no day at all (no month has a 31 February).
    const Todo never = read(calendar("RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=31\n"));
    EXPECT_TRUE(never.foreign_rule);
    EXPECT_FALSE(never.task.foreign_rule);
}

// The text a tick on Friday 18 December writes for a resource whose rule is
// another app's, open until then; `ticked` is the task ticked.
std::string ticked_on_the_18th(const std::string& text, Task& ticked) {
    const Todo todo = read(text);
    // Both checks pin the starting point. If the task already read as completed, setting the flag
    // would change nothing and the text returned would prove nothing about a tick.
    EXPECT_TRUE(todo.task.foreign_rule);
    EXPECT_FALSE(todo.task.completed);
    // Handed back through the parameter so that the caller can compare it with what the written
    // text reads as.
    ticked = todo.task;
    ticked.completed = true;
    return write(ticked, text);
}

TEST(VtodoForeign, TickingMovesDueByTheRuleAndKeepsEverythingElse) {
    // Every other Monday from 7 December; ticked on Friday the 18th.
    const std::string text = calendar("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\nDUE;VALUE=DATE:20261207\n"
                                      "CATEGORIES:a,b\nX-OTHER;P=1:kept\n");
    Task ticked;
    const std::string done = ticked_on_the_18th(text, ticked);
    // The series runs 7 December, 21 December, 4 January. The first of these after the 18th is the
    // 21st; a step of one week from the 14th would give the same date, which is why the reading on
    // the 14th is checked as well.
    EXPECT_EQ(property_lines(done, "DUE"), std::vector<std::string>{"DUE;VALUE=DATE:20261221"});
    // The categories, the unknown property and its parameter are part of this comparison, so a
    // tick that rewrote or reordered them would fail.
    EXPECT_EQ(without(unfolded(done), {"DUE", "DTSTAMP", "LAST-MODIFIED", "STATUS"}),
              without(unfolded(text), {"DUE", "DTSTAMP", "LAST-MODIFIED", "STATUS"}));
    EXPECT_EQ(read(done).task, ticked);
    // Open again on the 21st, not on the 14th.
    EXPECT_TRUE(read(done, CivilDate{2026, 12, 14}).task.completed);
    EXPECT_FALSE(read(done, CivilDate{2026, 12, 21}).task.completed);
}

TEST(VtodoForeign, ASeriesThatHasEndedKeepsItsTickAsAStatus) {
    // Three days from the 16th: the 18th is the last.
    std::string text = calendar("RRULE:FREQ=DAILY;COUNT=3\n");
    // The first match is the date in DTSTART, as DTSTAMP before it holds another day. Both strings
    // have eight characters, so the rest of the text stays in place. The series is now the 16th,
    // 17th and 18th.
    text.replace(text.find("20261207"), 8, "20261216");
    Task ticked;
    const std::string done = ticked_on_the_18th(text, ticked);
    // No later day exists that DUE could move to, so the tick has to be held by the status itself.
    EXPECT_EQ(property_lines(done, "STATUS"), std::vector<std::string>{"STATUS:COMPLETED"});
    EXPECT_EQ(property_lines(done, "PERCENT-COMPLETE"), std::vector<std::string>{"PERCENT-COMPLETE:100"});
    EXPECT_EQ(property_lines(done, "RRULE"), std::vector<std::string>{"RRULE:FREQ=DAILY;COUNT=3"});
    EXPECT_TRUE(read(done).task.completed);
    // Months later the task is still completed: a series without further days has nothing that
    // could open it again.
    EXPECT_TRUE(read(done, CivilDate{2027, 3, 1}).task.completed);
}

TEST(VtodoForeign, SameScheduleComparesTheRuleNotTheNearestFields) {
    const Task a = read(calendar("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\n")).task;
    Task anchored_elsewhere = a;
    // One of the nearest fields, which count for nothing while a rule is kept; changing it must
    // not look like a new schedule.
    anchored_elsewhere.day_of_year = 300;
    EXPECT_TRUE(same_schedule(a, anchored_elsewhere));
    Task other_rule = a;
    other_rule.foreign_rule->rrule = "FREQ=WEEKLY;INTERVAL=3;BYDAY=MO";
    EXPECT_FALSE(same_schedule(a, other_rule));
    Task chosen = a;
    // Weekly on Mondays is the nearest schedule of the fortnightly rule and has the same weekday.
    // It still counts as another schedule, since choosing it replaces the rule.
    assign_schedule(Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0}}, chosen, kToday.year);
    EXPECT_FALSE(same_schedule(a, chosen));
}

// A task that keeps another app's rule written afresh (its agreed text lost)
// carries that rule, not Nabri's nearest schedule.
TEST(VtodoForeign, WrittenAfreshItCarriesTheRule) {
    const Todo todo = read(calendar("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\nEXDATE;VALUE=DATE:20261221\n"));
    ASSERT_TRUE(todo.task.foreign_rule);
    // With an empty base there is no text to copy the rule from, so it has to come from the task's
    // own foreign_rule.
    const std::string fresh = write(todo.task, "");
    EXPECT_EQ(property_lines(fresh, "RRULE"), std::vector<std::string>{"RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO"});
    EXPECT_EQ(property_lines(fresh, "EXDATE"), std::vector<std::string>{"EXDATE;VALUE=DATE:20261221"});
    // The start is the one the rule was kept with and not today. An interval of two weeks counts
    // from it, so a start on the 18th could shift the series to the weeks in between.
    EXPECT_EQ(property_lines(fresh, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20261207"});
    EXPECT_TRUE(property_lines(fresh, kScheduleProperty).empty());
    EXPECT_EQ(read(fresh).task.foreign_rule, todo.task.foreign_rule);
}

// Another app may change the rule of a task Nabri wrote and keep Nabri's
// property as it was: the change is read, a mere respelling is not.
TEST(VtodoForeign, ARuleAnotherAppChangedWinsOverTheOwnProperty) {
    struct Case {
        const char* name;
        const char* rrule;  // the RRULE line the other app left; "" for none
        Schedule expected;
        bool own_fields;  // the task's own fields read exactly
    };
    // The two times of day cannot be expressed in an RRULE. If they come back, the own property
    // was used; if the task differs, the rule was.
    const Task weekly = with_times(scheduled({.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 6}}));
    const Case cases[] = {
        {"as written", "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,SU", {.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 6}}, true},
        {"respelled", "RRULE:BYDAY=MO,WE,SU;FREQ=WEEKLY;INTERVAL=1", {.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 6}},
         true},
        {"another day", "RRULE:FREQ=WEEKLY;BYDAY=TU", {.kind = ScheduleKind::Weekly, .weekdays = {1}}, false},
        {"every other week", "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,SU",
         {.kind = ScheduleKind::Weekly, .weekdays = {0, 2, 6}}, false},
        {"no longer repeating", "", {.kind = ScheduleKind::Once}, false},
    };
    const std::string written = write(weekly, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed;
        for (auto& line : unfolded(written)) {
            if (line.starts_with("RRULE")) {
                // An empty entry drops the line altogether, as an app does that ends the
                // repetition.
                if (*c.rrule != '\0') changed += std::string(c.rrule) + "\r\n";
            } else {
                changed += line + "\r\n";
            }
        }
        const Todo todo = read(changed);
        EXPECT_EQ(nearest_schedule(todo.task), c.expected);
        // Compared in both directions: after a real change the task must differ from the one
        // written. The respelled rule counts as unchanged, since INTERVAL=1 is the default and the
        // order of the parts has no meaning.
        EXPECT_EQ(todo.task == weekly, c.own_fields);
    }
}

// ---- Completion ----------------------------------------------------------------------------

TEST(VtodoCompletion, ReadAsTheOtherAppsMeantIt) {
    struct Case {
        const char* name;
        const char* lines;
        bool completed;
    };
    // Today is the 18th. A repeating task counts as ticked when its DUE lies after today or its
    // status is COMPLETED. One that does not repeat goes by its status or completion time, so a
    // DUE in the future leaves it open.
    const Case cases[] = {
        {"repeating, DUE moved on past today", "RRULE:FREQ=DAILY\nDUE;VALUE=DATE:20261219\n", true},
        {"repeating, due today", "RRULE:FREQ=DAILY\nDUE;VALUE=DATE:20261218\n", false},
        {"repeating, overdue", "RRULE:FREQ=DAILY\nDUE;VALUE=DATE:20261201\n", false},
        {"repeating, no DUE", "RRULE:FREQ=DAILY\n", false},
        {"repeating, series ended as COMPLETED", "RRULE:FREQ=DAILY\nDUE;VALUE=DATE:20261201\nSTATUS:COMPLETED\n",
         true},
        // 17:00 UTC on the 18th is 01:00 on the 19th at UTC+08:00.
        {"repeating, DUE at a UTC time after today", "RRULE:FREQ=DAILY\nDUE:20261218T170000Z\n", true},
        {"repeating, DUE at a UTC time today", "RRULE:FREQ=DAILY\nDUE:20261218T150000Z\n", false},
        {"once, completed", "STATUS:COMPLETED\nCOMPLETED:20261217T010000Z\nPERCENT-COMPLETE:100\n", true},
        {"once, a completion time only", "COMPLETED:20261217T010000Z\n", true},
        {"once, in process", "STATUS:IN-PROCESS\nPERCENT-COMPLETE:50\n", false},
        {"once, DUE later", "DUE;VALUE=DATE:20270101\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(calendar(c.lines)).task.completed, c.completed);
    }
}

TEST(VtodoCompletion, RealWorldResources) {
    const Todo tasks_org = read(kTasksOrg);
    // The status says NEEDS-ACTION, but the task repeats and its DUE is the 21st, after today, so
    // the occurrence before it has been ticked.
    EXPECT_TRUE(tasks_org.task.completed);
    EXPECT_EQ(schedule_of(tasks_org.task, kToday.year), (Schedule{.kind = ScheduleKind::Weekly, .weekdays = {0, 3}}));
    // Mondays and Thursdays are a plain weekly schedule, so the rule is taken over in full and
    // nothing foreign is kept.
    EXPECT_FALSE(tasks_org.foreign_rule);
    EXPECT_EQ(tasks_org.sort_order, -123456);
    EXPECT_EQ(tasks_org.task.description, "Water the plants");
    EXPECT_EQ(tasks_org.last_modified, utc(2026, 12, 17, 8, 15));

    const Todo nextcloud = read(kNextcloud);
    EXPECT_TRUE(nextcloud.task.completed);
    EXPECT_EQ(schedule_of(nextcloud.task, kToday.year), (Schedule{.kind = ScheduleKind::Monthly, .month_days = {1}}));
    // On its next due day the list opens it; that is written as an open task.
    Task reopened = nextcloud.task;
    // The test plays the part of the list here: it clears the flag itself, then checks what is
    // written for that.
    reopened.completed = false;
    const std::string text = write(reopened, kNextcloud);
    EXPECT_EQ(property_lines(text, "STATUS"), std::vector<std::string>{"STATUS:NEEDS-ACTION"});
    EXPECT_TRUE(property_lines(text, "COMPLETED").empty());
    EXPECT_TRUE(property_lines(text, "PERCENT-COMPLETE").empty());
    // The 1st of December is the last due day up to today, so an open task keeps it. A DUE in
    // January would read as a tick.
    EXPECT_EQ(property_lines(text, "DUE"), std::vector<std::string>{"DUE;VALUE=DATE:20261201"});
    EXPECT_EQ(property_lines(text, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20261101"});
    EXPECT_FALSE(read(text).task.completed);
}

TEST(VtodoCompletion, TickingARepeatingTaskMovesItsDueDay) {
    struct Case {
        const char* name;
        Schedule schedule;
        // Eight digits as in the property, year first. The test also cuts this string into a date
        // for reading the text on that day.
        const char* next;  // the DUE a tick writes on Friday 18 December 2026
        const char* open;  // the DUE an un-tick writes
    };
    // Friday the 18th is no due day for Mondays and Thursdays: a tick goes on to Monday the 21st,
    // an un-tick back to Thursday the 17th. For workdays, the weekend is skipped and Friday itself
    // is the day to return to.
    const Case cases[] = {
        {"daily", {.kind = ScheduleKind::Daily}, "20261219", "20261218"},
        {"Mondays and Thursdays", {.kind = ScheduleKind::Weekly, .weekdays = {0, 3}}, "20261221", "20261217"},
        {"workdays", {.kind = ScheduleKind::Weekdays}, "20261221", "20261218"},
        {"the 1st", {.kind = ScheduleKind::Monthly, .month_days = {1}}, "20270101", "20261201"},
        {"29 February", {.kind = ScheduleKind::Yearly, .month = 2, .day = 29}, "20270228", "20260228"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task task = scheduled(c.schedule);
        const std::string open = write(task, "");
        const auto start = property_lines(open, "DTSTART");

        task.completed = true;
        // An hour after the first write, so that the new LAST-MODIFIED can be told from the old
        // one: 02:30 becomes 03:30 UTC.
        const std::string ticked = write_todo(task, 0, open, kToday, kOfficial, kNow + 1h);
        EXPECT_EQ(property_lines(ticked, "DUE"), std::vector<std::string>{std::string("DUE;VALUE=DATE:") + c.next});
        // A tick moves DUE alone. The start and the rule stay, because the days of the series are
        // counted from them.
        EXPECT_EQ(property_lines(ticked, "DTSTART"), start);
        EXPECT_EQ(property_lines(ticked, "STATUS"), std::vector<std::string>{"STATUS:NEEDS-ACTION"});
        EXPECT_TRUE(property_lines(ticked, "COMPLETED").empty());
        EXPECT_EQ(property_lines(ticked, "RRULE"), property_lines(open, "RRULE"));
        EXPECT_EQ(property_lines(ticked, "LAST-MODIFIED"), std::vector<std::string>{"LAST-MODIFIED:20261218T033000Z"});
        EXPECT_TRUE(read(ticked).task.completed);
        // On the next due day it is open again, with nothing written.
        const CivilDate next_day{static_cast<std::int32_t>(std::stoi(std::string(c.next).substr(0, 4))),
                                 static_cast<std::uint8_t>(std::stoi(std::string(c.next).substr(4, 2))),
                                 static_cast<std::uint8_t>(std::stoi(std::string(c.next).substr(6, 2)))};
        EXPECT_FALSE(read(ticked, next_day).task.completed);

        task.completed = false;
        const std::string unticked = write(task, ticked);
        EXPECT_EQ(property_lines(unticked, "DUE"), std::vector<std::string>{std::string("DUE;VALUE=DATE:") + c.open});
        EXPECT_FALSE(read(unticked).task.completed);
        // The start must not lie after the due day. The last eight characters of the line are its
        // date, and dates with the year first and a fixed width sort as text in the order of time.
        for (const auto& line : property_lines(unticked, "DTSTART")) EXPECT_LE(line.substr(line.size() - 8), c.open);
    }
}

// Without a rule there is no next due day to move to, so completion is held by STATUS, COMPLETED
// and PERCENT-COMPLETE together, and opening the task again takes all three out.
TEST(VtodoCompletion, ATaskThatDoesNotRepeatIsCompletedAndOpenedByItsStatus) {
    Task task = scheduled({.kind = ScheduleKind::Once});
    const std::string open = write(task, "");
    for (const char* name : {"STATUS", "COMPLETED", "PERCENT-COMPLETE", "DUE", "RRULE"}) {
        EXPECT_TRUE(property_lines(open, name).empty()) << name;
    }
    task.completed = true;
    const std::string done = write(task, open);
    EXPECT_EQ(property_lines(done, "STATUS"), std::vector<std::string>{"STATUS:COMPLETED"});
    EXPECT_EQ(property_lines(done, "COMPLETED"), std::vector<std::string>{"COMPLETED:20261218T023000Z"});
    EXPECT_EQ(property_lines(done, "PERCENT-COMPLETE"), std::vector<std::string>{"PERCENT-COMPLETE:100"});
    EXPECT_TRUE(read(done).task.completed);
    // Another change to a completed task keeps when it was completed.
    Task later = task;
    later.remind_time = TimeOfDay{8, 0, 0, 0};
    // Written a day later on top of the completed text. The stamps may move on, but the completion
    // time must be the one from the first tick.
    const std::string changed = write_todo(later, 0, done, kToday, kOfficial, kNow + 24h);
    EXPECT_EQ(property_lines(changed, "COMPLETED"), property_lines(done, "COMPLETED"));
    EXPECT_EQ(read(changed).task, later);

    task.completed = false;
    // The status line goes away here instead of becoming NEEDS-ACTION, which brings the text back
    // to the state of a fresh task that does not repeat.
    const std::string reopened = write(task, done);
    for (const char* name : {"STATUS", "COMPLETED", "PERCENT-COMPLETE"}) {
        EXPECT_TRUE(property_lines(reopened, name).empty()) << name;
    }
    EXPECT_FALSE(read(reopened).task.completed);
}

TEST(VtodoCompletion, TickingAForeignRuleKeepsItsTimeOfDayAndZone) {
    const Todo todo = read(kThunderbird);
    EXPECT_TRUE(todo.foreign_rule);
    EXPECT_FALSE(todo.task.completed);
    // Weekday 1 is Tuesday. The nearest schedule loses the interval of two weeks, so it is no use
    // for finding the next due day; the kept rule has to do that.
    EXPECT_EQ(nearest_schedule(todo.task), (Schedule{.kind = ScheduleKind::Weekly, .weekdays = {1}}));

    // Every other Tuesday from the 15th: the 29th, not the 22nd.
    Task ticked = todo.task;
    ticked.completed = true;
    const std::string text = write(ticked, kThunderbird);
    // Only the date part changes, from the 15th to the 29th. The zone parameter and 17:00 stay, so
    // the other app still sees its own time of day.
    EXPECT_EQ(property_lines(text, "DUE"), std::vector<std::string>{"DUE;TZID=Asia/Shanghai:20261229T170000"});
    // This compares two lines on each side, as the time zone definition in the text has a DTSTART
    // of its own.
    EXPECT_EQ(property_lines(text, "DTSTART"), property_lines(kThunderbird, "DTSTART"));
    EXPECT_EQ(property_lines(text, "RRULE"), property_lines(kThunderbird, "RRULE"));
    EXPECT_TRUE(read(text).task.completed);
    EXPECT_TRUE(read(text).foreign_rule);
}

TEST(VtodoCompletion, ATickOutlastsAScheduleThatStartsOrStopsRepeating) {
    using K = ScheduleKind;
    struct Case {
        const char* name;
        Schedule from;
        Schedule to;
        bool completed;
    };
    // The tick has to change its form along with the schedule: a DUE after today for a repeating
    // task, a completed status for one that does not repeat. In the last row the next day is the
    // 20th, two days ahead.
    const Case cases[] = {
        {"ticked, then once", {.kind = K::Daily}, {.kind = K::Once}, true},
        {"open, then once", {.kind = K::Daily}, {.kind = K::Once}, false},
        {"ticked once, then daily", {.kind = K::Once}, {.kind = K::Daily}, true},
        {"open once, then daily", {.kind = K::Once}, {.kind = K::Daily}, false},
        {"ticked, then another day", {.kind = K::Weekly, .weekdays = {0}}, {.kind = K::Monthly, .month_days = {20}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Task task = scheduled(c.from);
        task.completed = c.completed;
        const std::string before = write(task, "");
        // Makes sure that the first text carries the state before the schedule changes; otherwise
        // the comparison afterwards would mean nothing.
        ASSERT_EQ(read(before).task, task);
        assign_schedule(c.to, task, kToday.year);
        const std::string after = write(task, before);
        EXPECT_EQ(read(after).task, task);
        const bool repeats = c.to.kind != K::Once;
        // These counts rule out leftovers: a DUE from the time the task repeated, or a COMPLETED
        // from before it did.
        EXPECT_EQ(property_lines(after, "DUE").size(), repeats ? 1U : 0U);
        EXPECT_EQ(property_lines(after, "COMPLETED").size(), !repeats && c.completed ? 1U : 0U);
    }
    // Nextcloud's ended series made a task that does not repeat, and opened.
    Task once = read(kNextcloud).task;
    assign_schedule(Schedule{.kind = K::Once}, once, kToday.year);
    once.completed = false;
    const std::string text = write(once, kNextcloud);
    // All traces of the series have to go, the start and the due day included, so that what
    // remains reads as a plain open task.
    for (const char* name : {"STATUS", "COMPLETED", "PERCENT-COMPLETE", "RRULE", "DUE", "DTSTART"}) {
        EXPECT_TRUE(property_lines(text, name).empty()) << name;
    }
    EXPECT_EQ(read(text).task, once);
}

TEST(VtodoCompletion, ADueTimeInUtcMovesToTheSameTimeOfDay) {
    // 15:00 UTC is 23:00 at UTC+08:00: due today, the 18th.
    const std::string text = calendar("RRULE:FREQ=DAILY\nDUE:20261218T150000Z\n");
    Task task = read(text).task;
    EXPECT_FALSE(task.completed);
    task.completed = true;
    const std::string ticked = write(task, text);
    // The time stays in UTC and keeps 15:00. A day later it is 23:00 on the 19th at UTC+08:00,
    // which is after today, so it reads as ticked.
    EXPECT_EQ(property_lines(ticked, "DUE"), std::vector<std::string>{"DUE:20261219T150000Z"});
    EXPECT_TRUE(read(ticked).task.completed);
}

// ---- What Nabri does not use ----------------------------------------------------------------

TEST(VtodoPreservation, AnEditChangesOnlyTheLinesOfWhatChanged) {
    struct Case {
        const char* name;
        // Points at the constants above, so the long texts are not copied into the table.
        const std::string* base;
    };
    const Case cases[] = {{"tasks.org", &kTasksOrg}, {"Nextcloud", &kNextcloud}, {"Thunderbird", &kThunderbird}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Todo todo = read(*c.base);
        Task renamed = todo.task;
        renamed.description = "新的描述, 带逗号; 和分号";
        // The sort order is passed on from the reading. With the default of 0 the write would see
        // a changed order and touch that line as well.
        const std::string edited = write(renamed, *c.base, todo.sort_order);
        // Every other line as it was, folds included, in its place.
        const auto kept = [](std::string_view text) {
            // Cuts the raw text and does not undo folds, unlike unfolded(), so a line folded at
            // another place would show up as a difference. The text has to end in CRLF.
            std::vector<std::string> lines;
            std::size_t pos = 0;
            while (pos < text.size()) {
                const auto end = text.find("\r\n", pos);
                lines.emplace_back(text.substr(pos, end - pos));
                pos = end + 2;
            }
            std::erase_if(lines, [](const std::string& l) {
                return l.starts_with("SUMMARY") || l.starts_with("DTSTAMP") || l.starts_with("LAST-MODIFIED");
            });
            return lines;
        };
        EXPECT_EQ(kept(edited), kept(*c.base));
        // In an iCalendar text value a comma or semicolon is written with a backslash before it;
        // reading the text back removes it again.
        EXPECT_EQ(property_lines(edited, "SUMMARY"),
                  std::vector<std::string>{"SUMMARY:新的描述\\, 带逗号\\; 和分号"});
        EXPECT_EQ(property_lines(edited, "DTSTAMP"), std::vector<std::string>{"DTSTAMP:20261218T023000Z"});
        EXPECT_EQ(property_lines(edited, "LAST-MODIFIED"), std::vector<std::string>{"LAST-MODIFIED:20261218T023000Z"});
        const Todo back = read(edited);
        EXPECT_EQ(back.task, renamed);
        EXPECT_EQ(back.uid, todo.uid);
    }
}

TEST(VtodoPreservation, UnknownParametersOfTheSummaryAreKeptWhenItIsUnchanged) {
    const Todo todo = read(kThunderbird);
    // Only the order changes. The summary is the same, so its line must stay with both parameters,
    // which the task has no fields for. The source has no sort order line, so one is added.
    const std::string moved = write(todo.task, kThunderbird, 99);
    EXPECT_EQ(property_lines(moved, "SUMMARY"),
              std::vector<std::string>{"SUMMARY;X-ALT-REP=\"cid:x\";FOO=bar:Quarterly report"});
    EXPECT_EQ(property_lines(moved, "X-CUSTOM"), std::vector<std::string>{"X-CUSTOM;FOO=bar;X-Z=\"a;b\":c\\;d,e"});
    EXPECT_EQ(property_lines(moved, "X-APPLE-SORT-ORDER"), std::vector<std::string>{"X-APPLE-SORT-ORDER:99"});
    EXPECT_EQ(read(moved).sort_order, 99);
}

TEST(VtodoPreservation, TheTasksOwnPropertiesAreEditedAndGoBeforeItsAlarms) {
    // The alarm has a SUMMARY and a DESCRIPTION of its own. An edit that took the first matching
    // line, or the last, without regard to the component could change these instead of the task's.
    const std::string alarm =
        "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:-PT5M\nSUMMARY:Alarm subject\nDESCRIPTION:x\n"
        "ATTENDEE:mailto:a@example.org\nEND:VALARM\n";
    const std::string text = calendar("SUMMARY:Task\n" + alarm);
    Task task = read(text).task;
    task.description = "新";
    task.completed = true;
    const std::string edited = write(task, text, 5);
    EXPECT_NE(edited.find(crlf(alarm)), std::string::npos);  // the alarm as it was
    EXPECT_EQ(property_lines(edited, "SUMMARY"), (std::vector<std::string>{"SUMMARY:新", "SUMMARY:Alarm subject"}));
    const auto lines = unfolded(edited);
    const auto alarm_at = std::find(lines.begin(), lines.end(), "BEGIN:VALARM");
    for (const char* line : {"STATUS:COMPLETED", "PERCENT-COMPLETE:100", "X-APPLE-SORT-ORDER:5"}) {
        // A line that is missing makes find return the end, which is not less than the alarm's
        // position, so this check also fails when a property was not written at all.
        EXPECT_LT(std::find(lines.begin(), lines.end(), line), alarm_at) << line;
    }
    EXPECT_EQ(read(edited).task, task);
}

TEST(VtodoPreservation, NothingChangedGivesTheAgreedTextItself) {
    for (const std::string* base : {&kTasksOrg, &kNextcloud, &kThunderbird}) {
        const Todo todo = read(*base);
        // Compared byte for byte. The stamps in these texts are older than kNow, so a write that
        // always renewed them would fail here.
        EXPECT_EQ(write(todo.task, *base, todo.sort_order), *base);
    }
    const Task task = scheduled({.kind = ScheduleKind::Weekdays, .official = true});
    const std::string text = write(task, "", 3);
    // Five hours have passed, yet the old stamps stay: the time alone is no reason to produce
    // another text.
    EXPECT_EQ(write_todo(task, 3, text, kToday, kOfficial, kNow + 5h), text);
}

TEST(VtodoPreservation, ATextWithBareLineFeedsIsEditedInItsOwnLineBreaks) {
    std::string lf = kTasksOrg;
    // Takes out the carriage returns and leaves the line feeds, so the text has one kind of line
    // break throughout.
    std::erase(lf, '\r');
    Todo todo = read(lf);
    todo.task.description = "x";
    const std::string edited = write(todo.task, lf, todo.sort_order);
    EXPECT_EQ(edited.find('\r'), std::string::npos);
    // Searched for directly because property_lines splits at CRLF and would see this text as one
    // line.
    EXPECT_NE(edited.find("\nSUMMARY:x\n"), std::string::npos);
    EXPECT_EQ(read(edited).task.description, "x");
}

// ---- UIDs --------------------------------------------------------------------------------------

// ---- The reminder ----------------------------------------------------------------

Task reminded(TimeOfDay time, Schedule schedule = {.kind = ScheduleKind::Daily}) {
    // The flag and the time are set separately. The flag decides whether an alarm is written; the
    // time is kept by the task even when the flag is off.
    Task task = scheduled(schedule, "吃药");
    task.remind_time = time;
    task.reminder = true;
    return task;
}

// The alarm's lines of the text, BEGIN to END, each alarm once.
std::vector<std::vector<std::string>> alarms(std::string_view text) {
    std::vector<std::vector<std::string>> out;
    bool in = false;
    for (auto& line : unfolded(text)) {
        if (line == "BEGIN:VALARM") {
            in = true;
            // Opens a new block, into which this line and those after it go until END:VALARM.
            out.emplace_back();
        }
        // The line is stored before the check for the end, so a block includes its END:VALARM.
        // Lines outside an alarm are passed over.
        if (in) out.back().push_back(line);
        if (line == "END:VALARM") in = false;
    }
    return out;
}

TEST(VtodoReminder, TravelsAsADisplayAlarmFromTheStartDate) {
    const struct {
        TimeOfDay time;
        const char* trigger;
    } cases[] = {
        {{21, 0, 0, 0}, "TRIGGER;RELATED=START:PT21H"},
        {{7, 30, 0, 0}, "TRIGGER;RELATED=START:PT7H30M"},
        {{0, 5, 0, 0}, "TRIGGER;RELATED=START:PT5M"},
        {{0, 0, 0, 0}, "TRIGGER;RELATED=START:PT0S"},
        {{23, 59, 59, 0}, "TRIGGER;RELATED=START:PT23H59M59S"},
    };
    for (const auto& c : cases) {
        // The weekdays are Monday and Friday, so the task is due today and its start is the 18th.
        const Task task = reminded(c.time, {.kind = ScheduleKind::Weekly, .weekdays = {0, 4}});
        const std::string text = write(task, "");
        // The whole alarm is compared, which pins its lines and their order. In the trigger, parts
        // that are zero are left out: 21:00 gives PT21H and 0:05 gives PT5M, while midnight needs
        // one part and becomes PT0S.
        EXPECT_EQ(alarms(text), (std::vector<std::vector<std::string>>{
                                    {"BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:吃药", c.trigger, "END:VALARM"}}))
            << c.trigger;
        // Counted from the start of the task's day: DTSTART is a date.
        EXPECT_EQ(property_lines(text, "DTSTART"), std::vector<std::string>{"DTSTART;VALUE=DATE:20261218"});
        EXPECT_EQ(read(text).task, task) << c.trigger;
    }
    // A task that does not repeat has no DTSTART; its reminder still travels.
    const Task once = reminded({9, 0, 0, 0}, {.kind = ScheduleKind::Once});
    EXPECT_EQ(read(write(once, "")).task, once);
    // Without a reminder there is no alarm, whatever the time kept for it.
    Task off = reminded({21, 0, 0, 0});
    off.reminder = false;
    const std::string text = write(off, "");
    EXPECT_TRUE(alarms(text).empty());
    // The time of 21:00 has to come back although no alarm carries it, so that switching the
    // reminder on again finds it.
    EXPECT_EQ(read(text).task, off);
}

// Another app's alarm in that form is the reminder; any other form is not.
TEST(VtodoReminder, OnlyAnAlarmInThatFormIsReadAsTheReminder) {
    const struct {
        const char* name;
        std::string alarm;
        // Empty where the alarm must not be taken as the reminder.
        std::optional<TimeOfDay> reminder;
    } cases[] = {
        {"the form", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER;RELATED=START:PT8H15M\n", TimeOfDay{8, 15, 0, 0}},
        {"start by default", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:PT21H\n", TimeOfDay{21, 0, 0, 0}},
        {"as a duration", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER;VALUE=DURATION:PT6H\n", TimeOfDay{6, 0, 0, 0}},
        {"before the start", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:-PT15M\n", std::nullopt},
        {"from the end", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER;RELATED=END:PT0S\n", std::nullopt},
        {"a day later", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:P1DT2H\n", std::nullopt},
        {"a whole day", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:PT24H\n", std::nullopt},
        {"at a moment", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER;VALUE=DATE-TIME:20261207T130000Z\n", std::nullopt},
        {"a sound", "ACTION:AUDIO\nTRIGGER:PT21H\n", std::nullopt},
        {"an e-mail", "ACTION:EMAIL\nDESCRIPTION:x\nSUMMARY:s\nATTENDEE:mailto:a@example.org\nTRIGGER:PT21H\n",
         std::nullopt},
        {"repeated", "ACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:PT21H\nREPEAT:2\nDURATION:PT5M\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The start in calendar() is a date, so a duration counted from it is a time of day. That
        // is why PT24H is turned down: it would be the next day's midnight, beyond the last time a
        // day has.
        const Task task = read(calendar("SUMMARY:x\nBEGIN:VALARM\n" + c.alarm + "END:VALARM\n")).task;
        EXPECT_EQ(reminder_time(task), c.reminder) << c.name;
    }
    // A DTSTART with a time of day is not the start of a day: no reminder.
    const std::string timed = crlf(
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//Test//EN\nBEGIN:VTODO\nUID:u\nDTSTAMP:20261201T000000Z\n"
        "DTSTART:20261207T090000Z\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:x\nTRIGGER:PT1H\nEND:VALARM\n"
        "END:VTODO\nEND:VCALENDAR\n");
    EXPECT_FALSE(read(timed).task.reminder);
    // Of two in the form, the first is the reminder.
    const Task two = read(calendar("BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:a\nTRIGGER:PT7H\nEND:VALARM\n"
                                   "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:b\nTRIGGER:PT8H\nEND:VALARM\n"))
                         .task;
    EXPECT_EQ(reminder_time(two), (TimeOfDay{7, 0, 0, 0}));
}

// Setting, moving and clearing the reminder touches its own alarm alone:
// other apps' alarms, and the other lines of the one it holds, stay as they came.
TEST(VtodoReminder, OtherAlarmsStayAsTheyCame) {
    const std::string email =
        "BEGIN:VALARM\nACTION:EMAIL\nTRIGGER:-PT5M\nSUMMARY:Alarm subject\nDESCRIPTION:x\n"
        "ATTENDEE:mailto:a@example.org\nEND:VALARM\n";
    // A display alarm like the reminder, but before the start. It serves to show that the action
    // alone does not make an alarm the reminder.
    const std::string before_start = "BEGIN:VALARM\nTRIGGER;VALUE=DURATION:-PT15M\nACTION:DISPLAY\nDESCRIPTION:早\nEND:VALARM\n";
    const std::string base = calendar("SUMMARY:吃药\n" + email + before_start);
    const Todo todo = read(base);
    // The rest depends on neither alarm being taken for the reminder; if one were, setting it
    // would change that alarm instead of adding one.
    ASSERT_FALSE(todo.task.reminder);

    Task on = todo.task;
    on.reminder = true;
    on.remind_time = {21, 0, 0, 0};
    const std::string set = write(on, base, todo.sort_order);
    // The searched piece runs from the first alarm to END:VTODO, so it shows at once that both old
    // alarms are untouched, that the new one comes after them, and that nothing else follows it.
    // Its description is the task's own.
    EXPECT_NE(set.find(crlf(email + before_start + "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:吃药\n"
                                                   "TRIGGER;RELATED=START:PT21H\nEND:VALARM\nEND:VTODO\n")),
              std::string::npos)
        << set;
    EXPECT_EQ(read(set).task, on);

    Task moved = on;
    moved.remind_time = {7, 30, 0, 0};
    // Based on the text just written, so the alarm is found again and moved; starting from the
    // first text would add one instead.
    const std::string moved_text = write(moved, set, todo.sort_order);
    EXPECT_NE(moved_text.find(crlf(email + before_start + "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:吃药\n"
                                                          "TRIGGER;RELATED=START:PT7H30M\nEND:VALARM\n")),
              std::string::npos)
        << moved_text;
    EXPECT_EQ(read(moved_text).task, moved);

    Task off = moved;
    off.reminder = false;
    const std::string cleared = write(off, moved_text, todo.sort_order);
    // The whole alarm is removed, BEGIN and END included, and the other two now stand right before
    // the end of the task.
    EXPECT_NE(cleared.find(crlf(email + before_start + "END:VTODO\n")), std::string::npos) << cleared;
    // The time of 7:30 still has to be there, though its alarm is gone.
    EXPECT_EQ(read(cleared).task, off);

    // Another app's alarm in the form keeps its own lines when the time moves.
    const std::string theirs = calendar(
        "SUMMARY:吃药\nBEGIN:VALARM\nUID:alarm-1\nACTION:DISPLAY\nTRIGGER;RELATED=START:PT20H\n"
        "DESCRIPTION:Default Mozilla Description\nX-MOZ-LASTACK:20261201T000000Z\nEND:VALARM\n");
    Task later = read(theirs).task;
    ASSERT_EQ(reminder_time(later), (TimeOfDay{20, 0, 0, 0}));
    later.remind_time = {22, 0, 0, 0};
    // The alarm's identifier, description and unknown property stay in their places, and only the
    // hours in the trigger change from 20 to 22. The description is not replaced by the task's.
    EXPECT_NE(write(later, theirs).find(crlf(
                  "BEGIN:VALARM\nUID:alarm-1\nACTION:DISPLAY\nTRIGGER;RELATED=START:PT22H\n"
                  "DESCRIPTION:Default Mozilla Description\nX-MOZ-LASTACK:20261201T000000Z\nEND:VALARM\n")),
              std::string::npos);
}

TEST(VtodoUid, TheIdIsTheUidWhenItIsAUuidElseANameBasedOne) {
    struct Case {
        const char* uid;
        const char* id;
    };
    // A UUID in capitals gives the same id in lower case. For other UIDs the id is computed from
    // the text, so reading the resource again gives the same task id; the third group of these
    // begins with 5, the version number.
    const Case cases[] = {
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"A5F4F6D2-27A5-4A0E-8D60-3C1E5A0B1C11", "a5f4f6d2-27a5-4a0e-8d60-3c1e5a0b1c11"},
        // SHA-1 in the namespace bda29289-e67f-4c74-812c-9e1e21b7a1a1 (RFC 4122 version 5).
        {"6151418386361937017", "8d266a83-2b85-5c94-8d0d-810d4baef377"},
        {"d1b7c2e4-thunderbird@example.org", "4926cd03-f572-5aa8-a7d0-e59bad752136"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        std::string text = calendar("");
        // Swaps the placeholder, ten characters long, for the UID under test, which may be longer
        // or shorter.
        text.replace(text.find("test-uid-1"), 10, c.uid);
        const Todo todo = read(text);
        EXPECT_EQ(todo.uid, c.uid);
        EXPECT_EQ(to_string(todo.task.id), c.id);
        // A write never changes the UID.
        Task renamed = todo.task;
        renamed.description = "改名";
        // The UID goes back as it came, capitals included. Writing the task's id instead would
        // turn the resource into another one for the other apps.
        EXPECT_EQ(property_lines(write(renamed, text), "UID"), std::vector<std::string>{std::string("UID:") + c.uid});
    }
}

// ---- What the server sends is untrusted ---------------------------------------------------------

TEST(VtodoUntrusted, TextsThatAreNoTaskAreRefusedWithAReason) {
    // Two tasks with different UIDs, unlike a moved occurrence, which shares the UID of its main
    // task and is accepted.
    const std::string two = calendar("", "BEGIN:VTODO\nUID:other\nEND:VTODO\n");
    const std::string no_uid = crlf("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nSUMMARY:x\nEND:VTODO\nEND:VCALENDAR\n");
    const std::string empty_uid =
        crlf("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:\nSUMMARY:x\nEND:VTODO\nEND:VCALENDAR\n");
    const std::string event =
        crlf("BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\nUID:e\nDTSTART:20261218T090000Z\nEND:VEVENT\nEND:VCALENDAR\n");
    // An occurrence that replaces one of a series, with no main task beside it to read a schedule
    // or a summary from.
    const std::string only_override = crlf(
        "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VTODO\nUID:u\nRECURRENCE-ID:20261218T090000Z\nEND:VTODO\nEND:VCALENDAR\n");
    const std::string bare_todo = crlf("BEGIN:VTODO\nUID:u\nSUMMARY:x\nEND:VTODO\n");
    // The value alone is as long as the limit, so the lines around it push the text over.
    std::string huge = calendar("DESCRIPTION:" + std::string(kMaxResourceBytes, 'a') + "\n");
    // The length is given because the text holds a NUL, at which the constructor without a length
    // would stop. It is 44 bytes: 17 for the first line, 12 for the second and 15 for the last.
    std::string binary("BEGIN:VCALENDAR\r\n\0\xff\xfe\x01:::;;;\r\nEND:VCALENDAR\r\n", 44);
    // libical would stop reading at the NUL, and the rest would still be kept.
    const std::string nul_after = calendar("") + std::string("\0BEGIN:VTODO\r\n", 14);
    const std::string inputs[] = {"",        "hello",       "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
                                  two,       no_uid,        empty_uid,
                                  event,     only_override, bare_todo,
                                  huge,      binary,        nul_after};
    for (const auto& input : inputs) {
        // Cut to 120 characters so that a failure does not print the huge input.
        SCOPED_TRACE(input.substr(0, 120));
        std::string why;
        EXPECT_FALSE(read_todo(input, kToday, kOfficial, &why));
        EXPECT_FALSE(why.empty());
        // The reason is optional: with a null pointer the text is refused just the same.
        EXPECT_FALSE(read_todo(input, kToday, kOfficial, nullptr));
    }
}

TEST(VtodoUntrusted, OddValuesReadAsWhatCanBeReadAndNeverBreakAWrite) {
    // Components nested as deep as the size limit allows, closed, and left open.
    std::string nested;
    // With the carriage returns that calendar() adds, an opening line takes 14 bytes and a closing
    // one 12, so the closed variant comes to 37,000 × 26 = 962,000 bytes.
    for (int i = 0; i < 37'000; ++i) nested += "BEGIN:X-DEEP\n";
    const std::string unclosed = nested;
    for (int i = 0; i < 37'000; ++i) nested += "END:X-DEEP\n";
    const std::string bodies[] = {
        "DUE:garbage\nRRULE:FREQ=DAILY\n",
        "DUE;VALUE=DATE:99999999\nRRULE:FREQ=DAILY\n",
        "DUE;VALUE=DATE:20260231\nRRULE:FREQ=DAILY\n",
        "RRULE:FREQ=;;;;BYDAY=\n",
        "RRULE:FREQ=YEARLY;BYMONTH=13;BYMONTHDAY=40\n",
        "RRULE:FREQ=MONTHLY;BYMONTHDAY=0,32,-40\n",
        "RRULE:FREQ=WEEKLY;BYDAY=XX,MO\n",
        "RRULE:FREQ=DAILY;INTERVAL=-3;COUNT=-1\n",
        "X-NABRI-SCHEDULE:1 repeat=2\nRRULE:FREQ=DAILY\n",
        "X-NABRI-SCHEDULE:1 repeat=1 type=week week=0.999 month= year=0 exec=0 remind=00:00:00.000000000 "
        "limit=00:00:00.000000000\n",
        "X-NABRI-SCHEDULE:1 repeat=1 type=year week= month= year=0 exec=0 remind=00:00:00.000000000 "
        "limit=00:00:00.000000000 date=2-30\n",
        "X-NABRI-SCHEDULE:\n",
        "X-APPLE-SORT-ORDER:99999999999999999999999\n",
        "X-APPLE-SORT-ORDER:twelve\n",
        "LAST-MODIFIED:0\nPERCENT-COMPLETE:x\nSTATUS:WHATEVER\n",
        "SUMMARY:" + std::string(500'000, 'x') + "\n",
        "SUMMARY;=;:;\n:::\n;;;\n",
        nested,
        unclosed,
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.substr(0, 120));
        const std::string text = calendar(body);
        const auto todo = read_todo(text, kToday, kOfficial, nullptr);
        // The test does not say which bodies are refused. For those that are, a daily task takes
        // over and is written to an empty base below, so both ways end in a text that must read.
        Task task = todo ? todo->task : scheduled({.kind = ScheduleKind::Daily});
        task.description = "改名";
        // Turning the flag around makes the write deal with DUE or the status, and so with the odd
        // values, instead of the summary alone.
        task.completed = !task.completed;
        const std::string written = write(task, todo ? std::string_view(text) : std::string_view{});
        const auto back = read_todo(written, kToday, kOfficial, nullptr);
        // Whatever came in, the text written must be readable again. This also guards the
        // dereference that follows.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->task.description, "改名");
    }
}

TEST(VtodoUntrusted, ComponentsNestedPastReasonAreRefusedBeforeLibicalReadsThem) {
    // VCALENDAR, VTODO and six more: one past the limit. A reminder inside a
    // task (three deep) reads.
    std::string deep;
    // The opening lines are in lower case on purpose of the check: component names ignore case, so
    // the depth has to be counted that way too. Seven of them inside VCALENDAR and VTODO make nine
    // levels.
    for (int i = 0; i < 7; ++i) deep += "begin:X-DEEP\n";
    for (int i = 0; i < 7; ++i) deep += "END:X-DEEP\n";
    std::string why;
    EXPECT_FALSE(read_todo(calendar(deep), kToday, kOfficial, &why));
    // The exact reason matters, as it shows that the depth was what stopped the text and not some
    // later failure to parse it.
    EXPECT_EQ(why, "components nested too deep");
    EXPECT_TRUE(read_todo(calendar("BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:PT0S\nEND:VALARM\n"), kToday, kOfficial));
}

TEST(VtodoUntrusted, AnOwnPropertyThatDoesNotReadGivesWayToTheRule) {
    const Task monthly = scheduled({.kind = ScheduleKind::Monthly, .month_days = {5}});
    std::string text = write(monthly, "");
    std::string garbled;
    for (auto& line : unfolded(text)) {
        // Keeps the property's name but gives it a value in a form the reader does not know; all
        // other lines, the RRULE among them, stay.
        garbled += (line.starts_with(kScheduleProperty) ? std::string(kScheduleProperty) + ":2 future=1" : line) + "\r\n";
    }
    const Todo todo = read(garbled);
    // The 5th of the month can now come from the rule alone, so an unreadable property costs the
    // exact fields but not the schedule.
    EXPECT_EQ(nearest_schedule(todo.task), (Schedule{.kind = ScheduleKind::Monthly, .month_days = {5}}));
}

TEST(VtodoUntrusted, SortOrders) {
    struct Case {
        const char* line;
        std::int64_t order;
    };
    // The largest 64-bit value is read as it is, and one more gives 0 instead of wrapping round or
    // stopping at the limit. A fraction and a missing line give 0 as well, so a bad order does not
    // make the task unreadable.
    const Case cases[] = {
        {"X-APPLE-SORT-ORDER:-5\n", -5},
        {"X-APPLE-SORT-ORDER:+7\n", 7},
        {"X-APPLE-SORT-ORDER:9223372036854775807\n", std::numeric_limits<std::int64_t>::max()},
        {"X-APPLE-SORT-ORDER:9223372036854775808\n", 0},
        {"X-APPLE-SORT-ORDER:1.5\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(read(calendar(c.line)).sort_order, c.order);
    }
}

}  // namespace
}  // namespace sync
}  // namespace nabri
