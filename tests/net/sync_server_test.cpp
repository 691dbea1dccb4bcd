// Whole syncs against real servers on 127.0.0.1: several lists, each with the
// real update applying what its syncs merge, meet through one server list
// and must end equal, with nothing typed lost and nothing doubled.

#include "sync/engine.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "persistence/saved_state_file.hpp"
#include "texts/view_texts.hpp"
#include "test_servers.hpp"

namespace nabri {
namespace {

using namespace testing_servers;

// Every Computer starts on this day, so the lists agree on today whenever the tests run; the
// instants from now() still come from the real clock.
const CivilDate kToday{2026, 12, 18};

// The cast is spelled out because a time point does not convert by itself to a coarser duration;
// what is finer than a UtcInstant is cut off.
UtcInstant now() { return std::chrono::time_point_cast<UtcInstant::duration>(std::chrono::system_clock::now()); }

// Only "apache" becomes a WebDavFolder list; any other kind, so both Radicale and Xandikos, is
// taken as CalDav. The last field is true just for the CalDav ones.
sync::TaskList list_on(const ServerInfo& info, const QString& kind) {
    const bool folder = kind == QStringLiteral("apache");
    return sync::TaskList{info.collection.toString().toStdString(), "待办",
                          folder ? sync::ListKind::WebDavFolder : sync::ListKind::CalDav, !folder};
}

// One computer's list: the state update keeps, and what sync agreed with
// the server.
class Computer {
public:
    // The account is bound to info.url, while the list itself lies at info.collection. The
    // fingerprint is set before the first request, so a server on HTTPS with a certificate made
    // for the test is accepted.
    Computer(const ServerInfo& info, const QString& kind) : list_(list_on(info, kind)) {
        transport_.set_account(info.url, QString::fromLatin1(kUser), password());
        transport_.set_trusted_fingerprint(info.fingerprint);
        AppState state;
        state.today = kToday;
        // The settings must name the same list as list_, hence list_.url here. The password is
        // given to the transport alone.
        state.sync = SyncSettings{"", kUser, SyncList{"待办", list_.url}, ""};
        app_ = Ready{std::move(state)};
        services_.now = [] { return now(); };
    }

    // std::get throws if app_ is anything but Ready; the constructor puts it in that state.
    std::vector<Task>& tasks() { return std::get<Ready>(app_).state.tasks; }
    const AppState& state() const { return std::get<Ready>(app_).state; }

    // Drops the effects update returns. sync() calls nabri::update itself because it has to read
    // them.
    void update(Message message) { nabri::update(app_, std::move(message), services_); }
    void add(const std::string& text) {
        update(msg::InputChanged{text});
        update(msg::CreateTask{});
    }
    // An index holds only until the next delete, move or merge, so the tests look it up again with
    // index_of() before each change.
    void change(std::size_t index, TaskMessage message) { update(msg::TaskChanged{index, std::move(message)}); }
    // Goes through the same three messages as an edit in the program: open the task, replace its
    // whole text, finish.
    void rename(std::size_t index, const std::string& text) {
        change(index, task_msg::Edit{});
        change(index, task_msg::DescriptionEdited{text});
        change(index, task_msg::FinishEditing{});
    }
    // Compares the whole text and gives the first match. Without a match the result is the size of
    // the list, which is no valid index, so a task renamed here must be asked for by its new text.
    std::size_t index_of(const std::string& text) const {
        const auto& list = state().tasks;
        const auto at = std::find_if(list.begin(), list.end(), [&](const Task& t) { return t.description == text; });
        return static_cast<std::size_t>(at - list.begin());
    }

