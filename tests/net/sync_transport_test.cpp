// The carrier against real servers on 127.0.0.1, started by
// tests/servers/start.py: Radicale and Xandikos (CalDAV) and Apache's mod_dav
// (a plain WebDAV folder), over HTTP and over HTTPS with a certificate made
// for the test.

#include "ui/sync_transport.hpp"

#include "test_servers.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nabri {
namespace {

using namespace testing_servers;

using sync::Request;
using sync::Response;
using sync::TransportError;

// The path is resolved like a link: against a base path of /dav/tasks/, "huge.ics" gives
// /dav/tasks/huge.ics while "/loop" gives /loop. A base without its final slash would lose its
// last segment to a bare name.
std::string url_of(const QUrl& base, const QString& path = {}) {
    return (path.isEmpty() ? base : base.resolved(QUrl(path))).toString().toStdString();
}

// Depth "0" asks about the resource alone, "1" also about its direct members. Whatever the depth,
// the same four properties are asked for.
Request propfind(std::string url, const char* depth = "0") {
    return Request{"PROPFIND",
                   std::move(url),
                   {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                   R"(<?xml version="1.0" encoding="utf-8"?>
<D:propfind xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:prop>
<D:resourcetype/><D:getetag/><D:displayname/><C:supported-calendar-component-set/>
</D:prop></D:propfind>)"};
}

// iCalendar wants CRLF line ends. The uid goes in unescaped, so callers pass plain text such as a
// UUID. The Chinese summary lets a test see whether UTF-8 survives the round trip.
std::string vtodo(const std::string& uid) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Nabri//test//ZH\r\nBEGIN:VTODO\r\nUID:" + uid +
           "\r\nDTSTAMP:20261218T000000Z\r\nSUMMARY:买牛奶\r\nX-APPLE-SORT-ORDER:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

// The account is set to the server's root URL, not to the collection, so tests can reach /moved,
// /raw and the like under the same account.
std::unique_ptr<SyncTransport> transport_for(const ServerInfo& info, const QString& pass = password()) {
    auto transport = std::make_unique<SyncTransport>();
    transport->set_account(info.url, QString::fromLatin1(kUser), pass);
    return transport;
}

// The error appears as the enum's number, and the body is left out; tests that need the body print
// it themselves.
std::string describe(const Response& r) {
    return "error " + std::to_string(static_cast<int>(r.error)) + ", status " + std::to_string(r.status) + ": " +
           r.detail;
}

class EachServer : public testing::TestWithParam<const char*> {
protected:
    QString kind() const { return QString::fromLatin1(GetParam()); }
    // Every kind but "apache" counts as CalDAV, so another plain WebDAV server added to the list
    // of kinds must be excluded here too.
    bool is_caldav() const { return kind() != u"apache"; }
};

TEST_P(EachServer, PropfindIsReadIntoAMultistatus) {
    const ServerInfo& info = server(kind());
    auto transport = transport_for(info);
    const Response r = exchange(*transport, propfind(url_of(info.collection)));
    ASSERT_EQ(r.status, 207) << describe(r);
    ASSERT_TRUE(r.multistatus);
    // Depth 0 must yield exactly one entry. This has to be an ASSERT, since the next line takes
    // element 0.
    ASSERT_EQ(r.multistatus->responses.size(), 1u);
    const auto& collection = r.multistatus->responses[0];
    EXPECT_EQ(collection.href, info.collection.path().toStdString());
    EXPECT_EQ(collection.status, 200);
    EXPECT_TRUE(collection.is_collection);
    // This checks both ways: the CalDAV servers' collection must be seen as a calendar, and
    // Apache's plain folder must not.
    EXPECT_EQ(collection.is_calendar, is_caldav());
    if (is_caldav()) {
        // Xandikos lists every component whatever MKCALENDAR asked for.
        EXPECT_NE(std::find(collection.components.begin(), collection.components.end(), "VTODO"),
                  collection.components.end());
    }
}

TEST_P(EachServer, CreatingTheSameResourceTwiceIsRefused) {
    const ServerInfo& info = server(kind());
    auto transport = transport_for(info);
    // Tests of one program share a server, so a fresh UUID makes sure that nothing is at this URL
    // before the first PUT.
    const std::string uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // "If-None-Match: *" lets the PUT through only while nothing exists at the URL. The exchange
    // takes its request by value, so this one can be sent twice unchanged and its url used again
    // for the GET.
    const Request put{"PUT",
                      url_of(info.collection, QString::fromStdString(uid + ".ics")),
                      {{"If-None-Match", "*"}, {"Content-Type", "text/calendar; charset=utf-8"}},
                      vtodo(uid)};
    const Response first = exchange(*transport, put);
    EXPECT_TRUE(first.status == 201 || first.status == 204) << describe(first);
    const Response second = exchange(*transport, put);
    // 412 is Precondition Failed: the resource exists now, so the server must refuse to overwrite
    // it.
    EXPECT_EQ(second.status, 412) << describe(second);

    const Response got = exchange(*transport, Request{"GET", put.url, {}, {}});
    ASSERT_EQ(got.status, 200) << describe(got);
    // Only the summary is looked for, which leaves a server free to reformat the rest of what it
    // stored.
    EXPECT_NE(got.body.find("SUMMARY:买牛奶"), std::string::npos) << got.body;
}

TEST_P(EachServer, WrongPasswordIs401) {
    const ServerInfo& info = server(kind());
    auto transport = transport_for(info, password() + QLatin1Char('x'));
    const Response r = exchange(*transport, propfind(url_of(info.collection)));
    // A 401 is an answer like any other: the error stays None and the status carries the refusal.
    // Callers therefore have to look at both.
    EXPECT_EQ(r.error, TransportError::None) << describe(r);
    EXPECT_EQ(r.status, 401) << describe(r);
}

TEST_P(EachServer, SelfSignedCertificateIsUntrustedUntilThatOneIsTrusted) {
    // The HTTPS server is kept under its own key, such as "radicale+https", and so runs beside the
    // plain one of the same kind.
    const ServerInfo& info = server(kind(), true);
    ASSERT_EQ(info.url.scheme(), u"https");
    ASSERT_FALSE(info.fingerprint.isEmpty());
    auto transport = transport_for(info);

    const Response untrusted = exchange(*transport, propfind(url_of(info.collection)));
    EXPECT_EQ(untrusted.error, TransportError::Untrusted) << describe(untrusted);
    // As `openssl x509 -fingerprint -sha256` gives it.
    EXPECT_EQ(untrusted.certificate_fingerprint, info.fingerprint.toStdString());

    // Another certificate's fingerprint trusts nothing here.
    QString other = info.fingerprint;
    // A first digit of 0 becomes 1 and any other becomes 0, so "A3:..." turns into "03:...". The
    // result keeps its length and form but is sure to differ.
    other[0] = other[0] == u'0' ? u'1' : u'0';
    transport->set_trusted_fingerprint(other);
    EXPECT_EQ(exchange(*transport, propfind(url_of(info.collection))).error, TransportError::Untrusted);

    // Given in lower case, the fingerprint must still match. The transport is the one that refused
    // twice before, so new trust has to take effect on its next request.
    transport->set_trusted_fingerprint(info.fingerprint.toLower());
    const Response trusted = exchange(*transport, propfind(url_of(info.collection)));
    EXPECT_EQ(trusted.status, 207) << describe(trusted);
    EXPECT_TRUE(trusted.multistatus);
}

// The lambda puts the kind into the test's name, as in
// Servers/EachServer.WrongPasswordIs401/radicale. Such names may hold only letters, digits and
// underscores, which binds any kind added here.
INSTANTIATE_TEST_SUITE_P(Servers, EachServer, testing::Values("radicale", "xandikos", "apache"),
                         [](const auto& info) { return std::string(info.param); });

// What Apache logged, one line per request: host, request line, status, and
// "with-credentials" when an Authorization header came.
// Only what came after `from` (a size the log had before), so tests that
// share a server see their own requests.
QString access_log(const ServerInfo& info, qint64 from = 0) {
    QFile file(info.access_log);
    // A log that cannot be opened, or cannot be positioned at `from`, reads as empty, which a
    // polling caller takes as "nothing yet".
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) return {};
    return QString::fromUtf8(file.readAll());
}
// Take this before the test's first request, or that request's line falls outside what is read
// later. A file that does not exist yet has size 0.
qint64 access_log_size(const ServerInfo& info) { return QFile(info.access_log).size(); }

// The log after `from` up to a last request of the test's own, once that is
// in (ten seconds at most). Apache here answers one request at a time and
// logs each after its answer: waiting for a number of lines could miss a
// request too many, made last.
QString access_log_settled(const ServerInfo& info, SyncTransport& transport, qint64 from) {
    // The opening quote ties the match to the start of the request line, and the closing space to
    // the end of the path.
    const QString last = QStringLiteral("\"OPTIONS /settled ");
    (void)exchange(transport, Request{"OPTIONS", url_of(info.url, QStringLiteral("/settled")), {}, {}});
    QDeadlineTimer deadline(10'000);
    QString log = access_log(info, from);
    while (!log.contains(last) && !deadline.hasExpired()) {
        QThread::msleep(20);
        log = access_log(info, from);
    }
    // After the deadline this returns whatever has been logged, without failing; the caller's own
    // checks then decide.
    return log;
}

TEST(SyncTransport, FollowsARedirectWithinTheOrigin) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    const Response r = exchange(*transport, propfind(url_of(info.url, QStringLiteral("/moved/tasks/"))));
    ASSERT_EQ(r.status, 207) << describe(r);
    ASSERT_TRUE(r.multistatus);
    // The href is that of the redirect's target, not the /moved/tasks/ that was asked for.
    EXPECT_EQ(r.multistatus->responses.at(0).href, "/dav/tasks/");
}

TEST(SyncTransport, EndlessRedirectsStop) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    const qint64 before = access_log_size(info);
    const Response r = exchange(*transport, propfind(url_of(info.url, QStringLiteral("/loop"))));
    EXPECT_EQ(r.error, TransportError::BadRedirect) << describe(r);
    const QString log = access_log_settled(info, *transport, before);
    // The first request is logged as well as each redirect followed, hence the one extra: a limit
    // of 5 would give 6 lines. Counting PROPFIND also shows that the method survives the
    // redirects.
    EXPECT_EQ(log.count(QStringLiteral("PROPFIND /loop")), SyncTransport::kMaxRedirects + 1) << log.toStdString();
}

