#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "persistence/format.hpp"
#include "persistence/text_forms.hpp"
#include "sample_states.hpp"

namespace nabri {
namespace {

using test::example_state;
using test::kExampleText;
using test::uuid_from;

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string out{text};
    const auto at = out.find(from);
    EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
    if (at != std::string::npos) out.replace(at, from.size(), to);
    return out;
}

Uuid fixed_id() { return uuid_from("00000000-0000-4000-8000-000000000001"); }
std::optional<SavedState> read(std::string_view text) { return read_saved_state(text, fixed_id); }

// ---------------------------------------------------------------- writing

TEST(Writer, ProducesTheExampleFileExactly) {
    EXPECT_EQ(write_saved_state(example_state()), std::string{kExampleText});
}

// Only a task whose schedule the eleven keys cannot say carries one more
// member after them: a yearly date, a lunar date, official workdays or another
// app's rule. The other task is written as before.
TEST(Writer, ScheduleMembersComeAfterTheElevenKeys) {
    const struct {
        const char* name;
        std::function<void(Task&)> set;
        const char* member;
    } cases[] = {
        {"yearly date", [](Task& t) { t.yearly_date = YearlyDate{3, 1}; },
         "      \"yearly_date\": {\n        \"month\": 3,\n        \"day\": 1\n      }\n"},
        {"lunar date", [](Task& t) { t.lunar_date = LunarDate{8, 15}; },
         "      \"lunar_date\": {\n        \"month\": 8,\n        \"day\": 15\n      }\n"},
        {"official workdays", [](Task& t) { t.workday_calendar = WorkdayCalendar::Cn; },
         "      \"workday_calendar\": \"cn\"\n"},
        {"another app's rule",
         [](Task& t) {
             t.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO", {}, {{2026, 1, 19}, {2026, 2, 2}}};
         },
         "      \"foreign_rule\": {\n"
         "        \"start\": \"2026-01-05\",\n"
         "        \"rrule\": \"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\",\n"
         "        \"rdates\": [],\n"
         "        \"exdates\": [\n"
         "          \"2026-01-19\",\n"
         "          \"2026-02-02\"\n"
         "        ]\n"
         "      }\n"},
    };
    for (const auto& c : cases) {
        SavedState s = example_state();
        c.set(s.tasks[1]);
        const std::string want =
            replaced(kExampleText, "\"day_of_year\": 60\n", std::string{"\"day_of_year\": 60,\n"} + c.member);
        EXPECT_EQ(write_saved_state(s), want) << c.name;
        EXPECT_EQ(read(want), s) << c.name;
    }

    // Values the reader would refuse are never written.
    const std::function<void(Task&)> unreadable[] = {
        [](Task& t) { t.yearly_date = YearlyDate{2, 30}; },
        [](Task& t) { t.lunar_date = LunarDate{12, 31}; },
        [](Task& t) {  // two yearly dates
            t.lunar_date = LunarDate{12, 30};
            t.yearly_date = YearlyDate{12, 30};
        },
        [](Task& t) {  // another app's rule beside a yearly date
            t.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=YEARLY;INTERVAL=2", {}, {}};
            t.yearly_date = YearlyDate{1, 5};
        },
        [](Task& t) { t.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=DAILY", {{2026, 2, 1}, {2026, 1, 9}}, {}}; },
        [](Task& t) { t.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=DAILY", {}, {{2026, 2, 1}, {2026, 2, 1}}}; },
        [](Task& t) { t.foreign_rule = ForeignRule{{10000, 1, 5}, "FREQ=DAILY", {}, {}}; },
        [](Task& t) { t.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=DAILY\xff", {}, {}}; },
    };
    for (const auto& set : unreadable) {
        SavedState s = example_state();
        set(s.tasks[1]);
        EXPECT_FALSE(write_saved_state(s));
    }
}

// A reminder switched on is the last member of its task, after any schedule
// member; a reminder that is off writes nothing, whatever `remind_time` holds.
TEST(Writer, ReminderIsTheLastMemberAndOnlyWhenOn) {
    SavedState s = example_state();
    s.tasks[1].reminder = true;
    s.tasks[1].yearly_date = YearlyDate{3, 1};
    const std::string want = replaced(kExampleText, "\"day_of_year\": 60\n",
                                      "\"day_of_year\": 60,\n"
                                      "      \"yearly_date\": {\n        \"month\": 3,\n        \"day\": 1\n      },\n"
                                      "      \"reminder\": true\n");
    EXPECT_EQ(write_saved_state(s), want);
    EXPECT_EQ(read(want), s);

    s.tasks[1].reminder = false;
    s.tasks[1].yearly_date.reset();
    s.tasks[1].remind_time = {21, 0, 0, 0};
    EXPECT_EQ(write_saved_state(s), replaced(kExampleText, "\"07:30:09.5\"", "\"21:00:00.0\""));
}

// A file from before reminders: its remind_time (07:30:09.5 in the second
// task) turns nothing on, and the file is written back unchanged.
TEST(Reader, AFileWithoutTheReminderMemberRemindsOfNothing) {
    const auto state = read(kExampleText);
    ASSERT_TRUE(state);
    for (const Task& t : state->tasks) EXPECT_FALSE(t.reminder) << t.description;
    EXPECT_EQ(state->tasks[1].remind_time, (TimeOfDay{7, 30, 9, 500'000'000}));
    EXPECT_EQ(write_saved_state(*state), std::string{kExampleText});
}

TEST(Writer, EmptyStateIsSevenLinesWithoutFinalLineFeed) {
    SavedState s;
    s.timestamp = {{2026, 1, 1}, {8, 0, 0, 0}, 8 * 3600};
    EXPECT_EQ(write_saved_state(s),
              "{\n"
              "  \"selected_theme\": \"Light\",\n"
              "  \"timestamp\": \"+002026-01-01T08:00:00.000000000+08:00\",\n"
              "  \"input_value\": \"\",\n"
              "  \"filter\": \"All\",\n"
              "  \"tasks\": []\n"
              "}");
}

TEST(Writer, EscapesOnlyQuoteBackslashAndControlCharacters) {
    SavedState s;
    s.input_value = std::string("\"\\/\b\t\n\f\r") + std::string(1, '\0') + "\x01\x1f\x7f" + "中文 é";
    const auto text = write_saved_state(s);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(R"("input_value": "\"\\/\b\t\n\f\r\u0000\u0001\u001f)"
                         "\x7f中文 é\""),
              std::string::npos)
        << *text;
}

TEST(Writer, TimeOfDayTextDropsTrailingZerosKeepingOneDigit) {
    const struct {
        TimeOfDay time;
        std::string_view text;
    } cases[] = {
        {{0, 0, 0, 0}, "00:00:00.0"},
        {{20, 30, 0, 0}, "20:30:00.0"},
        {{7, 30, 9, 500'000'000}, "07:30:09.5"},
        {{0, 0, 0, 1}, "00:00:00.000000001"},
        {{23, 59, 59, 999'999'999}, "23:59:59.999999999"},
        {{12, 0, 0, 120'000}, "12:00:00.00012"},
    };
    for (const auto& c : cases) {
        SavedState s = example_state();
        s.tasks[0].limited_time = c.time;
        const auto text = write_saved_state(s);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("\"limited_time\": \"" + std::string{c.text} + "\""), std::string::npos) << c.text;
    }
}

TEST(Writer, TimestampTextOrFormatFailure) {
    const struct {
        OffsetDateTime at;
        std::optional<std::string_view> text;  // empty: the write fails
    } cases[] = {
        {{{2026, 12, 14}, {21, 5, 9, 123'456'789}, 8 * 3600}, "+002026-12-14T21:05:09.123456789+08:00"},
        {{{2026, 1, 1}, {0, 0, 0, 0}, 0}, "+002026-01-01T00:00:00.000000000Z"},
        {{{1969, 7, 20}, {20, 17, 40, 5}, -(5 * 3600 + 30 * 60)}, "+001969-07-20T20:17:40.000000005-05:30"},
        {{{2026, 3, 1}, {1, 2, 3, 0}, -30 * 60}, "+002026-03-01T01:02:03.000000000-00:30"},
        {{{0, 1, 1}, {0, 0, 0, 0}, 0}, "+000000-01-01T00:00:00.000000000Z"},
        {{{-44, 3, 15}, {12, 0, 0, 0}, 3600}, "-000044-03-15T12:00:00.000000000+01:00"},
        {{{2026, 1, 1}, {0, 0, 0, 0}, 8 * 3600 + 1}, std::nullopt},  // offset with seconds
        {{{2026, 1, 1}, {0, 0, 0, 0}, -59}, std::nullopt},
        {{{2026, 1, 1}, {0, 0, 0, 0}, 100 * 3600}, std::nullopt},  // hours beyond two digits
        {{{1'000'000, 1, 1}, {0, 0, 0, 0}, 0}, std::nullopt},     // year beyond six digits
        {{{2026, 2, 30}, {0, 0, 0, 0}, 0}, std::nullopt},         // no such date
    };
    for (const auto& c : cases) {
        SavedState s;
        s.timestamp = c.at;
        const auto text = write_saved_state(s);
        if (!c.text) {
            EXPECT_FALSE(text) << *text;
            continue;
        }
        ASSERT_TRUE(text) << *c.text;
        EXPECT_NE(text->find("\"timestamp\": \"" + std::string{*c.text} + "\""), std::string::npos) << *text;
        const auto back = read(*text);
        ASSERT_TRUE(back) << *c.text;
        EXPECT_EQ(back->timestamp, c.at) << *c.text;
    }
}

// Whole-minute offsets on both sides of the limits: written exactly when the
// reader takes them back (less than 24 hours either way).
TEST(Writer, WritesExactlyTheOffsetsTheReaderTakesBack) {
    std::vector<int> offsets;  // in minutes
    for (const int hours : {0, 1, 14, 23, 24, 25, 99}) {
        for (const int minute : {0, 1, 59}) {
            offsets.push_back(hours * 60 + minute);
            offsets.push_back(-(hours * 60 + minute));
        }
    }
    for (const int minutes : offsets) {
        SavedState s;
        s.timestamp = {{2026, 1, 1}, {0, 0, 0, 0}, minutes * 60};
        const auto text = write_saved_state(s);
        ASSERT_EQ(text.has_value(), std::abs(minutes) < 24 * 60) << minutes;
        if (!text) continue;
        const auto back = read(*text);
        ASSERT_TRUE(back) << *text;
        EXPECT_EQ(back->timestamp, s.timestamp);
    }
}

TEST(Writer, RefusesValuesWhoseFileCouldNotBeReadBack) {
    SavedState bad_time = example_state();
    bad_time.tasks[1].remind_time.nanosecond = 1'000'000'000;
    SavedState bad_text = example_state();
    bad_text.tasks[0].description = "\xff";
    SavedState bad_input;
    bad_input.input_value = "\xe4\xb8";  // a cut-off character
    for (const auto& s : {bad_time, bad_text, bad_input}) EXPECT_FALSE(write_saved_state(s));
}

TEST(Writer, InPiecesGivesTheSameText) {
    SavedState big = test::generated_state(2'000);
    big.tasks[7].description = std::string(300'000, '"');  // larger than a piece on its own
    std::string joined;
    int pieces = 0;
    ASSERT_TRUE(write_saved_state(big, [&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
        return true;
    }));
    EXPECT_GE(pieces, 2);
    EXPECT_EQ(write_saved_state(big), joined);
    EXPECT_EQ(read(joined), big);

    int calls = 0;
    EXPECT_FALSE(write_saved_state(big, [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);  // stops at the first refusal

    SavedState bad = big;
    bad.timestamp.offset_seconds = 1;
    EXPECT_FALSE(write_saved_state(bad, [&](std::string_view) { return ++calls > 0; }));
    EXPECT_EQ(calls, 2);  // nothing handed over for a state without text form
}

// ---------------------------------------------------------------- round trip

TEST(RoundTrip, ReadingWhatWasWrittenGivesTheSameState) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SavedState s = test::generated_state(seed * 3, seed);
        s.input_value += std::string("\0\x1f", 2);
        for (std::size_t i = 0; i < s.tasks.size(); i += 3) {
            s.tasks[i].yearly_date = YearlyDate{static_cast<std::uint8_t>(1 + i % 12), static_cast<std::uint8_t>(1 + i % 29)};
        }
        for (std::size_t i = 1; i < s.tasks.size(); i += 3) {
            s.tasks[i].lunar_date = LunarDate{static_cast<std::uint8_t>(1 + i % 12), static_cast<std::uint8_t>(1 + i % 30)};
            if (i % 2 == 1) s.tasks[i].workday_calendar = WorkdayCalendar::Cn;
        }
        const auto text = write_saved_state(s);
        ASSERT_TRUE(text);
        const auto back = read(*text);
        ASSERT_TRUE(back) << *text;
        EXPECT_EQ(*back, s);
        EXPECT_EQ(write_saved_state(*back), text);
    }
}

TEST(RoundTrip, LargestTaskTexts) {
    SavedState s = example_state();
    for (int v = 0; v < 256; ++v) {
        s.tasks[0].days_of_week.insert(static_cast<std::uint8_t>(v));
        s.tasks[0].days_of_month.insert(static_cast<std::uint8_t>(v));
    }
    s.tasks[0].description = std::string(300, '\x01');  // every byte escaped as \u0001
    s.input_value = std::string(300, '\x1f');
    const auto text = write_saved_state(s);
    ASSERT_TRUE(text);
    EXPECT_EQ(read(*text), s);
}

// ---------------------------------------------------------------- reading

TEST(Reader, ReadsTheExampleFile) { EXPECT_EQ(read(kExampleText), example_state()); }

// Duplicates are looked for per object: one unknown key may recur in the
// state and in every task.
TEST(Reader, AnUnknownKeyMayRecurInEachObject) {
    std::string text{kExampleText};
    for (auto at = text.find("\"is_repeat\""); at != std::string::npos; at = text.find("\"is_repeat\"", at + 20)) {
        text.insert(at, "\"x\": 1, ");
    }
    text.insert(text.find("\"filter\""), "\"x\": 2, ");
    ASSERT_NE(text.find("\"x\": 1", text.find("\"x\": 1") + 1), std::string::npos);  // in both tasks
    EXPECT_EQ(read(text), example_state());
}

// Each case changes one spot of the example file. `expect` holds the changed
// state when the read succeeds; std::nullopt means the read must fail.
struct Mutation {
    std::string_view name;
    std::string_view from;
    std::string_view to;
    std::function<void(SavedState&)> expect;  // empty: the read fails
};

TEST(Reader, MutationsOfTheExample) {
    const auto same = [](SavedState&) {};
    const auto first = [](auto change) { return [change](SavedState& s) { change(s.tasks[0]); }; };
    const Mutation cases[] = {
        // members, unknown members, duplicates, missing keys
        {"unknown top-level member", R"("filter": "Active",)",
         R"("filter": "Active", "extra": {"a": [1, null, -2.5e3, {"b": [[]]}], "c": "x"}, "n": null,)", same},
        {"unknown task member", R"("completed": false,)", R"("completed": false, "priority": [null, true],)", same},
        {"same unknown key twice", R"("completed": false,)", R"("completed": false, "x": 1, "x": 2,)", {}},
        {"same unknown top-level key twice", R"("filter": "Active",)", R"("filter": "Active", "x": 1, "x": [],)", {}},
        {"duplicate top-level key", R"("filter": "Active",)", R"("filter": "Active", "filter": "All",)", {}},
        {"duplicate task key", R"("exec_day": 348,)", R"("exec_day": 348, "exec_day": 348,)", {}},
        {"missing tasks", ",\n  \"tasks\": [", ",\n  \"other\": [", {}},
        {"missing description", R"("description": "交水电费",)", "", {}},
        {"missing day_of_year", ",\n      \"day_of_year\": 348", "", {}},
        // the yearly date after the eleven keys
        {"yearly date", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 3, "day": 1})",
         first([](Task& t) { t.yearly_date = YearlyDate{3, 1}; })},
        {"yearly date, day first", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"day": 31, "month": 12})",
         first([](Task& t) { t.yearly_date = YearlyDate{12, 31}; })},
        {"yearly date 29 February", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 2, "day": 29})",
         first([](Task& t) { t.yearly_date = YearlyDate{2, 29}; })},
        {"yearly date 30 February", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 2, "day": 30})", {}},
        {"yearly date 31 April", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 4, "day": 31})", {}},
        {"yearly date month 13", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 13, "day": 1})", {}},
        {"yearly date month 0", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 0, "day": 1})", {}},
        {"yearly date day 0", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 1, "day": 0})", {}},
        {"yearly date day 257", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 1, "day": 257})", {}},
        {"yearly date without day", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 3})", {}},
        {"yearly date with more", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 3, "day": 1, "year": 2027})", {}},
        {"yearly date month twice", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 3, "month": 3, "day": 1})", {}},
        {"yearly date given twice", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 3, "day": 1}, "yearly_date": {"month": 3, "day": 1})", {}},
        {"yearly date as text", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": "3", "day": 1})", {}},
        {"yearly date fraction", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": 3.0, "day": 1})", {}},
        {"yearly date negative", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": -3, "day": 1})", {}},
        {"yearly date nested", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": {"month": [3], "day": 1})", {}},
        {"yearly date as array", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": [3, 1])", {}},
        {"yearly date as string", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": "03-01")", {}},
        {"yearly date null", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "yearly_date": null)", {}},
        {"yearly date at the top level", R"("filter": "Active",)", R"("filter": "Active", "yearly_date": null,)", same},
        // the lunar date and the official workdays after the eleven keys
        {"lunar date", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": 8, "day": 15})",
         first([](Task& t) { t.lunar_date = LunarDate{8, 15}; })},
        {"lunar date 腊月三十", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": 12, "day": 30})",
         first([](Task& t) { t.lunar_date = LunarDate{12, 30}; })},
        {"lunar date day 31", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": 1, "day": 31})", {}},
        {"lunar date month 13", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": 13, "day": 1})", {}},
        {"lunar date day 0", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": 1, "day": 0})", {}},
        {"lunar date without month", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"day": 1})", {}},
        {"lunar date leap", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": 4, "day": 1, "leap": true})", {}},
        {"lunar date as text", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": {"month": "8", "day": 15})", {}},
        {"lunar date null", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "lunar_date": null)", {}},
        {"lunar and yearly date", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "yearly_date": {"month": 3, "day": 1}, "lunar_date": {"month": 8, "day": 15})", {}},
        {"official workdays", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "workday_calendar": "cn")",
         first([](Task& t) { t.workday_calendar = WorkdayCalendar::Cn; })},
        {"official workdays of another country", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "workday_calendar": "CN")", {}},
        {"official workdays as object", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "workday_calendar": {"cn": null})", {}},
        {"official workdays null", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "workday_calendar": null)", {}},
        {"official workdays true", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "workday_calendar": true)", {}},
        {"official workdays given twice", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "workday_calendar": "cn", "workday_calendar": "cn")", {}},
        // the reminder switch after the eleven keys: `true` and nothing else
        {"reminder on", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": true)",
         first([](Task& t) { t.reminder = true; })},
        {"reminder before the eleven", R"("completed": false,)", R"("reminder": true, "completed": false,)",
         first([](Task& t) { t.reminder = true; })},
        {"reminder false", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": false)", {}},
        {"reminder as text", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": "true")", {}},
        {"reminder as number", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": 1)", {}},
        {"reminder null", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": null)", {}},
        {"reminder as time", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": "21:00:00.0")", {}},
        {"reminder as object", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": {"on": true})", {}},
        {"reminder given twice", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "reminder": true, "reminder": true)", {}},
        {"reminder at the top level", R"("filter": "Active",)", R"("filter": "Active", "reminder": true,)", same},
        {"reminder key in another case", ",\n      \"day_of_year\": 348", R"(, "day_of_year": 348, "Reminder": true)", same},
        // another app's rule after the eleven keys
        {"another app's rule", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"rrule": "FREQ=DAILY;COUNT=3", "exdates": [], "start": "2026-01-05", "rdates": ["2026-03-01", "2026-03-02"]})",
         first([](Task& t) { t.foreign_rule = ForeignRule{{2026, 1, 5}, "FREQ=DAILY;COUNT=3", {{2026, 3, 1}, {2026, 3, 2}}, {}}; })},
        {"another app's rule without a start", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"rrule": "FREQ=DAILY", "rdates": [], "exdates": []})", {}},
        {"another app's rule with more", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-01-05", "rrule": "FREQ=DAILY", "rdates": [], "exdates": [], "tz": "UTC"})", {}},
        {"another app's rule start as a timestamp", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-01-05T00:00:00Z", "rrule": "FREQ=DAILY", "rdates": [], "exdates": []})", {}},
        {"another app's rule on 30 February", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-02-30", "rrule": "FREQ=DAILY", "rdates": [], "exdates": []})", {}},
        {"another app's rule with dates out of order", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-01-05", "rrule": "FREQ=DAILY", "rdates": [], "exdates": ["2026-02-01", "2026-01-09"]})", {}},
        {"another app's rule with a date twice", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-01-05", "rrule": "FREQ=DAILY", "rdates": ["2026-02-01", "2026-02-01"], "exdates": []})", {}},
        {"another app's rule with a number for a date", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-01-05", "rrule": "FREQ=DAILY", "rdates": [20260201], "exdates": []})", {}},
        {"another app's rule as text", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": "FREQ=DAILY")", {}},
        {"another app's rule beside official workdays", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "workday_calendar": "cn", "foreign_rule": {"start": "2026-01-05", "rrule": "FREQ=DAILY", "rdates": [], "exdates": []})", {}},
        {"another app's rule beside a lunar date", ",\n      \"day_of_year\": 348",
         R"(, "day_of_year": 348, "foreign_rule": {"start": "2026-01-05", "rrule": "FREQ=DAILY", "rdates": [], "exdates": []}, "lunar_date": {"month": 8, "day": 15})", {}},
        // enumerations
        {"repeat type capitalised", R"("week")", R"("Week")", {}},
        {"repeat type month", R"("week")", R"("month")", first([](Task& t) { t.repeat_type = RepeatType::Month; })},
        {"theme lower case", R"("Dark")", R"("dark")", {}},
        {"theme as object", R"("Dark")", R"({"CatppuccinMocha": null})",
         [](SavedState& s) { s.selected_theme = AppTheme::CatppuccinMocha; }},
        {"filter as object", R"("Active")", R"( { "Completed" : null } )",
         [](SavedState& s) { s.filter = Filter::Completed; }},
        {"enum object with value", R"("Dark")", R"({"Dark": 1})", {}},
        {"enum object with two keys", R"("Dark")", R"({"Dark": null, "Light": null})", {}},
        {"enum object empty", R"("Dark")", "{}", {}},
        {"enum object unknown name", R"("Dark")", R"({"Blue": null})", {}},
        {"enum as number", R"("Active")", "1", {}},
        // integers
        {"set with repeats", "[\n        14\n      ]", "[3, 3, 5]", first([](Task& t) { t.days_of_month = {3, 5}; })},
        {"set element 255", "[\n        14\n      ]", "[255, 0]", first([](Task& t) { t.days_of_month = {0, 255}; })},
        {"set element 256", "[\n        14\n      ]", "[256]", {}},
        {"set element -1", "[\n        14\n      ]", "[-1]", {}},
        {"set element fraction", "[\n        14\n      ]", "[1.0]", {}},
        {"set element exponent", "[\n        14\n      ]", "[1e1]", {}},
        {"set element string", "[\n        14\n      ]", R"(["1"])", {}},
        {"set element null", "[\n        14\n      ]", "[null]", {}},
        {"set as object", "[\n        14\n      ]", R"({"14": true})", {}},
        {"exec_day 65535", "\"exec_day\": 348", "\"exec_day\": 65535", first([](Task& t) { t.exec_day = 65535; })},
        {"exec_day 0", "\"exec_day\": 348", "\"exec_day\": 0", first([](Task& t) { t.exec_day = 0; })},
        {"exec_day 65536", "\"exec_day\": 348", "\"exec_day\": 65536", {}},
        {"exec_day huge", "\"exec_day\": 348", "\"exec_day\": 18446744073709551616", {}},
        {"exec_day negative zero", "\"exec_day\": 348", "\"exec_day\": -0", {}},
        {"exec_day leading zero", "\"exec_day\": 348", "\"exec_day\": 0348", {}},
        {"exec_day fraction", "\"exec_day\": 348", "\"exec_day\": 348.0", {}},
        // bools and null
        {"completed as 0", R"("completed": false)", R"("completed": 0)", {}},
        {"completed as string", R"("completed": false)", R"("completed": "false")", {}},
        {"completed null", R"("completed": false)", R"("completed": null)", {}},
        {"description null", R"("description": "交水电费")", R"("description": null)", {}},
        {"input null", R"("input_value": "")", R"("input_value": null)", {}},
        {"tasks null", "\"tasks\": [\n    {", "\"tasks\": null, \"x\": [\n    {", {}},
        {"timestamp null", R"("+002026-12-14T21:05:09.123456789+08:00")", "null", {}},
        // strings
        {"escapes in description", R"("交水电费")", R"("\u4ea4\"\n\/\ud83d\ude00")",
         first([](Task& t) { t.description = "交\"\n/😀"; })},
        {"lone surrogate escape", R"("交水电费")", R"("\ud800")", {}},
        // ids
        {"id upper case", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "3B1E6F0A-52C4-4D7E-9A61-C0F2D8E4B7A9", same},
        {"id without hyphens", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "3b1e6f0a52c44d7e9a61c0f2d8e4b7a9", same},
        {"id in braces", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "{3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9}", same},
        {"id as urn", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "urn:uuid:3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", same},
        {"id with misplaced hyphen", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "3b1e6f0a5-2c4-4d7e-9a61-c0f2d8e4b7a9",
         {}},
        {"id with non-hex digit", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9", "3b1e6f0g-52c4-4d7e-9a61-c0f2d8e4b7a9", {}},
        {"id in braces without hyphens", "\"3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9\"",
         "\"{3b1e6f0a52c44d7e9a61c0f2d8e4b7a9}\"", {}},
        {"id missing", "\"id\": \"3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9\",", "",
         first([](Task& t) { t.id = fixed_id(); })},
        {"id as number", "\"3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9\"", "42", {}},
        // time of day
        {"time without fraction", R"("07:30:09.5")", R"("20:30:00")", {}},
        {"time with empty fraction", R"("07:30:09.5")", R"("20:30:00.")", {}},
        {"time with nine zeros", R"("07:30:09.5")", R"("20:30:00.000000000")",
         [](SavedState& s) { s.tasks[1].remind_time = {20, 30, 0, 0}; }},
        {"time with ten digits", R"("07:30:09.5")", R"("20:30:00.0000000000")", {}},
        {"time hour 24", R"("07:30:09.5")", R"("24:00:00.0")", {}},
        {"time minute 60", R"("07:30:09.5")", R"("23:60:00.0")", {}},
        {"time second 60", R"("07:30:09.5")", R"("23:59:60.0")", {}},
        {"time one-digit hour", R"("07:30:09.5")", R"("7:30:09.5")", {}},
        {"time with space", R"("07:30:09.5")", R"(" 07:30:09.5")", {}},
        {"time with offset", R"("07:30:09.5")", R"("07:30:09.5Z")", {}},
        {"time as array", R"("07:30:09.5")", "[7, 30, 9, 500000000]", same},
        {"time array of three", R"("07:30:09.5")", "[7, 30, 9]", {}},
        {"time array of five", R"("07:30:09.5")", "[7, 30, 9, 0, 0]", {}},
        {"time array hour 24", R"("07:30:09.5")", "[24, 0, 0, 0]", {}},
        {"time array nanos too big", R"("07:30:09.5")", "[0, 0, 0, 1000000000]", {}},
        {"time array negative", R"("07:30:09.5")", "[0, -1, 0, 0]", {}},
        {"time as number", R"("07:30:09.5")", "0", {}},
        // timestamp
        {"timestamp with Z", "+08:00\"", "Z\"", [](SavedState& s) { s.timestamp.offset_seconds = 0; }},
        {"timestamp negative offset", "+08:00\"", "-05:30\"",
         [](SavedState& s) { s.timestamp.offset_seconds = -(5 * 3600 + 30 * 60); }},
        {"timestamp four-digit year", "+002026-", "2026-", same},
        {"timestamp short fraction", ".123456789+", ".5+",
         [](SavedState& s) { s.timestamp.time.nanosecond = 500'000'000; }},
        {"timestamp without offset", "+08:00\"", "\"", {}},
        {"timestamp without T", "14T21", "14 21", {}},
        {"timestamp no such date", "-12-14T", "-02-30T", {}},
        {"timestamp hour 24", "T21:", "T24:", {}},
        {"timestamp minus year zero", "+002026-", "-000000-", {}},
        {"timestamp trailing text", "+08:00\"", "+08:00 \"", {}},
        {"timestamp as number", R"("+002026-12-14T21:05:09.123456789+08:00")", "20261214", {}},
    };
    for (const auto& c : cases) {
        const std::string text = replaced(kExampleText, c.from, c.to);
        const auto got = read(text);
        if (!c.expect) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        SavedState want = example_state();
        c.expect(want);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, want) << c.name;
    }
}

