// Prints the lunar year table of src/core/lunar.cpp from ICU's Chinese
// calendar: for each lunar year 1901..2100, which of its months have 30 days
// and which month, if any, is repeated as a leap month. Not part of the build;
// the core tests check the committed table against ICU day by day.
//
//     g++ -std=c++20 -O2 tools/lunar_table/make_lunar_table.cpp -o /tmp/make_lunar_table -licui18n -licuuc
//     /tmp/make_lunar_table

#include <unicode/ucal.h>

#include <cstdio>
#include <vector>

namespace {

struct MonthStart {
    long day;  // days since 1970-01-01
    int year;  // the lunar year, numbered as the Gregorian year it begins in
    int month;
    bool leap;
};

constexpr int kFirstYear = 1901;
constexpr int kLastYear = 2100;
constexpr int kIcuYearOffset = 2637;  // ICU's extended Chinese year of lunar year 0
constexpr long kFrom = -25202;        // 1901-01-01
constexpr long kThrough = 48100;      // 2101-09-10, past the end of lunar year 2100

}  // namespace

int main() {
    UErrorCode status = U_ZERO_ERROR;
    const UChar utc[] = {'U', 'T', 'C', 0};
    UCalendar* calendar = ucal_open(utc, -1, "zh@calendar=chinese", UCAL_DEFAULT, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU: %s\n", u_errorName(status));
        return 1;
    }
    std::vector<MonthStart> starts;
    for (long day = kFrom; day <= kThrough; ++day) {
        ucal_setMillis(calendar, static_cast<double>(day) * 86400000.0 + 43200000.0, &status);
        if (ucal_get(calendar, UCAL_DATE, &status) != 1) continue;
        starts.push_back({day, ucal_get(calendar, UCAL_EXTENDED_YEAR, &status) - kIcuYearOffset,
                          ucal_get(calendar, UCAL_MONTH, &status) + 1,
                          ucal_get(calendar, UCAL_IS_LEAP_MONTH, &status) != 0});
    }
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU: %s\n", u_errorName(status));
        return 1;
    }
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        unsigned bits = 0;
        unsigned leap_month = 0;
        unsigned index = 0;
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            if (starts[i].year != year) continue;
            const long length = starts[i + 1].day - starts[i].day;
            if (length == 30) bits |= 1U << index;
            if (starts[i].leap) leap_month = static_cast<unsigned>(starts[i].month);
            ++index;
        }
        std::printf("0x%05x,%s", bits | (leap_month << 13), (year - kFirstYear) % 8 == 7 ? "\n" : " ");
    }
    std::printf("\n");
    ucal_close(calendar);
    return 0;
}
