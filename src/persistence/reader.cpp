// The strict reader: Boost.JSON's event parser does the lexing (UTF-8
// validation, number classification, nesting limit); the handler below walks
// the saved-state schema on its events and fails on the first violation.

// Boost.JSON header-only: its sources are compiled here, in this one file.
#include <boost/json/src.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/lunar.hpp"
#include "persistence/format.hpp"
#include "persistence/text_forms.hpp"

namespace nabri {
namespace {

namespace json = boost::json;

// What the next JSON value fills.
enum class Field : std::uint8_t {
    // saved state, in declared order
    Theme,
    Timestamp,
    Input,
    Filter,
    Tasks,
    // task, in declared order
    Id,
    Description,
    Completed,
    IsRepeat,
    RepeatType,
    RemindTime,
    LimitedTime,
    ExecDay,
    DaysOfWeek,
    DaysOfMonth,
    DayOfYear,
    // optional, after the eleven
    YearlyDate,
    LunarDate,
    WorkdayCalendar,
    Reminder,
    ForeignRule,
    // inside "yearly_date" and "lunar_date"
    YearlyMonth,
    YearlyDay,
    // inside "foreign_rule"
    ForeignStart,
    ForeignRrule,
    ForeignRdates,
    ForeignExdates,
    // positions that are not members
    Root,
    TaskValue,
    SetElement,
    ListedDate,
    TimeComponent,
    EnumNull,
    Unknown,  // inside a skipped member: anything goes
    Invalid,  // past the end of an array form
};

constexpr std::array<Field, 5> kStateFields{Field::Theme, Field::Timestamp, Field::Input, Field::Filter, Field::Tasks};
constexpr std::array<Field, 11> kTaskFields{Field::Id,         Field::Description, Field::Completed,  Field::IsRepeat,
                                            Field::RepeatType, Field::RemindTime,  Field::LimitedTime, Field::ExecDay,
                                            Field::DaysOfWeek, Field::DaysOfMonth, Field::DayOfYear};
constexpr std::uint64_t bit(Field f) { return std::uint64_t{1} << static_cast<unsigned>(f); }
static_assert(static_cast<unsigned>(Field::Invalid) < 64);
constexpr std::uint64_t kAllStateBits =
    bit(Field::Theme) | bit(Field::Timestamp) | bit(Field::Input) | bit(Field::Filter) | bit(Field::Tasks);
constexpr std::uint64_t kRequiredTaskBits = bit(Field::Description) | bit(Field::Completed) | bit(Field::IsRepeat) |
                                            bit(Field::RepeatType) | bit(Field::RemindTime) |
                                            bit(Field::LimitedTime) | bit(Field::ExecDay) | bit(Field::DaysOfWeek) |
                                            bit(Field::DaysOfMonth) | bit(Field::DayOfYear);

Field state_key(std::string_view key) {
    if (key == "selected_theme") return Field::Theme;
    if (key == "timestamp") return Field::Timestamp;
    if (key == "input_value") return Field::Input;
    if (key == "filter") return Field::Filter;
    if (key == "tasks") return Field::Tasks;
    return Field::Unknown;
}

Field task_key(std::string_view key) {
    switch (key.size()) {
        case 2: return key == "id" ? Field::Id : Field::Unknown;
        case 8:
            if (key == "exec_day") return Field::ExecDay;
            if (key == "reminder") return Field::Reminder;
            return Field::Unknown;
        case 10: return key == "lunar_date" ? Field::LunarDate : Field::Unknown;
        case 16: return key == "workday_calendar" ? Field::WorkdayCalendar : Field::Unknown;
        case 9:
            if (key == "completed") return Field::Completed;
            if (key == "is_repeat") return Field::IsRepeat;
            return Field::Unknown;
        case 11:
            if (key == "description") return Field::Description;
            if (key == "repeat_type") return Field::RepeatType;
            if (key == "remind_time") return Field::RemindTime;
            if (key == "day_of_year") return Field::DayOfYear;
            if (key == "yearly_date") return Field::YearlyDate;
            return Field::Unknown;
        case 12:
            if (key == "limited_time") return Field::LimitedTime;
            if (key == "days_of_week") return Field::DaysOfWeek;
            if (key == "foreign_rule") return Field::ForeignRule;
            return Field::Unknown;
        case 13: return key == "days_of_month" ? Field::DaysOfMonth : Field::Unknown;
        default: return Field::Unknown;
    }
}

template <class Enum, std::size_t N>
std::optional<Enum> enum_named(std::string_view name, const std::array<Enum, N>& values) {
    for (Enum v : values) {
        if (name_of(v) == name) return v;
    }
    return std::nullopt;
}

class Handler {
public:
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

