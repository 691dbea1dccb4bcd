#include "persistence/sync_files.hpp"

// Boost.JSON's sources are compiled once, in reader.cpp of this library.
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include "persistence/atomic_file.hpp"
#include "persistence/side_file.hpp"
#include "persistence/text_forms.hpp"
#include "platform/text.hpp"
#include "sync/http.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using sync::SyncSettings;
using sync::SyncState;

// Addresses, names, hrefs, ETags and tokens: far below this in practice.
constexpr std::size_t kMaxTextBytes = 64 * 1024;
// Every form below nests three deep at most.
constexpr std::size_t kMaxDepth = 4;

constexpr std::string_view kCalDav = "caldav";
constexpr std::string_view kWebDavFolder = "webdav";

std::string_view kind_name(sync::ListKind kind) { return kind == sync::ListKind::CalDav ? kCalDav : kWebDavFolder; }

json::string_view js(std::string_view text) { return {text.data(), text.size()}; }

std::optional<json::value> parse_json(std::string_view text) {
    json::parse_options options;
    options.max_depth = kMaxDepth;
    json::error_code error;
    try {
        json::value value = json::parse(js(text), error, {}, options);
        if (error) return std::nullopt;
        return value;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::string serialized(const json::value& value) { return json::serialize(value) + "\n"; }

// ---- Reading members ------------------------------------------------------

const json::value* member(const json::object& object, std::string_view key) {
    const auto at = object.find(js(key));
    return at == object.end() ? nullptr : &at->value();
}

bool read_text(const json::value* value, std::string& out, std::size_t max_bytes = kMaxTextBytes) {
    if (value == nullptr || !value->is_string() || value->get_string().size() > max_bytes) return false;
    out.assign(value->get_string().data(), value->get_string().size());
    return true;
}

bool read_nonempty(const json::value* value, std::string& out) { return read_text(value, out) && !out.empty(); }

// A member that is there, null or text.
bool read_maybe_text(const json::value* value, std::optional<std::string>& out) {
    if (value == nullptr) return false;
    if (value->is_null()) {
        out.reset();
        return true;
    }
    std::string text;
    if (!read_text(value, text)) return false;
    out = std::move(text);
    return true;
}

// "AB:CD:…": 32 upper-case hex pairs separated by ':'.
bool is_fingerprint(std::string_view text) {
    if (text.size() != 32 * 3 - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ok = i % 3 == 2 ? c == ':' : ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
        if (!ok) return false;
    }
    return true;
}

// ---- Instants -------------------------------------------------------------

json::value instant_value(const std::optional<UtcInstant>& at) {
    if (!at) return nullptr;
    const OffsetDateTime utc = at_offset(*at, std::chrono::seconds{0});
    if (!has_text_form(utc)) return nullptr;  // only the time of a change is lost
    char buffer[kMaxTimestampChars];
    const char* end = format_timestamp(utc, buffer);
    return json::string(buffer, static_cast<std::size_t>(end - buffer));
}

bool read_instant(const json::value* value, std::optional<UtcInstant>& out) {
    std::optional<std::string> text;
    if (!read_maybe_text(value, text)) return false;
    if (!text) {
        out.reset();
        return true;
    }
    const auto at = parse_timestamp(*text);
    if (!at) return false;
    using namespace std::chrono;
    const sys_days day{year{at->date.year} / month{at->date.month} / std::chrono::day{at->date.day}};
    // In whole seconds first: a year the file may name lies far beyond
    // what an instant in nanoseconds can hold.
    const sys_seconds whole = day + hours{at->time.hour} + minutes{at->time.minute} + seconds{at->time.second} -
                              seconds{at->offset_seconds};
    if (whole <= ceil<seconds>(UtcInstant::min()) || whole >= floor<seconds>(UtcInstant::max())) return false;
    out = UtcInstant{whole} + nanoseconds{at->time.nanosecond};
    return true;
}

// ---- Settings -------------------------------------------------------------

std::optional<sync::ChosenList> read_list(const json::value* value, bool& ok) {
    ok = false;
    if (value == nullptr) return std::nullopt;
    ok = value->is_null();
    if (!value->is_object()) return std::nullopt;
    const json::object& object = value->get_object();
    sync::ChosenList list;
    std::string kind;
    if (!read_nonempty(member(object, "url"), list.url) || !read_text(member(object, "kind"), kind) ||
        !read_text(member(object, "name"), list.name)) {
        return std::nullopt;
    }
    if (kind == kCalDav) {
        list.kind = sync::ListKind::CalDav;
    } else if (kind == kWebDavFolder) {
        list.kind = sync::ListKind::WebDavFolder;
    } else {
        return std::nullopt;
    }
    ok = true;
    return list;
}

// ---- State ----------------------------------------------------------------

std::optional<sync::SyncedTask> read_task(const json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const json::object& object = value.get_object();
    sync::SyncedTask task;
    std::string id;
    if (!read_text(member(object, "id"), id, kUuidChars)) return std::nullopt;
    const auto parsed = parse_uuid(id);
    // Only the written form: one id, one spelling.
    if (!parsed || to_string(*parsed) != id) return std::nullopt;
    task.id = *parsed;
    const json::value* sort_order = member(object, "sort_order");
    if (!read_nonempty(member(object, "href"), task.href) || !read_nonempty(member(object, "uid"), task.uid) ||
        !read_maybe_text(member(object, "etag"), task.etag) ||
        !read_maybe_text(member(object, "last_modified"), task.last_modified) ||
        !read_text(member(object, "agreed"), task.agreed, sync::kMaxResourceBytes) || sort_order == nullptr ||
        !sort_order->is_int64() || !read_instant(member(object, "local_changed_at"), task.local_changed_at)) {
        return std::nullopt;
    }
    task.sort_order = sort_order->get_int64();
    return task;
}

}  // namespace

std::string write_sync_settings(const SyncSettings& settings) {
    json::object object;
    object["address"] = js(settings.address);
    object["user"] = js(settings.user);
    if (settings.list) {
        object["list"] = json::object{{"url", js(settings.list->url)},
                                      {"kind", js(kind_name(settings.list->kind))},
                                      {"name", js(settings.list->name)}};
    } else {
        object["list"] = nullptr;
    }
    json::array trusted;
    for (const sync::TrustedCertificate& certificate : settings.trusted) {
        trusted.push_back(json::object{{"origin", js(certificate.origin)}, {"sha256", js(certificate.sha256)}});
    }
    object["trusted_certificates"] = std::move(trusted);
    return serialized(object);
}

std::optional<SyncSettings> read_sync_settings(std::string_view text) {
    const std::optional<json::value> value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::object& object = value->get_object();
    SyncSettings settings;
    bool list_ok = false;
    settings.list = read_list(member(object, "list"), list_ok);
    const json::value* trusted = member(object, "trusted_certificates");
    if (!read_text(member(object, "address"), settings.address) || !read_text(member(object, "user"), settings.user) ||
        !list_ok || trusted == nullptr || !trusted->is_array()) {
        return std::nullopt;
    }
    std::set<std::string> origins;
    for (const json::value& entry : trusted->get_array()) {
        if (!entry.is_object()) return std::nullopt;
        sync::TrustedCertificate certificate;
        if (!read_nonempty(member(entry.get_object(), "origin"), certificate.origin) ||
            !read_text(member(entry.get_object(), "sha256"), certificate.sha256) ||
            !is_fingerprint(certificate.sha256) || !origins.insert(certificate.origin).second) {
            return std::nullopt;
        }
        settings.trusted.push_back(std::move(certificate));
    }
    return settings;
}

std::string write_sync_state(const SyncState& state) {
    json::object object;
    object["list"] = js(state.list_url);
    object["sync_token"] = state.sync_token ? json::value(js(*state.sync_token)) : json::value(nullptr);
    json::array tasks;
    tasks.reserve(state.tasks.size());
    for (const sync::SyncedTask& task : state.tasks) {
        const auto maybe = [](const std::optional<std::string>& text) {
            return text ? json::value(js(*text)) : json::value(nullptr);
        };
        tasks.push_back(json::object{{"id", js(to_string(task.id))},
                                     {"href", js(task.href)},
                                     {"uid", js(task.uid)},
                                     {"etag", maybe(task.etag)},
                                     {"last_modified", maybe(task.last_modified)},
                                     {"sort_order", task.sort_order},
                                     {"local_changed_at", instant_value(task.local_changed_at)},
                                     {"agreed", js(task.agreed)}});
    }
    object["tasks"] = std::move(tasks);
    return serialized(object);
}

std::optional<SyncState> read_sync_state(std::string_view text) {
    const std::optional<json::value> value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::object& object = value->get_object();
    SyncState state;
    const json::value* tasks = member(object, "tasks");
    if (!read_nonempty(member(object, "list"), state.list_url) ||
        !read_maybe_text(member(object, "sync_token"), state.sync_token) || tasks == nullptr || !tasks->is_array()) {
        return std::nullopt;
    }
    std::set<Uuid> ids;
    std::set<std::string> hrefs;
    state.tasks.reserve(tasks->get_array().size());
    for (const json::value& entry : tasks->get_array()) {
        std::optional<sync::SyncedTask> task = read_task(entry);
        if (!task || !ids.insert(task->id).second || !hrefs.insert(task->href).second) return std::nullopt;
        state.tasks.push_back(std::move(*task));
    }
    return state;
}

// {"records": [{"task": "<uuid>", "day": "2026-12-14", "time": "21:00:00.0",
//   "snoozed_until": null or a timestamp}]}
std::string write_reminder_records(const ReminderRecords& records) {
    json::array entries;
    entries.reserve(records.size());
    for (const ReminderRecord& record : records) {
        char time[kMaxTimeOfDayChars];
        const char* time_end = format_time_of_day(record.time, time);
        char day[16];
        const int day_chars = std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(record.day.year),
                                            unsigned{record.day.month}, unsigned{record.day.day});
        entries.push_back(json::object{{"task", js(to_string(record.task))},
                                       {"day", json::string(day, static_cast<std::size_t>(std::max(day_chars, 0)))},
                                       {"time", json::string(time, static_cast<std::size_t>(time_end - time))},
                                       {"snoozed_until", instant_value(record.snoozed_until)}});
    }
    return serialized(json::object{{"records", std::move(entries)}});
}

