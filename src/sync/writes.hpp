#pragma once

// Writing one task's resource, or deleting it, only if nobody changed it
// since sync last saw it.

#include "sync/protocol.hpp"

#include <optional>
#include <string>

namespace nabri::sync {

// What sync last saw of a resource on the server. A resource never written
// has no Seen at all.
struct Seen {
    std::optional<std::string> etag{};
    std::optional<std::string> last_modified{};  // used only without an ETag

    friend bool operator==(const Seen&, const Seen&) = default;
};

enum class WriteOutcome : std::uint8_t {
    Written,   // done; for a delete, the resource is gone
    Conflict,  // 412: changed (or made, or deleted) by someone meanwhile: fetch, merge, write again
    Rejected,  // the server refused this content (`status`): 400, 403, 415, 422...
    Gone,      // 404 to a delete: already gone, which is what was wanted
    Failed,    // see failure()
};

struct Written {
    WriteOutcome outcome = WriteOutcome::Failed;
    int status = 0;
    // The new validators when the answer gave them. An answer without an
    // ETag (the server changed what was written) needs a fetch.
    std::optional<std::string> etag{};
    std::optional<std::string> last_modified{};
    std::string detail{};  // the server's words for Rejected, first line

    bool needs_fetch() const noexcept { return outcome == WriteOutcome::Written && !etag && !last_modified; }
    friend bool operator==(const Written&, const Written&) = default;
};

// PUT of one task's iCalendar text: If-None-Match: * when `seen` is absent,
// If-Match with its ETag, else If-Unmodified-Since with its Last-Modified;
// with neither, nothing is sent and it fails with NoConditionalWrites.
class Put final : public Conversation {
public:
    Put(const std::string& url, std::string body, const std::optional<Seen>& seen);
    const Written& result() const noexcept { return result_; }

private:
    void read(const Response& response) override;
    Written result_{};
};

// DELETE with If-Match (or If-Unmodified-Since), as Put.
class Delete final : public Conversation {
public:
    Delete(const std::string& url, const Seen& seen);
    const Written& result() const noexcept { return result_; }

private:
    void read(const Response& response) override;
    Written result_{};
};

}  // namespace nabri::sync
