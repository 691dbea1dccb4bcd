#pragma once

// What every conversation with the server shares. Each conversation is a
// machine that says what to do next (send a request, wait, or stop) and takes
// the answer to what it sent; the carrier on the window's floor does the
// sending. Nothing here touches a network, a clock or a file, and nothing
// throws: a hostile answer ends in a failure or a skipped resource.

#include "sync/http.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nabri::sync {

struct Send {
    Request request;
};
// Wait this long, then ask next() again (it sends the same request).
struct Wait {
    std::chrono::seconds delay{};
};
// The machine has its result.
struct Done {};
using Step = std::variant<Send, Wait, Done>;

enum class FailureKind : std::uint8_t {
    InvalidAddress,   // not an http(s) address
    Unreachable,      // no answer
    Unauthorized,     // 401: wrong user name or password
    Untrusted,        // certificate not trusted; `fingerprint` says which
    TlsFailed,        // another TLS failure
    NotDav,           // neither CalDAV nor WebDAV
    Refused,          // an HTTP status sync cannot go on with; `status` says which
    BadRedirect,      // to another origin, or too many
    Malformed,        // an answer that cannot be read
    NoConditionalWrites,  // neither ETag nor Last-Modified: a write could overwrite someone's change
};

struct Failure {
    FailureKind kind = FailureKind::Refused;
    int status = 0;             // the HTTP status, when there was one
    std::string fingerprint{};  // for Untrusted
    // For a 429 or 503 whose Retry-After was longer than a conversation
    // waits: the next attempt should not come sooner.
    std::optional<std::chrono::seconds> retry_after{};
    std::string detail{};       // one line for the console

    friend bool operator==(const Failure&, const Failure&) = default;
};

// Longest wait a conversation sits through for Retry-After; a longer one
// ends it with a failure that carries the wait.
inline constexpr std::chrono::seconds kMaxRetryWait{300};
// Longest Retry-After believed at all.
inline constexpr std::chrono::seconds kMaxRetryAfter{3600};
// How often one request is sent again after 429/503 with Retry-After.
inline constexpr int kMaxRetries = 3;

// The wait a Retry-After header asks for: delta-seconds, or an HTTP date
// counted from the answer's own Date header (the server's clock, so a wrong
// clock here does not matter). nullopt when absent or unreadable; capped at
// kMaxRetryAfter.
std::optional<std::chrono::seconds> retry_after(const Response& response);

// Seconds since the epoch of an HTTP date (IMF-fixdate, RFC 850 or asctime).
std::optional<std::chrono::sys_seconds> parse_http_date(std::string_view text);

// Wait before the next try after this many failed syncs in a row: 1 s,
// doubling, at most 5 minutes; none before the first failure.
std::chrono::seconds backoff_delay(int failures_in_a_row);

// The failure an answer means when it is not one the conversation expects:
// transport errors, 401, anything else by its status.
Failure failure_of(const Response& response);

// Whether text holds control characters (a line break, say): such text from
// the server never goes into a header or an address.
bool has_control_characters(std::string_view text) noexcept;

// Text made safe inside an XML element.
std::string xml_escape(std::string_view text);

// The common frame of every conversation: one request in flight at a time,
// sent again after 429/503 with Retry-After, and no exception past next() or
// take(). A conversation reads each answer in read(), which either sends the
// next request, or finishes, or fails.
class Conversation {
public:
    virtual ~Conversation() = default;
    Conversation() = default;
    Conversation(const Conversation&) = default;
    Conversation& operator=(const Conversation&) = default;

    Step next() noexcept;
    void take(const Response& response) noexcept;
    bool done() const noexcept { return done_; }
    // Set when the conversation ended without its result.
    const std::optional<Failure>& failure() const noexcept { return failure_; }

protected:
    virtual void read(const Response& response) = 0;
    void send(Request request);
    void finish() noexcept { done_ = true; }
    void fail(Failure failure) noexcept;
    const Request& in_flight() const noexcept { return request_; }

private:
    Request request_;
    bool pending_ = false;   // request_ is still to be answered
    bool awaiting_ = false;  // and next() has handed it out
    bool done_ = false;
    int retries_ = 0;
    std::optional<std::chrono::seconds> wait_{};
    std::optional<Failure> failure_{};
};

}  // namespace nabri::sync
