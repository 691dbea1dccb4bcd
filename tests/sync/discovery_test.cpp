#include "sync/discovery.hpp"

#include "exchanges.hpp"

#include <gtest/gtest.h>

namespace nabri::sync {
namespace {

using testing::answer;
using testing::collection;
using testing::Expected;
using testing::multistatus;
using testing::no_answer;

PropStat calendar(std::string href, std::string name, std::vector<std::string> components, bool sync = true) {
    PropStat item = collection(std::move(href), std::move(name));
    item.is_calendar = true;
    item.components = std::move(components);
    item.supports_sync_collection = sync;
    return item;
}

PropStat with_principal(PropStat item, std::string principal) {
    item.current_user_principal = std::move(principal);
    return item;
}

PropStat with_home(PropStat item, std::string home) {
    item.calendar_home_set = std::move(home);
    return item;
}

PropStat file(std::string href) { return testing::member(std::move(href), "\"1-2\""); }

const std::vector<std::string> kAddressProps{"<D:resourcetype/>", "<C:supported-calendar-component-set/>",
                                             "<D:displayname/>", "<D:current-user-principal/>",
                                             "<D:getetag/>", "<D:supported-report-set/>"};
const std::vector<std::string> kListingProps{"<D:resourcetype/>", "<D:displayname/>",
                                             "<C:supported-calendar-component-set/>", "<D:supported-report-set/>"};

struct Found {
    std::string name{};
    std::string typed{};
    std::vector<Response> answers{};
    std::vector<Expected> requests{};
    Discovered result{};
    friend void PrintTo(const Found& value, std::ostream* out) { *out << value.name; }
};

class DiscoveryFinds : public ::testing::TestWithParam<Found> {};

TEST_P(DiscoveryFinds, TheTaskListsBehindTheAddress) {
    const auto& found = GetParam();
    Discovery discovery{found.typed};
    const auto sent = testing::play(discovery, found.answers);
    testing::expect_requests(sent, found.requests);
    ASSERT_FALSE(discovery.failure()) << discovery.failure()->detail;
    EXPECT_EQ(discovery.result(), found.result);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DiscoveryFinds,
    ::testing::Values(
        // The address is a task list itself (Radicale's own list URL): one request.
        Found{"AddressIsATaskList",
              "http://127.0.0.1:5232/alice/3f0c/",
              {multistatus({with_principal(calendar("/alice/3f0c/", "工作", {"VTODO"}), "/alice/")})},
              {{"PROPFIND", "http://127.0.0.1:5232/alice/3f0c/", "0", kAddressProps}},
              {{{"http://127.0.0.1:5232/alice/3f0c/", "工作", ListKind::CalDav, true}}, std::nullopt}},
        // Radicale's root names the principal; its home is the principal itself.
        Found{"RadicaleRootByPrincipal",
              "http://127.0.0.1:5232",
              {multistatus({with_principal(collection("/"), "/alice/")}),
               multistatus({with_home(collection("/alice/"), "/alice/")}),
               multistatus({collection("/alice/"), calendar("/alice/tasks/", "待办", {"VTODO"}),
                            calendar("/alice/events/", "日程", {"VEVENT"}),
                            calendar("/alice/all/", "", {}, false)})},
              {{"PROPFIND", "http://127.0.0.1:5232/", "0", kAddressProps},
               {"PROPFIND", "http://127.0.0.1:5232/alice/", "0", {"<C:calendar-home-set/>"}},
               {"PROPFIND", "http://127.0.0.1:5232/alice/", "1", kListingProps}},
              {{{"http://127.0.0.1:5232/alice/tasks/", "待办", ListKind::CalDav, true},
                {"http://127.0.0.1:5232/alice/all/", "all", ListKind::CalDav, false}},
               "http://127.0.0.1:5232/alice/"}},
        // Nextcloud: the bare host needs /.well-known/caldav (the carrier follows
        // its redirect to /remote.php/dav/), full URLs in hrefs.
        Found{"NextcloudByWellKnown",
              "cloud.example.com",
              {answer(405),
               multistatus({with_principal(collection("/remote.php/dav/"),
                                           "/remote.php/dav/principals/users/alice/")}),
               multistatus({with_home(collection("/remote.php/dav/principals/users/alice/"),
                                      "/remote.php/dav/calendars/alice/")}),
               multistatus({collection("/remote.php/dav/calendars/alice/"),
                            calendar("https://cloud.example.com/remote.php/dav/calendars/alice/personal/", "Personal",
                                     {"VEVENT", "VTODO"}),
                            collection("/remote.php/dav/calendars/alice/inbox/"),
                            calendar("/remote.php/dav/calendars/alice/contact_birthdays/", "Birthdays", {"VEVENT"}),
                            calendar("/remote.php/dav/calendars/alice/tasks/", "Tasks", {"VTODO"})})},
              {{"PROPFIND", "https://cloud.example.com/", "0", kAddressProps},
               {"PROPFIND", "https://cloud.example.com/.well-known/caldav", "0", {"<D:current-user-principal/>"}},
               {"PROPFIND", "https://cloud.example.com/remote.php/dav/principals/users/alice/", "0",
                {"<C:calendar-home-set/>"}},
               {"PROPFIND", "https://cloud.example.com/remote.php/dav/calendars/alice/", "1", kListingProps}},
              {{{"https://cloud.example.com/remote.php/dav/calendars/alice/personal/", "Personal", ListKind::CalDav,
                 true},
                {"https://cloud.example.com/remote.php/dav/calendars/alice/tasks/", "Tasks", ListKind::CalDav, true}},
               "https://cloud.example.com/remote.php/dav/calendars/alice/"}},
        // A Nextcloud Files folder: every folder there names the principal, so
        // the calendars are found too, and the folder is offered beside them.
        Found{"NextcloudFilesFolder",
              "https://cloud.example.com/remote.php/dav/files/alice/Nabri",
              {multistatus({with_principal(collection("/remote.php/dav/files/alice/Nabri/", "Nabri"),
                                           "/remote.php/dav/principals/users/alice/")}),
               multistatus({with_home(collection("/remote.php/dav/principals/users/alice/"),
                                      "/remote.php/dav/calendars/alice/")}),
               multistatus({collection("/remote.php/dav/calendars/alice/"),
                            calendar("/remote.php/dav/calendars/alice/tasks/", "Tasks", {"VTODO"})})},
              {{"PROPFIND", "https://cloud.example.com/remote.php/dav/files/alice/Nabri", "0", kAddressProps},
               {"PROPFIND", "https://cloud.example.com/remote.php/dav/principals/users/alice/", "0", {}},
               {"PROPFIND", "https://cloud.example.com/remote.php/dav/calendars/alice/", "1", kListingProps}},
              {{{"https://cloud.example.com/remote.php/dav/calendars/alice/tasks/", "Tasks", ListKind::CalDav, true},
                {"https://cloud.example.com/remote.php/dav/files/alice/Nabri/", "Nabri", ListKind::WebDavFolder,
                 false}},
               "https://cloud.example.com/remote.php/dav/calendars/alice/"}},
        // Xandikos: the address is the principal, whose home-set comes with it.
        Found{"XandikosPrincipalWithHomeSet",
              "http://127.0.0.1:8000/alice/",
              {multistatus({with_home(collection("/alice/", "alice"), "/alice/calendars/")}),
               multistatus({collection("/alice/calendars/"), calendar("/alice/calendars/tasks/", "Tasks", {"VTODO"})})},
              {{"PROPFIND", "http://127.0.0.1:8000/alice/", "0", kAddressProps},
               {"PROPFIND", "http://127.0.0.1:8000/alice/calendars/", "1", kListingProps}},
              {{{"http://127.0.0.1:8000/alice/calendars/tasks/", "Tasks", ListKind::CalDav, true}},
               "http://127.0.0.1:8000/alice/calendars/"}},
        // A home with no task list yet: found, empty, a place to make one.
        Found{"HomeWithoutTaskLists",
              "http://127.0.0.1:8000/alice/",
              {multistatus({with_home(collection("/alice/"), "/alice/calendars/")}),
               multistatus({collection("/alice/calendars/"), calendar("/alice/calendars/cal/", "Cal", {"VEVENT"})})},
              {{"PROPFIND", "http://127.0.0.1:8000/alice/", "0", kAddressProps},
               {"PROPFIND", "http://127.0.0.1:8000/alice/calendars/", "1", kListingProps}},
              {{}, "http://127.0.0.1:8000/alice/calendars/"}},
        // Apache mod_dav: a folder, no CalDAV on the host; the redirect to the
        // trailing slash shows in the href.
        Found{"ApacheFolder",
              "http://127.0.0.1:8080/dav/坚果",
              {multistatus({collection("/dav/%E5%9D%9A%E6%9E%9C/")}), answer(404),
               multistatus({collection("/dav/%E5%9D%9A%E6%9E%9C/"), file("/dav/%E5%9D%9A%E6%9E%9C/a.ics")})},
              {{"PROPFIND", "http://127.0.0.1:8080/dav/%E5%9D%9A%E6%9E%9C", "0", kAddressProps},
               {"PROPFIND", "http://127.0.0.1:8080/.well-known/caldav", "0", {}},
               {"PROPFIND", "http://127.0.0.1:8080/dav/%E5%9D%9A%E6%9E%9C/", "1", kListingProps}},
              {{{"http://127.0.0.1:8080/dav/%E5%9D%9A%E6%9E%9C/", "坚果", ListKind::WebDavFolder, false}},
               std::nullopt}},
        // A calendar home typed directly, on a server without principals.
        Found{"HomeTypedWithoutPrincipals",
              "http://127.0.0.1:8000/cals/",
              {multistatus({collection("/cals/")}), answer(404),
               multistatus({collection("/cals/"), calendar("/cals/todo/", "Todo", {"VTODO"}, false)})},
              {{"PROPFIND", "http://127.0.0.1:8000/cals/", "0", kAddressProps},
               {"PROPFIND", "http://127.0.0.1:8000/.well-known/caldav", "0", {}},
               {"PROPFIND", "http://127.0.0.1:8000/cals/", "1", kListingProps}},
              {{{"http://127.0.0.1:8000/cals/todo/", "Todo", ListKind::CalDav, false}},
               "http://127.0.0.1:8000/cals/"}},
        // A hostile server: a principal on another host is not visited with
        // the credentials, a listed calendar on another host is left out.
        Found{"OtherOriginsAreNotFollowed",
              "https://dav.example.com/u/",
              {multistatus({with_principal(collection("/u/"), "https://evil.example/p/")}),
               multistatus({with_principal(collection("/"), "//evil.example/p/")}),
               multistatus({collection("/u/"), calendar("https://evil.example/u/x/", "x", {"VTODO"}),
                            calendar("/u/../elsewhere/", "y", {"VTODO"})})},
              {{"PROPFIND", "https://dav.example.com/u/", "0", kAddressProps},
               {"PROPFIND", "https://dav.example.com/.well-known/caldav", "0", {}},
               {"PROPFIND", "https://dav.example.com/u/", "1", kListingProps}},
              {{{"https://dav.example.com/elsewhere/", "y", ListKind::CalDav, true}},
               "https://dav.example.com/u/"}}),
    [](const auto& info) { return info.param.name; });

struct Fails {
    std::string name{};
    std::string typed{};
    std::vector<Response> answers{};
    FailureKind kind;
    int status = 0;
    std::string fingerprint{};
    friend void PrintTo(const Fails& value, std::ostream* out) { *out << value.name; }
};

class DiscoveryFails : public ::testing::TestWithParam<Fails> {};

TEST_P(DiscoveryFails, WithADistinctKind) {
    const auto& fails = GetParam();
    Discovery discovery{fails.typed};
    testing::play(discovery, fails.answers);
    ASSERT_TRUE(discovery.failure());
    EXPECT_EQ(discovery.failure()->kind, fails.kind);
    EXPECT_EQ(discovery.failure()->status, fails.status);
    EXPECT_EQ(discovery.failure()->fingerprint, fails.fingerprint);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DiscoveryFails,
    ::testing::Values(
        Fails{"NotHttp", "ftp://files.example.com/", {}, FailureKind::InvalidAddress},
        Fails{"Blank", "   ", {}, FailureKind::InvalidAddress},
        Fails{"BadPort", "dav.example.com:99999/", {}, FailureKind::InvalidAddress},
        Fails{"Unreachable", "nas.local", {no_answer(TransportError::Unreachable)}, FailureKind::Unreachable},
        Fails{"WrongPassword", "nas.local", {answer(401)}, FailureKind::Unauthorized, 401},
        Fails{"WrongPasswordOnlyAtWellKnown", "nas.local", {answer(404), answer(401)}, FailureKind::Unauthorized, 401},
        Fails{"WrongPasswordAtHome",
              "nas.local",
              {multistatus({with_principal(collection("/"), "/p/")}), multistatus({with_home(collection("/p/"), "/h/")}),
               answer(401)},
              FailureKind::Unauthorized,
              401},
        Fails{"UntrustedCertificate",
              "nas.local",
              {no_answer(TransportError::Untrusted, "12:AB:FF")},
              FailureKind::Untrusted,
              0,
              "12:AB:FF"},
        Fails{"RedirectToAnotherHost", "nas.local", {no_answer(TransportError::BadRedirect)}, FailureKind::BadRedirect},
        Fails{"UnreadableXml", "nas.local", {no_answer(TransportError::MalformedXml)}, FailureKind::Malformed},
        Fails{"WebSiteNotDav", "www.example.com", {answer(200, {}, "<html>"), answer(404)}, FailureKind::NotDav},
        Fails{"NoPropfind", "www.example.com", {answer(405), answer(405)}, FailureKind::NotDav},
        Fails{"DavFileNotFolder", "dav.example.com/a.ics", {multistatus({file("/a.ics")}), answer(404)},
              FailureKind::NotDav},
        Fails{"Forbidden", "dav.example.com/x/", {answer(403), answer(404)}, FailureKind::Refused, 403},
        Fails{"NotFound", "dav.example.com/typo/", {answer(404), answer(404)}, FailureKind::Refused, 404},
        Fails{"ServerError", "dav.example.com/", {answer(500), answer(500)}, FailureKind::Refused, 500},
        Fails{"HomeRefused",
              "dav.example.com/",
              {multistatus({with_home(collection("/"), "/h/")}), answer(403)},
              FailureKind::Refused,
              403}),
    [](const auto& info) { return info.param.name; });

TEST(MakeCalendar, MakesAVtodoListUnderTheHomeNamedByTheId) {
    Uuid id;
    for (std::uint8_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(i * 17);
    MakeCalendar make{"https://cloud.example.com/remote.php/dav/calendars/alice", id};
    PropStat made = collection("/remote.php/dav/calendars/alice/00112233-4455-6677-8899-aabbccddeeff/");
    made.supports_sync_collection = true;
    const auto sent = testing::play(make, {answer(201), multistatus({made})});
    const std::string url =
        "https://cloud.example.com/remote.php/dav/calendars/alice/00112233-4455-6677-8899-aabbccddeeff/";
    testing::expect_requests(
        sent, {{"MKCALENDAR",
                url,
                "",
                {"<C:mkcalendar", "<D:displayname>Nabri待办</D:displayname>", "<C:comp name=\"VTODO\"/>"}},
               {"PROPFIND", url, "0", {"<D:supported-report-set/>"}}});
    // VTODO alone: a list of tasks, not a calendar of events.
    EXPECT_EQ(sent[0].body.find("VEVENT"), std::string::npos);
    ASSERT_FALSE(make.failure());
    EXPECT_EQ(make.result(), (TaskList{url, "Nabri待办", ListKind::CalDav, true}));
}

TEST(MakeCalendar, RefusedSaysTheStatus) {
    MakeCalendar make{"http://127.0.0.1:5232/alice/", Uuid{}};
    testing::play(make, {answer(403)});
    ASSERT_TRUE(make.failure());
    EXPECT_EQ(make.failure()->kind, FailureKind::Refused);
    EXPECT_EQ(make.failure()->status, 403);
}

}  // namespace
}  // namespace nabri::sync
