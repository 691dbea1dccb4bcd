#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

// Worst-case sizes, so the writer can fill a buffer sized once up front.
constexpr std::size_t kEscapedBytesPer = 6;  // \u00XX
constexpr std::size_t kFullSetBytes = 256 * 14;  // 256 times ",\n        255"
constexpr std::size_t kTaskFixedBytes = 512;
constexpr std::size_t kStateFixedBytes = 256;
constexpr std::size_t kTypicalTaskBytes = 480;  // a reserve only; the text grows past it when needed
// Pieces handed to a sink: large enough for few system calls, small enough to stay in cache.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::size_t bound_of(const std::string& text) { return 2 + kEscapedBytesPer * text.size(); }

bool time_in_range(const TimeOfDay& t) {
    return t.hour <= 23 && t.minute <= 59 && t.second <= 59 && t.nanosecond <= 999'999'999;
}

// What the reader takes back: whole minutes, and less than a day either way.
bool writable(const OffsetDateTime& at) {
    const std::int64_t year = at.date.year;
    return at.offset_seconds % 60 == 0 && std::abs(static_cast<std::int64_t>(at.offset_seconds)) < 24 * 3600 &&
           year >= -999'999 && year <= 999'999 && make_date(at.date.year, at.date.month, at.date.day) &&
           time_in_range(at.time);
}

// Fills a buffer that was sized for the worst case: no capacity checks on the way.
class Writer {
public:
    explicit Writer(char* at) : p_(at) {}
    char* position() const { return p_; }

    void put(std::string_view text) {
        std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    void put(char c) { *p_++ = c; }
    void number(unsigned value) { p_ = std::to_chars(p_, p_ + 10, value).ptr; }
    void digits(std::uint32_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            p_[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        p_ += width;
    }
    void quoted(std::string_view name) {
        put('"');
        put(name);
        put('"');
    }
    void string(std::string_view text);
    void uuid(const Uuid& id);
    void time(const TimeOfDay& t);
    void timestamp(const OffsetDateTime& at);
    void byte_set(const ByteSet& set);

private:
    char* p_;
};

void Writer::string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    std::size_t run = 0;  // start of the pending stretch that needs no escape
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        put(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\b': put("\\b"); break;
            case '\t': put("\\t"); break;
            case '\n': put("\\n"); break;
            case '\f': put("\\f"); break;
            case '\r': put("\\r"); break;
            default:
                put("\\u00");
                put(kHex[c >> 4]);
                put(kHex[c & 0xF]);
        }
    }
    put(text.substr(run));
    put('"');
}

void Writer::uuid(const Uuid& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) put('-');
        put(kHex[id.bytes[i] >> 4]);
        put(kHex[id.bytes[i] & 0xF]);
    }
    put('"');
}

// "hh:mm:ss.f": the nanoseconds' trailing zeros dropped, at least one digit kept.
void Writer::time(const TimeOfDay& t) {
    put('"');
    digits(t.hour, 2);
    put(':');
    digits(t.minute, 2);
    put(':');
    digits(t.second, 2);
    put('.');
    if (t.nanosecond == 0) {  // what the application itself writes
        put("0\"");
        return;
    }
    digits(t.nanosecond, 9);
    int zeros = 0;
    while (zeros < 8 && p_[-1 - zeros] == '0') ++zeros;
    p_ -= zeros;
    put('"');
}

// "+yyyyyy-mm-ddThh:mm:ss.nnnnnnnnn" then "Z" or "+hh:mm"; checked by writable().
void Writer::timestamp(const OffsetDateTime& at) {
    const std::int32_t year = at.date.year;
    put('"');
    put(year < 0 ? '-' : '+');
    digits(static_cast<std::uint32_t>(year < 0 ? -year : year), 6);
    put('-');
    digits(at.date.month, 2);
    put('-');
    digits(at.date.day, 2);
    put('T');
    digits(at.time.hour, 2);
    put(':');
    digits(at.time.minute, 2);
    put(':');
    digits(at.time.second, 2);
    put('.');
    digits(at.time.nanosecond, 9);
    const std::int32_t offset = at.offset_seconds;
    if (offset == 0) {
        put('Z');
    } else {
        const auto minutes = static_cast<std::uint32_t>((offset < 0 ? -offset : offset) / 60);
        put(offset < 0 ? '-' : '+');
        digits(minutes / 60, 2);
        put(':');
        digits(minutes % 60, 2);
    }
    put('"');
}

