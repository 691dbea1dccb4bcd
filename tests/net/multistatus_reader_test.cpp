// The multistatus reader on answers as real servers give them (recorded from
// Radicale 3.1, Xandikos 0.2 and Apache 2.4's mod_dav; Nextcloud's as sabre/dav
// writes it), and on hostile ones.

#include "ui/multistatus_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace nabri {
namespace {

using sync::Multistatus;
using sync::PropStat;

// The view borrows the bytes of `body` without copying them, so `body` has to outlive the call. Qt
// sizes are signed, hence the cast from `size_t`. A failed reading is recorded with `EXPECT_TRUE`,
// because the `ASSERT_` macros return without a value and can't be used in a function that returns
// one. The caller then gets an empty `Multistatus`, so the tests that index `responses` must first
// stop on an `ASSERT_EQ` of its size.
Multistatus read_ok(const std::string& body) {
    MultistatusReading reading = read_multistatus(QByteArrayView{body.data(), static_cast<qsizetype>(body.size())});
    EXPECT_TRUE(reading.multistatus) << reading.error;
    return reading.multistatus.value_or(Multistatus{});
}

// The mirror of `read_ok`: a multistatus here is the failure. The message quotes only the first 80
// bytes, because one of the bodies passed in is about 5 MB; an empty body is fine too, since
// `substr(0, 80)` of an empty string is empty. The error text is returned so that the caller can
// check there is one.
std::string refused(const std::string& body) {
    MultistatusReading reading = read_multistatus(QByteArrayView{body.data(), static_cast<qsizetype>(body.size())});
    EXPECT_FALSE(reading.multistatus) << "read: " << body.substr(0, 80);
    return reading.error;
}

// A collection's properties, default namespace, one 404 propstat for what it lacks.
constexpr const char* kRadicaleCollection = R"(<?xml version='1.0' encoding='utf-8'?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><response><href>/nabri/tasks/</href><propstat><prop><resourcetype><C:calendar /><collection /></resourcetype><displayname>tasks</displayname><getetag>"5c47ee8385add3010b2fd338ab0aa715310f85aa50061224937d6793a77111a4"</getetag><getlastmodified>Fri, 18 Dec 2026 10:18:38 GMT</getlastmodified><getcontenttype>text/calendar</getcontenttype><sync-token>http://radicale.org/ns/sync/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855</sync-token><C:supported-calendar-component-set><C:comp name="VTODO" /></C:supported-calendar-component-set><supported-report-set><supported-report><report><expand-property /></report></supported-report><supported-report><report><sync-collection /></report></supported-report><supported-report><report><C:calendar-multiget /></report></supported-report></supported-report-set><current-user-principal><href>/nabri/</href></current-user-principal></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop><C:calendar-home-set /></prop><status>HTTP/1.1 404 Not Found</status></propstat></response></multistatus>)";

// The entry is compared whole, so a field not set in `expected` must also be unset in the reading.
// That covers `calendar_home_set`, which the body names only under 404, and `calendar_data`, which
// it doesn't name at all.
TEST(MultistatusReader, RadicaleCollection) {
    const Multistatus ms = read_ok(kRadicaleCollection);
    ASSERT_EQ(ms.responses.size(), 1u);
    PropStat expected;
    expected.href = "/nabri/tasks/";
    expected.status = 200;
    // The double quotes belong to the ETag and are kept; the raw string literal holds them inside
    // its own delimiters.
    expected.etag = R"("5c47ee8385add3010b2fd338ab0aa715310f85aa50061224937d6793a77111a4")";
    expected.last_modified = "Fri, 18 Dec 2026 10:18:38 GMT";
    expected.display_name = "tasks";
    expected.content_type = "text/calendar";
    expected.is_collection = true;
    expected.is_calendar = true;
    expected.components = {"VTODO"};
    // Taken from the `href` nested in the property. The response has an `href` of its own,
    // `/nabri/tasks/`, and the reader has to tell the two apart by where they stand.
    expected.current_user_principal = "/nabri/";
    expected.sync_token =
        "http://radicale.org/ns/sync/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    expected.supports_sync_collection = true;
    EXPECT_EQ(ms.responses[0], expected);
    // The token in this body sits inside `prop`, so it belongs to the entry. The one on the
    // `Multistatus` is filled only from a `sync-token` directly under the root, as in
    // `NextcloudSyncCollection`.
    EXPECT_FALSE(ms.sync_token);
}

// Prefixed namespaces, status before prop, sync-collection listed without a
// <report> around it, components in lower case from a careless server.
TEST(MultistatusReader, XandikosCollectionWithPrefixes) {
    // With the status ahead of the props here and behind them in the other bodies, whether a
    // propstat counts can't be made to depend on which of the two is read first.
    const Multistatus ms = read_ok(
        R"(<ns0:multistatus xmlns:ns0="DAV:" xmlns:ns1="urn:ietf:params:xml:ns:caldav"><ns0:response><ns0:href>/nabri/calendars/nabri-tasks/</ns0:href><ns0:propstat><ns0:status>HTTP/1.1 200 OK</ns0:status><ns0:prop><ns0:resourcetype><ns0:collection /><ns1:calendar /></ns0:resourcetype><ns0:displayname>tasks</ns0:displayname><ns0:getetag>"b3b72169923304019024c43ee463a0e6e4cd767d"</ns0:getetag><ns0:getcontenttype>httpd/unix-directory</ns0:getcontenttype><ns0:sync-token>b3b72169923304019024c43ee463a0e6e4cd767d</ns0:sync-token><ns1:supported-calendar-component-set><ns1:comp name="VEVENT" /><ns1:comp name="vtodo" /></ns1:supported-calendar-component-set><ns0:supported-report-set><ns0:supported-report><ns1:calendar-multiget /></ns0:supported-report><ns0:supported-report><ns0:sync-collection /></ns0:supported-report></ns0:supported-report-set><ns0:current-user-principal><ns0:href>/nabri/</ns0:href></ns0:current-user-principal></ns0:prop></ns0:propstat><ns0:propstat><ns0:status>HTTP/1.1 404 Not Found</ns0:status><ns0:prop><ns0:getlastmodified /><ns1:calendar-home-set /></ns0:prop></ns0:propstat></ns0:response></ns0:multistatus>)");
    ASSERT_EQ(ms.responses.size(), 1u);
    const PropStat& r = ms.responses[0];
    EXPECT_EQ(r.href, "/nabri/calendars/nabri-tasks/");
    // The 404 propstat comes last, yet the entry keeps the 200 of the propstat that supplied its
    // values.
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.is_collection && r.is_calendar && r.supports_sync_collection);
    // Document order is kept and the case is folded: `vtodo` in the body is read as `VTODO`.
    EXPECT_EQ(r.components, (std::vector<std::string>{"VEVENT", "VTODO"}));
    EXPECT_EQ(r.sync_token, "b3b72169923304019024c43ee463a0e6e4cd767d");
    // `getlastmodified` is present as an empty element, but under 404, so the field stays without
    // a value instead of holding an empty string.
    EXPECT_FALSE(r.last_modified);
    EXPECT_FALSE(r.calendar_home_set);
}

