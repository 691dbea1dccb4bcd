#pragma once

// The requests sync makes and the answers it takes, as plain data. The rules
// produce requests and read answers; the window's floor only carries them
// over the network, so the rules are tested without one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nabri::sync {

// Header names compare case-insensitively; values as sent.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header called `name` (any case), if any.
std::optional<std::string_view> header(const Headers& headers, std::string_view name) noexcept;

struct Request {
    std::string method;  // GET, PUT, DELETE, PROPFIND, REPORT, MKCALENDAR
    std::string url;     // absolute, http or https
    Headers headers;     // Depth, If-Match, If-None-Match, Content-Type...; never Authorization
    std::string body;

    friend bool operator==(const Request&, const Request&) = default;
};

// One <response> of a 207 Multi-Status, read by the carrier's XML reader.
// Only what sync looks at is kept; every text is as the server sent it,
// entities resolved, nothing trusted yet.
struct PropStat {
    std::string href;                  // as sent: absolute path or full URL, percent-encoded
    int status = 0;                    // of the response, or of its 200 propstat; 404 for a removed member
    std::optional<std::string> etag;   // getetag, quotes kept
    std::optional<std::string> last_modified;  // getlastmodified, RFC 1123
    std::optional<std::string> display_name;
    std::optional<std::string> content_type;   // getcontenttype
    bool is_collection = false;        // resourcetype has <collection/>
    bool is_calendar = false;          // resourcetype has C:calendar
    // supported-calendar-component-set, upper-case names ("VTODO"); empty when not sent.
    std::vector<std::string> components;
    std::optional<std::string> current_user_principal;  // href inside
    std::optional<std::string> calendar_home_set;       // href inside
    std::optional<std::string> calendar_data;           // C:calendar-data (multiget)
    std::optional<std::string> sync_token;              // DAV:sync-token, when offered as a property
    bool supports_sync_collection = false;              // supported-report-set names sync-collection

    friend bool operator==(const PropStat&, const PropStat&) = default;
};

struct Multistatus {
    std::vector<PropStat> responses;
    std::optional<std::string> sync_token;  // the top-level one of a sync-collection REPORT
    friend bool operator==(const Multistatus&, const Multistatus&) = default;
};

// Why a request got no HTTP answer.
enum class TransportError : std::uint8_t {
    None,
    Unreachable,      // refused, no route, name not found, timed out
    Untrusted,        // TLS certificate not verified and not trusted by the person
    TlsFailed,        // any other TLS failure
    TooLarge,         // body over the limit; not read further
    BadRedirect,      // to another origin, too many, or not http(s)
    MalformedXml,     // a 207 whose body is not a readable multistatus
};

struct Response {
    TransportError error = TransportError::None;
    int status = 0;  // 0 when error != None
    Headers headers;
    std::string body;                        // not kept for a 207 read into `multistatus`
    std::optional<Multistatus> multistatus;  // for a 207 with an XML body
    // For Untrusted: the certificate's SHA-256 fingerprint, upper-case hex
    // pairs separated by ':'.
    std::string certificate_fingerprint;
    std::string detail;  // the carrier's words, for the console

    friend bool operator==(const Response&, const Response&) = default;
};

// The largest body sync reads: one task's iCalendar is a few hundred bytes.
inline constexpr std::size_t kMaxResourceBytes = 1u << 20;

}  // namespace nabri::sync
