#pragma once

// One sync of the list with one task list on the server, as a machine like
// the conversations it is made of: it lists what changed there, merges each
// task against the copy both sides last agreed on, writes only what must
// change on the server (conditionally, fetching and merging again when
// someone wrote first), and hands back what must change here and the state
// to keep once the list holding it is saved.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "core/official_days.hpp"
#include "core/sync_state.hpp"
#include "core/types.hpp"
#include "sync/changes.hpp"
#include "sync/discovery.hpp"
#include "sync/merge.hpp"
#include "sync/protocol.hpp"
#include "sync/status.hpp"
#include "sync/writes.hpp"

namespace nabri::sync {

struct SyncOutcome {
    // What must change in this computer's list, and its order after the sync.
    SyncMergeResult merge;
    // Fields both sides changed: the version that lost, to keep a copy of.
    std::vector<Conflict> conflicts;
    // One console line per resource or write that was left out.
    std::vector<std::string> skipped;
    // Set when the sync could not finish; what it did until then still counts.
    std::optional<Failure> failure;
    int requests = 0;    // sent, for the benchmark and the console
    int written = 0;     // PUTs and DELETEs that succeeded
};

// How often one task is fetched, merged and written again after 412 before
// the sync leaves it for the next one.
inline constexpr int kMaxConflictRounds = 3;

class SyncEngine {
public:
    // `local`: the list as it stands, in its order; `today`: the list's
    // day; `official` must outlive the engine.
    SyncEngine(TaskList list, SyncState state, std::vector<Task> local, CivilDate today,
               const OfficialCalendar& official, UtcInstant now);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // The list handed in is the one on disk, saved at `at`: a change here
    // that no sync has seen yet was made no later than that. Without it such
    // a change counts as made now, and outweighs every change made on the
    // server meanwhile, even one made after a sync that carried it up was
    // cut off before its state was kept. Call before next().
    void list_saved_at(UtcInstant at) noexcept { list_saved_at_ = at; }

    Step next() noexcept;
    void take(const Response& response) noexcept;
    bool done() const noexcept { return stage_ == Stage::Done; }
    // Whether the server's changes were listed and merged; without that the
    // sync learnt nothing and changes nothing.
    bool listed() const noexcept { return merged_; }
    // Once done().
    const SyncOutcome& outcome() const noexcept { return outcome_; }

    // The state to keep once this computer's list holds the merge: a task
    // not in `applied` keeps its earlier agreement, since the list did not
    // take what the merge made of it.
    SyncState agreed(const std::set<Uuid>& applied) const;

private:
    enum class Stage : std::uint8_t { Listing, Writing, Done };
    struct Item;  // one task's way through the sync

    void merge_all(const Changes& changes);
    void merge_item(Item& item);
    void start_next_write();
    void finish_write();
    void finish(std::optional<Failure> failure);

    TaskList list_;
    SyncState state_;
    std::vector<Task> local_;
    CivilDate today_;
    const OfficialCalendar* official_;
    UtcInstant now_;
    std::optional<UtcInstant> list_saved_at_;

    Stage stage_ = Stage::Listing;
    std::unique_ptr<Conversation> talking_;
    std::vector<Item> items_;
    std::size_t writing_ = 0;  // index into items_ of the write under way
    std::vector<std::size_t> writes_;  // items to write, in order
    std::size_t next_write_ = 0;
    std::optional<std::string> token_;
    bool merged_ = false;  // the listing came back and was merged
    SyncOutcome outcome_;
};

}  // namespace nabri::sync
