#include "sync/protocol.hpp"
#include "sync/url.hpp"
#include "sync/writes.hpp"

#include "exchanges.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace nabri::sync {
namespace {

using namespace std::chrono_literals;
using testing::answer;
using testing::no_answer;

struct Typed {
    std::string typed{};
    std::optional<std::string> url{};
    friend void PrintTo(const Typed& value, std::ostream* out) { *out << '"' << value.typed << '"'; }
};

class TypedAddress : public ::testing::TestWithParam<Typed> {};

TEST_P(TypedAddress, BecomesOneAbsoluteAddress) {
    const auto url = parse_typed_address(GetParam().typed);
    EXPECT_EQ(url ? std::optional<std::string>{url->text()} : std::nullopt, GetParam().url);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TypedAddress,
    ::testing::Values(Typed{"dav.example.com/cal", "https://dav.example.com/cal"},
                      Typed{"  http://nas.local:5005/dav  ", "http://nas.local:5005/dav"},
                      Typed{"localhost:5232", "https://localhost:5232/"},
                      Typed{"HTTPS://Cloud.Example.COM:443/remote.php/dav", "https://cloud.example.com/remote.php/dav"},
                      Typed{"http://nas.local:80/", "http://nas.local/"},
                      // Credentials never ride inside an address.
                      Typed{"https://alice:secret@dav.example.com/x", "https://dav.example.com/x"},
                      Typed{"https://dav.jianguoyun.com/dav/我的坚果云/", "https://dav.jianguoyun.com/dav/%E6%88%91%E7%9A%84%E5%9D%9A%E6%9E%9C%E4%BA%91/"},
                      Typed{"http://[::1]:5232/alice/", "http://[::1]:5232/alice/"},
                      Typed{"https://dav.example.com/a/./b/../c", "https://dav.example.com/a/c"},
                      Typed{"ftp://files.example.com/", std::nullopt},
                      Typed{"webcal://dav.example.com/", std::nullopt},
                      Typed{"https://", std::nullopt},
                      Typed{"https://dav.example.com:0/", std::nullopt},
                      Typed{"https://dav.example.com:65536/", std::nullopt},
                      Typed{"https://dav example.com/", std::nullopt},
                      Typed{"", std::nullopt}));

TEST(Urls, MembersAreDirectlyBelowTheCollection) {
    const auto list = *parse_url("https://dav.example.com/cal/tasks");
    const auto in = [&](std::string_view href) {
        const auto url = resolve(as_collection(list), href);
        return url && is_direct_member(list, *url);
    };
    EXPECT_TRUE(in("a.ics"));
    EXPECT_TRUE(in("/cal/tasks/a.ics"));
    EXPECT_TRUE(in("https://dav.example.com/cal/tasks/a%2Fb.ics"));  // an encoded slash is part of the name
    EXPECT_FALSE(in("/cal/tasks/"));
    EXPECT_FALSE(in("/cal/tasks"));
    EXPECT_FALSE(in("/cal/tasks/sub/"));
    EXPECT_FALSE(in("/cal/tasks/a.ics?x=../../"));
    EXPECT_FALSE(in("/cal/tasks2/a.ics"));
    EXPECT_EQ(last_segment(*parse_url("https://h/dav/%E5%9D%9A%E6%9E%9C/")), "坚果");
}

TEST(RetryAfter, ReadsSecondsAndDates) {
    struct Case {
        Headers headers;
        std::optional<std::chrono::seconds> wait;
    };
    const std::vector<Case> cases{
        {{{"Retry-After", "120"}}, 120s},
        {{{"retry-after", " 0 "}}, 0s},
        {{{"Retry-After", "Fri, 18 Dec 2026 10:02:30 GMT"}, {"Date", "Fri, 18 Dec 2026 10:00:00 GMT"}}, 150s},
        // A date already past: go now.
        {{{"Retry-After", "Fri, 18 Dec 2026 09:00:00 GMT"}, {"Date", "Fri, 18 Dec 2026 10:00:00 GMT"}}, 0s},
        // RFC 850 and asctime dates, still allowed.
        {{{"Retry-After", "Friday, 18-Dec-26 10:01:00 GMT"}, {"Date", "Fri Dec 18 10:00:00 2026"}}, 60s},
        // No Date to count from: a minute.
        {{{"Retry-After", "Fri, 18 Dec 2026 10:02:30 GMT"}}, 60s},
        // Beyond belief: an hour at most.
        {{{"Retry-After", "999999999999999999999"}}, kMaxRetryAfter},
        {{{"Retry-After", "Sat, 18 Dec 2027 10:00:00 GMT"}, {"Date", "Fri, 18 Dec 2026 10:00:00 GMT"}}, kMaxRetryAfter},
        {{{"Retry-After", "soon"}}, std::nullopt},
        {{{"Retry-After", "-5"}}, std::nullopt},
        {{{"Retry-After", "Fri, 31 Feb 2026 10:00:00 GMT"}, {"Date", "Fri, 18 Dec 2026 10:00:00 GMT"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? std::string{"none"} : c.headers.front().second);
        EXPECT_EQ(retry_after(answer(503, c.headers)), c.wait);
    }
}

TEST(Backoff, OneSecondDoublingToFiveMinutes) {
    const std::vector<std::pair<int, std::chrono::seconds>> cases{
        {-1, 0s}, {0, 0s}, {1, 1s}, {2, 2s}, {3, 4s}, {8, 128s}, {9, 256s}, {10, 300s}, {64, 300s}, {INT_MAX, 300s}};
    for (const auto& [failures, delay] : cases) EXPECT_EQ(backoff_delay(failures), delay) << failures;
}

// A 429 or 503 with Retry-After waits and sends the very same request again.
TEST(Retry, WaitsAsToldThenSendsTheSameRequestAgain) {
    Put put{"https://dav.example.com/cal/a.ics", "BEGIN:VCALENDAR", std::nullopt};
    const auto first = std::get<Send>(put.next()).request;
    put.take(answer(429, {{"Retry-After", "7"}}));
    EXPECT_EQ(std::get<Wait>(put.next()).delay, 7s);
    // An answer while waiting is nobody's: ignored.
    put.take(answer(201));
    EXPECT_EQ(std::get<Send>(put.next()).request, first);
    put.take(answer(503, {{"Retry-After", "Fri, 18 Dec 2026 10:00:05 GMT"}, {"Date", "Fri, 18 Dec 2026 10:00:00 GMT"}}));
    EXPECT_EQ(std::get<Wait>(put.next()).delay, 5s);
    EXPECT_EQ(std::get<Send>(put.next()).request, first);
    put.take(answer(201, {{"ETag", "\"2\""}}));
    EXPECT_TRUE(std::holds_alternative<Done>(put.next()));
    ASSERT_FALSE(put.failure());
    EXPECT_EQ(put.result().etag, "\"2\"");
}

TEST(Retry, GivesUpAfterAFewTriesOrATooLongWait) {
    {
        Put put{"https://dav.example.com/cal/a.ics", "x", std::nullopt};
        for (int i = 0; i < kMaxRetries; ++i) {
            ASSERT_TRUE(std::holds_alternative<Send>(put.next()));
            put.take(answer(503, {{"Retry-After", "1"}}));
            ASSERT_TRUE(std::holds_alternative<Wait>(put.next()));
        }
        ASSERT_TRUE(std::holds_alternative<Send>(put.next()));
        put.take(answer(503, {{"Retry-After", "1"}}));
        EXPECT_TRUE(std::holds_alternative<Done>(put.next()));
        ASSERT_TRUE(put.failure());
        EXPECT_EQ(put.failure()->kind, FailureKind::Refused);
        EXPECT_EQ(put.failure()->status, 503);
        EXPECT_EQ(put.failure()->retry_after, 1s);
    }
    {
        // 坚果云's half-hour window: the wait goes back to whoever schedules syncs.
        Put put{"https://dav.example.com/cal/a.ics", "x", std::nullopt};
        put.next();
        put.take(answer(429, {{"Retry-After", "1800"}}));
        EXPECT_TRUE(std::holds_alternative<Done>(put.next()));
        ASSERT_TRUE(put.failure());
        EXPECT_EQ(put.failure()->status, 429);
        EXPECT_EQ(put.failure()->retry_after, 1800s);
    }
    {
        // Without Retry-After it is an ordinary refusal, for the backoff.
        Put put{"https://dav.example.com/cal/a.ics", "x", std::nullopt};
        put.next();
        put.take(answer(503));
        ASSERT_TRUE(put.failure());
        EXPECT_EQ(put.failure()->status, 503);
        EXPECT_FALSE(put.failure()->retry_after);
    }
}

struct Write {
    std::string name{};
    std::optional<Seen> seen{};
    std::pair<std::string, std::string> condition{};
    friend void PrintTo(const Write& value, std::ostream* out) { *out << value.name; }
};

class PutIsConditional : public ::testing::TestWithParam<Write> {};

TEST_P(PutIsConditional, OnWhatWasLastSeen) {
    Put put{"http://127.0.0.1:5232/alice/tasks/a.ics", "BEGIN:VCALENDAR\r\n", GetParam().seen};
    const auto sent = std::get<Send>(put.next()).request;
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.url, "http://127.0.0.1:5232/alice/tasks/a.ics");
    EXPECT_EQ(sent.body, "BEGIN:VCALENDAR\r\n");
    EXPECT_EQ(header(sent.headers, "Content-Type"), "text/calendar; charset=utf-8");
    EXPECT_EQ(header(sent.headers, GetParam().condition.first), GetParam().condition.second);
    // Exactly one condition, never a guess at both.
    int conditions = 0;
    for (const auto* name : {"If-Match", "If-None-Match", "If-Unmodified-Since"}) conditions += header(sent.headers, name) ? 1 : 0;
    EXPECT_EQ(conditions, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PutIsConditional,
    ::testing::Values(Write{"New", std::nullopt, {"If-None-Match", "*"}},
                      Write{"KnownETag", Seen{"\"abc\"", "Fri, 18 Dec 2026 09:00:00 GMT"}, {"If-Match", "\"abc\""}},
                      Write{"FolderWithoutETag", Seen{std::nullopt, "Fri, 18 Dec 2026 09:00:00 GMT"},
                            {"If-Unmodified-Since", "Fri, 18 Dec 2026 09:00:00 GMT"}},
                      // Apache, for a file changed within the second: If-Match never matches a weak ETag.
                      Write{"WeakETagWithItsDate", Seen{"W/\"5-64\"", "Fri, 18 Dec 2026 09:00:00 GMT"},
                            {"If-Unmodified-Since", "Fri, 18 Dec 2026 09:00:00 GMT"}},
                      Write{"WeakETagAlone", Seen{"W/\"5-64\"", std::nullopt}, {"If-Match", "W/\"5-64\""}},
                      Write{"ETagWithALineBreak", Seen{"\"1\"\nX-Evil: 1", "Fri, 18 Dec 2026 09:00:00 GMT"},
                            {"If-Unmodified-Since", "Fri, 18 Dec 2026 09:00:00 GMT"}}),
    [](const auto& info) { return info.param.name; });

TEST(Writes, AServerWithNeitherETagNorLastModifiedIsNotWritten) {
    for (const auto& seen : {Seen{}, Seen{"\"1\"\r\nX-Evil: 1", std::nullopt}}) {
        Put put{"http://127.0.0.1:8080/dav/a.ics", "x", seen};
        EXPECT_TRUE(std::holds_alternative<Done>(put.next()));
        ASSERT_TRUE(put.failure());
        EXPECT_EQ(put.failure()->kind, FailureKind::NoConditionalWrites);
    }
    Delete remove{"http://127.0.0.1:8080/dav/a.ics", Seen{}};
    EXPECT_TRUE(std::holds_alternative<Done>(remove.next()));
    ASSERT_TRUE(remove.failure());
    EXPECT_EQ(remove.failure()->kind, FailureKind::NoConditionalWrites);
}

struct Outcome {
    std::string name{};
    bool deleting;
    std::optional<Seen> seen{};
    Response response{};
    Written written{};
    std::optional<FailureKind> failure{};
    friend void PrintTo(const Outcome& value, std::ostream* out) { *out << value.name; }
};

class WriteAnswers : public ::testing::TestWithParam<Outcome> {};

TEST_P(WriteAnswers, ReadAsTheEngineNeedsThem) {
    const auto& outcome = GetParam();
    const std::string url = "http://127.0.0.1:5232/alice/tasks/a.ics";
    std::optional<Written> written{};
    std::optional<Failure> failure{};
    if (outcome.deleting) {
        Delete remove{url, *outcome.seen};
        const auto sent = testing::play(remove, {outcome.response});
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "DELETE");
        EXPECT_EQ(header(sent[0].headers, "If-Match"), outcome.seen->etag);
        written = remove.result();
        failure = remove.failure();
    } else {
        Put put{url, "x", outcome.seen};
        testing::play(put, {outcome.response});
        written = put.result();
        failure = put.failure();
    }
    EXPECT_EQ(failure ? std::optional<FailureKind>{failure->kind} : std::nullopt, outcome.failure);
    if (!outcome.failure) {
        EXPECT_EQ(*written, outcome.written);
    }
}

const Seen kSeen{"\"1\"", std::nullopt};

INSTANTIATE_TEST_SUITE_P(
    Statuses, WriteAnswers,
    ::testing::Values(
        Outcome{"CreatedWithETag", false, std::nullopt, answer(201, {{"ETag", "\"2\""}}), {WriteOutcome::Written, 201, "\"2\""}},
        // The server changed what it stored, so it gives no ETag: fetch it.
        Outcome{"NoETagNeedsAFetch", false, kSeen, answer(204), {WriteOutcome::Written, 204}},
        Outcome{"FolderLastModified", false, Seen{std::nullopt, "a"},
                answer(204, {{"Last-Modified", "Fri, 18 Dec 2026 09:05:00 GMT"}}),
                {WriteOutcome::Written, 204, std::nullopt, "Fri, 18 Dec 2026 09:05:00 GMT"}},
        Outcome{"ChangedMeanwhile", false, kSeen, answer(412), {WriteOutcome::Conflict, 412}},
        Outcome{"MadeMeanwhile", false, std::nullopt, answer(412), {WriteOutcome::Conflict, 412}},
        Outcome{"DeletedMeanwhile", false, kSeen, answer(404), {WriteOutcome::Conflict, 404}},
        // Nextcloud refusing RSCALE: the rule goes, the task is written again.
        Outcome{"RuleRefused", false, std::nullopt,
                answer(415, {}, "\n<?xml version=\"1.0\"?>\n<d:error/>"),
                {WriteOutcome::Rejected, 415, std::nullopt, std::nullopt, "<?xml version=\"1.0\"?>"}},
        Outcome{"Forbidden", false, kSeen, answer(403), {WriteOutcome::Rejected, 403}},
        Outcome{"BadRequest", false, kSeen, answer(400, {}, "Invalid RRULE"),
                {WriteOutcome::Rejected, 400, std::nullopt, std::nullopt, "Invalid RRULE"}},
        Outcome{"Unauthorized", false, kSeen, answer(401), {}, FailureKind::Unauthorized},
        Outcome{"Down", false, kSeen, no_answer(TransportError::Unreachable), {}, FailureKind::Unreachable},
        Outcome{"ServerError", false, kSeen, answer(500), {}, FailureKind::Refused},
        Outcome{"Deleted", true, kSeen, answer(204), {WriteOutcome::Written, 204}},
        Outcome{"AlreadyGone", true, kSeen, answer(404), {WriteOutcome::Gone, 404}},
        Outcome{"DeleteOfAChangedTask", true, kSeen, answer(412), {WriteOutcome::Conflict, 412}}),
    [](const auto& info) { return info.param.name; });

TEST(Conversations, AnswersNobodyAskedForChangeNothing) {
    Put put{"http://127.0.0.1:5232/alice/tasks/a.ics", "x", std::nullopt};
    put.take(answer(201));  // before anything was sent
    ASSERT_TRUE(std::holds_alternative<Send>(put.next()));
    put.take(answer(201, {{"ETag", "\"1\""}}));
    put.take(answer(412));  // after the end
    EXPECT_TRUE(std::holds_alternative<Done>(put.next()));
    EXPECT_EQ(put.result().outcome, WriteOutcome::Written);
}

}  // namespace
}  // namespace nabri::sync
