#pragma once

// The text forms of the saved-state file's values beyond JSON's own numbers
// and names: timestamps, times of day and task ids. Each form is read and
// written here and nowhere else; the reader and the writer only place them.
// Inline, as the reader and the writer call them for every task.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.hpp"
#include "core/types.hpp"
#include "core/uuid.hpp"

namespace nabri {

namespace text_forms_detail {

inline int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Reads `width` decimal digits at `pos`; -1 when any is missing.
inline std::int64_t digits(std::string_view text, std::size_t pos, std::size_t width) {
    if (pos + width > text.size()) return -1;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const int d = digit(text[pos + i]);
        if (d < 0) return -1;
        value = value * 10 + d;
    }
    return value;
}

// hh:mm:ss then '.' and one to nine fraction digits, from `pos`; returns the
// position after it, or 0 on failure. `fraction_required` is false for
// timestamps, whose fraction is optional.
inline std::size_t read_clock(std::string_view text, std::size_t pos, TimeOfDay& out, bool fraction_required) {
    const auto hour = digits(text, pos, 2);
    const auto minute = digits(text, pos + 3, 2);
    const auto second = digits(text, pos + 6, 2);
    if (hour < 0 || minute < 0 || second < 0 || text[pos + 2] != ':' || text[pos + 5] != ':') return 0;
    if (hour > 23 || minute > 59 || second > 59) return 0;
    pos += 8;
    std::uint32_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        while (pos < text.size() && digit(text[pos]) >= 0) {
            if (++count > 9) return 0;
            nanos = nanos * 10 + static_cast<std::uint32_t>(digit(text[pos]));
            ++pos;
        }
        if (count == 0) return 0;
        for (; count < 9; ++count) nanos *= 10;
    } else if (fraction_required) {
        return 0;
    }
    out = TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                    static_cast<std::uint8_t>(second), nanos};
    return pos;
}

// 32 hex digits at the given positions, either case.
inline std::optional<Uuid> hex_bytes(std::string_view text, const std::array<std::uint8_t, 16>& at) noexcept {
    static constexpr auto kNibble = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (int c = 0; c < 10; ++c) table[static_cast<std::size_t>('0' + c)] = static_cast<std::int8_t>(c);
        for (int c = 0; c < 6; ++c) {
            table[static_cast<std::size_t>('a' + c)] = static_cast<std::int8_t>(10 + c);
            table[static_cast<std::size_t>('A' + c)] = static_cast<std::int8_t>(10 + c);
        }
        return table;
    }();
    Uuid id;
    int bad = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = kNibble[static_cast<unsigned char>(text[at[i]])];
        const int lo = kNibble[static_cast<unsigned char>(text[at[i] + 1])];
        bad |= hi | lo;  // any -1 sets the sign bit
        id.bytes[i] = static_cast<std::uint8_t>(((hi & 0xF) << 4) | (lo & 0xF));
    }
    if (bad < 0) return std::nullopt;
    return id;
}

