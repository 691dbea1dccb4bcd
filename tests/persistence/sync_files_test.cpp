#include "persistence/sync_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <set>
#include <string>

#include "persistence/file_helpers.hpp"
#include "support/forwarding_file_system.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace std::chrono;
using test::bytes_of;
using test::names_in;
using test::put;
using test::TempDir;
namespace fs = std::filesystem;

const std::string kFingerprint =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
const UtcInstant kNow = sys_days{2026y / 12 / 18} + hours{2} + minutes{3} + seconds{4};

sync::SyncSettings connected() {
    sync::SyncSettings settings;
    settings.address = "https://nas.local:5001/";
    settings.user = "小明";
    settings.list = sync::ChosenList{"https://nas.local:5001/caldav/xm/tasks/", sync::ListKind::CalDav, "Nabri待办"};
    settings.trusted = {{"https://nas.local:5001", kFingerprint}};
    return settings;
}

sync::SyncedTask synced(std::uint8_t n) {
    sync::SyncedTask task;
    task.id.bytes = {0x6f, 0x1c, 0x2a, 0x10, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n};
    task.href = "/caldav/xm/tasks/" + std::to_string(n) + ".ics";
    task.uid = "foreign-" + std::to_string(n) + "@example.org";
    task.etag = "\"" + std::to_string(n) + "-1\"";
    task.agreed = "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:买牛奶 \"x\"\\n\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    task.sort_order = 1024 * n;
    return task;
}

sync::SyncState two_tasks() {
    sync::SyncState state;
    state.list_url = "https://nas.local:5001/caldav/xm/tasks/";
    state.sync_token = "http://radicale.org/ns/sync/1f2e";
    state.tasks = {synced(1), synced(2)};
    state.tasks[1].etag.reset();
    state.tasks[1].last_modified = "Fri, 18 Dec 2026 02:03:04 GMT";
    state.tasks[1].local_changed_at = kNow + nanoseconds{123456789};
    return state;
}

// ---- Text forms ------------------------------------------------------------

TEST(SyncFileText, SettingsReadBackAsWritten) {
    sync::SyncSettings never_picked = connected();
    never_picked.list.reset();
    never_picked.trusted.clear();
    sync::SyncSettings folder = connected();
    folder.list->kind = sync::ListKind::WebDavFolder;
    folder.trust("http://192.168.1.2", kFingerprint);
    for (const sync::SyncSettings& settings : {sync::SyncSettings{}, connected(), never_picked, folder}) {
        EXPECT_EQ(read_sync_settings(write_sync_settings(settings)), settings) << write_sync_settings(settings);
    }
}

TEST(SyncFileText, StateReadsBackAsWritten) {
    sync::SyncState extremes = two_tasks();
    extremes.sync_token.reset();
    extremes.tasks[0].sort_order = std::numeric_limits<std::int64_t>::min();
    extremes.tasks[1].sort_order = std::numeric_limits<std::int64_t>::max();
    extremes.tasks[0].agreed.clear();
    extremes.tasks[0].local_changed_at = UtcInstant{};
    sync::SyncState empty;
    empty.list_url = "https://dav.jianguoyun.com/dav/Nabri/";
    for (const sync::SyncState& state : {two_tasks(), extremes, empty}) {
        EXPECT_EQ(read_sync_state(write_sync_state(state)), state) << write_sync_state(state);
    }
}

TEST(SyncFileText, APasswordInTheFileIsNeitherReadNorWrittenBack) {
    const std::string text = R"({"address": "https://a/", "user": "u", "password": "hunter2", "list": null,
                                 "trusted_certificates": []})";
    const auto settings = read_sync_settings(text);
    ASSERT_TRUE(settings);
    EXPECT_EQ(write_sync_settings(*settings).find("hunter2"), std::string::npos);
    EXPECT_EQ(write_sync_settings(connected()).find("password"), std::string::npos);
}

struct Damaged {
    const char* name;
    std::string text;
};

std::string settings_with(const std::string& list, const std::string& trusted) {
    return R"({"address": "https://a/", "user": "u", "list": )" + list + R"(, "trusted_certificates": )" + trusted +
           "}";
}

std::string state_with(const std::string& tasks, const std::string& token = "null") {
    return R"({"list": "https://a/tasks/", "sync_token": )" + token + R"(, "tasks": )" + tasks + "}";
}

std::string task_with(const std::string& id, const std::string& href, const std::string& sort_order,
                      const std::string& changed = "null") {
    return R"({"id": ")" + id + R"(", "href": ")" + href + R"(", "uid": "u", "etag": null, "last_modified": null,
              "sort_order": )" + sort_order + R"(, "local_changed_at": )" + changed + R"(, "agreed": ""})";
}

const std::string kId = "6f1c2a10-0000-4000-8000-000000000001";
const std::string kOtherId = "6f1c2a10-0000-4000-8000-000000000002";

