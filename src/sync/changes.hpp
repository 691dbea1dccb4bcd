#pragma once

// What changed on the server since the last sync, fetched.

#include "sync/discovery.hpp"
#include "sync/protocol.hpp"
#include "sync/url.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nabri::sync {

// Members asked for in one calendar-multiget.
inline constexpr std::size_t kMultigetBatch = 100;

struct Fetched {
    std::string href{};  // absolute URL in normal form (see url.hpp)
    std::optional<std::string> etag{};
    std::optional<std::string> last_modified{};
    std::string body{};  // the iCalendar text, not yet read

    friend bool operator==(const Fetched&, const Fetched&) = default;
};

struct Skipped {
    // Absolute URL in normal form; for an href outside the list, as the
    // server sent it, cut short, control characters shown as '?'.
    std::string href{};
    std::string reason{};  // one line for the console

    friend bool operator==(const Skipped&, const Skipped&) = default;
};

struct Changes {
    std::vector<Fetched> changed{};
    std::vector<std::string> removed{};  // absolute URLs in normal form
    // The token to give next time; absent when the list offers none (or
    // this run could not get one), and the next run lists everything.
    std::optional<std::string> token{};
    std::vector<Skipped> skipped{};

    friend bool operator==(const Changes&, const Changes&) = default;
};

// The server's changes to one list: by sync-collection from the last token
// where the list offers it (a token the server no longer knows starts
// afresh), else by comparing a listing of ETags (or Last-Modified) with
// `known`; then the changed members fetched, by calendar-multiget in batches
// on a calendar and one GET each in a folder. Members not in `known` count
// as changed; `known` members missing from a full listing as removed.
class ListChanges final : public Conversation {
public:
    // `known` maps each member sync holds (as a path or a full URL) to its
    // ETag, or its Last-Modified where the server gives no ETag.
    ListChanges(const TaskList& list, std::optional<std::string> token, const std::map<std::string, std::string>& known);
    // Once done() without failure().
    const Changes& result() const noexcept { return result_; }

private:
    enum class Stage : std::uint8_t { SyncReport, Listing, Multiget, Get };
    void read(const Response& response) override;
    void ask_sync_report(const std::string& token);
    void ask_listing();
    void read_sync_report(const Response& response);
    void read_listing(const Response& response);
    void read_multiget(const Response& response);
    void read_get(const Response& response);
    void fetch_next();
    // A member named by the server, or nothing (and a skip) when it lies outside.
    std::optional<Url> member(const std::string& href);
    void note_listed(const Url& url, const PropStat& item);

    Stage stage_ = Stage::Listing;
    Url collection_;
    ListKind kind_ = ListKind::CalDav;
    std::map<std::string, std::string> known_;  // normal form -> validator
    bool full_listing_ = false;
    bool report_from_token_ = false;  // the report in flight starts from a token
    int report_pages_ = 0;
    std::set<std::string> listed_;
    std::vector<std::string> to_fetch_{};
    std::set<std::string> queued_;
    std::size_t fetched_up_to_ = 0;  // members of to_fetch_ asked for so far
    std::vector<std::string> batch_{};
    Changes result_;
};

// One resource fetched by GET: after a write whose answer had no ETag, or
// a 412, to merge with what is there now. The result holds it as changed,
// or as removed (404), or as skipped (too large, another status).
class Fetch final : public Conversation {
public:
    explicit Fetch(const std::string& url);
    // Once done() without failure().
    const Changes& result() const noexcept { return result_; }

private:
    void read(const Response& response) override;
    Changes result_;
};

}  // namespace nabri::sync