// The 36-character 8-4-4-4-12 form.
inline std::optional<Uuid> hyphenated(std::string_view text) noexcept {
    static constexpr std::array<std::uint8_t, 16> kAt{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    return hex_bytes(text, kAt);
}

// Writes `value` as exactly `width` decimal digits; returns the end.
inline char* put_digits(char* out, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Writes `value` below 100 as two decimal digits; returns the end.
inline char* put_two_digits(char* out, unsigned value) {
    static constexpr auto kPairs = [] {
        std::array<std::array<char, 2>, 100> table{};
        for (std::size_t v = 0; v < 100; ++v) {
            table[v] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
        }
        return table;
    }();
    std::memcpy(out, kPairs[value % 100].data(), 2);
    return out + 2;
}

// hh:mm:ss, no fraction; returns the end.
inline char* put_clock(char* out, const TimeOfDay& t) {
    out = put_two_digits(out, t.hour);
    *out++ = ':';
    out = put_two_digits(out, t.minute);
    *out++ = ':';
    return put_two_digits(out, t.second);
}

}  // namespace text_forms_detail

// ---- Times of day ---------------------------------------------------------

// The longest written form, "hh:mm:ss.nnnnnnnnn".
inline constexpr std::size_t kMaxTimeOfDayChars = 18;

inline bool has_text_form(const TimeOfDay& t) {
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.nanosecond <= 999'999'999;
}

// "hh:mm:ss.f": the nanoseconds' trailing zeros dropped, at least one digit
// kept. At `out` (room for kMaxTimeOfDayChars); returns the end.
inline char* format_time_of_day(const TimeOfDay& t, char* out) {
    using text_forms_detail::put_clock, text_forms_detail::put_digits;
    out = put_clock(out, t);
    *out++ = '.';
    if (t.nanosecond == 0) {  // what the application itself writes
        *out++ = '0';
        return out;
    }
    out = put_digits(out, t.nanosecond, 9);
    int zeros = 0;
    while (zeros < 8 && out[-1 - zeros] == '0') ++zeros;
    return out - zeros;
}

// "hh:mm:ss." and one to nine fraction digits.
inline std::optional<TimeOfDay> parse_time_of_day(std::string_view text) {
    using text_forms_detail::read_clock;
    TimeOfDay t;
    if (text.size() < 10 || read_clock(text, 0, t, true) != text.size()) return std::nullopt;
    return t;
}

// ---- Timestamps -----------------------------------------------------------

// The longest written form, "+yyyyyy-mm-ddThh:mm:ss.nnnnnnnnn+hh:mm".
inline constexpr std::size_t kMaxTimestampChars = 38;

// False for what the reader would not take back: an offset with a non-zero
// seconds part or of a whole day or more either way, a year beyond six digits,
// a date or time of day out of range.
inline bool has_text_form(const OffsetDateTime& at) {
    const std::int64_t year = at.date.year;
    return at.offset_seconds % 60 == 0 && std::abs(static_cast<std::int64_t>(at.offset_seconds)) < 24 * 3600 &&
           year >= -999'999 && year <= 999'999 && make_date(at.date.year, at.date.month, at.date.day) &&
           has_text_form(at.time);
}

// "+yyyyyy-mm-ddThh:mm:ss.nnnnnnnnn" then "Z" or "+hh:mm", at `out` (room for
// kMaxTimestampChars); returns the end. `at` must have a text form.
inline char* format_timestamp(const OffsetDateTime& at, char* out) {
    using text_forms_detail::put_clock, text_forms_detail::put_digits, text_forms_detail::put_two_digits;
    const std::int32_t year = at.date.year;
    *out++ = year < 0 ? '-' : '+';
    out = put_digits(out, static_cast<std::uint32_t>(year < 0 ? -year : year), 6);
    *out++ = '-';
    out = put_two_digits(out, at.date.month);
    *out++ = '-';
    out = put_two_digits(out, at.date.day);
    *out++ = 'T';
    out = put_clock(out, at.time);
    *out++ = '.';
    out = put_digits(out, at.time.nanosecond, 9);
    const std::int32_t offset = at.offset_seconds;
    if (offset == 0) {
        *out++ = 'Z';
    } else {
        const auto minutes = static_cast<std::uint32_t>((offset < 0 ? -offset : offset) / 60);
        *out++ = offset < 0 ? '-' : '+';
        out = put_two_digits(out, minutes / 60);
        *out++ = ':';
        out = put_two_digits(out, minutes % 60);
    }
    return out;
}

// The written form, and also a four-digit year without sign, a fraction of
// one to nine digits or none, and an offset of hours only.
inline std::optional<OffsetDateTime> parse_timestamp(std::string_view text) {
    using text_forms_detail::digits, text_forms_detail::read_clock;
    std::size_t pos = 0;
    std::int64_t year = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        year = digits(text, 1, 6);
        if (year < 0 || (text[0] == '-' && year == 0)) return std::nullopt;
        if (text[0] == '-') year = -year;
        pos = 7;
    } else {
        year = digits(text, 0, 4);
        if (year < 0) return std::nullopt;
        pos = 4;
    }
    const auto month = digits(text, pos + 1, 2);
    const auto day = digits(text, pos + 4, 2);
    if (month < 0 || day < 0 || text[pos] != '-' || text[pos + 3] != '-') return std::nullopt;
    pos += 6;
    if (pos >= text.size() || text[pos] != 'T') return std::nullopt;
    const auto date = make_date(static_cast<std::int32_t>(year), static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (!date) return std::nullopt;
    OffsetDateTime at;
    at.date = *date;
    if (text.size() < pos + 9) return std::nullopt;
    pos = read_clock(text, pos + 1, at.time, false);
    if (pos == 0 || pos >= text.size()) return std::nullopt;
    if (text[pos] == 'Z' && pos + 1 == text.size()) return at;
    if (text[pos] != '+' && text[pos] != '-') return std::nullopt;
    const bool negative = text[pos] == '-';
    const auto hours = digits(text, pos + 1, 2);
    std::int64_t minutes = 0;
    if (text.size() == pos + 6 && text[pos + 3] == ':') {
        minutes = digits(text, pos + 4, 2);
    } else if (text.size() != pos + 3) {
        return std::nullopt;
    }
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    const auto offset = static_cast<std::int32_t>(hours * 3600 + minutes * 60);
    at.offset_seconds = negative ? -offset : offset;
    return at;
}

// ---- Dates ----------------------------------------------------------------

inline constexpr std::size_t kDateChars = 10;

// False for a date the reader would not take back: a year outside 1..9999, or
// no such day.
inline bool has_text_form(const CivilDate& date) {
    return date.year >= 1 && date.year <= 9999 && make_date(date.year, date.month, date.day).has_value();
}

// "yyyy-mm-dd" at `out` (room for kDateChars); returns the end. `date` must
// have a text form.
inline char* format_date(const CivilDate& date, char* out) {
    using text_forms_detail::put_digits, text_forms_detail::put_two_digits;
    out = put_digits(out, static_cast<std::uint32_t>(date.year), 4);
    *out++ = '-';
    out = put_two_digits(out, date.month);
    *out++ = '-';
    return put_two_digits(out, date.day);
}

// The written form only.
inline std::optional<CivilDate> parse_date(std::string_view text) {
    using text_forms_detail::digits;
    if (text.size() != kDateChars || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    if (year < 1 || month < 0 || day < 0) return std::nullopt;
    return make_date(static_cast<std::int32_t>(year), static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// ---- Task ids -------------------------------------------------------------

inline constexpr std::size_t kUuidChars = 36;

// Lower-case 8-4-4-4-12 text at `out` (room for kUuidChars); returns the end.
// By a table of digit pairs rather than with Boost.Uuid's to_chars, which
// branches on every digit and took three times as long: the writer formats
// one id per task.
inline char* format_uuid(const Uuid& id, char* out) {
    static constexpr auto kPairs = [] {
        constexpr char kHex[] = "0123456789abcdef";
        std::array<std::array<char, 2>, 256> table{};
        for (std::size_t b = 0; b < 256; ++b) table[b] = {kHex[b >> 4], kHex[b & 0xF]};
        return table;
    }();
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        std::memcpy(out, kPairs[id.bytes[i]].data(), 2);
        out += 2;
    }
    return out;
}

inline std::string to_string(const Uuid& id) {
    std::string text(kUuidChars, '\0');
    format_uuid(id, text.data());
    return text;
}

// Accepts the 36-character form in either case, 32 bare hex digits, the
// 36-character form in braces, and "urn:uuid:" followed by the 36-character form.
inline std::optional<Uuid> parse_uuid(std::string_view text) noexcept {
    using text_forms_detail::hex_bytes, text_forms_detail::hyphenated;
    static constexpr std::array<std::uint8_t, 16> kBare{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    constexpr std::string_view kUrn = "urn:uuid:";
    if (text.size() == 36) return hyphenated(text);  // the written form: by far the most common
    if (text.size() == 32) return hex_bytes(text, kBare);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return hyphenated(text.substr(1, 36));
    if (text.size() == 45 && text.substr(0, kUrn.size()) == kUrn) return hyphenated(text.substr(kUrn.size()));
    return std::nullopt;
}

}  // namespace nabri
