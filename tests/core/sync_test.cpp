#include <gtest/gtest.h>

#include <algorithm>

#include "core/app.hpp"
#include "fixtures.hpp"

namespace nabri {
namespace {

using test::FakeServices;
using test::task_named;
using test::utc;

Uuid id(unsigned n) {
    Uuid u;
    u.bytes[15] = static_cast<std::uint8_t>(n);
    return u;
}

Task task(unsigned n, std::string description, bool completed = false) {
    Task t = task_named(std::move(description), completed);
    t.id = id(n);
    return t;
}

const std::string kAddress = "https://dav.example.com/";
const SyncList kWork{"工作", "/calendars/li/work/"};
const SyncList kHome{"家", "/calendars/li/home/"};

bool saves(const Effects& effects) {
    return std::any_of(effects.begin(), effects.end(), [](const Effect& e) { return std::holds_alternative<effect::Save>(e); });
}

struct SyncTest : ::testing::Test {
    FakeServices fake;
    Services services = fake.services();
    Application app = Ready{};
    Changes changes;

    AppState& state() { return std::get<Ready>(app).state; }
    const SyncSection& section() { return std::get<screen::Theme>(state().screen).sync; }

    // Sends a message; a save it starts is done at once, so the next change starts one again.
    Effects send(Message m) {
        Effects effects = update(app, std::move(m), services, changes);
        if (std::holds_alternative<Ready>(app) && std::holds_alternative<save_status::Saving>(state().save)) {
            update(app, msg::Saved{}, services);
        }
        return effects;
    }

    void ready_with(std::vector<Task> tasks) {
        AppState s;
        s.tasks = std::move(tasks);
        app = Ready{std::move(s)};
    }

    // The dialog open, connected to `list` and synced once.
    void connected_to(const SyncList& list) {
        send(msg::OpenThemeDialog{});
        send(msg::ConnectSync{kAddress, "li"});
        send(msg::SyncListsFound{{kWork, kHome}});
        send(msg::PickSyncList{list == kWork ? 0U : 1U});
    }

    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const Task& t : state().tasks) out.push_back(t.description + (t.completed ? "✓" : ""));
        return out;
    }
};

// ---- The 同步 section ---------------------------------------------------------

TEST_F(SyncTest, ConnectingFindsTheListsAndPickingOneStartsTheFirstSync) {
    send(msg::OpenThemeDialog{});
    EXPECT_EQ(section(), SyncSection{sync_section::NotConnected{}});

    EXPECT_EQ(send(msg::SyncFieldsEdited{kAddress, "li"}), Effects{});
    EXPECT_EQ(section(), SyncSection{(sync_section::NotConnected{kAddress, "li"})});
    EXPECT_FALSE(state().dirty);  // nothing typed there is saved in the list

    EXPECT_EQ(send(msg::ConnectSync{kAddress, "li"}), Effects{(effect::DiscoverSyncLists{kAddress, "li", ""})});
    EXPECT_EQ(section(), SyncSection{(sync_section::Connecting{kAddress, "li", ""})});
    // A second press while it looks asks nothing more.
    EXPECT_EQ(send(msg::ConnectSync{kAddress, "li"}), Effects{});

    EXPECT_EQ(send(msg::SyncListsFound{{kWork, kHome}}), Effects{});
    EXPECT_EQ(section(), SyncSection{(sync_section::Choosing{kAddress, "li", "", {kWork, kHome}})});
    EXPECT_EQ(state().sync_status, SyncStatus{sync_status::None{}});

    const SyncSettings settings{kAddress, "li", kHome, ""};
    EXPECT_EQ(send(msg::PickSyncList{1}), (Effects{effect::SaveSyncSettings{settings}, effect::StartSync{settings}}));
    EXPECT_EQ(section(), SyncSection{sync_section::Connected{}});
    EXPECT_EQ(state().sync, settings);
    EXPECT_EQ(state().sync_status, SyncStatus{sync_status::Syncing{}});
    EXPECT_TRUE(changes.fields.has(StateField::Sync));
    EXPECT_FALSE(state().dirty);

    // Opened again, the dialog is on the list synced with.
    send(msg::CloseThemeDialog{});
    send(msg::OpenThemeDialog{});
    EXPECT_EQ(section(), SyncSection{sync_section::Connected{}});
    EXPECT_EQ(sync_address(section(), state().sync), kAddress);
}