std::optional<ReminderRecords> read_reminder_records(std::string_view text) {
    const std::optional<json::value> value = parse_json(text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::value* entries = member(value->get_object(), "records");
    if (entries == nullptr || !entries->is_array()) return std::nullopt;
    ReminderRecords records;
    records.reserve(entries->get_array().size());
    for (const json::value& entry : entries->get_array()) {
        if (!entry.is_object()) return std::nullopt;
        const json::object& object = entry.get_object();
        std::string id;
        std::string day;
        std::string time;
        ReminderRecord record;
        if (!read_text(member(object, "task"), id) || !read_text(member(object, "day"), day) ||
            !read_text(member(object, "time"), time) || !read_instant(member(object, "snoozed_until"), record.snoozed_until)) {
            return std::nullopt;
        }
        const auto task = parse_uuid(id);
        const auto at = parse_time_of_day(time);
        unsigned y = 0;
        unsigned m = 0;
        unsigned d = 0;
        char end = 0;
        const auto date = day.size() == 10 && std::sscanf(day.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &end) == 3
                              ? make_date(static_cast<std::int32_t>(y), m, d)
                              : std::nullopt;
        if (!task || !at || !date) return std::nullopt;
        record.task = *task;
        record.day = *date;
        record.time = *at;
        records.push_back(record);
    }
    return records;
}

SyncFiles::SyncFiles(fs::path saved_state_file, FileSystem& fs)
    : saved_state_file_(std::move(saved_state_file)), fs_(fs) {}

fs::path SyncFiles::folder() const { return side_file_folder(fs_, saved_state_file_); }
fs::path SyncFiles::settings_path() const { return folder() / kSyncSettingsFileName; }
fs::path SyncFiles::state_path() const { return folder() / kSyncStateFileName; }

SyncFileLoad<SyncSettings> SyncFiles::load_settings(UtcInstant now) {
    return load_side_file<SyncSettings>(fs_, settings_path(), now, kMaxSyncFileBytes, read_sync_settings,
                                        "sync is not set up");
}

SyncFileLoad<SyncState> SyncFiles::load_state(UtcInstant now) {
    return load_side_file<SyncState>(fs_, state_path(), now, kMaxSyncFileBytes, read_sync_state,
                                     "the next sync starts over, merging and deleting nothing");
}

SaveResult SyncFiles::save_settings(const SyncSettings& settings) {
    return save_side_file(fs_, settings_path(), write_sync_settings(settings));
}

SaveResult SyncFiles::save_state(const SyncState& state) {
    return save_side_file(fs_, state_path(), write_sync_state(state));
}

ReminderFile::ReminderFile(fs::path saved_state_file, FileSystem& fs)
    : saved_state_file_(std::move(saved_state_file)), fs_(fs) {}

fs::path ReminderFile::path() const { return fs_.final_target(saved_state_file_).parent_path() / kReminderFileName; }

SyncFileLoad<ReminderRecords> ReminderFile::load(UtcInstant now) {
    return load_side_file<ReminderRecords>(fs_, path(), now, kMaxSyncFileBytes, read_reminder_records,
                                           "today's reminders that have passed may show once more");
}

SaveResult ReminderFile::save(const ReminderRecords& records) {
    return save_side_file(fs_, path(), write_reminder_records(records));
}

SaveResult SyncFiles::remove_state() {
    const fs::path path = state_path();
    if (const std::error_code error = fs_.remove(path); error && !means_absent(error)) return save_failure(error);
    fs_.sync_directory(path.parent_path());
    return std::nullopt;
}

}  // namespace nabri
