// The lunar table against ICU's Chinese calendar, day by day. ICU is a test
// dependency only: the program converts from its own table.

#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <chrono>
#include <memory>

#include "core/lunar.hpp"

namespace nabri {
namespace {

struct CloseCalendar {
    void operator()(UCalendar* c) const { ucal_close(c); }
};

constexpr int kIcuYearOffset = 2637;  // ICU's extended Chinese year of lunar year 0

// The months where ICU (72, Debian 12) differs from the published tables (Hong
// Kong Observatory; Reingold and Dershowitz): its approximation puts a new
// moon or a solar term that falls near midnight on the wrong day. Within each
// range ICU is not asked; the published date of its first day is checked.
struct IcuDiffers {
    CivilDate from;
    CivilDate to;
    LunarDay published;  // of `from`
};
constexpr IcuDiffers kIcuDiffers[] = {
    {{1917, 3, 23}, {1917, 5, 20}, {1917, 2, true, 1}},    // 闰二月, where ICU has 闰三月
    {{1922, 6, 25}, {1922, 8, 22}, {1922, 5, true, 1}},    // 闰五月, where ICU has 闰六月
    {{1954, 2, 3}, {1954, 3, 4}, {1954, 1, false, 1}},     // 春节 on 3 February
    {{1955, 2, 22}, {1955, 3, 23}, {1955, 2, false, 1}},
    {{1987, 7, 26}, {1987, 9, 22}, {1987, 6, true, 1}},    // 闰六月, where ICU has 闰七月
    {{1999, 1, 17}, {1999, 2, 15}, {1998, 12, false, 1}},
    {{2012, 8, 17}, {2012, 9, 15}, {2012, 7, false, 1}},
    {{2018, 11, 7}, {2018, 12, 6}, {2018, 9, false, 30}},  // 十月初一 on 8 November
    {{2027, 2, 6}, {2027, 3, 7}, {2027, 1, false, 1}},     // 春节 on 6 February
    {{2030, 2, 2}, {2030, 3, 3}, {2029, 12, false, 30}},   // 春节 on 3 February
    {{2057, 9, 28}, {2057, 10, 27}, {2057, 9, false, 1}},
    {{2070, 3, 12}, {2070, 4, 10}, {2070, 2, false, 1}},
};

const IcuDiffers* where_icu_differs(const CivilDate& day) {
    for (const IcuDiffers& months : kIcuDiffers) {
        if (months.from <= day && day <= months.to) return &months;
    }
    return nullptr;
}

TEST(LunarTable, AgreesWithIcuOnEveryDayFrom1901To2099ButWhereIcuIsKnownWrong) {
    UErrorCode status = U_ZERO_ERROR;
    const UChar utc[] = {'U', 'T', 'C', 0};
    std::unique_ptr<UCalendar, CloseCalendar> icu{ucal_open(utc, -1, "zh@calendar=chinese", UCAL_DEFAULT, &status)};
    ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);

    namespace chr = std::chrono;
    int checked = 0;
    for (CivilDate day{1901, 1, 1}; day.year <= 2099; day = add_days(day, 1)) {
        const chr::sys_days days{chr::year{day.year} / chr::month{day.month} / chr::day{day.day}};
        // Noon, so the day is the same at ICU's fixed UTC+08:00 reckoning.
        ucal_setMillis(icu.get(), static_cast<double>(days.time_since_epoch().count()) * 86'400'000.0 + 43'200'000.0,
                       &status);
        const LunarDay expected{ucal_get(icu.get(), UCAL_EXTENDED_YEAR, &status) - kIcuYearOffset,
                                static_cast<std::uint8_t>(ucal_get(icu.get(), UCAL_MONTH, &status) + 1),
                                ucal_get(icu.get(), UCAL_IS_LEAP_MONTH, &status) != 0,
                                static_cast<std::uint8_t>(ucal_get(icu.get(), UCAL_DATE, &status))};
        ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        const auto lunar = lunar_day_of(day);
        if (expected.year < kFirstLunarYear) {
            ASSERT_FALSE(lunar) << "before the table";
            continue;
        }
        ASSERT_TRUE(lunar) << day.year << "-" << int{day.month} << "-" << int{day.day};
        if (const IcuDiffers* differs = where_icu_differs(day)) {
            if (day == differs->from) {
                EXPECT_EQ(*lunar, differs->published) << day.year << "-" << int{day.month};
            }
            EXPECT_NE(*lunar, expected) << "ICU now agrees on " << day.year << "-" << int{day.month} << "-"
                                        << int{day.day} << ": the month can leave the list";
            continue;
        }
        ASSERT_EQ(*lunar, expected) << day.year << "-" << int{day.month} << "-" << int{day.day} << " is "
                                    << expected.year << (expected.leap ? " 闰" : " ") << int{expected.month} << "/"
                                    << int{expected.day};
        ++checked;
    }
    EXPECT_GT(checked, 72'000);
}

}  // namespace
}  // namespace nabri
