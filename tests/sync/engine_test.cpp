#include "sync/engine.hpp"

#include "exchanges.hpp"
#include "persistence/text_forms.hpp"
#include "sync/vtodo.hpp"

#include <gtest/gtest.h>

namespace nabri::sync {
namespace {

using testing::answer;
using testing::member;
using testing::multistatus;

const TaskList kList{"http://127.0.0.1:5232/alice/tasks/", "待办", ListKind::CalDav, true};
const CivilDate kToday{2026, 12, 18};
const UtcInstant kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{2};
const OfficialCalendar& official() {
    static const OfficialCalendar calendar = OfficialCalendar::bundled();
    return calendar;
}

Task task(std::uint8_t n, std::string description) {
    Task t;
    t.id.bytes[15] = n;
    t.id.bytes[6] = 0x40;
    t.id.bytes[8] = 0x80;
    t.description = std::move(description);
    EXPECT_TRUE(assign_schedule(Schedule{ScheduleKind::Once}, t, 2026));
    return t;
}

std::string href_of(const Task& t) { return kList.url + to_string(t.id) + ".ics"; }

// Plays `answers` to the engine, one for each request it sends, and returns
// the requests.
std::vector<Request> play(SyncEngine& engine, const std::vector<Response>& answers) {
    std::vector<Request> sent;
    for (const auto& response : answers) {
        const auto step = engine.next();
        const auto* send = std::get_if<Send>(&step);
        if (send == nullptr) {
            ADD_FAILURE() << "a request was expected before answer " << sent.size() + 1;
            return sent;
        }
        sent.push_back(send->request);
        engine.take(response);
    }
    EXPECT_TRUE(std::holds_alternative<Done>(engine.next())) << "more requests after " << sent.size();
    EXPECT_TRUE(engine.done());
    return sent;
}

// The state after a sync both sides agreed on: `tasks` on the server as
// written, each with ETag "<n>".
SyncState agreed_on(const std::vector<Task>& tasks, std::string token = "t1") {
    SyncState state{kList.url, token, {}};
    std::int64_t key = 0;
    for (const auto& t : tasks) {
        key += 1024;
        state.tasks.push_back(SyncedTask{t.id, href_of(t), to_string(t.id),
                                         "\"" + std::to_string(t.id.bytes[15]) + "\"", std::nullopt,
                                         write_todo(t, key, "", kToday, official(), kNow), key, std::nullopt});
    }
    return state;
}

TEST(SyncEngine, AFirstSyncUploadsTheListConditionallyAndKeepsWhatWasAgreed) {
    const std::vector<Task> local{task(1, "买菜"), task(2, "交周报")};
    SyncEngine engine{kList, SyncState{}, local, kToday, official(), kNow};
    const auto sent = play(engine, {multistatus({}, "t1"), answer(201, {{"ETag", "\"a\""}}),
                                    answer(201, {{"ETag", "\"b\""}})});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "REPORT");
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(sent[i].method, "PUT");
        EXPECT_EQ(sent[i].url, href_of(local[i - 1]));
        EXPECT_EQ(header(sent[i].headers, "If-None-Match"), "*");
        const auto todo = read_todo(sent[i].body, kToday, official());
        ASSERT_TRUE(todo);
        EXPECT_EQ(todo->task.description, local[i - 1].description);
    }
    const auto& outcome = engine.outcome();
    EXPECT_FALSE(outcome.failure);
    EXPECT_TRUE(outcome.merge.tasks.empty());  // nothing changes here
    EXPECT_EQ(outcome.merge.order, (std::vector<Uuid>{local[0].id, local[1].id}));
    const auto state = engine.agreed({});
    EXPECT_EQ(state.sync_token, "t1");
    ASSERT_EQ(state.tasks.size(), 2u);
    EXPECT_EQ(state.tasks[0].etag, "\"a\"");
    EXPECT_EQ(state.tasks[0].agreed, sent[1].body);
    EXPECT_LT(state.tasks[0].sort_order, state.tasks[1].sort_order);
}

TEST(SyncEngine, NothingChangedOnEitherSideIsOneRequest) {
    const std::vector<Task> local{task(1, "买菜"), task(2, "交周报")};
    const auto before = agreed_on(local);
    SyncEngine engine{kList, before, local, kToday, official(), kNow};
    const auto sent = play(engine, {multistatus({}, "t2")});
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(engine.outcome().merge.tasks.empty());
    auto after = engine.agreed({});
    EXPECT_EQ(after.sync_token, "t2");
    after.sync_token = before.sync_token;
    EXPECT_EQ(after, before);
}