TEST_F(SyncTest, AnUntrustedCertificateIsTrustedOnlyWhenAskedAndThenKept) {
    send(msg::OpenThemeDialog{});
    send(msg::ConnectSync{kAddress, "li"});
    send(msg::SyncConnectFailed{sync_problem::UntrustedCertificate{"AB:CD:EF"}});
    EXPECT_EQ(section(), SyncSection{(sync_section::Failed{kAddress, "li", sync_problem::UntrustedCertificate{"AB:CD:EF"}})});

    EXPECT_EQ(send(msg::TrustCertificate{}), Effects{(effect::DiscoverSyncLists{kAddress, "li", "AB:CD:EF"})});
    EXPECT_EQ(section(), SyncSection{(sync_section::Connecting{kAddress, "li", "AB:CD:EF"})});
    send(msg::SyncListsFound{{}});

    // 新建列表 asks the server once; the list it makes is the one synced with.
    EXPECT_EQ(send(msg::CreateSyncList{}),
              Effects{(effect::CreateSyncList{kAddress, "li", "AB:CD:EF", std::string{kNewSyncListName}})});
    EXPECT_EQ(send(msg::CreateSyncList{}), Effects{});
    EXPECT_EQ(send(msg::PickSyncList{0}), Effects{});
    const SyncList made{"Nabri待办", "/calendars/li/nabri/"};
    const SyncSettings settings{kAddress, "li", made, "AB:CD:EF"};
    EXPECT_EQ(send(msg::SyncListCreated{made}), (Effects{effect::SaveSyncSettings{settings}, effect::StartSync{settings}}));
    EXPECT_EQ(state().sync, settings);
}

TEST_F(SyncTest, EachFailureIsKeptWithTheFieldsAndOnlyACertificateCanBeTrusted) {
    const SyncProblem problems[] = {
        sync_problem::Unreachable{"Connection refused"}, sync_problem::BadCredentials{},
        sync_problem::UntrustedCertificate{"01:02"},     sync_problem::NotDav{},
        sync_problem::Refused{500},
    };
    for (const SyncProblem& problem : problems) {
        app = Ready{};
        send(msg::OpenThemeDialog{});
        send(msg::ConnectSync{kAddress, "li"});
        EXPECT_EQ(send(msg::SyncConnectFailed{problem}), Effects{});
        EXPECT_EQ(section(), SyncSection{(sync_section::Failed{kAddress, "li", problem})}) << problem.index();
        const Effects trusted = send(msg::TrustCertificate{});
        EXPECT_EQ(trusted.size(), std::holds_alternative<sync_problem::UntrustedCertificate>(problem) ? 1U : 0U)
            << problem.index();
        EXPECT_FALSE(state().dirty);
    }
    // Creating a list can fail as well: the dialog says why.
    app = Ready{};
    send(msg::OpenThemeDialog{});
    send(msg::ConnectSync{kAddress, "li"});
    send(msg::SyncListsFound{{kWork}});
    send(msg::CreateSyncList{});
    send(msg::SyncConnectFailed{sync_problem::Refused{403}});
    EXPECT_EQ(section(), SyncSection{(sync_section::Failed{kAddress, "li", sync_problem::Refused{403}})});
    EXPECT_FALSE(state().sync);
}