TEST(SyncTransport, ARedirectToAnotherOriginIsNotFollowed) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    const qint64 before = access_log_size(info);
    const Response r = exchange(*transport, propfind(url_of(info.url, QStringLiteral("/elsewhere/tasks/"))));
    EXPECT_EQ(r.error, TransportError::BadRedirect) << describe(r);
    EXPECT_NE(r.detail.find("localhost"), std::string::npos) << r.detail;
    const QString log = access_log_settled(info, *transport, before);
    // Seeing the first request in the log gives the next check its meaning: the missing localhost
    // line is then not just a log that was never written.
    EXPECT_TRUE(log.contains(QStringLiteral("/elsewhere/tasks/"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("localhost:"))) << log.toStdString();
}

// The same server under another name is another origin: no credentials go there.
TEST(SyncTransport, CredentialsGoOnlyToTheAccountsOrigin) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    QUrl elsewhere = info.collection;
    elsewhere.setHost(QStringLiteral("localhost"));
    // Not even those written into the address.
    elsewhere.setUserName(QString::fromLatin1(kUser));
    // toString() below keeps the user name and password in the address, so they do reach the
    // transport.
    elsewhere.setPassword(password());
    const qint64 before = access_log_size(info);
    // The account's own origin is asked first, so any credentials the transport remembers from
    // there would show up in the request to the other name.
    ASSERT_EQ(exchange(*transport, propfind(url_of(info.collection))).status, 207);
    const Response r = exchange(*transport, propfind(elsewhere.toString().toStdString()));
    EXPECT_EQ(r.status, 401) << describe(r);
    const QString log = access_log_settled(info, *transport, before);
    const auto lines = log.split(u'\n');
    const auto there = std::find_if(lines.begin(), lines.end(),
                                    [](const QString& line) { return line.startsWith(u"localhost:"); });
    ASSERT_NE(there, lines.end()) << log.toStdString();
    EXPECT_FALSE(there->contains(u"with-credentials")) << there->toStdString();
    EXPECT_TRUE(log.contains(u"with-credentials"));  // the origin's own requests carry them
}