// Each damaged text below is one of these with one thing wrong.
TEST(SyncFileText, TheUndamagedFormsRead) {
    EXPECT_TRUE(read_sync_settings(settings_with("null", "[]")));
    EXPECT_TRUE(read_sync_settings(settings_with(R"({"url": "https://a/", "kind": "webdav", "name": ""})",
                                                 R"([{"origin": "https://a", "sha256": ")" + kFingerprint + R"("}])")));
    const auto state = read_sync_state(state_with("[" + task_with(kId, "/1.ics", "-5", "\"2026-12-18T02:03:04Z\"") +
                                                  "," + task_with(kOtherId, "/2.ics", "7") + "]", "\"t\""));
    ASSERT_TRUE(state);
    ASSERT_EQ(state->tasks.size(), 2u);
    EXPECT_EQ(state->tasks[0].local_changed_at, kNow);
    EXPECT_EQ(state->tasks[0].sort_order, -5);
}

class DamagedSettings : public testing::TestWithParam<Damaged> {};
TEST_P(DamagedSettings, ReadAsNothing) { EXPECT_EQ(read_sync_settings(GetParam().text), std::nullopt); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(SyncFileText, DamagedSettings, testing::Values(
    Damaged{"Empty", ""},
    Damaged{"NotAnObject", "[]"},
    Damaged{"Truncated", settings_with("null", "[]").substr(0, 30)},
    Damaged{"TrailingGarbage", settings_with("null", "[]") + "x"},
    Damaged{"MissingMember", R"({"address": "https://a/", "user": "u", "list": null})"},
    Damaged{"AddressNotText", R"({"address": 1, "user": "u", "list": null, "trusted_certificates": []})"},
    Damaged{"UnknownKind", settings_with(R"({"url": "https://a/", "kind": "ftp", "name": ""})", "[]")},
    Damaged{"ListWithoutUrl", settings_with(R"({"url": "", "kind": "caldav", "name": ""})", "[]")},
    Damaged{"ListNotAnObject", settings_with("true", "[]")},
    Damaged{"LowerCaseFingerprint", settings_with("null", R"([{"origin": "https://a", "sha256": "ab:cd"}])")},
    Damaged{"ShortFingerprint", settings_with("null", R"([{"origin": "https://a", "sha256": "AB:CD"}])")},
    Damaged{"TwoForOneOrigin", settings_with("null", R"([{"origin": "https://a", "sha256": ")" + kFingerprint +
                                                         R"("}, {"origin": "https://a", "sha256": ")" + kFingerprint + R"("}])")},
    Damaged{"NotUtf8", settings_with("null", "[]").replace(30, 1, "\xC3")},
    Damaged{"TooDeep", settings_with("null", "[[[[[[[[]]]]]]]]")}),
    [](const testing::TestParamInfo<Damaged>& info) { return std::string{info.param.name}; });
// clang-format on

class DamagedState : public testing::TestWithParam<Damaged> {};
TEST_P(DamagedState, ReadsAsNothing) { EXPECT_EQ(read_sync_state(GetParam().text), std::nullopt); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(SyncFileText, DamagedState, testing::Values(
    Damaged{"NoList", R"({"list": "", "sync_token": null, "tasks": []})"},
    Damaged{"TokenNotText", state_with("[]", "5")},
    Damaged{"TasksNotAnArray", state_with("{}")},
    Damaged{"TaskNotAnObject", state_with("[1]")},
    Damaged{"UpperCaseId", state_with("[" + task_with("6F1C2A10-0000-4000-8000-000000000001", "/1.ics", "0") + "]")},
    Damaged{"BareId", state_with("[" + task_with("6f1c2a1000004000800000000000000f", "/1.ics", "0") + "]")},
    Damaged{"NoHref", state_with("[" + task_with(kId, "", "0") + "]")},
    Damaged{"SameIdTwice", state_with("[" + task_with(kId, "/1.ics", "0") + "," + task_with(kId, "/2.ics", "0") + "]")},
    Damaged{"SameHrefTwice", state_with("[" + task_with(kId, "/1.ics", "0") + "," + task_with(kOtherId, "/1.ics", "0") + "]")},
    Damaged{"SortOrderFraction", state_with("[" + task_with(kId, "/1.ics", "1.5") + "]")},
    Damaged{"SortOrderBeyondInt64", state_with("[" + task_with(kId, "/1.ics", "9223372036854775808") + "]")},
    Damaged{"SortOrderText", state_with("[" + task_with(kId, "/1.ics", "\"1\"") + "]")},
    Damaged{"ChangedAtNotATime", state_with("[" + task_with(kId, "/1.ics", "0", "\"yesterday\"") + "]")},
    Damaged{"ChangedAtBeyondAnyClock", state_with("[" + task_with(kId, "/1.ics", "0", "\"+099999-01-01T00:00:00Z\"") + "]")},
    Damaged{"ChangedAtLongBefore", state_with("[" + task_with(kId, "/1.ics", "0", "\"1200-01-01T00:00:00Z\"") + "]")},
    Damaged{"AgreedOverAMebibyte", state_with("[" + task_with(kId, "/1.ics", "0").replace(
        task_with(kId, "/1.ics", "0").rfind("\"\""), 2, "\"" + std::string((1u << 20) + 1, 'x') + "\"") + "]")},
    Damaged{"HrefOverTheLimit", state_with("[" + task_with(kId, std::string(70000, 'h'), "0") + "]")}),
    [](const testing::TestParamInfo<Damaged>& info) { return std::string{info.param.name}; });
// clang-format on

// A file cut short anywhere (a disk that lost its tail) is damaged, never a
// smaller state.
TEST(SyncFileText, EveryTruncationOfAStateIsDamaged) {
    const std::string text = write_sync_state(two_tasks());
    const std::size_t end = text.find_last_not_of("\n ") + 1;
    for (std::size_t size = 0; size < end; ++size) {
        EXPECT_EQ(read_sync_state(std::string_view{text}.substr(0, size)), std::nullopt) << size;
    }
}

// Any byte of a state changed to another that matters to JSON: the reader
// says no, or reads something it writes back the same. Never a crash.
TEST(SyncFileText, ChangedBytesNeverCrashTheReader) {
    sync::SyncState state = two_tasks();
    state.tasks.erase(state.tasks.begin());  // the one with every member filled
    state.tasks[0].agreed = "A\r\n";
    const std::string text = write_sync_state(state);
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const char replacement : {'"', '{', '\\', '9', '-', '\xFF'}) {
            std::string changed = text;
            changed[at] = replacement;
            if (const auto state = read_sync_state(changed)) {
                EXPECT_EQ(read_sync_state(write_sync_state(*state)), state) << at;
            }
        }
    }
}

// ---- Files beside the list -------------------------------------------------

TEST(SyncFiles, MissingFilesMeanNeverSyncedAndNothingIsCreated) {
    TempDir dir;
    SyncFiles files(dir.path() / "nabri.json");
    const auto settings = files.load_settings(kNow);
    const auto state = files.load_state(kNow);
    EXPECT_FALSE(settings.value);
    EXPECT_FALSE(state.value);
    EXPECT_EQ(settings.problem, "");
    EXPECT_EQ(state.problem, "");
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(SyncFiles, SavedFilesLoadBackAndTheListFileStaysByteForByte) {
    TempDir dir;
    const fs::path list = dir.path() / "nabri.json";
    const std::string list_bytes = "{\"selected_theme\": \"Light\"} not even read";
    put(list, list_bytes);
    SyncFiles files(list);
    ASSERT_EQ(files.save_settings(connected()), std::nullopt);
    ASSERT_EQ(files.save_state(two_tasks()), std::nullopt);
    sync::SyncState later = two_tasks();
    later.tasks.pop_back();
    ASSERT_EQ(files.save_state(later), std::nullopt);
    EXPECT_EQ(files.load_settings(kNow).value, connected());
    EXPECT_EQ(files.load_state(kNow).value, later);
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nabri.json", "sync.json", "sync-state.json"}));
    ASSERT_EQ(files.remove_state(), std::nullopt);
    ASSERT_EQ(files.remove_state(), std::nullopt);  // already gone: nothing to do
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nabri.json", "sync.json"}));
    EXPECT_EQ(bytes_of(list), list_bytes);
}

TEST(SyncFiles, ADamagedFileIsSetAsideWithOneLineAndReadsAsNeverSynced) {
    for (const char* name : {kSyncSettingsFileName, kSyncStateFileName}) {
        TempDir dir;
        SyncFiles files(dir.path() / "nabri.json");
        put(dir.path() / name, "{\"list\": \"https://a/\", \"tasks\": [");
        const std::string problem = std::string{name} == kSyncStateFileName ? files.load_state(kNow).problem
                                                                            : files.load_settings(kNow).problem;
        const std::string aside = std::string{name} + ".unreadable-20261218T020304Z";
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{aside}) << name;
        EXPECT_EQ(bytes_of(dir.path() / aside), "{\"list\": \"https://a/\", \"tasks\": [");
        EXPECT_NE(problem.find(name), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        // Set aside once: the next load finds nothing, and a save starts afresh.
        EXPECT_FALSE(files.load_state(kNow).value);
        EXPECT_FALSE(files.load_settings(kNow).value);
        EXPECT_EQ(files.load_state(kNow).problem + files.load_settings(kNow).problem, "");
    }
}

#ifndef _WIN32  // links need rights Windows gives few users
TEST(SyncFiles, LiveBesideTheFileALinkedListLeadsTo) {
    TempDir dir;
    const fs::path real = dir.make("real") / "nabri.json";
    put(real, "{}");
    const fs::path link = dir.path() / "nabri.json";
    fs::create_symlink(real, link);
    SyncFiles files(link);
    ASSERT_EQ(files.save_state(two_tasks()), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "real" / kSyncStateFileName));
    EXPECT_TRUE(fs::is_symlink(link));
}
#endif

// A save that fails at any step leaves the old state whole and no temporary file.
class FailingReplace final : public test::ForwardingFileSystem {
public:
    int failing = 0;  // 1: the write, 2: the flush, 3: the rename
    std::error_code write(Handle f, std::string_view bytes) override {
        if (failing != 1) return ForwardingFileSystem::write(f, bytes);
        (void)ForwardingFileSystem::write(f, bytes.substr(0, bytes.size() / 2));
        return std::make_error_code(std::errc::no_space_on_device);
    }
    std::error_code flush(Handle f) override {
        return failing == 2 ? std::make_error_code(std::errc::io_error) : ForwardingFileSystem::flush(f);
    }
    std::error_code replace(const fs::path& from, const fs::path& to) override {
        return failing == 3 ? std::make_error_code(std::errc::permission_denied) : ForwardingFileSystem::replace(from, to);
    }
};

TEST(SyncFiles, AFailedSaveLeavesTheOldStateWhole) {
    for (int step = 1; step <= 3; ++step) {
        TempDir dir;
        FailingReplace faulty;
        SyncFiles files(dir.path() / "nabri.json", faulty);
        ASSERT_EQ(files.save_state(two_tasks()), std::nullopt);
        faulty.failing = step;
        sync::SyncState later = two_tasks();
        later.sync_token = "later";
        EXPECT_NE(files.save_state(later), std::nullopt) << step;
        EXPECT_EQ(files.load_state(kNow).value, two_tasks()) << step;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{kSyncStateFileName}) << step;
    }
}

// ---- The reminder records ------------------------------------------------

ReminderRecords two_records() {
    Uuid a;
    a.bytes = {0x6f, 0x1c, 0x2a, 0x10, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 1};
    Uuid b = a;
    b.bytes[15] = 2;
    return {{a, {2026, 12, 14}, {21, 0, 0, 0}, std::nullopt},
            {b, {2026, 2, 28}, {7, 30, 15, 500'000'000}, kNow + minutes{10}}};
}

TEST(ReminderFile, RecordsLoadBackBesideTheListAndNothingElseIsTouched) {
    TempDir dir;
    const fs::path list = dir.path() / "nabri.json";
    put(list, "not even read");
    ReminderFile file(list);
    EXPECT_EQ(file.load(kNow).value, std::nullopt);  // never saved: none, and no problem
    EXPECT_EQ(file.load(kNow).problem, "");
    ASSERT_EQ(file.save(two_records()), std::nullopt);
    EXPECT_EQ(file.load(kNow).value, two_records());
    ASSERT_EQ(file.save({}), std::nullopt);
    EXPECT_EQ(file.load(kNow).value, ReminderRecords{});
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"nabri.json", "reminders.json"}));
    EXPECT_EQ(bytes_of(list), "not even read");
}

TEST(ReminderFile, OnlyTheWrittenFormReads) {
    const std::string written = write_reminder_records(two_records());
    EXPECT_EQ(read_reminder_records(written), two_records());
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"no such day", "2026-02-28", "2026-02-29"},
        {"day without zeros", "2026-02-28", "2026-2-28"},
        {"day with more", "2026-02-28", "2026-02-28Z"},
        {"time without fraction", "21:00:00.0", "21:00:00"},
        {"hour 24", "21:00:00.0", "24:00:00.0"},
        {"id", "6f1c2a10", "6f1c2a1g"},
        {"snooze as number", "\"snoozed_until\":null", "\"snoozed_until\":0"},
        {"records as object", "\"records\":[", "\"records\":{\"a\":["},
    };
    for (const auto& c : cases) {
        std::string text = written;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name << ": " << written;
        text.replace(at, std::string_view{c.from}.size(), c.to);
        EXPECT_EQ(read_reminder_records(text), std::nullopt) << c.name;
    }
    // A damaged file is set aside and reads as no records.
    TempDir dir;
    put(dir.path() / kReminderFileName, written.substr(0, written.size() / 2));
    ReminderFile file(dir.path() / "nabri.json");
    const auto loaded = file.load(kNow);
    EXPECT_EQ(loaded.value, std::nullopt);
    EXPECT_NE(loaded.problem.find("reminders.json"), std::string::npos) << loaded.problem;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"reminders.json.unreadable-20261218T020304Z"});
}

}  // namespace
}  // namespace nabri