TEST(Reader, MembersInAnyOrder) {
    constexpr std::string_view text = R"({"tasks": [{"day_of_year": 60, "days_of_month": [], "days_of_week": [],
        "exec_day": 60, "limited_time": "00:00:00.0", "remind_time": "07:30:09.5", "repeat_type": "year",
        "is_repeat": false, "completed": true, "description": "Buy milk",
        "id": "9c2d4a7e-1f3b-4e58-b6a0-7d91e2c3f405"}],
        "filter": "Active", "input_value": "", "timestamp": "+002026-12-14T21:05:09.123456789+08:00",
        "selected_theme": "Dark"})";
    SavedState want = example_state();
    want.tasks.erase(want.tasks.begin());
    EXPECT_EQ(read(text), want);
}

TEST(Reader, ArrayForms) {
    constexpr std::string_view task = R"(["9c2d4a7e-1f3b-4e58-b6a0-7d91e2c3f405", "Buy milk", true, false, "year",
        "07:30:09.5", [0, 0, 0, 0], 60, [], [], 60])";
    SavedState want = example_state();
    want.tasks.erase(want.tasks.begin());
    const std::string state_head = R"(["Dark", "+002026-12-14T21:05:09.123456789+08:00", "", {"Active": null}, [)";

    EXPECT_EQ(read(state_head + std::string{task} + "]]"), want);
    const std::string object_with_array_task =
        replaced(kExampleText, R"([
    {
      "id": "3b1e6f0a)",
                 std::string{"["} + std::string{task} + R"(, {
      "id": "3b1e6f0a)");
    SavedState three = example_state();
    three.tasks.insert(three.tasks.begin(), want.tasks[0]);
    EXPECT_EQ(read(object_with_array_task), three);

    const std::string bad[] = {
        state_head + "]]]",                                         // six values
        R"(["Dark", "+002026-12-14T21:05:09.123456789+08:00", "", "Active"])",  // four values
        state_head + R"(["9c2d4a7e-1f3b-4e58-b6a0-7d91e2c3f405", "Buy milk", true, false, "year",
        "07:30:09.5", "00:00:00.0", 60, [], []]]])",                  // a task of ten values
        state_head + R"(["Buy milk", true, false, "year", "07:30:09.5", "00:00:00.0", 60, [], [], 60]]])",
        state_head + std::string{task}.replace(1, 38, "") + "]]",      // id left out of the array form
        "[]",
    };
    for (const auto& text : bad) EXPECT_FALSE(read(text)) << text;
}