// Reports that arrive out of step (late, or for a dialog closed meanwhile)
// change nothing.
TEST_F(SyncTest, ReportsOutOfStepAreIgnored) {
    struct Case {
        const char* name;
        std::function<void(SyncTest&)> before;
        Message message;
    };
    const Case cases[] = {
        {"lists found with nothing asked", [](SyncTest&) {}, msg::SyncListsFound{{kWork}}},
        {"failure with nothing asked", [](SyncTest&) {}, msg::SyncConnectFailed{sync_problem::NotDav{}}},
        {"created with nothing asked", [](SyncTest&) {}, msg::SyncListCreated{kWork}},
        {"pick before any list", [](SyncTest& t) { t.send(msg::ConnectSync{kAddress, "li"}); }, msg::PickSyncList{0}},
        {"pick past the lists",
         [](SyncTest& t) {
             t.send(msg::ConnectSync{kAddress, "li"});
             t.send(msg::SyncListsFound{{kWork}});
         },
         msg::PickSyncList{1}},
        {"connect with no address", [](SyncTest&) {}, msg::ConnectSync{"", "li"}},
        {"connect while connected", [](SyncTest& t) { t.connected_to(kWork); }, msg::ConnectSync{kAddress, "li"}},
        {"trust with no certificate asked about", [](SyncTest&) {}, msg::TrustCertificate{}},
    };
    for (const Case& c : cases) {
        app = Ready{};
        send(msg::OpenThemeDialog{});
        c.before(*this);
        const AppState before = state();
        EXPECT_EQ(send(c.message), Effects{}) << c.name;
        EXPECT_EQ(state(), before) << c.name;
    }
    // The dialog closed while it looked: the answer has no section to go to.
    app = Ready{};
    send(msg::OpenThemeDialog{});
    send(msg::ConnectSync{kAddress, "li"});
    send(msg::CloseThemeDialog{});
    send(msg::SyncListsFound{{kWork}});
    EXPECT_EQ(state().screen, Screen{screen::Main{}});
    EXPECT_FALSE(state().sync);
}

TEST_F(SyncTest, DisconnectingStopsForgetsThePasswordAndKeepsTheList) {
    ready_with({task(1, "a")});
    connected_to(kWork);
    send(msg::SyncPasswordUnstored{});
    EXPECT_TRUE(state().sync_password_unstored);
    EXPECT_EQ(send(msg::DisconnectSync{}), (Effects{effect::StopSync{}, effect::ForgetSyncPassword{kAddress, "li"},
                                                   effect::SaveSyncSettings{std::nullopt}}));
    EXPECT_FALSE(state().sync);
    EXPECT_FALSE(state().sync_password_unstored);
    EXPECT_EQ(state().sync_status, SyncStatus{sync_status::None{}});
    EXPECT_EQ(section(), SyncSection{(sync_section::NotConnected{kAddress, "li"})});
    EXPECT_EQ(labels(), std::vector<std::string>{"a"});
    EXPECT_EQ(send(msg::DisconnectSync{}), Effects{});
}

TEST_F(SyncTest, ThePasswordNoteWaitsWhileAListIsChosen) {
    // The store refuses while the lists are shown; the note is for the connection that follows.
    ready_with({task(1, "a")});
    send(msg::OpenThemeDialog{});
    send(msg::ConnectSync{kAddress, "li"});
    send(msg::SyncListsFound{{kWork}});
    send(msg::SyncPasswordUnstored{});
    send(msg::PickSyncList{0});
    ASSERT_TRUE(state().sync);
    EXPECT_TRUE(state().sync_password_unstored);
    // Connecting again sends a new password to the store: the old note goes.
    send(msg::DisconnectSync{});
    send(msg::SyncPasswordUnstored{});
    send(msg::ConnectSync{kAddress, "li"});
    EXPECT_FALSE(state().sync_password_unstored);
}

// ---- The status line ------------------------------------------------------------