void Writer::byte_set(const ByteSet& set) {
    if (set.empty()) {
        put("[]");
        return;
    }
    put('[');
    bool first = true;
    set.for_each([&](std::uint8_t v) {
        put(first ? std::string_view{"\n        "} : std::string_view{",\n        "});
        first = false;
        number(v);
    });
    put("\n      ]");
}

// Worst case, sets full: cheaper than counting them, and only decides when a piece is handed over.
std::size_t task_bound(const Task& task) { return kTaskFixedBytes + 2 * kFullSetBytes + bound_of(task.description); }

void write_task(Writer& w, const Task& task) {
    w.put("\n    {\n      \"id\": ");
    w.uuid(task.id);
    w.put(",\n      \"description\": ");
    w.string(task.description);
    w.put(",\n      \"completed\": ");
    w.put(task.completed ? "true" : "false");
    w.put(",\n      \"is_repeat\": ");
    w.put(task.is_repeat ? "true" : "false");
    w.put(",\n      \"repeat_type\": ");
    w.quoted(name_of(task.repeat_type));
    w.put(",\n      \"remind_time\": ");
    w.time(task.remind_time);
    w.put(",\n      \"limited_time\": ");
    w.time(task.limited_time);
    w.put(",\n      \"exec_day\": ");
    w.number(task.exec_day);
    w.put(",\n      \"days_of_week\": ");
    w.byte_set(task.days_of_week);
    w.put(",\n      \"days_of_month\": ");
    w.byte_set(task.days_of_month);
    w.put(",\n      \"day_of_year\": ");
    w.number(task.day_of_year);
    w.put("\n    }");
}

// Checks that every value has a text form.
bool text_form_exists(const SavedState& state) {
    if (!writable(state.timestamp) || !is_valid_utf8(state.input_value)) return false;
    for (const Task& task : state.tasks) {
        if (!time_in_range(task.remind_time) || !time_in_range(task.limited_time) ||
            !is_valid_utf8(task.description)) {
            return false;
        }
    }
    return true;
}

// Produces the text in pieces of about kChunkBytes, each handed to `sink`.
// The values must have passed text_form_exists().
bool write_pieces(const SavedState& state, const std::function<bool(std::string_view)>& sink) {
    std::string buffer(kChunkBytes, '\0');
    Writer w{buffer.data()};
    // Hands over what is written when fewer than `needed` bytes are left.
    const auto room_for = [&](std::size_t needed) {
        const auto used = static_cast<std::size_t>(w.position() - buffer.data());
        if (buffer.size() - used >= needed) return true;
        if (!sink(std::string_view{buffer.data(), used})) return false;
        if (buffer.size() < needed) buffer.resize(needed);
        w = Writer{buffer.data()};
        return true;
    };

    if (!room_for(kStateFixedBytes + bound_of(state.input_value))) return false;
    w.put("{\n  \"selected_theme\": ");
    w.quoted(name_of(state.selected_theme));
    w.put(",\n  \"timestamp\": ");
    w.timestamp(state.timestamp);
    w.put(",\n  \"input_value\": ");
    w.string(state.input_value);
    w.put(",\n  \"filter\": ");
    w.quoted(name_of(state.filter));
    w.put(",\n  \"tasks\": ");
    if (state.tasks.empty()) {
        w.put("[]");
    } else {
        w.put('[');
        for (std::size_t i = 0; i < state.tasks.size(); ++i) {
            if (!room_for(task_bound(state.tasks[i]))) return false;
            if (i != 0) w.put(',');
            write_task(w, state.tasks[i]);
        }
        if (!room_for(16)) return false;
        w.put("\n  ]");
    }
    w.put("\n}");
    return sink(std::string_view{buffer.data(), static_cast<std::size_t>(w.position() - buffer.data())});
}

}  // namespace

std::optional<std::string> write_saved_state(const SavedState& state) {
    if (!text_form_exists(state)) return std::nullopt;
    std::string out;
    out.reserve(kStateFixedBytes + state.input_value.size() + state.tasks.size() * kTypicalTaskBytes);
    write_pieces(state, [&out](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

bool write_saved_state(const SavedState& state, const std::function<bool(std::string_view)>& sink) {
    return text_form_exists(state) && write_pieces(state, sink);
}

}  // namespace nabri