    // One sync, as the program makes it at `at`; false when it failed.
    bool sync(UtcInstant at = now()) {
        sync::SyncEngine engine{list_, agreed_, tasks(), state().today, *state().official, at};
        for (;;) {
            const sync::Step step = engine.next();
            if (const auto* send = std::get_if<sync::Send>(&step)) {
                ++requests_;
                engine.take(exchange(transport_, send->request));
            } else if (const auto* wait = std::get_if<sync::Wait>(&step)) {
                QThread::sleep(static_cast<unsigned long>(wait->delay.count()));
            } else {
                break;
            }
        }
        const auto& outcome = engine.outcome();
        if (engine.listed()) {
            Effects effects = nabri::update(app_, msg::SyncMerged{outcome.merge}, services_);
            std::set<Uuid> applied;
            for (auto& e : effects) {
                if (const auto* answer = std::get_if<effect::SyncApplied>(&e)) {
                    applied.insert(answer->applied.begin(), answer->applied.end());
                } else if (auto* keep = std::get_if<effect::KeepConflictCopy>(&e)) {
                    conflict_copies_.push_back(std::move(keep->copy));
                }
            }
            agreed_ = engine.agreed(applied);
        }
        for (const auto& line : outcome.skipped) ADD_FAILURE() << "skipped: " << line;
        if (outcome.failure) ADD_FAILURE() << "sync failed: " << outcome.failure->detail;
        return !outcome.failure;
    }

    int requests() const { return requests_; }
    // The copies syncs with conflicts asked to keep, oldest first.
    const std::vector<SavedState>& conflict_copies() const { return conflict_copies_; }

    // The list replaced by an older copy, as a restore from 备份 leaves it.
    void restore(std::vector<Task> copy) {
        tasks() = std::move(copy);
        sync::forget_for_restore(agreed_, tasks());
    }

private:
    sync::TaskList list_;
    SyncTransport transport_;
    Application app_;
    Services services_;
    sync::SyncState agreed_;
    int requests_ = 0;
    std::vector<SavedState> conflict_copies_;
};

// What must be equal on every computer: the tasks in their order, as a person sees them.
std::vector<std::string> shown(Computer& computer) {
    std::vector<std::string> rows;
    for (const auto& t : computer.tasks()) {
        // A row is the text, " ✓" if completed, and the number of the schedule's kind. Weekdays
        // and lunar dates are not in it, so a test that cares about them checks them itself. 2026
        // is the year of kToday.
        rows.push_back(t.description + (t.completed ? " ✓" : "") + " " +
                       std::to_string(static_cast<int>(schedule_of(t, 2026).kind)));
    }
    return rows;
}

// One round is not enough: with {office, home}, what home uploads in round 0 reaches office only
// in round 1. A failed ASSERT_TRUE leaves this helper alone; the calling test is marked failed but
// goes on.
void expect_converged(std::vector<Computer*> computers) {
    for (int round = 0; round < 2; ++round) {
        for (auto* c : computers) ASSERT_TRUE(c->sync());
    }
    for (std::size_t i = 1; i < computers.size(); ++i) {
        EXPECT_EQ(shown(*computers[i]), shown(*computers[0])) << "computer " << i;
    }
    // No id twice.
    std::set<Uuid> ids;
    // insert() gives false in second for an id already there. Rows do not show ids, so this is
    // checked apart from them.
    for (const auto& t : computers[0]->tasks()) EXPECT_TRUE(ids.insert(t.id).second);
}

class EachServer : public testing::TestWithParam<const char*> {};

TEST_P(EachServer, TwoListsMeetAndEditsOnBothSidesStay) {
    const QString kind = QString::fromLatin1(GetParam());
    // The second argument asks for HTTPS, so Radicale's run also passes through the fingerprint
    // set in Computer.
    const ServerInfo& info = server(kind, kind == QStringLiteral("radicale"));
    Computer office{info, kind};
    Computer home{info, kind};
    office.add("交周报");
    office.add("买菜");
    home.add("给妈妈打电话");

    // The first syncs merge: the union on both, in one order.
    ASSERT_TRUE(office.sync());
    // Home meets a server that already holds office's two tasks, while office learns of home's
    // task only in expect_converged: 2 + 1 = 3 tasks on both.
    ASSERT_TRUE(home.sync());
    expect_converged({&office, &home});
    ASSERT_EQ(office.tasks().size(), 3u);

    // Offline on both: a tick, a rename, a move, a delete, a new schedule,
    // and one task changed on both sides in different fields.
    office.change(office.index_of("买菜"), task_msg::CompletionToggled{true});
    office.rename(office.index_of("交周报"), "交周报（周五前）");
    // Home still knows the task by its old text, since nothing has synced since office renamed it.
    // The merge has to keep both changes: office's text and home's tick.
    home.change(home.index_of("交周报"), task_msg::CompletionToggled{true});
    home.change(home.index_of("给妈妈打电话"), task_msg::MoveUp{});
    Schedule lunar{ScheduleKind::Yearly};
    lunar.lunar = true;
    lunar.lunar_month = 8;
    lunar.lunar_day = 15;
    // Looked up again because MoveUp has just shifted it.
    home.change(home.index_of("给妈妈打电话"), task_msg::ScheduleChosen{lunar});
    home.add("吃药");
    office.change(office.index_of("买菜"), task_msg::Delete{});

    // The other way round from the first syncs: now home uploads first and office has to merge its
    // own edits with what it finds.
    ASSERT_TRUE(home.sync());
    ASSERT_TRUE(office.sync());
    expect_converged({&office, &home});
    const auto rows = shown(office);
    // The moved task comes first, and 买菜 is missing. The two tasks that were never given a
    // schedule show Daily, the kind a new task starts with.
    const std::vector<std::string> expected{
        "给妈妈打电话 " + std::to_string(static_cast<int>(ScheduleKind::Yearly)),
        "交周报（周五前） ✓ " + std::to_string(static_cast<int>(ScheduleKind::Daily)),
        "吃药 " + std::to_string(static_cast<int>(ScheduleKind::Daily))};
    EXPECT_EQ(rows, expected);
    // Office never set this date, so it can only have come through the server.
    EXPECT_EQ(office.tasks().front().lunar_date, (LunarDate{8, 15}));

    // Nothing changed: one request (sync-collection) or one listing.
    const int before = office.requests();
    ASSERT_TRUE(office.sync());
    // Leaves room for one request more than the usual single one.
    EXPECT_LE(office.requests() - before, 2);
}

TEST(Restore, AnOlderCopyDeletesNothingOnTheServerAndItsOwnTextsTravel) {
    const ServerInfo& info = server(QStringLiteral("radicale"), false);
    Computer office{info, QStringLiteral("radicale")};
    Computer home{info, QStringLiteral("radicale")};
    office.add("交周报");
    const std::vector<Task> copy = office.tasks();  // the day's first copy
    office.add("买菜");
    ASSERT_TRUE(office.sync());
    home.add("给妈妈打电话");
    ASSERT_TRUE(home.sync());
    office.rename(office.index_of("交周报"), "交周报（周五前）");
    ASSERT_TRUE(office.sync());
    ASSERT_TRUE(home.sync());
    ASSERT_EQ(home.tasks().size(), 3u);

    // The copy knows neither 买菜 nor 给妈妈打电话: they come back, and
    // its own text of the renamed task goes out as a change made here.
    office.restore(copy);
    expect_converged({&office, &home});
    std::vector<std::string> texts;
    for (const auto& t : home.tasks()) texts.push_back(t.description);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"买菜", "交周报", "给妈妈打电话"}));
}

