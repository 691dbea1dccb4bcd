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

TEST(LunarTable, AgreesWithIcuOnEveryDayFrom1901To2099) {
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
        ASSERT_EQ(*lunar, expected) << day.year << "-" << int{day.month} << "-" << int{day.day} << " is "
                                    << expected.year << (expected.leap ? " 闰" : " ") << int{expected.month} << "/"
                                    << int{expected.day};
        ++checked;
    }
    EXPECT_GT(checked, 72'000);
}

}  // namespace
}  // namespace nabri
