#pragma once

// What the window knows of syncing with a server: where the list syncs to,
// how the last sync went, and the steps of connecting in the dialog behind
// the cog. Plain data; the network side reports through messages and is
// driven through effects. The password is never part of any of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/calendar.hpp"
#include "core/types.hpp"

namespace nabri {

// The name a list made by 新建列表 gets on the server.
inline constexpr const char* kNewSyncListName = "Nabri待办";

// A task list found on the server: its name as the server gives it and the
// address it lives at.
struct SyncList {
    std::string name;
    std::string href;
    friend bool operator==(const SyncList&, const SyncList&) = default;
};

// Where the list syncs to, kept beside the list between runs.
struct SyncSettings {
    std::string address;  // as the person typed it
    std::string user;
    SyncList list;
    // The SHA-256 fingerprint of a certificate the person chose to trust for
    // this server; empty when the system's roots are enough.
    std::string trusted_fingerprint;
    friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

// Why connecting failed, each said differently in the dialog.
namespace sync_problem {
// No answer: the name does not resolve, nothing listens, the network is down.
struct Unreachable { std::string detail; friend bool operator==(const Unreachable&, const Unreachable&) = default; };
struct BadCredentials { friend bool operator==(const BadCredentials&, const BadCredentials&) = default; };
// The certificate does not verify against the system's roots.
struct UntrustedCertificate {
    std::string fingerprint;  // SHA-256, as the dialog shows it
    friend bool operator==(const UntrustedCertificate&, const UntrustedCertificate&) = default;
};
// The address answers, but neither as CalDAV nor as a WebDAV folder.
struct NotDav { friend bool operator==(const NotDav&, const NotDav&) = default; };
// The server answered a request with an error status.
struct Refused { int status = 0; friend bool operator==(const Refused&, const Refused&) = default; };
}  // namespace sync_problem
using SyncProblem = std::variant<sync_problem::Unreachable, sync_problem::BadCredentials,
                                 sync_problem::UntrustedCertificate, sync_problem::NotDav, sync_problem::Refused>;

// The 同步 section of the dialog, one step at a time.
namespace sync_section {
// The fields, with what was typed in them.
struct NotConnected {
    std::string address;
    std::string user;
    friend bool operator==(const NotConnected&, const NotConnected&) = default;
};
// Looking for the task lists at the address.
struct Connecting {
    std::string address;
    std::string user;
    std::string trusted_fingerprint;  // the certificate the person chose to trust
    friend bool operator==(const Connecting&, const Connecting&) = default;
};
// The lists found, for the person to pick one or create one.
struct Choosing {
    std::string address;
    std::string user;
    std::string trusted_fingerprint;
    std::vector<SyncList> lists;
    bool creating = false;  // 新建列表 asked the server; waiting for it
    friend bool operator==(const Choosing&, const Choosing&) = default;
};
// Syncing with a list; its name is the settings'.
struct Connected { friend bool operator==(const Connected&, const Connected&) = default; };
// Connecting failed: why, with the fields as they were.
struct Failed {
    std::string address;
    std::string user;
    SyncProblem problem;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace sync_section
using SyncSection = std::variant<sync_section::NotConnected, sync_section::Connecting, sync_section::Choosing,
                                 sync_section::Connected, sync_section::Failed>;

// The address the section is about: what was typed, or the one synced with.
const std::string& sync_address(const SyncSection& section, const std::optional<SyncSettings>& settings) noexcept;

// Whether an address would travel unencrypted: it begins with http://.
bool is_unencrypted(std::string_view address) noexcept;

// Where syncing stands, for the one line on the main screen.
namespace sync_status {
// The list syncs nowhere: the line is not shown.
struct None { friend bool operator==(const None&, const None&) = default; };
struct Syncing { friend bool operator==(const Syncing&, const Syncing&) = default; };
struct Synced { UtcInstant at; friend bool operator==(const Synced&, const Synced&) = default; };
// The server does not answer; the changes wait for it.
struct Offline { friend bool operator==(const Offline&, const Offline&) = default; };
struct Failed { std::string reason; friend bool operator==(const Failed&, const Failed&) = default; };
}  // namespace sync_status
using SyncStatus = std::variant<sync_status::None, sync_status::Syncing, sync_status::Synced, sync_status::Offline,
                                sync_status::Failed>;

// One task as a sync's merge left it: the local version the merge started
// from (none when it had no local copy) and what the task becomes (none
// when it goes).
struct MergedTask {
    Uuid id;
    std::optional<Task> seen;
    std::optional<Task> result;
    friend bool operator==(const MergedTask&, const MergedTask&) = default;
};

// A version of a task that lost fields both sides changed, and which of
// them: a copy of the list keeps these where the person can restore them.
// Only the id and the fields marked count.
struct LostVersion {
    Task task;
    bool description = false;
    bool completed = false;
    bool schedule = false;
    friend bool operator==(const LostVersion&, const LostVersion&) = default;
};

// What a sync's merge hands back to the list.
struct SyncMergeResult {
    std::vector<MergedTask> tasks;
    // The ids in the order the local list had when the merge read it, and
    // the order the merge settled on.
    std::vector<Uuid> seen_order;
    std::vector<Uuid> order;
    // One per task where a field changed on both sides lost, whichever side lost.
    std::vector<LostVersion> lost{};
    friend bool operator==(const SyncMergeResult&, const SyncMergeResult&) = default;
};

}  // namespace nabri
