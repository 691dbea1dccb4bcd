#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "persistence/format.hpp"

namespace nabri {

bool is_valid_utf8(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p != end) {
        // Skip ASCII eight bytes at a time; it is nearly all of a typical file.
        while (end - p >= 8) {
            std::uint64_t word = 0;
            for (int i = 0; i < 8; ++i) word |= std::uint64_t{p[i]} << (8 * i);
            if ((word & 0x8080808080808080ULL) != 0) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += extra + 1;
    }
    return true;
}

namespace {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    void open(char bracket) {
        out_.push_back(bracket);
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        newline();
        out_.push_back(bracket);
        first_ = false;
    }
    // Starts an object member: separator, line break, indentation and key.
    void key(std::string_view name) {
        element();
        out_.push_back('"');
        out_.append(name);
        out_.append("\": ");
    }
    // Starts an array element.
    void element() {
        if (!first_) out_.push_back(',');
        first_ = false;
        newline();
    }
    void raw(std::string_view text) { out_.append(text); }
    void quoted(std::string_view text) {
        out_.push_back('"');
        out_.append(text);
        out_.push_back('"');
    }
    void boolean(bool value) { out_.append(value ? "true" : "false"); }
    void number(unsigned value) {
        std::array<char, 16> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out_.append(buffer.data(), result.ptr);
    }
    void string(std::string_view text);
    void byte_set(const ByteSet& set) {
        if (set.empty()) {
            out_.append("[]");
            first_ = false;
            return;
        }
        open('[');
        set.for_each([this](std::uint8_t v) {
            element();
            number(v);
        });
        close(']');
    }

private:
    void newline() {
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }

    std::string& out_;
    int depth_ = 0;
    bool first_ = true;
};

void Writer::string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    std::size_t run = 0;  // start of the pending stretch that needs no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out_.append("\\\""); break;
            case '\\': out_.append("\\\\"); break;
            case '\b': out_.append("\\b"); break;
            case '\t': out_.append("\\t"); break;
            case '\n': out_.append("\\n"); break;
            case '\f': out_.append("\\f"); break;
            case '\r': out_.append("\\r"); break;
            default:
                out_.append("\\u00");
                out_.push_back(kHex[c >> 4]);
                out_.push_back(kHex[c & 0xF]);
        }
    }
    out_.append(text.substr(run));
    out_.push_back('"');
}

void put_digits(char* at, std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

bool time_in_range(const TimeOfDay& t) {
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.nanosecond <= 999'999'999;
}

// hh:mm:ss.f with the nanoseconds' trailing zeros removed, at least one digit kept.
std::optional<std::string> time_text(const TimeOfDay& t) {
    if (!time_in_range(t)) return std::nullopt;
    char buffer[18];
    put_digits(buffer, t.hour, 2);
    buffer[2] = ':';
    put_digits(buffer + 3, t.minute, 2);
    buffer[5] = ':';
    put_digits(buffer + 6, t.second, 2);
    buffer[8] = '.';
    put_digits(buffer + 9, t.nanosecond, 9);
    std::size_t length = 18;
    while (length > 10 && buffer[length - 1] == '0') --length;
    return std::string(buffer, length);
}

// +yyyyyy-mm-ddThh:mm:ss.nnnnnnnnn followed by Z or +hh:mm.
std::optional<std::string> timestamp_text(const OffsetDateTime& at) {
    const std::int32_t offset = at.offset_seconds;
    if (offset % 60 != 0) return std::nullopt;
    const std::int64_t offset_minutes = std::abs(static_cast<std::int64_t>(offset)) / 60;
    if (offset_minutes / 60 > 99) return std::nullopt;
    const std::int64_t year = at.date.year;
    if (year < -999'999 || year > 999'999) return std::nullopt;
    if (!make_date(at.date.year, at.date.month, at.date.day) || !time_in_range(at.time)) return std::nullopt;

    char buffer[38];
    buffer[0] = year < 0 ? '-' : '+';
    put_digits(buffer + 1, static_cast<std::uint32_t>(year < 0 ? -year : year), 6);
    buffer[7] = '-';
    put_digits(buffer + 8, at.date.month, 2);
    buffer[10] = '-';
    put_digits(buffer + 11, at.date.day, 2);
    buffer[13] = 'T';
    put_digits(buffer + 14, at.time.hour, 2);
    buffer[16] = ':';
    put_digits(buffer + 17, at.time.minute, 2);
    buffer[19] = ':';
    put_digits(buffer + 20, at.time.second, 2);
    buffer[22] = '.';
    put_digits(buffer + 23, at.time.nanosecond, 9);
    if (offset == 0) {
        buffer[32] = 'Z';
        return std::string(buffer, 33);
    }
    buffer[32] = offset < 0 ? '-' : '+';
    put_digits(buffer + 33, static_cast<std::uint32_t>(offset_minutes / 60), 2);
    buffer[35] = ':';
    put_digits(buffer + 36, static_cast<std::uint32_t>(offset_minutes % 60), 2);
    return std::string(buffer, 38);
}

bool write_task(Writer& w, const Task& task) {
    const auto remind = time_text(task.remind_time);
    const auto limited = time_text(task.limited_time);
    if (!remind || !limited || !is_valid_utf8(task.description)) return false;
    w.element();
    w.open('{');
    w.key("id");
    w.quoted(to_string(task.id));
    w.key("description");
    w.string(task.description);
    w.key("completed");
    w.boolean(task.completed);
    w.key("is_repeat");
    w.boolean(task.is_repeat);
    w.key("repeat_type");
    w.quoted(name_of(task.repeat_type));
    w.key("remind_time");
    w.quoted(*remind);
    w.key("limited_time");
    w.quoted(*limited);
    w.key("exec_day");
    w.number(task.exec_day);
    w.key("days_of_week");
    w.byte_set(task.days_of_week);
    w.key("days_of_month");
    w.byte_set(task.days_of_month);
    w.key("day_of_year");
    w.number(task.day_of_year);
    w.close('}');
    return true;
}

}  // namespace

std::optional<std::string> write_saved_state(const SavedState& state) {
    const auto timestamp = timestamp_text(state.timestamp);
    if (!timestamp || !is_valid_utf8(state.input_value)) return std::nullopt;

    std::string out;
    out.reserve(256 + state.input_value.size() + state.tasks.size() * 480);
    Writer w{out};
    w.open('{');
    w.key("selected_theme");
    w.quoted(name_of(state.selected_theme));
    w.key("timestamp");
    w.quoted(*timestamp);
    w.key("input_value");
    w.string(state.input_value);
    w.key("filter");
    w.quoted(name_of(state.filter));
    w.key("tasks");
    if (state.tasks.empty()) {
        w.raw("[]");
    } else {
        w.open('[');
        for (const Task& task : state.tasks) {
            if (!write_task(w, task)) return std::nullopt;
        }
        w.close(']');
    }
    w.close('}');
    return out;
}

}  // namespace nabri