TEST(SyncTransport, ABodyOverTheLimitIsNotRead) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    const std::string url = url_of(info.collection, QStringLiteral("huge.ics"));
    // One byte over the limit. The PUT must still succeed, as the limit is on what is read, not on
    // what is sent.
    const Response put = exchange(*transport, Request{"PUT", url, {}, std::string(sync::kMaxResourceBytes + 1, 'x')});
    ASSERT_TRUE(put.status == 201 || put.status == 204) << describe(put);
    const Response get = exchange(*transport, Request{"GET", url, {}, {}});
    EXPECT_EQ(get.error, TransportError::TooLarge) << describe(get);
    EXPECT_TRUE(get.body.empty());

    // The same resource is overwritten with exactly the limit, which must still be read whole: the
    // limit is inclusive.
    const Response fits = exchange(*transport, Request{"PUT", url, {}, std::string(sync::kMaxResourceBytes, 'x')});
    ASSERT_TRUE(fits.status == 201 || fits.status == 204) << describe(fits);
    EXPECT_EQ(exchange(*transport, Request{"GET", url, {}, {}}).body.size(), sync::kMaxResourceBytes);
}

// Makes Apache answer any request to /raw/NAME.cgi with what `script` (sh)
// prints: "Status:" and header lines, a blank line, the body. Returns its URL.
std::string raw_answer(const ServerInfo& info, const QString& name, const QByteArray& script) {
    QFile file(info.dir + QStringLiteral("/raw/") + name + QStringLiteral(".cgi"));
    // ASSERT_TRUE would not compile here, as it returns without a value and so needs a void
    // function.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The request's body is read first: Apache waits for that before it passes on the answer.
    file.write("#!/bin/sh\ncat >/dev/null\n" + script);
    file.close();
    // The file is closed first, so that the whole script is on disk and can be run. Execute rights
    // for all let the server start it under whatever user it has.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return url_of(info.url, QStringLiteral("/raw/") + name + QStringLiteral(".cgi"));
}