    Handler(const std::function<Uuid()>& new_id, std::size_t expected_tasks) : new_id_(new_id) {
        stack_.reserve(8);
        state_.tasks.reserve(expected_tasks);
    }

    SavedState& result() { return state_; }
    bool complete() const { return done_; }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }

    bool on_object_begin(json::error_code& ec) {
        switch (next()) {
            case Field::Root: return push(Kind::State, false, Field::Root);
            case Field::TaskValue: return start_task(false);
            case Field::Theme:
            case Field::Filter:
            case Field::RepeatType: return push(Kind::EnumName, false, next());
            case Field::YearlyDate:
                yearly_ = {};
                return push(Kind::YearlyDate, false, Field::Unknown);
            case Field::LunarDate:
                yearly_ = {};
                return push(Kind::LunarDate, false, Field::Unknown);
            case Field::ForeignRule:
                foreign_ = {};
                return push(Kind::ForeignRule, false, Field::Unknown);
            case Field::Unknown: return push(Kind::Skip, false, Field::Unknown);
            default: return fail(ec);
        }
    }

    bool on_object_end(std::size_t members, json::error_code& ec) {
        const Frame frame = pop();
        switch (frame.kind) {
            case Kind::State:
                if (frame.seen != kAllStateBits) return fail(ec);
                done_ = true;
                return true;
            case Kind::Task:
                if ((frame.seen & kRequiredTaskBits) != kRequiredTaskBits) return fail(ec);
                // One yearly date per task: both would leave the rule undecided.
                if (task().yearly_date && task().lunar_date) return fail(ec);
                // Another app's rule decides alone.
                if (task().foreign_rule &&
                    (task().yearly_date || task().lunar_date || task().workday_calendar)) {
                    return fail(ec);
                }
                if ((frame.seen & bit(Field::Id)) == 0) task().id = new_id_ ? new_id_() : random_uuid_v4();
                return value_done();
            case Kind::EnumName:
                if (members != 1) return fail(ec);
                return value_done();
            case Kind::YearlyDate:
                if (frame.seen != (bit(Field::YearlyMonth) | bit(Field::YearlyDay)) ||
                    !is_valid_yearly_date(yearly_.month, yearly_.day)) {
                    return fail(ec);
                }
                task().yearly_date = yearly_;
                return value_done();
            case Kind::LunarDate:
                if (frame.seen != (bit(Field::YearlyMonth) | bit(Field::YearlyDay)) ||
                    !is_valid_lunar_date(yearly_.month, yearly_.day)) {
                    return fail(ec);
                }
                task().lunar_date = LunarDate{yearly_.month, yearly_.day};
                return value_done();
            case Kind::ForeignRule:
                if (frame.seen != (bit(Field::ForeignStart) | bit(Field::ForeignRrule) | bit(Field::ForeignRdates) |
                                   bit(Field::ForeignExdates))) {
                    return fail(ec);
                }
                task().foreign_rule = std::move(foreign_);
                return value_done();
            default: return value_done();
        }
    }

    bool on_array_begin(json::error_code& ec) {
        switch (next()) {
            case Field::Root: return push(Kind::State, true, Field::Root);
            case Field::Tasks: return push(Kind::Tasks, true, Field::Tasks);
            case Field::TaskValue: return start_task(true);
            case Field::DaysOfWeek:
                task().days_of_week = {};
                return push(Kind::Set, true, Field::DaysOfWeek);
            case Field::DaysOfMonth:
                task().days_of_month = {};
                return push(Kind::Set, true, Field::DaysOfMonth);
            case Field::RemindTime:
            case Field::LimitedTime:
                time_ = {};
                return push(Kind::Time, true, next());
            case Field::ForeignRdates:
            case Field::ForeignExdates: return push(Kind::DateList, true, next());
            case Field::Unknown: return push(Kind::Skip, true, Field::Unknown);
            default: return fail(ec);
        }
    }