TEST_F(SyncTest, TheStatusFollowsTheReportsOfAListThatSyncs) {
    const UtcInstant at = utc(2026, 12, 14, 2, 32);
    struct Case {
        Message message;
        SyncStatus status;
        Effects effects;
    };
    const SyncSettings settings{kAddress, "li", kWork, ""};
    const Case cases[] = {
        {msg::SyncStarted{}, sync_status::Syncing{}, {}},
        {msg::SyncFinished{at}, sync_status::Synced{at}, {}},
        {msg::SyncOffline{}, sync_status::Offline{}, {}},
        {msg::SyncFailed{"服务器返回 503"}, sync_status::Failed{"服务器返回 503"}, {}},
        // 立即同步, and 重试 after a failure.
        {msg::SyncNow{}, sync_status::Syncing{}, {effect::StartSync{settings}}},
    };
    for (const Case& c : cases) {
        // On the main screen, after a failed sync.
        app = Ready{};
        connected_to(kWork);
        send(msg::CloseThemeDialog{});
        send(msg::SyncFailed{"earlier"});
        EXPECT_EQ(send(c.message), c.effects);
        EXPECT_EQ(state().sync_status, c.status);
        EXPECT_TRUE(changes.fields.has(StateField::Sync));
        EXPECT_FALSE(state().dirty);

        // A list that never syncs shows nothing and asks nothing.
        app = Ready{};
        EXPECT_EQ(send(c.message), Effects{});
        EXPECT_EQ(state().sync_status, SyncStatus{sync_status::None{}});
        EXPECT_TRUE(changes.fields.empty());
    }
}

TEST_F(SyncTest, AListThatSyncsSyncsAtTheStart) {
    const SyncSettings settings{kAddress, "li", kWork, "AB"};
    for (const bool syncs : {true, false}) {
        app = Loading{};
        StartupEnvironment environment;
        if (syncs) environment.sync = settings;
        const Effects effects = send(msg::Loaded{SavedState{}, environment});
        const bool starts = std::find(effects.begin(), effects.end(), Effect{effect::StartSync{settings}}) != effects.end();
        EXPECT_EQ(starts, syncs);
        EXPECT_EQ(state().sync, syncs ? std::optional{settings} : std::nullopt);
        EXPECT_EQ(state().sync_status, syncs ? SyncStatus{sync_status::Syncing{}} : SyncStatus{sync_status::None{}});
    }
}

TEST_F(SyncTest, OnlyAddressesOverPlainHttpAreUnencrypted) {
    const std::pair<const char*, bool> cases[] = {
        {"http://nas.local:5232/", true}, {"HTTP://nas.local/", true},  {"  http://nas/", true},
        {"https://nas.local/", false},    {"nas.local", false},         {"", false},
        {"httpx://nas/", false},          {"http:/nas", false},
    };
    for (const auto& [address, plain] : cases) EXPECT_EQ(is_unencrypted(address), plain) << address;
}

// ---- A sync's merged result reaching the list ----------------------------------

MergedTask changed_to(const Task& seen, Task result) { return {seen.id, seen, std::move(result)}; }
MergedTask gone(const Task& seen) { return {seen.id, seen, std::nullopt}; }
MergedTask arrived(Task result) { return {result.id, std::nullopt, std::move(result)}; }

std::vector<Uuid> ids(std::initializer_list<unsigned> ns) {
    std::vector<Uuid> out;
    for (unsigned n : ns) out.push_back(id(n));
    return out;
}

