#pragma once

// What sync keeps between runs, beside the list: the settings the person
// chose (sync.json) and where each task stands with the server
// (sync-state.json). Plain data; persistence reads and writes the files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calendar.hpp"
#include "core/types.hpp"
#include "core/uuid.hpp"
#include "sync/list_kind.hpp"

namespace nabri::sync {

// A CalDAV task list, or a plain WebDAV folder of .ics files.

struct ChosenList {
    std::string url;   // absolute, of the collection
    ListKind kind = ListKind::CalDav;
    std::string name;  // as the server names it, for the dialog

    friend bool operator==(const ChosenList&, const ChosenList&) = default;
};

// A certificate the person chose to trust although it did not verify: for
// that server only ("https://host:port") and that certificate only.
struct TrustedCertificate {
    std::string origin;
    std::string sha256;  // upper-case hex pairs separated by ':'

    friend bool operator==(const TrustedCertificate&, const TrustedCertificate&) = default;
};

// What the person set up. Never the password: that lives in the system's
// credential store alone.
struct SyncSettings {
    std::string address;
    std::string user;
    std::optional<ChosenList> list;  // none until one is picked
    std::vector<TrustedCertificate> trusted;  // at most one per origin

    // The fingerprint trusted for `origin`, if any.
    const std::string* trusted_for(std::string_view origin) const;
    // Trusts `sha256` for `origin`, in place of any other certificate of it.
    void trust(std::string origin, std::string sha256);

    friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

// One task both sides agreed on at the last sync.
struct SyncedTask {
    Uuid id;                                   // the local task's
    std::string href;                          // its resource, as the server names it
    std::string uid;                           // the resource's UID, kept as it came
    std::optional<std::string> etag;           // quotes kept
    std::optional<std::string> last_modified;  // for a folder without ETags, as sent
    std::string agreed;                        // the resource text agreed on
    std::int64_t sort_order = 0;               // the agreed place in the list
    // When this computer's version was first seen to differ from the agreed
    // one; none while it does not. Decides which of two changes is the later.
    std::optional<UtcInstant> local_changed_at;

    friend bool operator==(const SyncedTask&, const SyncedTask&) = default;
};

struct SyncState {
    std::string list_url;  // the list this state is for; another list starts over
    std::optional<std::string> sync_token;
    std::vector<SyncedTask> tasks;  // no id and no href twice

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

// After the list was replaced by an older copy: the tasks the copy lacks
// were not deleted here, the copy just never knew them. Their records go,
// and the sync token with them, so the next sync lists everything and
// brings them back as a first sync would; the copy's own versions of the
// other tasks travel as changes made here.
void forget_for_restore(SyncState& state, const std::vector<Task>& restored);

}  // namespace nabri::sync