// A plain WebDAV folder: pretty-printed, namespace prefixes declared per
// response, the same namespace under several prefixes, weak ETags, and the
// properties it lacks in a 404 propstat (empty elements that must not read
// as empty values).
TEST(MultistatusReader, ApacheFolderDepthOne) {
    // `D`, `ns0`, `lp1` and `g0` are all bound to `DAV:`, so elements can be matched only by
    // namespace URI and local name. The line breaks between elements are text to an XML parser and
    // must not end up in any value.
    const Multistatus ms = read_ok(R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns1="urn:ietf:params:xml:ns:caldav" xmlns:ns0="DAV:">
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/" xmlns:g0="DAV:" xmlns:g1="urn:ietf:params:xml:ns:caldav">
<D:href>/dav/tasks/</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype><D:collection/></lp1:resourcetype>
<lp1:getetag>W/"1000-662e5d5b922a2"</lp1:getetag>
<lp1:getlastmodified>Fri, 18 Dec 2026 10:18:52 GMT</lp1:getlastmodified>
<D:getcontenttype>httpd/unix-directory</D:getcontenttype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<g0:displayname/>
<g0:sync-token/>
<g1:supported-calendar-component-set/>
<g0:supported-report-set/>
<g0:current-user-principal/>
<g1:calendar-home-set/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
<D:response xmlns:lp1="DAV:" xmlns:lp2="http://apache.org/dav/props/" xmlns:g0="DAV:" xmlns:g1="urn:ietf:params:xml:ns:caldav">
<D:href>/dav/tasks/0b9e5c7e.ics</D:href>
<D:propstat>
<D:prop>
<lp1:resourcetype/>
<lp1:getetag>W/"141-662e5d5b922a2"</lp1:getetag>
<lp1:getlastmodified>Fri, 18 Dec 2026 10:18:52 GMT</lp1:getlastmodified>
<D:getcontenttype>text/calendar</D:getcontenttype>
</D:prop>
<D:status>HTTP/1.1 200 OK</D:status>
</D:propstat>
<D:propstat>
<D:prop>
<g0:displayname/>
<g0:sync-token/>
</D:prop>
<D:status>HTTP/1.1 404 Not Found</D:status>
</D:propstat>
</D:response>
</D:multistatus>
)");
    ASSERT_EQ(ms.responses.size(), 2u);
    PropStat folder;
    folder.href = "/dav/tasks/";
    folder.status = 200;
    // The `W/` of a weak ETag is kept as part of the value, in front of the quotes.
    folder.etag = R"(W/"1000-662e5d5b922a2")";
    folder.last_modified = "Fri, 18 Dec 2026 10:18:52 GMT";
    folder.content_type = "httpd/unix-directory";
    folder.is_collection = true;
    // `display_name`, `sync_token`, `current_user_principal` and `calendar_home_set` were left
    // unset above. If the empty elements of the 404 propstat were read as empty strings, this
    // comparison would fail.
    EXPECT_EQ(ms.responses[0], folder);
    // A plain file answers `resourcetype` under 200 but with nothing inside, so `is_collection`
    // keeps its default: the property being there is not enough, it takes a `collection` child.
    PropStat file;
    file.href = "/dav/tasks/0b9e5c7e.ics";
    file.status = 200;
    file.etag = R"(W/"141-662e5d5b922a2")";
    file.last_modified = "Fri, 18 Dec 2026 10:18:52 GMT";
    file.content_type = "text/calendar";
    EXPECT_EQ(ms.responses[1], file);
}