// Without a name function gtest numbers the cases: radicale is /0, xandikos /1 and apache /2.
INSTANTIATE_TEST_SUITE_P(Servers, EachServer, testing::Values("radicale", "xandikos", "apache"));

// One task renamed on two computers: the later rename wins everywhere, and
// the other is kept in a copy beside the list that the 备份 list shows and
// that brings it back, to the server too, when restored.
TEST(Conflicts, TheLosingRenameIsKeptInACopyThatRestoresIt) {
    const ServerInfo& info = server(QStringLiteral("radicale"));
    Computer office{info, QStringLiteral("radicale")};
    Computer home{info, QStringLiteral("radicale")};
    office.add("交周报");
    office.add("买菜");
    ASSERT_TRUE(office.sync());
    ASSERT_TRUE(home.sync());
    ASSERT_LT(home.index_of("交周报"), home.tasks().size());

    office.rename(office.index_of("交周报"), "交周报（周五前）");
    home.rename(home.index_of("交周报"), "交周报（周四前）");
    ASSERT_TRUE(office.sync());
    EXPECT_TRUE(office.conflict_copies().empty());
    // Home's rename is seen after office's was written, in a later second
    // (changes are timed in whole seconds): it is the later one.
    ASSERT_TRUE(home.sync(now() + std::chrono::seconds{2}));
    expect_converged({&office, &home});
    EXPECT_LT(office.index_of("交周报（周四前）"), office.tasks().size());
    EXPECT_TRUE(office.conflict_copies().empty());
    ASSERT_EQ(home.conflict_copies().size(), 1U);

    // Kept beside home's list, listed with its title, holding office's rename
    // in place of the winner and the rest as it was.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path file = std::filesystem::path{dir.path().toStdString()} / "nabri.json";
    SavedStateFile saved{file};
    ASSERT_EQ(saved.save(snapshot_of(home.state(), now())), std::nullopt);
    ASSERT_EQ(saved.keep_conflict_copy(home.conflict_copies().front()), std::nullopt);
    const std::vector<BackupSummary> listed = saved.backups();
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0].copy.kind, BackupKind::SyncConflict);
    const std::string title = view::backup_title(listed[0].copy);
    EXPECT_TRUE(title.ends_with(" 同步冲突中未采用的版本")) << title;
    EXPECT_EQ(listed[0].counts, (TaskCounts{home.tasks().size(), home.tasks().size()}));

    // Restored like any copy: office's rename comes back at home and goes
    // out with the next sync as an ordinary change.
    LoadResult copy = saved.restore(listed[0].copy.path, snapshot_of(home.state(), now()));
    ASSERT_TRUE(std::holds_alternative<SavedState>(copy));
    home.update(msg::Restored{std::move(copy)});
    EXPECT_LT(home.index_of("交周报（周五前）"), home.tasks().size());
    EXPECT_LT(home.index_of("买菜"), home.tasks().size());
    expect_converged({&home, &office});
    EXPECT_LT(office.index_of("交周报（周五前）"), office.tasks().size());
    EXPECT_EQ(office.tasks().size(), home.tasks().size());
    EXPECT_EQ(home.conflict_copies().size(), 1U);
}