TEST_F(SyncTest, AMergeChangesOnlyWhatIsStillAsItSawItAndReportsEachRow) {
    const Task a = task(1, "a");
    const Task b = task(2, "b");
    const Task c = task(3, "c");
    const Task d = task(4, "d");
    using F = TaskField;
    struct Case {
        const char* name;
        std::vector<Task> list;
        std::vector<std::size_t> editing;
        SyncMergeResult merge;
        std::vector<std::string> after;
        std::vector<RowChange> rows;
        std::vector<Uuid> applied;
        bool order_applied = true;
        std::vector<std::size_t> editing_after{};
    };
    const Case cases[] = {
        {"edited elsewhere", {a, b}, {},
         {{changed_to(a, task(1, "a2"))}, ids({1, 2}), ids({1, 2})},
         {"a2", "b"}, {RowChange::changed(0, {F::Description})}, ids({1})},
        {"ticked elsewhere", {a, b}, {},
         {{changed_to(b, task(2, "b", true))}, ids({1, 2}), ids({1, 2})},
         {"a", "b✓"}, {RowChange::changed(1, {F::Completed})}, ids({2})},
        {"changed here while it synced: the change here stays", {task(1, "a here"), b}, {},
         {{changed_to(a, task(1, "a there"))}, ids({1, 2}), ids({1, 2})},
         {"a here", "b"}, {}, {}},
        {"new from the server, in its place", {a, b}, {},
         {{arrived(c)}, ids({1, 2}), ids({1, 3, 2})},
         {"a", "c", "b"}, {RowChange::inserted(1)}, ids({3})},
        {"gone on the server", {a, b, c}, {},
         {{gone(b)}, ids({1, 2, 3}), ids({1, 3})},
         {"a", "c"}, {RowChange::removed(1)}, ids({2})},
        {"deleted here while it synced, changed there: stays deleted", {a}, {},
         {{changed_to(b, task(2, "b2"))}, ids({1, 2}), ids({1, 2})},
         {"a"}, {}, {}},
        {"gone on both sides", {a}, {},
         {{gone(b)}, ids({1, 2}), ids({1})},
         {"a"}, {}, ids({2})},
        {"already as merged", {task(1, "a2")}, {},
         {{changed_to(a, task(1, "a2"))}, ids({1}), ids({1})},
         {"a2"}, {}, ids({1})},
        {"a result under another id is refused", {a}, {},
         {{MergedTask{id(1), a, task(9, "x")}}, ids({1}), ids({1})},
         {"a"}, {}, {}},
        {"a row being edited is left alone", {a, b}, {0},
         {{changed_to(a, task(1, "a2")), gone(b)}, ids({1, 2}), ids({1})},
         {"a"}, {RowChange::removed(1)}, ids({2}), true, {0}},
        {"one task moved far moves one row", {a, b, c, d}, {},
         {{}, ids({1, 2, 3, 4}), ids({4, 1, 2, 3})},
         {"d", "a", "b", "c"}, {RowChange::moved(3, 0)}, {}},
        {"reversed", {a, b, c}, {},
         {{}, ids({1, 2, 3}), ids({3, 2, 1})},
         {"c", "b", "a"}, {RowChange::moved(2, 0), RowChange::moved(2, 1)}, {}},
        {"the row being edited follows its task", {a, b, c}, {2},
         {{}, ids({1, 2, 3}), ids({3, 1, 2})},
         {"c", "a", "b"}, {RowChange::moved(2, 0)}, {}, true, {0}},
        {"added here while it synced: stays after the task before it", {a, task(9, "x"), b}, {},
         {{}, ids({1, 2}), ids({2, 1})},
         {"b", "a", "x"}, {RowChange::moved(2, 0)}, {}},
        {"moved here while it synced: the order here stays, new tasks join it", {b, a}, {},
         {{arrived(c)}, ids({1, 2}), ids({1, 2, 3})},
         {"b", "c", "a"}, {RowChange::inserted(1)}, ids({3}), false},
        {"gone, changed, new and moved at once", {a, b, c, d}, {},
         {{gone(b), changed_to(c, task(3, "c", true)), arrived(task(5, "e"))}, ids({1, 2, 3, 4}), ids({4, 1, 5, 3})},
         {"d", "a", "e", "c✓"},
         {RowChange::removed(1), RowChange::changed(1, {F::Completed}), RowChange::moved(2, 0), RowChange::inserted(2)},
         ids({2, 3, 5})},
        {"named twice: the first counts", {a}, {},
         {{changed_to(a, task(1, "a2")), changed_to(a, task(1, "a3"))}, ids({1}), ids({1, 1})},
         {"a2"}, {RowChange::changed(0, {F::Description})}, ids({1})},
        {"a first sync into an empty list", {}, {},
         {{arrived(a), arrived(b)}, {}, ids({1, 2})},
         {"a", "b"}, {RowChange::inserted(0), RowChange::inserted(1)}, ids({1, 2})},
    };
    for (const Case& c : cases) {
        AppState s;
        s.tasks = c.list;
        for (const std::size_t row : c.editing) s.editing.add(row);
        app = Ready{std::move(s)};
        connected_to(kWork);
        send(msg::CloseThemeDialog{});
        const Effects effects = send(msg::SyncMerged{c.merge});
        EXPECT_EQ(labels(), c.after) << c.name;
        EXPECT_EQ(changes.rows, c.rows) << c.name;
        EXPECT_FALSE(changes.replaced) << c.name;
        const Effect answer = effect::SyncApplied{c.applied, c.order_applied};
        EXPECT_NE(std::find(effects.begin(), effects.end(), answer), effects.end()) << c.name;
        // A change of the list is saved like any other; no change, no save.
        EXPECT_EQ(saves(effects), !c.rows.empty()) << c.name;
        EditingRows editing_after;
        for (const std::size_t row : c.editing_after) editing_after.add(row);
        EXPECT_EQ(state().editing, editing_after) << c.name;
    }
}