// calendar-multiget: the text kept (UTF-8, escaped characters resolved; line
// ends as XML reads them, CR LF as LF unless the CR came as &#13;), a member
// that is gone answered 404 without props.
TEST(MultistatusReader, RadicaleMultigetKeepsCalendarDataAndMarksMissing) {
    // Ordinary string literals instead of a raw one, so that each CR and LF in the body is spelled
    // out and doesn't depend on how the source file is stored.
    const Multistatus ms = read_ok(
        "<?xml version='1.0' encoding='utf-8'?>\n"
        "<multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><response><href>/nabri/tasks/missing.ics</href>"
        "<status>HTTP/1.1 404 Not Found</status></response><response><href>/nabri/tasks/plain.ics</href><propstat><prop>"
        "<getetag>\"3e28\"</getetag><C:calendar-data>BEGIN:VCALENDAR&#13;\nVERSION:2.0\r\nBEGIN:VTODO\r\n"
        "SUMMARY:中秋 &amp; 赏月 &lt;家&gt;\r\nUID:0b9e5c7e\r\nEND:VTODO\r\nEND:VCALENDAR\r\n</C:calendar-data></prop>"
        "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>");
    ASSERT_EQ(ms.responses.size(), 2u);
    EXPECT_EQ(ms.responses[0].href, "/nabri/tasks/missing.ics");
    // This status stands directly in the response, with no propstat around it.
    EXPECT_EQ(ms.responses[0].status, 404);
    EXPECT_FALSE(ms.responses[0].etag);
    EXPECT_EQ(ms.responses[1].status, 200);
    EXPECT_EQ(ms.responses[1].etag, "\"3e28\"");
    // Only the first line ends in `&#13;` and a newline. The character reference escapes line-end
    // normalisation, so that line keeps CR LF, while the literal CR LF pairs after it come out as
    // a bare LF. Code that uses this text has to accept both endings in one value.
    EXPECT_EQ(ms.responses[1].calendar_data,
              "BEGIN:VCALENDAR\r\nVERSION:2.0\nBEGIN:VTODO\nSUMMARY:中秋 & 赏月 <家>\nUID:0b9e5c7e\n"
              "END:VTODO\nEND:VCALENDAR\n");
}