// Another client: todoman, through vdirsyncer, reads what Nabri wrote, and
// its edits come back.
QByteArray run_tool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Ends the tool's standard input, so one that reads to the end does not wait for more.
    process.closeWriteChannel();
    // False also when the program could not be started. After a failure the output is still
    // returned, and the test goes on, marked failed.
    if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
    }
    return process.readAllStandardOutput();
}

TEST(OtherClients, TodomanThroughVdirsyncerReadsWhatNabriWroteAndItsEditsComeBack) {
    const ServerInfo& info = server(QStringLiteral("radicale"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path();
    QDir{}.mkpath(base + QStringLiteral("/lists/nabri"));
    QFile vdirsyncer{base + QStringLiteral("/vdirsyncer.conf")};
    ASSERT_TRUE(vdirsyncer.open(QIODevice::WriteOnly));
    // Null collections pair the two storages directly instead of looking for collections below
    // them. The arg() with four strings fills all places in one pass, so a "%1" inside a value is
    // not replaced again.
    vdirsyncer.write(QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n"
                                    "[pair nabri]\na = \"server\"\nb = \"here\"\ncollections = null\n"
                                    "[storage server]\ntype = \"caldav\"\nurl = \"%2\"\n"
                                    "username = \"%3\"\npassword = \"%4\"\n"
                                    "[storage here]\ntype = \"filesystem\"\npath = \"%1/lists/nabri/\"\n"
                                    "fileext = \".ics\"\n")
                         .arg(base, info.collection.toString(), QString::fromLatin1(kUser), password())
                         .toUtf8());
    // Closed here so that the text is on disk before vdirsyncer reads it.
    vdirsyncer.close();
    QFile todoman{base + QStringLiteral("/todoman.py")};
    ASSERT_TRUE(todoman.open(QIODevice::WriteOnly));
    todoman.write(QStringLiteral("path = \"%1/lists/*\"\ndate_format = \"%Y-%m-%d\"\ntime_format = \"%H:%M\"\n"
                                 "default_list = \"nabri\"\ncache_path = \"%1/cache.sqlite3\"\n")
                      .arg(base)
                      .toUtf8());
    todoman.close();
    const QStringList vdir{QStringLiteral("-c"), vdirsyncer.fileName()};
    const QStringList todo{QStringLiteral("--porcelain"), QStringLiteral("--config"), todoman.fileName()};

    Computer nabri{info, QStringLiteral("radicale")};
    nabri.add("买菜");
    nabri.change(0, task_msg::ScheduleChosen{Schedule{ScheduleKind::Once}});
    nabri.add("交周报");
    ASSERT_TRUE(nabri.sync());

    // vdirsyncer wants a discover before the first sync of a pair; the "y" answers should it ask
    // something.
    run_tool(QStringLiteral("vdirsyncer"), vdir + QStringList{QStringLiteral("discover")}, "y\n");
    run_tool(QStringLiteral("vdirsyncer"), vdir + QStringList{QStringLiteral("sync")});
    // Output that is not JSON gives an empty array, which the count of ids below then catches.
    const QJsonArray listed = QJsonDocument::fromJson(run_tool(QStringLiteral("todoman"), todo + QStringList{QStringLiteral("list")})).array();
    std::map<std::string, int> ids;
    for (const auto& entry : listed) {
        ids[entry[u"summary"].toString().toStdString()] = entry[u"id"].toInt();
    }
    ASSERT_EQ(ids.size(), 2u) << "todoman lists what Nabri wrote";
    ASSERT_TRUE(ids.count("买菜") && ids.count("交周报"));

    run_tool(QStringLiteral("todoman"), todo + QStringList{QStringLiteral("done"), QString::number(ids["买菜"])});
    run_tool(QStringLiteral("todoman"), todo + QStringList{QStringLiteral("new"), QStringLiteral("-l"),
                                                           QStringLiteral("nabri"), QStringLiteral("--priority"),
                                                           QStringLiteral("0"), QStringLiteral("给妈妈打电话")});
    run_tool(QStringLiteral("vdirsyncer"), vdir + QStringList{QStringLiteral("sync")});
    ASSERT_TRUE(nabri.sync());
    std::map<std::string, bool> here;
    for (const auto& t : nabri.tasks()) here[t.description] = t.completed;
    EXPECT_EQ(here, (std::map<std::string, bool>{{"买菜", true}, {"交周报", false}, {"给妈妈打电话", false}}));
}

// Three lists, random edits and syncs in random order, then each syncs until
// quiet: all equal, nothing doubled. NABRI_SYNC_SEED picks another run.
TEST(Convergence, ThreeListsWithRandomEditsEndEqual) {
    const char* seed_text = std::getenv("NABRI_SYNC_SEED");
    // Text that is no number gives seed 0. The seed is printed so that a failed run can be
    // repeated.
    const unsigned seed = seed_text != nullptr ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 20261218u;
    std::printf("seed %u\n", seed);
    const ServerInfo& info = server(QStringLiteral("radicale"));
    Computer a{info, QStringLiteral("radicale")};
    Computer b{info, QStringLiteral("radicale")};
    Computer c{info, QStringLiteral("radicale")};
    std::vector<Computer*> all{&a, &b, &c};
    std::mt19937 random{seed};
    // Gives 0 to n - 1. n must not be 0, or n - 1 wraps around to the largest size_t; the size ==
    // 0 branch below keeps empty lists away from it.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>{0, n - 1}(random); };
    int made = 0;
    for (int step = 0; step < 200; ++step) {
        Computer& one = *all[pick(all.size())];
        const std::size_t size = one.tasks().size();
        // Of the eight values 0 to 5 are edits, while 6 and 7 both sync: a quarter of the steps on
        // a list that is not empty.
        const std::size_t what = pick(8);
        if (what == 0 || size == 0) {
            // The counter is shared by the three lists, so no two tasks start with the same text.
            one.add("任务 " + std::to_string(++made));
        } else if (what == 1) {
            const std::size_t i = pick(size);
            one.change(i, task_msg::CompletionToggled{!one.tasks()[i].completed});
        } else if (what == 2) {
            const std::size_t i = pick(size);
            one.rename(i, one.tasks()[i].description + "′");
        } else if (what == 3) {
            one.change(pick(size), task_msg::MoveDown{});
        } else if (what == 4) {
            one.change(pick(size), task_msg::Delete{});
        } else if (what == 5) {
            Schedule weekly{ScheduleKind::Weekly};
            weekly.weekdays.insert(static_cast<std::uint8_t>(pick(7)));
            one.change(pick(size), task_msg::ScheduleChosen{weekly});
        } else {
            ASSERT_TRUE(one.sync()) << "step " << step;
        }
    }
    expect_converged(all);
}

}  // namespace
}  // namespace nabri

int main(int argc, char** argv) { return nabri::testing_servers::run_all_tests(argc, argv); }