TEST_F(SyncTest, TheSavedListCarriesTheMergeAndTheScheduleEditorFollowsItsTask) {
    const Task a = task(1, "a");
    const Task b = task(2, "b");
    ready_with({a, b});
    connected_to(kWork);
    send(msg::CloseThemeDialog{});
    send(msg::OpenScheduleEditor{1});
    const Effects effects = send(msg::SyncMerged{{{arrived(task(3, "c"))}, ids({1, 2}), ids({3, 1, 2})}});
    const auto save = std::find_if(effects.begin(), effects.end(), [](const Effect& e) { return std::holds_alternative<effect::Save>(e); });
    ASSERT_NE(save, effects.end());
    std::vector<std::string> saved;
    for (const Task& t : std::get<effect::Save>(*save).snapshot.tasks) saved.push_back(t.description);
    EXPECT_EQ(saved, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(std::get<screen::ScheduleEditor>(state().screen).task, 2U);

    // The task the editor is open on is not changed under it.
    send(msg::SyncMerged{{{changed_to(b, task(2, "b2"))}, ids({3, 1, 2}), ids({3, 1, 2})}});
    EXPECT_EQ(labels(), (std::vector<std::string>{"c", "a", "b"}));
}

// ---- The versions that lost a field both sides changed ------------------------

LostVersion lost(Task task, bool description, bool completed = false, bool schedule = false) {
    return {std::move(task), description, completed, schedule};
}

template <class E>
const E* find_effect(const Effects& effects) {
    for (const Effect& e : effects) {
        if (const auto* found = std::get_if<E>(&e)) return found;
    }
    return nullptr;
}

std::vector<std::string> labels_of(const std::vector<Task>& tasks) {
    std::vector<std::string> out;
    for (const Task& t : tasks) out.push_back(t.description + (t.completed ? "✓" : ""));
    return out;
}

TEST_F(SyncTest, AMergeWithConflictsKeepsACopyWithTheLosingVersionsInPlace) {
    const Task a = task(1, "a here");
    const Task b = task(2, "b");
    Task lunar = task(1, "a old");
    lunar.lunar_date = LunarDate{8, 15};
    lunar.repeat_type = RepeatType::Year;
    struct Case {
        const char* name;
        std::vector<Task> list;
        SyncMergeResult merge;
        std::vector<std::string> after;
        std::vector<std::string> copy;
    };
    const Case cases[] = {
        {"lost here: the copy has this computer's text",
         {a, b},
         {{changed_to(a, task(1, "a there"))}, ids({1, 2}), ids({1, 2}), {lost(a, true)}},
         {"a there", "b"}, {"a here", "b"}},
        {"lost on the server: the copy has the server's text",
         {a, b},
         {{}, ids({1, 2}), ids({1, 2}), {lost(task(1, "a there"), true)}},
         {"a here", "b"}, {"a there", "b"}},
        {"a lost tick: only the fields that lost come back, the rest is as merged",
         {a, b},
         {{changed_to(a, task(1, "a2", true))}, ids({1, 2}), ids({1, 2}), {lost(task(1, "stale"), false, true)}},
         {"a2✓", "b"}, {"a2", "b"}},
        {"two tasks, one lost on each side",
         {a, b},
         {{changed_to(b, task(2, "b there"))}, ids({1, 2}), ids({1, 2}),
          {lost(task(1, "a there"), true), lost(b, true)}},
         {"a here", "b there"}, {"a there", "b"}},
        {"deleted here while it synced: the losing version comes last",
         {b},
         {{changed_to(a, task(1, "a there"))}, ids({1, 2}), ids({1, 2}), {lost(a, true)}},
         {"b"}, {"b", "a here"}},
    };
    for (const Case& c : cases) {
        ready_with(c.list);
        connected_to(kWork);
        send(msg::CloseThemeDialog{});
        const Effects effects = send(msg::SyncMerged{c.merge});
        EXPECT_EQ(labels(), c.after) << c.name;
        const auto* keep = find_effect<effect::KeepConflictCopy>(effects);
        ASSERT_NE(keep, nullptr) << c.name;
        EXPECT_EQ(labels_of(keep->copy.tasks), c.copy) << c.name;
        // Otherwise the list as it is now: what is saved beside it.
        SavedState rest = keep->copy;
        SavedState now = snapshot_of(state(), fake.now);
        rest.tasks.clear();
        now.tasks.clear();
        EXPECT_EQ(rest, now) << c.name;
        // The losing versions keep their ids: restoring the copy changes those tasks.
        for (const Task& t : keep->copy.tasks) EXPECT_TRUE(t.id == id(1) || t.id == id(2)) << c.name;
    }

    // A lost schedule comes back whole, beside the text as merged.
    ready_with({a, b});
    connected_to(kWork);
    const Effects effects =
        send(msg::SyncMerged{{{changed_to(a, task(1, "a2"))}, ids({1, 2}), ids({1, 2}), {lost(lunar, false, false, true)}}});
    const auto* keep = find_effect<effect::KeepConflictCopy>(effects);
    ASSERT_NE(keep, nullptr);
    const Task& kept = keep->copy.tasks.front();
    EXPECT_EQ(kept.description, "a2");
    EXPECT_EQ(kept.lunar_date, (LunarDate{8, 15}));
    EXPECT_EQ(kept.repeat_type, RepeatType::Year);
    EXPECT_FALSE(state().tasks.front().lunar_date.has_value());

    // No conflict, no copy.
    const Effects quiet = send(msg::SyncMerged{{{changed_to(task(1, "a2"), task(1, "a3"))}, ids({1, 2}), ids({1, 2})}});
    EXPECT_EQ(find_effect<effect::KeepConflictCopy>(quiet), nullptr);
}

TEST_F(SyncTest, AKeptConflictCopyShowsInTheOpenDialogAndAFailureIsReported) {
    ready_with({task(1, "a")});
    connected_to(kWork);
    send(msg::BackupsListed{});
    ASSERT_TRUE(std::get<screen::Theme>(state().screen).backups.has_value());

    // Written: the open list of copies is read again to show it. Nothing to save.
    Effects effects = send(msg::ConflictCopyKept{});
    EXPECT_EQ(effects, Effects{effect::ListBackups{}});
    EXPECT_FALSE(std::get<screen::Theme>(state().screen).backups.has_value());

    // Not while the person answers the restore question about a row of it.
    const Backup copy{BackupKind::Daily, {{2026, 12, 13}, {}, 8 * 3600}, "nabri-2026-12-13.json"};
    send(msg::BackupsListed{{BackupSummary{copy, TaskCounts{1, 1}}}});
    send(msg::RestoreBackup{0});
    effects = send(msg::ConflictCopyKept{});
    EXPECT_EQ(effects, Effects{});
    EXPECT_EQ(std::get<screen::Theme>(state().screen).confirming, std::optional<std::size_t>{0});

    // Not written: one console line, and the list is as it was.
    send(msg::CancelRestore{});
    send(msg::CloseThemeDialog{});
    const auto before = state();
    effects = send(msg::ConflictCopyKept{SaveError{SaveError::File, "磁盘已满"}});
    ASSERT_EQ(effects.size(), 1U);
    const auto* line = std::get_if<effect::ReportProblem>(&effects.front());
    ASSERT_NE(line, nullptr);
    EXPECT_NE(line->text.find("磁盘已满"), std::string::npos);
    EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace nabri