TEST(SyncTransport, AHostileMultistatusIsMalformed) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    // The quoted 'END' keeps the shell from expanding anything in the document. Entity b is built
    // from repeated uses of a, so the href would grow far beyond the bytes sent.
    const std::string url = raw_answer(info, QStringLiteral("laughs"), R"(cat <<'END'
Status: 207 Multi-Status
Content-Type: application/xml; charset=utf-8

<?xml version="1.0"?>
<!DOCTYPE m [<!ENTITY a "aaaaaaaaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<D:multistatus xmlns:D="DAV:"><D:response><D:href>&b;</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response></D:multistatus>
END
)");
    auto transport = transport_for(info);
    const Response r = exchange(*transport, propfind(url));
    EXPECT_EQ(r.error, TransportError::MalformedXml) << describe(r);
    // The server did send 207, yet the status is 0, so a caller that looks only at the status
    // cannot take this for a success.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.multistatus);
}

// The ETags of 10,000 tasks in Radicale's form: over the limit of one
// resource, well within that of a listing.
TEST(SyncTransport, AListingOfTenThousandTasksIsRead) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    // Each entry is over 200 bytes, so the answer exceeds 2 MB. The counter is passed twice, once
    // for the href and once for the ETag, which makes both differ from entry to entry.
    const std::string url = raw_answer(info, QStringLiteral("listing"), R"(printf 'Status: 207 Multi-Status\nContent-Type: text/xml\n\n'
printf '<?xml version="1.0" encoding="utf-8"?>\n<multistatus xmlns="DAV:">'
i=0
while [ $i -lt 10000 ]; do
  printf '<response><href>/nabri/tasks/0b9e5c7e-1f0a-4a52-9a57-%012d.ics</href><propstat><prop><getetag>"3e285fa1c4dbb590853bcab365609d4e96f67fbc38e34031e80e02347cd8%05d"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat></response>' $i $i
  i=$((i+1))
done
printf '</multistatus>'
)");
    auto transport = transport_for(info);
    const Response r = exchange(*transport, propfind(url, "1"));
    ASSERT_EQ(r.status, 207) << describe(r);
    ASSERT_TRUE(r.multistatus);
    ASSERT_EQ(r.multistatus->responses.size(), 10'000u);
    // The counter runs from 0 to 9999, so this last href shows that the listing was read to its
    // end.
    EXPECT_EQ(r.multistatus->responses.back().href, "/nabri/tasks/0b9e5c7e-1f0a-4a52-9a57-000000009999.ics");
}

