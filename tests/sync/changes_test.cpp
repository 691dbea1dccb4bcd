#include "sync/changes.hpp"

#include "exchanges.hpp"

#include <gtest/gtest.h>

namespace nabri::sync {
namespace {

using testing::answer;
using testing::member;
using testing::Expected;
using testing::multistatus;
using testing::no_answer;

const TaskList kRadicale{"http://127.0.0.1:5232/alice/tasks/", "待办", ListKind::CalDav, true};
const TaskList kWithoutSync{"http://127.0.0.1:5232/alice/tasks/", "待办", ListKind::CalDav, false};
const TaskList kFolder{"http://127.0.0.1:8080/dav/nabri/", "nabri", ListKind::WebDavFolder, false};
const std::string kBase = "http://127.0.0.1:5232/alice/tasks/";

PropStat removed(std::string href) {
    PropStat item;
    item.href = std::move(href);
    item.status = 404;
    return item;
}

PropStat self(std::string href, int status = 200) {
    PropStat item = testing::collection(std::move(href));
    item.status = status;
    return item;
}

std::string ics(const std::string& uid) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:x\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

PropStat data(std::string href, std::string etag, std::string body) {
    PropStat item = member(std::move(href), std::move(etag));
    item.calendar_data = std::move(body);
    return item;
}

std::string sync_body(const std::string& token) { return "<D:sync-token>" + token + "</D:sync-token>"; }

const std::vector<std::string> kSyncBody{"<D:sync-collection", "<D:sync-level>1</D:sync-level>", "<D:getetag/>"};

std::vector<std::string> with(std::vector<std::string> pieces, const std::vector<std::string>& more) {
    pieces.insert(pieces.end(), more.begin(), more.end());
    return pieces;
}

TEST(ListChanges, NothingChangedSinceTheTokenIsOneRequest) {
    // Radicale answers our own last write (same ETag) beside the new token.
    ListChanges changes{kRadicale, "http://radicale.org/ns/sync/a&b", {{"/alice/tasks/a.ics", "\"1\""}}};
    const auto sent = testing::play(
        changes, {multistatus({member("/alice/tasks/a.ics", "\"1\"")}, "http://radicale.org/ns/sync/c")});
    testing::expect_requests(sent, {{"REPORT", kBase, "0", with(kSyncBody, {sync_body("http://radicale.org/ns/sync/a&amp;b")})}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(), (Changes{{}, {}, "http://radicale.org/ns/sync/c", {}}));
}

TEST(ListChanges, ChangesSinceTheTokenAreFetchedTogether) {
    // Xandikos' shapes: paths, a removed member as a 404 response, the
    // collection itself among them.
    ListChanges changes{kRadicale, "t1", {{"/alice/tasks/a.ics", "\"1\""}, {"/alice/tasks/c.ics", "\"3\""}}};
    const auto sent = testing::play(
        changes, {multistatus({self("/alice/tasks/"), member("/alice/tasks/a.ics", "\"2\""),
                               member("/alice/tasks/b.ics", "\"1\""), removed("/alice/tasks/c.ics"),
                               member("/alice/other/x.ics", "\"9\"")},
                              "t2"),
                  multistatus({data("/alice/tasks/a.ics", "\"2\"", ics("a")), data("/alice/tasks/b.ics", "\"1\"", ics("b"))})});
    testing::expect_requests(
        sent, {{"REPORT", kBase, "0", with(kSyncBody, {sync_body("t1")})},
               {"REPORT",
                kBase,
                "1",
                {"<C:calendar-multiget", "<C:calendar-data/>", "<D:getetag/>", "<D:href>/alice/tasks/a.ics</D:href>",
                 "<D:href>/alice/tasks/b.ics</D:href>"}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(),
              (Changes{{{kBase + "a.ics", "\"2\"", std::nullopt, ics("a")}, {kBase + "b.ics", "\"1\"", std::nullopt, ics("b")}},
                       {kBase + "c.ics"},
                       "t2",
                       {{"/alice/other/x.ics", "outside the list"}}}));
}

struct Forgotten {
    std::string name{};
    Response refusal{};
    friend void PrintTo(const Forgotten& value, std::ostream* out) { *out << value.name; }
};

class ListChangesForgottenToken : public ::testing::TestWithParam<Forgotten> {};

TEST_P(ListChangesForgottenToken, StartsAfreshWithAFullListing) {
    ListChanges changes{kRadicale, "old", {{"/alice/tasks/a.ics", "\"1\""}, {"/alice/tasks/gone.ics", "\"5\""}}};
    const auto sent = testing::play(
        changes, {GetParam().refusal,
                  multistatus({member("/alice/tasks/a.ics", "\"1\""), member("/alice/tasks/b.ics", "\"7\"")}, "new"),
                  multistatus({data("/alice/tasks/b.ics", "\"7\"", ics("b"))})});
    testing::expect_requests(sent, {{"REPORT", kBase, "0", {sync_body("old")}},
                                    {"REPORT", kBase, "0", {sync_body("")}},
                                    {"REPORT", kBase, "1", {"<D:href>/alice/tasks/b.ics</D:href>"}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(),
              (Changes{{{kBase + "b.ics", "\"7\"", std::nullopt, ics("b")}}, {kBase + "gone.ics"}, "new", {}}));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ListChangesForgottenToken,
    ::testing::Values(
        Forgotten{"Nextcloud403",
                  answer(403, {}, "<d:error xmlns:d=\"DAV:\" xmlns:s=\"http://sabredav.org/ns\"><d:valid-sync-token/></d:error>")},
        Forgotten{"Radicale409", answer(409, {}, "<D:error xmlns:D=\"DAV:\"><D:valid-sync-token /></D:error>")},
        Forgotten{"Precondition412", answer(412, {}, "<error xmlns=\"DAV:\"><valid-sync-token/></error>")},
        Forgotten{"BadRequest400", answer(400, {}, "<D:error xmlns:D=\"DAV:\"><D:valid-sync-token/></D:error>")},
        Forgotten{"Gone410", answer(410)}),
    [](const auto& info) { return info.param.name; });

TEST(ListChanges, AForbiddenReportThatIsNotAboutTheTokenFails) {
    ListChanges changes{kRadicale, "old", {}};
    testing::play(changes, {answer(403, {}, "<d:error xmlns:d=\"DAV:\"><d:need-privileges/></d:error>")});
    ASSERT_TRUE(changes.failure());
    EXPECT_EQ(changes.failure()->kind, FailureKind::Refused);
    EXPECT_EQ(changes.failure()->status, 403);
}

TEST(ListChanges, WithoutATokenTheReportListsEverything) {
    ListChanges changes{kRadicale, std::nullopt, {}};
    const auto sent = testing::play(changes, {multistatus({member("/alice/tasks/a.ics", "\"1\"")}, "t1"),
                                              multistatus({data("/alice/tasks/a.ics", "\"1\"", ics("a"))})});
    testing::expect_requests(sent, {{"REPORT", kBase, "0", {sync_body("")}}, {"REPORT", kBase, "1", {"a.ics"}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result().token, "t1");
    EXPECT_EQ(changes.result().changed.size(), 1u);
}

TEST(ListChanges, AReportOfferedButNotWorkingFallsBackToPropfind) {
    const std::vector<std::pair<std::optional<std::string>, int>> cases{
        {std::nullopt, 501}, {std::nullopt, 403}, {"t1", 501}, {"t1", 405}, {"t1", 400}};
    for (const auto& [token, status] : cases) {
        SCOPED_TRACE(token.value_or("no token") + " " + std::to_string(status));
        ListChanges changes{kRadicale, token, {{"/alice/tasks/a.ics", "\"1\""}}};
        const auto sent = testing::play(
            changes, {answer(status), multistatus({self("/alice/tasks/"), member("/alice/tasks/a.ics", "\"1\"")})});
        testing::expect_requests(sent, {{"REPORT", kBase, "0", {sync_body(token.value_or(""))}},
                                        {"PROPFIND", kBase, "1", {"<D:getetag/>", "<D:getlastmodified/>"}}});
        ASSERT_FALSE(changes.failure());
        EXPECT_EQ(changes.result(), Changes{});
    }
}

TEST(ListChanges, TruncatedReportIsFollowedFromItsToken) {
    ListChanges changes{kRadicale, std::nullopt, {}};
    const auto sent = testing::play(
        changes, {multistatus({member("/alice/tasks/a.ics", "\"1\""), self("/alice/tasks/", 507)}, "page1"),
                  multistatus({member("/alice/tasks/b.ics", "\"1\"")}, "page2"),
                  multistatus({data("/alice/tasks/a.ics", "\"1\"", ics("a")), data("/alice/tasks/b.ics", "\"1\"", ics("b"))})});
    testing::expect_requests(sent, {{"REPORT", kBase, "0", {sync_body("")}},
                                    {"REPORT", kBase, "0", {sync_body("page1")}},
                                    {"REPORT", kBase, "1", {"a.ics", "b.ics"}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result().token, "page2");
    EXPECT_EQ(changes.result().changed.size(), 2u);
}

TEST(ListChanges, WithoutSyncCollectionNothingChangedIsOnePropfind) {
    ListChanges changes{kWithoutSync, "ignored", {{"/alice/tasks/a.ics", "\"1\""}, {kBase + "b.ics", "\"2\""}}};
    const auto sent = testing::play(changes, {multistatus({self("/alice/tasks/"), member("/alice/tasks/a.ics", "\"1\""),
                                                           member(kBase + "b.ics", "\"2\"")})});
    testing::expect_requests(sent, {{"PROPFIND", kBase, "1", {"<D:getetag/>"}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(), Changes{});
}

TEST(ListChanges, MultigetGoesInBatches) {
    std::vector<PropStat> listing{self("/alice/tasks/")};
    for (int i = 0; i < 250; ++i) listing.push_back(member("/alice/tasks/" + std::to_string(i) + ".ics", "\"1\""));
    ListChanges changes{kWithoutSync, std::nullopt, {}};
    // Each batch answered with exactly what it asked.
    std::vector<Response> answers{multistatus(listing)};
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 100}, {100, 200}, {200, 250}}) {
        std::vector<PropStat> batch;
        for (int i = from; i < to; ++i) {
            batch.push_back(data("/alice/tasks/" + std::to_string(i) + ".ics", "\"1\"", ics(std::to_string(i))));
        }
        answers.push_back(multistatus(batch));
    }
    const auto sent = testing::play(changes, answers);
    ASSERT_EQ(sent.size(), 4u);
    const auto hrefs = [](const Request& request) {
        std::size_t count = 0;
        for (auto at = request.body.find("<D:href>"); at != std::string::npos; at = request.body.find("<D:href>", at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(hrefs(sent[1]), 100u);
    EXPECT_EQ(hrefs(sent[2]), 100u);
    EXPECT_EQ(hrefs(sent[3]), 50u);
    EXPECT_NE(sent[3].body.find("<D:href>/alice/tasks/249.ics</D:href>"), std::string::npos);
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result().changed.size(), 250u);
    EXPECT_TRUE(changes.result().skipped.empty());
}

TEST(ListChanges, AHostileMultigetSkipsOnlyTheBadResources) {
    ListChanges changes{kWithoutSync, std::nullopt, {}};
    PropStat bare = member("/alice/tasks/b.ics", "\"1\"");
    const auto sent = testing::play(
        changes,
        {multistatus({member("/alice/tasks/a.ics", "\"1\""), member("/alice/tasks/b.ics", "\"1\""),
                      member("/alice/tasks/c.ics", "\"1\""), member("/alice/tasks/d.ics", "\"1\""),
                      member("/alice/tasks/e.ics", "\"1\"")}),
         multistatus({data("/alice/tasks/a.ics", "\"1\"", ics("a")), bare,
                      data("/alice/tasks/c.ics", "\"1\"", std::string(kMaxResourceBytes + 1, 'x')),
                      removed("/alice/tasks/e.ics"),
                      // Not asked for: never taken, whatever it claims.
                      data("/alice/tasks/z.ics", "\"1\"", ics("z")),
                      data("https://evil.example/alice/tasks/a.ics", "\"6\"", ics("evil"))})});
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(), (Changes{{{kBase + "a.ics", "\"1\"", std::nullopt, ics("a")}},
                                         {kBase + "e.ics"},
                                         std::nullopt,
                                         {{kBase + "b.ics", "no calendar data"},
                                          {kBase + "c.ics", "over 1 MiB"},
                                          {kBase + "d.ics", "not in the server's answer"}}}));
}

class ListChangesOutside : public ::testing::TestWithParam<std::string> {};

TEST_P(ListChangesOutside, AnHrefOutsideTheListIsSkippedAndNeverFetched) {
    ListChanges changes{kWithoutSync, std::nullopt, {}};
    const auto sent = testing::play(changes, {multistatus({member(GetParam(), "\"1\"")})});
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_FALSE(changes.failure());
    EXPECT_TRUE(changes.result().changed.empty());
    ASSERT_EQ(changes.result().skipped.size(), 1u);
    EXPECT_EQ(changes.result().skipped[0].reason, "outside the list");
    EXPECT_FALSE(has_control_characters(changes.result().skipped[0].href));
}

INSTANTIATE_TEST_SUITE_P(Hrefs, ListChangesOutside,
                         ::testing::Values("https://evil.example/alice/tasks/a.ics",
                                           "https://127.0.0.1:5232/alice/tasks/a.ics",  // another scheme
                                           "http://127.0.0.1:5233/alice/tasks/a.ics",   // another port
                                           "//evil.example/alice/tasks/a.ics",
                                           "/alice/tasks/../../bob/tasks/a.ics",
                                           "/alice/tasks/%2e%2e/%2e%2e/bob/a.ics",
                                           "../secret.ics",
                                           "/alice/tasks/sub/a.ics",
                                           "/alice/tasksX/a.ics",
                                           "/alice/tasks/a.ics\n",
                                           "javascript:alert(1)"));

class ListChangesSameMember : public ::testing::TestWithParam<std::string> {};

TEST_P(ListChangesSameMember, AnyFormOfAKnownMemberWithItsETagIsUnchanged) {
    ListChanges changes{kWithoutSync, std::nullopt, {{"/alice/tasks/a%20b.ics", "\"1\""}}};
    const auto sent = testing::play(changes, {multistatus({member(GetParam(), "\"1\"")})});
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(), Changes{});
}

INSTANTIATE_TEST_SUITE_P(Hrefs, ListChangesSameMember,
                         ::testing::Values("/alice/tasks/a%20b.ics", "a%20b.ics", "a b.ics",
                                           "http://127.0.0.1:5232/alice/tasks/a%20b.ics",
                                           "HTTP://127.0.0.1:5232/alice/tasks/a%20b.ics",
                                           "/alice/./tasks/a%20b.ics", "/alice/x/../tasks/%61%20b.ics",
                                           "/alice/tasks/a%20b.ics#frag"));

TEST(ListChanges, AFolderGetsEachChangedFile) {
    // Apache mod_dav: full listing with ETags and Last-Modified, other files
    // beside the tasks, a subfolder.
    ListChanges changes{kFolder, std::nullopt,
                        {{"/dav/nabri/a.ics", "\"a1\""}, {"/dav/nabri/b.ics", "\"b1\""}, {"/dav/nabri/d.ics", "\"d1\""}}};
    const std::string modified = "Fri, 18 Dec 2026 09:00:00 GMT";
    const auto sent = testing::play(
        changes,
        {multistatus({self("/dav/nabri/"), member("/dav/nabri/a.ics", "\"a2\"", modified),
                      member("/dav/nabri/b.ics", "\"b1\"", modified), member("/dav/nabri/notes.txt", "\"n\""),
                      self("/dav/nabri/old/"), member("/dav/nabri/c.ICS", "\"c1\"", modified),
                      member("/dav/nabri/huge.ics", "\"h\"")}),
         answer(200, {{"ETag", "\"a2\""}, {"Last-Modified", modified}}, ics("a")), answer(200, {}, ics("c")),
         no_answer(TransportError::TooLarge)});
    testing::expect_requests(sent, {{"PROPFIND", kFolder.url, "1", {"<D:getetag/>", "<D:getlastmodified/>"}},
                                    {"GET", kFolder.url + "a.ics", "", {}},
                                    {"GET", kFolder.url + "c.ICS", "", {}},
                                    {"GET", kFolder.url + "huge.ics", "", {}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(), (Changes{{{kFolder.url + "a.ics", "\"a2\"", modified, ics("a")},
                                          {kFolder.url + "c.ICS", std::nullopt, std::nullopt, ics("c")}},
                                         {kFolder.url + "d.ics"},
                                         std::nullopt,
                                         {{kFolder.url + "huge.ics", "over 1 MiB"}}}));
}

TEST(ListChanges, AFolderWithoutETagsComparesLastModified) {
    const std::string before = "Fri, 18 Dec 2026 09:00:00 GMT";
    const std::string after = "Fri, 18 Dec 2026 09:05:00 GMT";
    ListChanges changes{kFolder, std::nullopt, {{"/dav/nabri/a.ics", before}, {"/dav/nabri/b.ics", before}}};
    const auto sent = testing::play(
        changes, {multistatus({member("/dav/nabri/a.ics", std::nullopt, before), member("/dav/nabri/b.ics", std::nullopt, after)}),
                  answer(200, {{"Last-Modified", after}}, ics("b"))});
    testing::expect_requests(sent, {{"PROPFIND", kFolder.url, "1", {}}, {"GET", kFolder.url + "b.ics", "", {}}});
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result(), (Changes{{{kFolder.url + "b.ics", std::nullopt, after, ics("b")}}, {}, std::nullopt, {}}));
}

TEST(ListChanges, AValidatorWithALineBreakIsNotKept) {
    // It would go back in an If-Match header and add headers of the server's choosing.
    ListChanges changes{kFolder, std::nullopt, {}};
    const auto sent = testing::play(
        changes, {multistatus({member("/dav/nabri/a.ics", "\"1\"\r\nX-Evil: 1", "Fri, 18 Dec 2026 09:00:00 GMT")}),
                  answer(200, {}, ics("a"))});
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_FALSE(changes.failure());
    ASSERT_EQ(changes.result().changed.size(), 1u);
    EXPECT_FALSE(changes.result().changed[0].etag);
}

TEST(ListChanges, ABusyServerIsWaitedForInTheMiddle) {
    ListChanges changes{kRadicale, "t1", {}};
    const auto report = std::get<Send>(changes.next()).request;
    changes.take(multistatus({member("/alice/tasks/a.ics", "\"1\"")}, "t2"));
    const auto multiget = std::get<Send>(changes.next()).request;
    changes.take(answer(503, {{"Retry-After", "2"}}));
    EXPECT_EQ(std::get<Wait>(changes.next()).delay, std::chrono::seconds{2});
    EXPECT_EQ(std::get<Send>(changes.next()).request, multiget);
    changes.take(multistatus({data("/alice/tasks/a.ics", "\"1\"", ics("a"))}));
    EXPECT_TRUE(std::holds_alternative<Done>(changes.next()));
    ASSERT_FALSE(changes.failure());
    EXPECT_EQ(changes.result().token, "t2");
    EXPECT_EQ(changes.result().changed.size(), 1u);
    EXPECT_NE(report, multiget);
}

TEST(Fetch, OneResourceAfterAConflict) {
    const std::string url = kBase + "a.ics";
    const std::vector<std::pair<Response, Changes>> cases{
        {answer(200, {{"ETag", "\"9\""}}, ics("a")), Changes{{{url, "\"9\"", std::nullopt, ics("a")}}, {}, std::nullopt, {}}},
        {answer(404), Changes{{}, {url}, std::nullopt, {}}},
        {no_answer(TransportError::TooLarge), Changes{{}, {}, std::nullopt, {{url, "over 1 MiB"}}}},
        {answer(403), Changes{{}, {}, std::nullopt, {{url, "HTTP 403"}}}},
    };
    for (const auto& [response, expected] : cases) {
        SCOPED_TRACE(response.status);
        Fetch fetch{url};
        const auto sent = testing::play(fetch, {response});
        testing::expect_requests(sent, {{"GET", url, "", {}}});
        ASSERT_FALSE(fetch.failure());
        EXPECT_EQ(fetch.result(), expected);
    }
    Fetch fetch{url};
    testing::play(fetch, {answer(401)});
    ASSERT_TRUE(fetch.failure());
    EXPECT_EQ(fetch.failure()->kind, FailureKind::Unauthorized);
}

struct Broken {
    std::string name{};
    std::vector<Response> answers{};
    FailureKind kind;
    friend void PrintTo(const Broken& value, std::ostream* out) { *out << value.name; }
};

class ListChangesFails : public ::testing::TestWithParam<Broken> {};

TEST_P(ListChangesFails, WithNoPartialResult) {
    ListChanges changes{kRadicale, "t1", {}};
    testing::play(changes, GetParam().answers);
    ASSERT_TRUE(changes.failure());
    EXPECT_EQ(changes.failure()->kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ListChangesFails,
    ::testing::Values(Broken{"Unauthorized", {answer(401)}, FailureKind::Unauthorized},
                      Broken{"DownDuringMultiget",
                             {multistatus({member("/alice/tasks/a.ics", "\"1\"")}, "t2"), no_answer(TransportError::Unreachable)},
                             FailureKind::Unreachable},
                      Broken{"UnreadableListing", {no_answer(TransportError::MalformedXml)}, FailureKind::Malformed},
                      Broken{"ListGone", {answer(404)}, FailureKind::Refused}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nabri::sync