// sync-collection as Nextcloud (sabre/dav) answers it: a changed member, a
// removed one (404, no propstat), the new token at the end; a CDATA section
// in calendar-data.
TEST(MultistatusReader, NextcloudSyncCollection) {
    const Multistatus ms = read_ok(R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" xmlns:oc="http://owncloud.org/ns" xmlns:nc="http://nextcloud.org/ns">
 <d:response>
  <d:href>/remote.php/dav/calendars/nabri/tasks/a%20b.ics</d:href>
  <d:propstat>
   <d:prop>
    <d:getetag>&quot;6f0e3a1c2b&quot;</d:getetag>
    <cal:calendar-data><![CDATA[BEGIN:VCALENDAR
END:VCALENDAR]]></cal:calendar-data>
   </d:prop>
   <d:status>HTTP/1.1 200 OK</d:status>
  </d:propstat>
 </d:response>
 <d:response>
  <d:href>/remote.php/dav/calendars/nabri/tasks/gone.ics</d:href>
  <d:status>HTTP/1.1 404 Not Found</d:status>
 </d:response>
 <d:sync-token>http://sabre.io/ns/sync/42</d:sync-token>
</d:multistatus>
)");
    ASSERT_EQ(ms.responses.size(), 2u);
    // The href stays percent-encoded: `%20` is not turned into a space, so the path can be
    // compared with or sent back to the server as it came.
    EXPECT_EQ(ms.responses[0].href, "/remote.php/dav/calendars/nabri/tasks/a%20b.ics");
    // The quotes arrive as `&quot;` and are resolved, which gives the same form as from a server
    // that writes them literally.
    EXPECT_EQ(ms.responses[0].etag, "\"6f0e3a1c2b\"");
    // The CDATA text is taken as it stands, with the one line break inside it and no indentation
    // from around the element.
    EXPECT_EQ(ms.responses[0].calendar_data, "BEGIN:VCALENDAR\nEND:VCALENDAR");
    EXPECT_EQ(ms.responses[1].status, 404);
    EXPECT_EQ(ms.sync_token, "http://sabre.io/ns/sync/42");
}

// Discovery on Nextcloud: the principal and the home, each an href inside.
// A propstat that is not 200 contributes nothing, even where it carries values.
TEST(MultistatusReader, NextcloudPrincipalAndNon200Propstat) {
    // The 403 propstat follows the 200 one and carries a real name and a `collection`, so a reader
    // that applied propstats as they come would let it fill those fields. `getctag`, from a
    // namespace the test expects nothing of, must be passed over without failing the reading.
    const Multistatus ms = read_ok(R"(<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:s="http://sabredav.org/ns" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/">
 <d:response>
  <d:href>/remote.php/dav/principals/users/nabri/</d:href>
  <d:propstat>
   <d:prop>
    <d:current-user-principal><d:href>/remote.php/dav/principals/users/nabri/</d:href></d:current-user-principal>
    <cal:calendar-home-set><d:href>/remote.php/dav/calendars/nabri/</d:href></cal:calendar-home-set>
    <cs:getctag>ignored</cs:getctag>
   </d:prop>
   <d:status>HTTP/1.1 200 OK</d:status>
  </d:propstat>
  <d:propstat>
   <d:prop><d:displayname>from a 403</d:displayname><d:resourcetype><d:collection/></d:resourcetype></d:prop>
   <d:status>HTTP/1.1 403 Forbidden</d:status>
  </d:propstat>
 </d:response>
</d:multistatus>
)");
    ASSERT_EQ(ms.responses.size(), 1u);
    const PropStat& r = ms.responses[0];
    // The later 403 doesn't replace the status of the entry.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.current_user_principal, "/remote.php/dav/principals/users/nabri/");
    EXPECT_EQ(r.calendar_home_set, "/remote.php/dav/calendars/nabri/");
    EXPECT_FALSE(r.display_name);
    EXPECT_FALSE(r.is_collection);
}

// Elements with the right local names in another namespace are not DAV's;
// hrefs sharing one status each make an entry.
TEST(MultistatusReader, NamesCountOnlyInTheirNamespace) {
    // Two response elements give three entries, since the first has two hrefs. `X:getetag` stands
    // before `D:getetag`, so matching on local names alone would meet the wrong value first.
    const Multistatus ms = read_ok(R"(<D:multistatus xmlns:D="DAV:" xmlns:X="urn:example">
<D:response><D:href>/a.ics</D:href><D:href>/b.ics</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
<D:response><D:href>/c.ics</D:href><D:propstat><D:prop><X:getetag>"x"</X:getetag><D:getetag>"d"</D:getetag>
<D:resourcetype><X:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<X:sync-token>not this</X:sync-token>
</D:multistatus>)");
    ASSERT_EQ(ms.responses.size(), 3u);
    EXPECT_EQ(ms.responses[0].href, "/a.ics");
    EXPECT_EQ(ms.responses[1].href, "/b.ics");
    EXPECT_EQ(ms.responses[1].status, 404);
    EXPECT_EQ(ms.responses[2].etag, "\"d\"");
    // The `resourcetype` is DAV's, but the `collection` in it is not, so the namespace counts for
    // nested elements as well as for properties.
    EXPECT_FALSE(ms.responses[2].is_collection);
    EXPECT_FALSE(ms.sync_token);
}

