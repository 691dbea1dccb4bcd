#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/types.hpp"
#include "core/uuid.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::utc;

struct DayCase {
    UtcInstant instant;
    CivilDate date;
    std::uint16_t ordinal;
    std::uint8_t weekday;
};

TEST(Calendar, TodayIsTakenAtUtcPlusEight) {
    const DayCase cases[] = {
        {utc(2026, 12, 31, 17, 0), {2027, 1, 1}, 1, 4},          // 17:00 UTC is already New Year in UTC+8
        {utc(2026, 12, 31, 15, 59, 59), {2026, 12, 31}, 365, 3},  // still 31 December
        {utc(2026, 12, 14, 16, 30), {2026, 12, 15}, 349, 1},
        {utc(2026, 12, 14, 0, 0), {2026, 12, 14}, 348, 0},        // Monday
        {utc(2028, 12, 31, 12), {2028, 12, 31}, 366, 6},          // leap year, Sunday
        {utc(2028, 3, 1, 0), {2028, 3, 1}, 61, 2},
        {utc(2027, 3, 1, 0), {2027, 3, 1}, 60, 0},
    };
    for (const auto& c : cases) {
        const auto now = app_now(c.instant);
        EXPECT_EQ(now.date, c.date);
        EXPECT_EQ(ordinal_day(now.date), c.ordinal);
        EXPECT_EQ(weekday_number(now.date), c.weekday);
        EXPECT_EQ(now.offset_seconds, 8 * 3600);
    }
}

TEST(Calendar, KeepsNanosecondsAndTimeOfDay) {
    const auto instant = utc(2026, 12, 14, 13, 5, 9) + std::chrono::nanoseconds{123456789};
    const auto now = app_now(instant);
    EXPECT_EQ(now.date, (CivilDate{2026, 12, 14}));
    EXPECT_EQ(now.time, (TimeOfDay{21, 5, 9, 123456789}));
}

TEST(Calendar, MakeDateRejectsDaysThatDoNotExist) {
    EXPECT_TRUE(make_date(2028, 2, 29));
    EXPECT_FALSE(make_date(2027, 2, 29));
    EXPECT_FALSE(make_date(2026, 4, 31));
    EXPECT_FALSE(make_date(2026, 13, 1));
}

TEST(Calendar, DateOfOrdinalAndAddDays) {
    EXPECT_EQ(date_of_ordinal(2027, 60), (CivilDate{2027, 3, 1}));
    EXPECT_EQ(date_of_ordinal(2028, 60), (CivilDate{2028, 2, 29}));
    EXPECT_EQ(date_of_ordinal(2028, 366), (CivilDate{2028, 12, 31}));
    for (unsigned beyond : {0U, 366U, 367U, 65535U}) EXPECT_FALSE(date_of_ordinal(2027, beyond)) << beyond;

    EXPECT_EQ(add_days({2027, 12, 31}, 1), (CivilDate{2028, 1, 1}));
    EXPECT_EQ(add_days({2028, 3, 1}, -1), (CivilDate{2028, 2, 29}));
    EXPECT_EQ(add_days({2027, 1, 1}, 730), (CivilDate{2028, 12, 31}));
}

TEST(Filter, MatchesOnlyByCompletion) {
    Task open = test::task_named("a");
    Task done = test::task_named("b", true);
    done.is_repeat = false;
    EXPECT_TRUE(matches(Filter::All, open));
    EXPECT_TRUE(matches(Filter::All, done));
    EXPECT_TRUE(matches(Filter::Active, open));
    EXPECT_FALSE(matches(Filter::Active, done));
    EXPECT_FALSE(matches(Filter::Completed, open));
    EXPECT_TRUE(matches(Filter::Completed, done));
}

TEST(Task, CopyHasIndependentSets) {
    Task a = test::task_named("x");
    a.days_of_week = {0, 6};
    Task b = a;
    EXPECT_EQ(a, b);
    b.days_of_week.insert(3);
    EXPECT_FALSE(a.days_of_week.contains(3));
    EXPECT_TRUE(a.days_of_week.contains(0));
    EXPECT_TRUE(a.days_of_week.contains(6));
}

TEST(ByteSet, CollapsesDuplicatesAndIteratesAscending) {
    ByteSet s{5, 3, 3, 255, 0};
    EXPECT_EQ(s.size(), 4);
    std::vector<int> seen;
    s.for_each([&](std::uint8_t v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{0, 3, 5, 255}));
}

TEST(Uuid, RandomIdsAreVersionFourAndDistinct) {
    const auto a = random_uuid_v4();
    const auto b = random_uuid_v4();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.bytes[6] >> 4, 4);
    EXPECT_EQ(a.bytes[8] & 0xC0, 0x80);
}

}  // namespace
}  // namespace nabri