    bool on_array_end(std::size_t elements, json::error_code& ec) {
        const Frame frame = pop();
        switch (frame.kind) {
            case Kind::State:
                if (elements != kStateFields.size()) return fail(ec);
                done_ = true;
                return true;
            case Kind::Task:
                if (elements != kTaskFields.size()) return fail(ec);
                return value_done();
            case Kind::Time:
                if (elements != 4) return fail(ec);
                (frame.field == Field::RemindTime ? task().remind_time : task().limited_time) = time_;
                return value_done();
            default: return value_done();
        }
    }

    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }

    bool on_key(json::string_view s, std::size_t, json::error_code& ec) {
        const std::string_view key = whole(s);
        Frame& top = stack_.back();
        bool ok = true;
        switch (top.kind) {
            case Kind::State: ok = member(top, state_key(key), key); break;
            case Kind::Task: ok = member(top, task_key(key), key); break;
            case Kind::EnumName: ok = set_enum(top.field, key); break;
            case Kind::YearlyDate:
            case Kind::LunarDate: ok = yearly_date_member(top, key); break;
            case Kind::ForeignRule: ok = foreign_rule_member(top, key); break;
            default: break;
        }
        part_.clear();
        return ok || fail(ec);
    }

    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        part_.append(s.data(), s.size());
        return true;
    }

    bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
        const std::string_view text = whole(s);
        bool ok = true;
        switch (next()) {
            case Field::Theme:
            case Field::Filter:
            case Field::RepeatType: ok = set_enum(next(), text); break;
            case Field::Timestamp:
                if (auto at = parse_timestamp(text)) {
                    state_.timestamp = *at;
                } else {
                    ok = false;
                }
                break;
            case Field::Input: state_.input_value.assign(text); break;
            case Field::WorkdayCalendar:
                if (text == name_of(WorkdayCalendar::Cn)) {
                    task().workday_calendar = WorkdayCalendar::Cn;
                } else {
                    ok = false;
                }
                break;
            case Field::Description: task().description.assign(text); break;
            case Field::ForeignStart:
                if (auto day = parse_date(text)) {
                    foreign_.start = *day;
                } else {
                    ok = false;
                }
                break;
            case Field::ForeignRrule: foreign_.rrule.assign(text); break;
            case Field::ListedDate: ok = listed_date(text); break;
            case Field::Id:
                if (auto id = parse_uuid(text)) {
                    task().id = *id;
                } else {
                    ok = false;
                }
                break;
            case Field::RemindTime:
            case Field::LimitedTime:
                if (auto t = parse_time_of_day(text)) {
                    (next() == Field::RemindTime ? task().remind_time : task().limited_time) = *t;
                } else {
                    ok = false;
                }
                break;
            case Field::Unknown: break;
            default: ok = false;
        }
        part_.clear();
        return (ok && value_done()) || fail(ec);
    }

    bool on_number_part(json::string_view, json::error_code&) { return true; }

    bool on_int64(std::int64_t value, json::string_view text, json::error_code& ec) {
        if (value < 0 || (!text.empty() && text[0] == '-')) return next() == Field::Unknown ? value_done() : fail(ec);
        return unsigned_value(static_cast<std::uint64_t>(value), ec);
    }

    bool on_uint64(std::uint64_t value, json::string_view, json::error_code& ec) { return unsigned_value(value, ec); }

    bool on_double(double, json::string_view, json::error_code& ec) {
        return next() == Field::Unknown ? value_done() : fail(ec);
    }

    bool on_bool(bool value, json::error_code& ec) {
        switch (next()) {
            case Field::Completed: task().completed = value; break;
            case Field::IsRepeat: task().is_repeat = value; break;
            // Only `true`: the writer leaves the member out for a reminder that is off.
            case Field::Reminder:
                if (!value) return fail(ec);
                task().reminder = true;
                break;
            case Field::Unknown: break;
            default: return fail(ec);
        }
        return value_done();
    }

    bool on_null(json::error_code& ec) {
        const Field f = next();
        return f == Field::Unknown || f == Field::EnumNull ? value_done() : fail(ec);
    }

    bool on_comment_part(json::string_view, json::error_code& ec) { return fail(ec); }
    bool on_comment(json::string_view, json::error_code& ec) { return fail(ec); }

