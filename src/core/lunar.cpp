#include "core/lunar.hpp"

#include <array>

namespace nabri {

namespace {

// One entry per lunar year from 1901: bit i set when the year's i-th month
// (leap month counted in its place) has 30 days, else 29; bits 13..16 the
// month that is repeated as a leap month, 0 for none. The published tables
// (Hong Kong Observatory; Reingold and Dershowitz, Calendrical Tabulations
// and Calculations, which follow the Purple Mountain Observatory's rules).
// ICU's Chinese calendar agrees on every day from 1901 to 2099 but twelve
// months, where its approximation puts a new moon or a solar term near
// midnight on the wrong side (2027's 春节 on 7 February, say); the core tests
// check the table against ICU day by day and name those months.
constexpr std::array<std::uint32_t, kLastLunarYear - kFirstLunarYear + 1> kYears{
    0x00752, 0x00ea5, 0x0b64a, 0x0064b, 0x00a9b, 0x09556, 0x0056a, 0x00b59,
    0x05752, 0x00752, 0x0db25, 0x00b25, 0x00a4b, 0x0b4ab, 0x002ad, 0x0056b,
    0x04b69, 0x00da9, 0x0fd92, 0x00e92, 0x00d25, 0x0ba4d, 0x00a56, 0x002b6,
    0x095b5, 0x006d4, 0x00ea9, 0x05e92, 0x00e92, 0x0cd26, 0x0052b, 0x00a57,
    0x0b2b6, 0x00b5a, 0x006d4, 0x06ec9, 0x00749, 0x0f693, 0x00a93, 0x0052b,
    0x0ca5b, 0x00aad, 0x0056a, 0x09b55, 0x00ba4, 0x00b49, 0x05a93, 0x00a95,
    0x0f52d, 0x00536, 0x00aad, 0x0b5aa, 0x005b2, 0x00da5, 0x07d4a, 0x00d4a,
    0x10a95, 0x00a97, 0x00556, 0x0cab5, 0x00ad5, 0x006d2, 0x08ea5, 0x00ea5,
    0x0064a, 0x06c97, 0x00a9b, 0x0f55a, 0x0056a, 0x00b69, 0x0b752, 0x00b52,
    0x00b25, 0x0964b, 0x00a4b, 0x114ab, 0x002ad, 0x0056d, 0x0cb69, 0x00da9,
    0x00d92, 0x09d25, 0x00d25, 0x15a4d, 0x00a56, 0x002b6, 0x0c5b5, 0x006d5,
    0x00ea9, 0x0be92, 0x00e92, 0x00d26, 0x06a56, 0x00a57, 0x114d6, 0x0035a,
    0x006d5, 0x0b6c9, 0x00749, 0x00693, 0x0952b, 0x0052b, 0x00a5b, 0x0555a,
    0x0056a, 0x0fb55, 0x00ba4, 0x00b49, 0x0ba93, 0x00a95, 0x0052d, 0x08aad,
    0x00ab5, 0x135aa, 0x005d2, 0x00da5, 0x0dd4a, 0x00d4a, 0x00c95, 0x0952e,
    0x00556, 0x00ab5, 0x055b2, 0x006d2, 0x0cea5, 0x00725, 0x0064b, 0x0ac97,
    0x00cab, 0x0055a, 0x06ad6, 0x00b69, 0x17752, 0x00b52, 0x00b25, 0x0da4b,
    0x00a4b, 0x004ab, 0x0a55b, 0x005ad, 0x00b6a, 0x05b52, 0x00d92, 0x0fd25,
    0x00d25, 0x00a55, 0x0b4ad, 0x004b6, 0x005b5, 0x06daa, 0x00ec9, 0x11e92,
    0x00e92, 0x00d26, 0x0ca56, 0x00a57, 0x00556, 0x086d5, 0x00755, 0x00749,
    0x06e93, 0x00693, 0x0f52b, 0x0052b, 0x00a5b, 0x0b55a, 0x0056a, 0x00b65,
    0x0974a, 0x00b4a, 0x11a95, 0x00a95, 0x0052d, 0x0caad, 0x00ab5, 0x005aa,
    0x08ba5, 0x00da5, 0x00d4a, 0x07c95, 0x00c96, 0x0f94e, 0x00556, 0x00ab5,
    0x0b5b2, 0x006d2, 0x00ea5, 0x08e4a, 0x0068b, 0x10c97, 0x004ab, 0x0055b,
    0x0cad6, 0x00b6a, 0x00752, 0x09725, 0x00b45, 0x00a8b, 0x0549b, 0x004ab,
};

// 正月初一 of lunar year 1901: 19 February 1901.
constexpr CivilDate kFirstNewYear{1901, 2, 19};

constexpr unsigned leap_month_of(std::uint32_t entry) noexcept { return (entry >> 13) & 0xF; }
constexpr unsigned months_of(std::uint32_t entry) noexcept { return leap_month_of(entry) == 0 ? 12 : 13; }
constexpr unsigned length_of(std::uint32_t entry, unsigned index) noexcept {
    return ((entry >> index) & 1U) != 0 ? 30 : 29;
}
constexpr unsigned year_length(std::uint32_t entry) noexcept {
    unsigned days = 0;
    for (unsigned i = 0; i < months_of(entry); ++i) days += length_of(entry, i);
    return days;
}

// Days from kFirstNewYear to each lunar year's 正月初一; the last entry is
// the day after the table's last year.
constexpr auto kNewYearOffsets = [] {
    std::array<std::int32_t, kYears.size() + 1> offsets{};
    for (std::size_t i = 0; i < kYears.size(); ++i) {
        offsets[i + 1] = offsets[i] + static_cast<std::int32_t>(year_length(kYears[i]));
    }
    return offsets;
}();

bool in_table(std::int32_t year) noexcept { return year >= kFirstLunarYear && year <= kLastLunarYear; }

std::uint32_t entry_of(std::int32_t year) noexcept { return kYears[static_cast<std::size_t>(year - kFirstLunarYear)]; }

// Where ordinary `month` sits among the year's months, leap month counted.
unsigned index_of(std::uint32_t entry, unsigned month) noexcept {
    const unsigned leap = leap_month_of(entry);
    return leap != 0 && month > leap ? month : month - 1;
}

}  // namespace

bool is_valid_lunar_date(unsigned month, unsigned day) noexcept {
    return month >= 1 && month <= 12 && day >= 1 && day <= 30;
}

unsigned lunar_month_days(std::int32_t year, unsigned month) noexcept {
    if (!in_table(year) || month < 1 || month > 12) return 0;
    const std::uint32_t entry = entry_of(year);
    return length_of(entry, index_of(entry, month));
}

std::optional<CivilDate> date_in_lunar_year(const LunarDate& date, std::int32_t year) noexcept {
    if (!in_table(year) || !is_valid_lunar_date(date.month, date.day)) return std::nullopt;
    const std::uint32_t entry = entry_of(year);
    const unsigned index = index_of(entry, date.month);
    int offset = kNewYearOffsets[static_cast<std::size_t>(year - kFirstLunarYear)];
    for (unsigned i = 0; i < index; ++i) offset += static_cast<int>(length_of(entry, i));
    // A 三十 in a short month is kept on its last day, as birthdays are.
    const unsigned day = date.day > length_of(entry, index) ? length_of(entry, index) : date.day;
    return add_days(kFirstNewYear, offset + static_cast<int>(day) - 1);
}

LunarOccurrences lunar_dates_in(const LunarDate& date, std::int32_t year) noexcept {
    // Lunar year `year` begins in it; the one before ends in it.
    LunarOccurrences out;
    for (const std::int32_t lunar_year : {year - 1, year}) {
        const auto day = date_in_lunar_year(date, lunar_year);
        if (!day || day->year != year) continue;
        (out.first ? out.second : out.first) = day;
    }
    return out;
}

std::optional<LunarDay> lunar_day_of(const CivilDate& date) noexcept {
    const std::int64_t offset = days_between(kFirstNewYear, date);
    if (offset < 0 || offset >= kNewYearOffsets.back()) return std::nullopt;
    std::size_t y = 0;
    while (kNewYearOffsets[y + 1] <= offset) ++y;
    const std::uint32_t entry = kYears[y];
    auto rest = static_cast<unsigned>(offset - kNewYearOffsets[y]);
    unsigned index = 0;
    while (rest >= length_of(entry, index)) rest -= length_of(entry, index++);
    const unsigned leap = leap_month_of(entry);
    LunarDay out;
    out.year = kFirstLunarYear + static_cast<std::int32_t>(y);
    out.leap = leap != 0 && index == leap;
    out.month = static_cast<std::uint8_t>(leap != 0 && index >= leap ? index : index + 1);
    out.day = static_cast<std::uint8_t>(rest + 1);
    return out;
}

}  // namespace nabri
