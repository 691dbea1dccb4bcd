#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/lunar.hpp"
#include "persistence/format.hpp"
#include "persistence/text_forms.hpp"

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
constexpr std::size_t kTaskFixedBytes = 768;
constexpr std::size_t kStateFixedBytes = 256;
constexpr std::size_t kTypicalTaskBytes = 480;  // a reserve only; the text grows past it when needed
// Pieces handed to a sink: large enough for few system calls, small enough to stay in cache.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::size_t bound_of(const std::string& text) { return 2 + kEscapedBytesPer * text.size(); }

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
    void quoted(std::string_view name) {
        put('"');
        put(name);
        put('"');
    }
    void string(std::string_view text);
    void uuid(const Uuid& id);
    void time(const TimeOfDay& t);
    void timestamp(const OffsetDateTime& at);
    void date(const CivilDate& day);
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
    put('"');
    p_ = format_uuid(id, p_);
    put('"');
}

void Writer::time(const TimeOfDay& t) {
    put('"');
    p_ = format_time_of_day(t, p_);
    put('"');
}

void Writer::timestamp(const OffsetDateTime& at) {
    put('"');
    p_ = format_timestamp(at, p_);
    put('"');
}

void Writer::date(const CivilDate& day) {
    put('"');
    p_ = format_date(day, p_);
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

// A date of a list, one a line: ",\n          \"yyyy-mm-dd\"".
constexpr std::size_t kListedDateBytes = 14 + kDateChars;
// Its keys, its start and the brackets.
constexpr std::size_t kForeignRuleFixedBytes = 160;

std::size_t foreign_rule_bound(const Task& task) {
    if (!task.foreign_rule) return 0;
    const ForeignRule& rule = *task.foreign_rule;
    return kForeignRuleFixedBytes + bound_of(rule.rrule) + (rule.rdates.size() + rule.exdates.size()) * kListedDateBytes;
}

// Worst case, sets full: cheaper than counting them, and only decides when a piece is handed over.
std::size_t task_bound(const Task& task) {
    return kTaskFixedBytes + 2 * kFullSetBytes + bound_of(task.description) + foreign_rule_bound(task);
}

// A member after the eleven holding {"month": m, "day": d}, one key a line.
void month_and_day(Writer& w, std::string_view key, unsigned month, unsigned day) {
    w.put(",\n      \"");
    w.put(key);
    w.put("\": {\n        \"month\": ");
    w.number(month);
    w.put(",\n        \"day\": ");
    w.number(day);
    w.put("\n      }");
}

void date_list(Writer& w, const std::vector<CivilDate>& days) {
    if (days.empty()) {
        w.put("[]");
        return;
    }
    w.put('[');
    for (std::size_t i = 0; i < days.size(); ++i) {
        w.put(i == 0 ? std::string_view{"\n          "} : std::string_view{",\n          "});
        w.date(days[i]);
    }
    w.put("\n        ]");
}

// Another app's rule: a member after the eleven, one key a line.
void foreign_rule_member(Writer& w, const ForeignRule& rule) {
    w.put(",\n      \"foreign_rule\": {\n        \"start\": ");
    w.date(rule.start);
    w.put(",\n        \"rrule\": ");
    w.string(rule.rrule);
    w.put(",\n        \"rdates\": ");
    date_list(w, rule.rdates);
    w.put(",\n        \"exdates\": ");
    date_list(w, rule.exdates);
    w.put("\n      }");
}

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
    // Only tasks whose schedule the eleven keys cannot say carry more, after them.
    if (task.yearly_date) month_and_day(w, "yearly_date", task.yearly_date->month, task.yearly_date->day);
    if (task.lunar_date) month_and_day(w, "lunar_date", task.lunar_date->month, task.lunar_date->day);
    if (task.workday_calendar) {
        w.put(",\n      \"workday_calendar\": ");
        w.quoted(name_of(*task.workday_calendar));
    }
    if (task.foreign_rule) foreign_rule_member(w, *task.foreign_rule);
    // Written only while the reminder is on: `remind_time` alone never turns it on.
    if (task.reminder) w.put(",\n      \"reminder\": true");
    w.put("\n    }");
}

// Dates that each have a text form, ascending without repeats.
bool ascending_dates(const std::vector<CivilDate>& days) {
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (!has_text_form(days[i]) || (i != 0 && !(days[i - 1] < days[i]))) return false;
    }
    return true;
}

// Another app's rule, as the reader takes it back: the only member after the eleven.
bool foreign_rule_has_text_form(const Task& task) {
    if (!task.foreign_rule) return true;
    const ForeignRule& rule = *task.foreign_rule;
    return !task.yearly_date && !task.lunar_date && !task.workday_calendar && has_text_form(rule.start) &&
           is_valid_utf8(rule.rrule) && ascending_dates(rule.rdates) && ascending_dates(rule.exdates);
}

// Checks that every value has a text form.
bool text_form_exists(const SavedState& state) {
    if (!has_text_form(state.timestamp) || !is_valid_utf8(state.input_value)) return false;
    for (const Task& task : state.tasks) {
        if (!has_text_form(task.remind_time) || !has_text_form(task.limited_time) ||
            !is_valid_utf8(task.description) ||
            (task.yearly_date && !is_valid_yearly_date(task.yearly_date->month, task.yearly_date->day)) ||
            (task.lunar_date && !is_valid_lunar_date(task.lunar_date->month, task.lunar_date->day)) ||
            (task.yearly_date && task.lunar_date) || !foreign_rule_has_text_form(task)) {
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