private:
    enum class Kind : std::uint8_t {
        State,
        Tasks,
        Task,
        Set,
        Time,
        EnumName,
        YearlyDate,
        LunarDate,
        ForeignRule,
        DateList,
        Skip
    };

    struct Frame {
        Kind kind;
        bool array;
        Field field;  // the member's field after a key; what a Set/Time/EnumName fills
        std::uint8_t count = 0;
        std::uint64_t seen = 0;
    };

    static bool fail(json::error_code& ec) {
        ec = json::error::syntax;
        return false;
    }

    std::string_view whole(json::string_view last) {
        if (part_.empty()) return {last.data(), last.size()};
        part_.append(last.data(), last.size());
        return part_;
    }

    bool push(Kind kind, bool array, Field field) {
        stack_.push_back(Frame{kind, array, field});
        return true;
    }

    Frame pop() {
        const Frame frame = stack_.back();
        stack_.pop_back();
        return frame;
    }

    // The task being read is built in place at the end of the list.
    Task& task() { return state_.tasks.back(); }

    bool start_task(bool array) {
        state_.tasks.emplace_back();
        task_unknown_keys_.clear();
        return push(Kind::Task, array, Field::Unknown);
    }

    // The field the next value fills, from the innermost open container.
    Field next() const {
        if (stack_.empty()) return done_ ? Field::Invalid : Field::Root;
        const Frame& top = stack_.back();
        switch (top.kind) {
            case Kind::State:
                if (!top.array) return top.field;
                return top.count < kStateFields.size() ? kStateFields[top.count] : Field::Invalid;
            case Kind::Task:
                if (!top.array) return top.field;
                return top.count < kTaskFields.size() ? kTaskFields[top.count] : Field::Invalid;
            case Kind::Tasks: return Field::TaskValue;
            case Kind::Set: return Field::SetElement;
            case Kind::Time: return top.count < 4 ? Field::TimeComponent : Field::Invalid;
            case Kind::EnumName: return Field::EnumNull;
            case Kind::YearlyDate:
            case Kind::LunarDate:
            case Kind::ForeignRule: return top.field;
            case Kind::DateList: return Field::ListedDate;
            case Kind::Skip: return Field::Unknown;
        }
        return Field::Invalid;
    }

    // A value at the current position is finished.
    bool value_done() {
        if (!stack_.empty()) ++stack_.back().count;
        return true;
    }

    // A key inside a state or task object: refuses a key given twice.
    bool member(Frame& frame, Field field, std::string_view key) {
        frame.field = field;
        if (field == Field::Unknown) {
            auto& seen = frame.kind == Kind::State ? state_unknown_keys_ : task_unknown_keys_;
            return seen.emplace(key).second;
        }
        if ((frame.seen & bit(field)) != 0) return false;
        frame.seen |= bit(field);
        return true;
    }

    // "month" and "day", each once, and nothing else.
    static bool yearly_date_member(Frame& frame, std::string_view key) {
        Field field = Field::Invalid;
        if (key == "month") field = Field::YearlyMonth;
        if (key == "day") field = Field::YearlyDay;
        if (field == Field::Invalid || (frame.seen & bit(field)) != 0) return false;
        frame.seen |= bit(field);
        frame.field = field;
        return true;
    }

    // "start", "rrule", "rdates" and "exdates", each once, and nothing else.
    static bool foreign_rule_member(Frame& frame, std::string_view key) {
        Field field = Field::Invalid;
        if (key == "start") field = Field::ForeignStart;
        if (key == "rrule") field = Field::ForeignRrule;
        if (key == "rdates") field = Field::ForeignRdates;
        if (key == "exdates") field = Field::ForeignExdates;
        if (field == Field::Invalid || (frame.seen & bit(field)) != 0) return false;
        frame.seen |= bit(field);
        frame.field = field;
        return true;
    }

    // A date of "rdates" or "exdates": after the one before it.
    bool listed_date(std::string_view text) {
        const auto day = parse_date(text);
        auto& days = stack_.back().field == Field::ForeignRdates ? foreign_.rdates : foreign_.exdates;
        if (!day || (!days.empty() && !(days.back() < *day))) return false;
        days.push_back(*day);
        return true;
    }

    bool set_enum(Field field, std::string_view name) {
        switch (field) {
            case Field::Theme:
                if (auto v = enum_named(name, kAllThemes)) return state_.selected_theme = *v, true;
                return false;
            case Field::Filter:
                if (auto v = enum_named(name, kAllFilters)) return state_.filter = *v, true;
                return false;
            case Field::RepeatType:
                if (auto v = enum_named(name, kAllRepeatTypes)) return task().repeat_type = *v, true;
                return false;
            default: return false;
        }
    }

    bool unsigned_value(std::uint64_t value, json::error_code& ec) {
        switch (next()) {
            case Field::ExecDay:
                if (value > 65535) return fail(ec);
                task().exec_day = static_cast<std::uint16_t>(value);
                break;
            case Field::DayOfYear:
                if (value > 65535) return fail(ec);
                task().day_of_year = static_cast<std::uint16_t>(value);
                break;
            case Field::SetElement:
                if (value > 255) return fail(ec);
                (stack_.back().field == Field::DaysOfWeek ? task().days_of_week : task().days_of_month)
                    .insert(static_cast<std::uint8_t>(value));
                break;
            case Field::TimeComponent:
                if (!set_time_component(stack_.back().count, value)) return fail(ec);
                break;
            case Field::YearlyMonth:
            case Field::YearlyDay:
                if (value > 31) return fail(ec);
                (next() == Field::YearlyMonth ? yearly_.month : yearly_.day) = static_cast<std::uint8_t>(value);
                break;
            case Field::Unknown: break;
            default: return fail(ec);
        }
        return value_done();
    }

    bool set_time_component(std::uint8_t index, std::uint64_t value) {
        static constexpr std::array<std::uint64_t, 4> kMax{23, 59, 59, 999'999'999};
        if (value > kMax[index]) return false;
        switch (index) {
            case 0: time_.hour = static_cast<std::uint8_t>(value); break;
            case 1: time_.minute = static_cast<std::uint8_t>(value); break;
            case 2: time_.second = static_cast<std::uint8_t>(value); break;
            default: time_.nanosecond = static_cast<std::uint32_t>(value);
        }
        return true;
    }

    const std::function<Uuid()>& new_id_;
    std::vector<Frame> stack_;
    // Unknown keys seen in the state object and in the task being read, so a
    // key given twice fails even when it is skipped. Hashed: a file may hold
    // very many of them.
    std::unordered_set<std::string> state_unknown_keys_;
    std::unordered_set<std::string> task_unknown_keys_;
    std::string part_;
    SavedState state_;
    TimeOfDay time_;
    YearlyDate yearly_;
    ForeignRule foreign_;
    bool done_ = false;
};

// Deeply nested input inside a skipped member is refused past this depth;
// the schema itself needs four levels.
constexpr std::size_t kMaxDepth = 64;

}  // namespace

std::optional<SavedState> read_saved_state(std::string_view text, const std::function<Uuid()>& new_id) {
    json::parse_options options;
    options.max_depth = kMaxDepth;
    // A task takes some 400 bytes as written; the estimate only saves regrowing.
    json::basic_parser<Handler> parser{options, new_id, std::min<std::size_t>(text.size() / 320, 1U << 17)};
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (ec || !parser.done() || !parser.handler().complete()) return std::nullopt;
    // The parser stops after the top-level value; only whitespace may follow.
    for (const char c : text.substr(used)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
    }
    return std::move(parser.handler().result());
}

}  // namespace nabri