TEST(SyncEngine, ATaskFromTheServerIsAgreedOnlyOnceTheListTookIt) {
    const Task theirs = task(3, "给妈妈打电话");
    const std::string text = write_todo(theirs, 5000, "", kToday, official(), kNow);
    SyncEngine engine{kList, SyncState{kList.url, "t1", {}}, {}, kToday, official(), kNow};
    PropStat fetched = member(href_of(theirs), "\"x\"");
    fetched.calendar_data = text;
    const auto sent = play(engine, {multistatus({member(href_of(theirs), "\"x\"")}, "t2"), multistatus({fetched})});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "REPORT");  // calendar-multiget
    const auto& merged = engine.outcome().merge.tasks;
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_FALSE(merged[0].seen);
    ASSERT_TRUE(merged[0].result);
    EXPECT_EQ(merged[0].result->description, "给妈妈打电话");

    // Not taken (the list changed meanwhile): nothing agreed, and the token
    // stays so the next sync lists it again.
    const auto not_taken = engine.agreed({});
    EXPECT_TRUE(not_taken.tasks.empty());
    EXPECT_EQ(not_taken.sync_token, "t1");
    const auto taken = engine.agreed({theirs.id});
    ASSERT_EQ(taken.tasks.size(), 1u);
    EXPECT_EQ(taken.tasks[0].etag, "\"x\"");
    EXPECT_EQ(taken.sync_token, "t2");
}

TEST(SyncEngine, SomeoneWritingFirstIsFetchedMergedAndWrittenAgain) {
    Task mine = task(1, "买菜");
    const auto before = agreed_on({mine});
    mine.completed = true;  // ticked here
    Task theirs = task(1, "买菜和水果");  // renamed there, meanwhile
    const std::string their_text = write_todo(theirs, 1024, before.tasks[0].agreed, kToday, official(), kNow);

    SyncEngine engine{kList, before, {mine}, kToday, official(), kNow};
    const auto sent = play(engine, {multistatus({}, "t2"), answer(412),
                                    answer(200, {{"ETag", "\"9\""}}, their_text), answer(204, {{"ETag", "\"10\""}})});
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(header(sent[1].headers, "If-Match"), "\"1\"");
    EXPECT_EQ(sent[2].method, "GET");
    EXPECT_EQ(header(sent[3].headers, "If-Match"), "\"9\"");
    const auto written = read_todo(sent[3].body, kToday, official());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->task.description, "买菜和水果");  // both edits kept
    EXPECT_TRUE(written->task.completed);
    const auto& merged = engine.outcome().merge.tasks;
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].result->description, "买菜和水果");
    EXPECT_TRUE(merged[0].result->completed);
    EXPECT_EQ(engine.agreed({mine.id}).tasks.at(0).etag, "\"10\"");
}

// A rename on both sides: the later one wins, and the other comes back with
// the merge as the version to keep, under the task's own id.
TEST(SyncEngine, TheVersionThatLostARenameOnBothSidesTravelsWithTheMerge) {
    const Task agreed = task(1, "买菜");
    const auto before = agreed_on({agreed});
    Task mine = agreed;
    mine.description = "买菜（本地）";
    Task theirs = agreed;
    theirs.description = "买菜（远端）";
    for (const bool theirs_later : {true, false}) {
        SCOPED_TRACE(theirs_later);
        const auto written_at = theirs_later ? kNow + std::chrono::hours{1} : kNow - std::chrono::hours{1};
        PropStat fetched = member(href_of(theirs), "\"2\"");
        fetched.calendar_data = write_todo(theirs, 1024, before.tasks[0].agreed, kToday, official(), written_at);
        std::vector<Response> answers{multistatus({member(href_of(theirs), "\"2\"")}, "t2"), multistatus({fetched})};
        if (!theirs_later) answers.push_back(answer(204, {{"ETag", "\"3\""}}));  // mine goes up
        SyncEngine engine{kList, before, {mine}, kToday, official(), kNow};
        play(engine, answers);
        const auto& lost = engine.outcome().merge.lost;
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost[0].task.id, agreed.id);
        EXPECT_EQ(lost[0].task.description, theirs_later ? mine.description : theirs.description);
        EXPECT_TRUE(lost[0].description);
        EXPECT_FALSE(lost[0].completed);
        EXPECT_FALSE(lost[0].schedule);
    }
}