// Makes Apache answer GET /raw/NAME.asis with `head` (a "Status:" line,
// headers, a blank line), then `entry` repeated past `size` bytes. Returns its URL.
std::string long_answer(const ServerInfo& info, const QString& name, const QByteArray& head, const QByteArray& entry,
                        std::size_t size) {
    QFile file(info.dir + QStringLiteral("/raw/") + name + QStringLiteral(".asis"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(head);
    // Only the entries are counted, not the head. With a size of 8 and an entry of 4 bytes, it
    // writes at 0, 4 and 8, making 12 bytes. An empty entry would never end the loop.
    for (std::size_t written = 0; written <= size; written += static_cast<std::size_t>(entry.size())) file.write(entry);
    return url_of(info.url, QStringLiteral("/raw/") + name + QStringLiteral(".asis"));
}

// A body without a length that runs past the limit: cut there.
TEST(SyncTransport, AnOverlongResourceIsCut) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    const std::string resource = long_answer(info, QStringLiteral("long"), "Status: 200 OK\nContent-Type: text/calendar\n\n",
                                             "BEGIN:VTODO\r\n", 2 * sync::kMaxResourceBytes);
    const Response r = exchange(*transport, Request{"GET", resource, {}, {}});
    EXPECT_EQ(r.error, TransportError::TooLarge) << describe(r);
    EXPECT_TRUE(r.body.empty());
}

// The same for a listing, at its own limit (made small here: 64 MiB through
// the sanitizers takes long).
TEST(SyncTransport, AnOverlongListingIsCut) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    auto transport = transport_for(info);
    constexpr std::size_t limit = std::size_t{4} << 20;
    transport->set_listing_limit(limit);
    const std::string listing =
        long_answer(info, QStringLiteral("long-listing"),
                    "Status: 207 Multi-Status\nContent-Type: text/xml\n\n<multistatus xmlns=\"DAV:\">",
                    "<response><href>/a</href><status>HTTP/1.1 200 OK</status></response>\n", 2 * limit);
    // A GET, as for the resource above, so it is the answer and not the method that makes this a
    // listing. The detail must name the limit set here, 4194304.
    const Response l = exchange(*transport, Request{"GET", listing, {}, {}});
    EXPECT_EQ(l.error, TransportError::TooLarge) << describe(l);
    EXPECT_NE(l.detail.find(std::to_string(limit)), std::string::npos) << l.detail;
}

// The answers sync paces itself by come through with their headers.
TEST(SyncTransport, TooManyRequestsComesWithRetryAfter) {
    const ServerInfo& info = server(QStringLiteral("apache"));
    const std::string url = raw_answer(info, QStringLiteral("busy"), R"(printf 'Status: 429 Too Many Requests\nRetry-After: 7\n\nslow down'
)");
    auto transport = transport_for(info);
    const Response r = exchange(*transport, propfind(url, "1"));
    EXPECT_EQ(r.status, 429) << describe(r);
    // Sent as Retry-After and asked for in lower case: the case of a header's name must not
    // matter.
    EXPECT_EQ(sync::header(r.headers, "retry-after"), "7");
    EXPECT_EQ(r.body, "slow down");
}

TEST(SyncTransport, AServerThatIsDownIsUnreachable) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // The system picked a free port for the probe. It has to be read before close(), after which
    // serverPort() is 0 and nothing listens at the address.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/dav/").arg(probe.serverPort()));
    probe.close();
    SyncTransport transport;
    transport.set_account(url, QString::fromLatin1(kUser), password());
    const Response r = exchange(transport, propfind(url.toString().toStdString()));
    EXPECT_EQ(r.error, TransportError::Unreachable) << describe(r);
    EXPECT_EQ(r.status, 0);
}

// A server that takes the connection and then says nothing.
TEST(SyncTransport, ASilentServerTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    // The sockets remain children of the server object, which deletes them, so the list needs no
    // cleanup.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.push_back(silent.nextPendingConnection()); });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/dav/").arg(silent.serverPort()));
    SyncTransport transport;
    transport.set_account(url, QString::fromLatin1(kUser), password());
    // Far below the minute that the exchange waits, so it is the transport's own timeout that ends
    // the request.
    transport.set_timeout(std::chrono::milliseconds{300});
    const Response r = exchange(transport, propfind(url.toString().toStdString()));
    EXPECT_EQ(r.error, TransportError::Unreachable) << describe(r);
    // A request that timed out must no longer count as under way.
    EXPECT_EQ(transport.pending(), 0);
}

TEST(SyncTransport, AnAddressThatIsNotHttpIsRefused) {
    SyncTransport transport;
    // No account is set, so the refusal cannot depend on one.
    const Response r = exchange(transport, Request{"GET", "file:///etc/passwd", {}, {}});
    EXPECT_EQ(r.error, TransportError::Unreachable) << describe(r);
    EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace nabri

// The transport needs a running QCoreApplication, which gtest's stock main does not create. The
// servers are stopped before that object goes.
int main(int argc, char** argv) { return nabri::testing_servers::run_all_tests(argc, argv); }