// Builds a well-formed answer with `depth` elements inside each other within `prop`, so that when
// one is refused, its nesting is the only thing against it. Including `multistatus`, `response`,
// `propstat` and `prop`, the deepest element is at level `depth` + 4.
std::string nested(int depth) {
    std::string body = R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a</D:href><D:propstat><D:prop>)";
    for (int i = 0; i < depth; ++i) body += "<D:x>";
    for (int i = 0; i < depth; ++i) body += "</D:x>";
    return body + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
}

// Nothing is closed, not even the root. At 5 bytes a tag the body comes to about 5 MB, far deeper
// than a recursive reader could follow on an ordinary stack.
std::string million_open_elements() {
    std::string body = R"(<D:multistatus xmlns:D="DAV:">)";
    for (int i = 0; i < 1'000'000; ++i) body += "<D:x>";
    return body;
}

// The deepest element is exactly at `kMaxMultistatusDepth`, which must still be accepted.
// `read_ok` makes the check itself, so its result is dropped.
TEST(MultistatusReader, NestingUpToTheLimitReads) {
    // 4 levels around the run of <x>.
    read_ok(nested(kMaxMultistatusDepth - 4));
}

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores and
// must be unique in the list. `body` is a `std::string` because some of the bodies are built at
// run time.
struct Hostile {
    const char* name;
    std::string body;
};

class HostileMultistatus : public testing::TestWithParam<Hostile> {};

// Two checks for each body: `refused` expects no multistatus, and the error must say something.
// The wording is left open, so messages can change without touching this test.
TEST_P(HostileMultistatus, IsRefused) {
    EXPECT_FALSE(refused(GetParam().body).empty());
}

// The bodies are built before the tests run, the 5 MB one included. Some declare a document type
// or entities, some nest too deep, some are not well-formed, and some parse but have the wrong
// root or no namespace. In `billion_laughs` each level repeats the one below ten times, so `lol9`
// would expand to 100,000,000 copies of 3 bytes, about 300 MB. `external_dtd` is otherwise a valid
// empty multistatus, so its document type alone has to get it refused. The lambda at the end names
// each case; without it they would be numbered.
INSTANTIATE_TEST_SUITE_P(
    MultistatusReader, HostileMultistatus,
    testing::Values(
        Hostile{"billion_laughs", R"(<?xml version="1.0"?>
<!DOCTYPE lolz [
 <!ENTITY lol "lol">
 <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
 <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
 <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
 <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
 <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
 <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
]>
<D:multistatus xmlns:D="DAV:"><D:response><D:href>/a</D:href><D:propstat><D:prop><D:displayname>&lol9;</D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>)"},
        Hostile{"external_entity", R"(<?xml version="1.0"?>
<!DOCTYPE m [ <!ENTITY xxe SYSTEM "file:///etc/passwd"> ]>
<D:multistatus xmlns:D="DAV:"><D:response><D:href>&xxe;</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response></D:multistatus>)"},
        Hostile{"external_dtd", R"(<?xml version="1.0"?>
<!DOCTYPE D:multistatus SYSTEM "http://127.0.0.1:9/evil.dtd">
<D:multistatus xmlns:D="DAV:"></D:multistatus>)"},
        Hostile{"undeclared_entity", R"(<D:multistatus xmlns:D="DAV:"><D:response><D:href>&nbsp;</D:href></D:response></D:multistatus>)"},
        Hostile{"nested_past_the_limit", nested(kMaxMultistatusDepth)},
        Hostile{"a_million_open_elements", million_open_elements()},
        Hostile{"truncated", std::string(kRadicaleCollection).substr(0, 400)},
        Hostile{"empty", ""},
        Hostile{"html_error_page", "<!DOCTYPE html><html><body>Not Implemented</body></html>"},
        Hostile{"root_not_multistatus", R"(<D:propfind xmlns:D="DAV:"><D:prop/></D:propfind>)"},
        Hostile{"multistatus_without_namespace", "<multistatus><response><href>/a</href></response></multistatus>"},
        Hostile{"two_roots", R"(<D:multistatus xmlns:D="DAV:"/><D:multistatus xmlns:D="DAV:"/>)"},
        Hostile{"unbound_prefix", "<D:multistatus><D:response/></D:multistatus>"}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nabri