// Both sides renamed one task; the server's rename is an hour old. A rename
// here no sync has seen is as old as the list on disk that holds it: the
// later of the two wins, whether or not a state was kept (a sync that
// carried it up and was killed before keeping its state leaves none).
TEST(SyncEngine, AChangeHereIsAsOldAsTheListSavedWithIt) {
    using std::chrono::hours;
    using std::chrono::minutes;
    const Task original = task(1, "买菜");
    const Task theirs = task(1, "买菜 手机上改");
    struct Case {
        const char* what;
        bool state_kept;
        std::optional<UtcInstant> list_saved;
        bool theirs_wins;
    };
    const Case cases[] = {
        {"renamed here before the server's change", true, kNow - hours{2}, true},
        {"renamed here after it", true, kNow - minutes{30}, false},
        {"no time given: counted as now", true, std::nullopt, false},
        {"no state kept, the list saved before the server's change", false, kNow - hours{2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SyncState before = c.state_kept ? agreed_on({original}) : SyncState{};
        Task mine = c.state_kept ? task(1, "买菜 这里改") : original;
        PropStat fetched = member(href_of(theirs), "\"7\"");
        fetched.calendar_data = write_todo(theirs, 1024, c.state_kept ? before.tasks[0].agreed : std::string{},
                                           kToday, official(), kNow - hours{1});
        SyncEngine engine{kList, before, {mine}, kToday, official(), kNow};
        if (c.list_saved) engine.list_saved_at(*c.list_saved);
        std::vector<Response> answers{multistatus({member(href_of(theirs), "\"7\"")}, "t2"), multistatus({fetched})};
        if (!c.theirs_wins) answers.push_back(answer(204, {{"ETag", "\"8\""}}));
        const auto sent = play(engine, answers);
        const auto& merged = engine.outcome().merge.tasks;
        if (c.theirs_wins) {
            ASSERT_EQ(merged.size(), 1u);
            EXPECT_EQ(merged[0].result->description, "买菜 手机上改");
        } else {
            ASSERT_EQ(sent.size(), 3u);
            const auto written = read_todo(sent[2].body, kToday, official());
            ASSERT_TRUE(written);
            EXPECT_EQ(written->task.description, mine.description);
            EXPECT_TRUE(merged.empty());
        }
    }
}

TEST(SyncEngine, ARuleTheServerRefusesIsWrittenAgainWithoutIt) {
    Task lunar = task(4, "中秋");
    ASSERT_TRUE(assign_schedule(Schedule{ScheduleKind::Yearly, {}, {}, 0, 0, false, true, 8, 15}, lunar, 2026));
    for (const int refusal : {400, 500}) {
        SCOPED_TRACE(refusal);
        SyncEngine engine{kList, SyncState{}, {lunar}, kToday, official(), kNow};
        const auto sent =
            play(engine, {multistatus({}, "t1"), answer(refusal), answer(201, {{"ETag", "\"1\""}})});
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_NE(sent[1].body.find("RSCALE=CHINESE"), std::string::npos);
        EXPECT_EQ(sent[2].body.find("RRULE"), std::string::npos);
        const auto back = read_todo(sent[2].body, kToday, official());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->task.lunar_date, lunar.lunar_date);
        EXPECT_FALSE(engine.outcome().failure);
    }
}

TEST(SyncEngine, AFailedListingChangesNothingAndKeepsTheState) {
    const std::vector<Task> local{task(1, "买菜")};
    const auto before = agreed_on(local);
    SyncEngine engine{kList, before, local, kToday, official(), kNow};
    play(engine, {testing::no_answer(TransportError::Unreachable)});
    ASSERT_TRUE(engine.outcome().failure);
    EXPECT_EQ(engine.outcome().failure->kind, FailureKind::Unreachable);
    EXPECT_TRUE(engine.outcome().merge.tasks.empty());
    EXPECT_EQ(engine.agreed({}), before);
}

TEST(SyncEngine, ADeleteOnOneSideOfAnUnchangedTaskDeletesItOnTheOther) {
    const std::vector<Task> both{task(1, "买菜"), task(2, "交周报")};
    {
        SCOPED_TRACE("deleted here");
        SyncEngine engine{kList, agreed_on(both), {both[1]}, kToday, official(), kNow};
        const auto sent = play(engine, {multistatus({}, "t2"), answer(204)});
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].method, "DELETE");
        EXPECT_EQ(sent[1].url, href_of(both[0]));
        EXPECT_EQ(header(sent[1].headers, "If-Match"), "\"1\"");
        EXPECT_EQ(engine.agreed({}).tasks.size(), 1u);
    }
    {
        SCOPED_TRACE("deleted there");
        SyncEngine engine{kList, agreed_on(both), both, kToday, official(), kNow};
        PropStat gone;
        gone.href = href_of(both[0]);
        gone.status = 404;
        const auto sent = play(engine, {multistatus({gone}, "t2")});
        EXPECT_EQ(sent.size(), 1u);
        const auto& merged = engine.outcome().merge.tasks;
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].id, both[0].id);
        EXPECT_FALSE(merged[0].result);
        EXPECT_EQ(engine.outcome().merge.order, (std::vector<Uuid>{both[1].id}));
    }
}

}  // namespace
}  // namespace nabri::sync
