#include "core/calendar.hpp"

namespace nabri {

namespace chr = std::chrono;

namespace {
CivilDate from_days(chr::sys_days day) noexcept {
    const chr::year_month_day ymd{day};
    return CivilDate{static_cast<int>(ymd.year()), static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
                     static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day()))};
}
}  // namespace

OffsetDateTime at_offset(UtcInstant instant, chr::seconds offset) {
    const auto local = instant + offset;
    const auto day = chr::floor<chr::days>(local);
    const chr::hh_mm_ss<chr::nanoseconds> hms{local - day};

    OffsetDateTime out;
    out.date = from_days(day);
    out.time = TimeOfDay{static_cast<std::uint8_t>(hms.hours().count()),
                         static_cast<std::uint8_t>(hms.minutes().count()),
                         static_cast<std::uint8_t>(hms.seconds().count()),
                         static_cast<std::uint32_t>(hms.subseconds().count())};
    out.offset_seconds = static_cast<std::int32_t>(offset.count());
    return out;
}

unsigned days_in_month(std::int32_t year, unsigned month) noexcept {
    if (month < 1 || month > 12) return 0;
    const chr::year_month_day_last last{chr::year{year}, chr::month_day_last{chr::month{month}}};
    return static_cast<unsigned>(last.day());
}

std::optional<CivilDate> make_date(std::int32_t year, unsigned month, unsigned day) noexcept {
    const chr::year_month_day ymd{chr::year{year}, chr::month{month}, chr::day{day}};
    if (!ymd.ok()) return std::nullopt;
    return CivilDate{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

namespace {
chr::year_month_day to_ymd(const CivilDate& date) noexcept {
    return chr::year_month_day{chr::year{date.year}, chr::month{date.month}, chr::day{date.day}};
}
}  // namespace

std::uint16_t ordinal_day(const CivilDate& date) noexcept {
    const chr::sys_days day{to_ymd(date)};
    const chr::sys_days new_year{chr::year{date.year} / chr::January / 1};
    return static_cast<std::uint16_t>((day - new_year).count() + 1);
}

std::uint8_t weekday_number(const CivilDate& date) noexcept {
    // iso_encoding: Monday = 1 .. Sunday = 7.
    return static_cast<std::uint8_t>(chr::weekday{chr::sys_days{to_ymd(date)}}.iso_encoding() - 1);
}

std::optional<CivilDate> date_of_ordinal(std::int32_t year, unsigned ordinal) noexcept {
    const chr::year y{year};
    if (ordinal == 0 || ordinal > (y.is_leap() ? 366U : 365U)) return std::nullopt;
    return from_days(chr::sys_days{y / chr::January / 1} + chr::days{ordinal - 1});
}

CivilDate add_days(const CivilDate& date, int days) noexcept {
    return from_days(chr::sys_days{to_ymd(date)} + chr::days{days});
}

std::int64_t days_between(const CivilDate& from, const CivilDate& to) noexcept {
    return (chr::sys_days{to_ymd(to)} - chr::sys_days{to_ymd(from)}).count();
}

bool is_leap_year(std::int32_t year) noexcept { return chr::year{year}.is_leap(); }

CivilDate date_in_year(const YearlyDate& date, std::int32_t year) noexcept {
    if (date.month == 2 && date.day == 29 && !is_leap_year(year)) return CivilDate{year, 2, 28};
    return CivilDate{year, date.month, date.day};
}

bool is_valid_yearly_date(unsigned month, unsigned day) noexcept {
    return day >= 1 && day <= days_in_month(2000, month);  // 2000 is a leap year
}

}  // namespace nabri