TEST(Reader, WholeTextRules) {
    const std::string base{kExampleText};
    const struct {
        std::string name;
        std::string text;
        bool ok;
    } cases[] = {
        {"surrounding whitespace", " \t\r\n" + base + "\n\r\t ", true},
        {"empty", "", false},
        {"whitespace only", " \n\t\r", false},
        {"byte-order mark", "\xEF\xBB\xBF" + base, false},
        {"trailing comma after value", base + ",", false},
        {"second value", base + "{}", false},
        {"trailing letter", base + "x", false},
        {"trailing NUL", base + std::string(1, '\0'), false},
        {"form feed after", base + "\f", false},
        {"truncated", base.substr(0, base.size() - 1), false},
        {"top-level null", "null", false},
        {"top-level string", R"("tasks")", false},
        {"comment", "/* c */" + base, false},
        {"trailing comma in array", replaced(base, "6\n      ]", "6,\n      ]"), false},
        {"invalid UTF-8 in a string", replaced(base, "Buy milk", "Buy \xff milk"), false},
        {"invalid UTF-8 in a skipped string", replaced(base, R"("filter")", "\"x\": \"\xc0\x80\", \"filter\""), false},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text).has_value(), c.ok) << c.name;
}

TEST(Reader, NestingInsideASkippedMemberIsBoundedAt64) {
    const auto nested = [](int depth) {
        return replaced(kExampleText, R"("filter")",
                        "\"deep\": " + std::string(static_cast<std::size_t>(depth), '[') +
                            std::string(static_cast<std::size_t>(depth), ']') + ", \"filter\"");
    };
    EXPECT_TRUE(read(nested(63)));  // with the top-level object: 64 levels
    EXPECT_FALSE(read(nested(64)));
    EXPECT_FALSE(read(nested(100'000)));
}

TEST(Reader, MissingIdGetsAFreshRandomVersion4Id) {
    const std::string text = replaced(kExampleText, "\"id\": \"3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9\",", "");
    const auto a = read_saved_state(text);
    const auto b = read_saved_state(text);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->tasks[0].id, b->tasks[0].id);
    EXPECT_EQ(a->tasks[0].id.bytes[6] >> 4, 4);           // version 4
    EXPECT_EQ(a->tasks[0].id.bytes[8] & 0xC0, 0x80);      // RFC 9562 variant
    EXPECT_EQ(a->tasks[1].id, example_state().tasks[1].id);  // the present id is kept
}

#ifndef _WIN32
TEST(Reader, AcceptsEveryFuzzSeed) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(NABRI_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(read(text)) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 8);
}
#endif

TEST(UuidText, AcceptedFormsRoundTrip) {
    const auto id = parse_uuid("3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9");
    ASSERT_TRUE(id);
    EXPECT_EQ(to_string(*id), "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9");
    EXPECT_EQ(parse_uuid("3B1E6F0A-52C4-4D7E-9A61-C0F2D8E4B7A9"), id);
    EXPECT_EQ(parse_uuid("3b1e6f0a52c44d7e9a61c0f2d8e4b7a9"), id);
    EXPECT_EQ(parse_uuid("{3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9}"), id);
    EXPECT_EQ(parse_uuid("urn:uuid:3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9"), id);
    for (const char* bad : {"", "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a", "3b1e6f0a_52c4-4d7e-9a61-c0f2d8e4b7a9",
                            "3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7ag", "{3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9",
                            "URN:uuid:3b1e6f0a-52c4-4d7e-9a61-c0f2d8e4b7a9"}) {
        EXPECT_FALSE(parse_uuid(bad)) << bad;
    }
}

TEST(Utf8, AcceptsWellFormedAndRefusesMalformedSequences) {
    const struct {
        std::string_view bytes;
        bool ok;
    } cases[] = {
        {"", true},
        {"plain ascii text, longer than eight bytes", true},
        {"中文 é 😀 \xf4\x8f\xbf\xbf", true},
        {"\xff\xfe{", false},             // UTF-16 byte-order mark
        {"\xc0\xaf", false},              // overlong
        {"\xe0\x80\xaf", false},          // overlong
        {"\xed\xa0\x80", false},          // surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"abcdefgh\xe4\xb8", false},      // cut off
        {"\x80", false},                  // lone continuation
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.ok) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace nabri
