/*
 * Runs one sync as a chain of conversations: the caller alternates next() and take(), and whenever
 * the current conversation ends, the engine reads its result and starts the following one. The
 * listing comes first and is merged in one pass into one item per task; that pass fills the
 * outcome and queues the writes, which then go out one at a time. A write that meets a conflict
 * turns into a fetch, a second merge of that one item and a new place in the queue. Items refer to
 * each other's data by index into items_, and point into state_, so neither may be reordered or
 * trimmed once merging has begun. After the end, agreed() turns the items into the state to keep.
 */
#include "sync/engine.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "persistence/text_forms.hpp"
#include "sync/order.hpp"
#include "sync/vtodo.hpp"

namespace nabri::sync {

// Holds three versions of a task, `base`, `local` and `remote`, for a three-way merge. An empty
// one carries meaning: a base without a remote is a deletion on the server, a remote without a
// base is a task new there.
struct SyncEngine::Item {
    enum class Write : std::uint8_t { None, Put, Delete };

    Uuid id;
    // Points into state_.tasks, so state_ must stay unchanged while items exist; agreed() builds a
    // separate state for that reason.
    const SyncedTask* known = nullptr;  // the last agreement, if any
    std::optional<Version> base;
    std::optional<Task> local_task;  // as the list holds it
    std::optional<Version> local;    // the same with its place as a key
    std::optional<Version> remote;
    std::string remote_text;          // the server's text of `remote`
    std::optional<Seen> remote_seen;  // its validators; none: not on the server
    std::string href;                 // where it is, or will be, on the server
    std::string uid;
    UtcInstant remote_changed_at{};
    // When the change not yet on the server was made. It is carried in the state from sync to
    // sync, so a change that could not go up keeps its first time instead of looking newer on each
    // try.
    std::optional<UtcInstant> local_changed_at;

    MergeResult result;
    Write write = Write::None;
    // Cleared once the server has refused the text with its rule; later writes of this item in the
    // same sync then leave the rule out as well.
    bool with_rule = true;
    int rounds = 0;
    std::string written_text;

    // What both sides agree on when the list takes the merge, and when it
    // does not; none: nothing is agreed (the task is gone, or never was).
    std::optional<SyncedTask> agreement;
    std::optional<SyncedTask> earlier;
};

SyncEngine::SyncEngine(TaskList list, SyncState state, std::vector<Task> local, CivilDate today,
                       const OfficialCalendar& official, UtcInstant now)
    : list_(std::move(list)),
      state_(std::move(state)),
      local_(std::move(local)),
      today_(today),
      official_(&official),
      now_(now) {
    if (state_.list_url != list_.url) {
        // Another list: nothing agreed with it yet, so the first sync merges
        // and deletes nothing.
        state_ = SyncState{list_.url, std::nullopt, {}};
    }
    std::map<std::string, std::string> known;
    for (const auto& task : state_.tasks) {
        // The ETag is preferred, Last-Modified stands in for it, and a task with neither is still
        // listed, with an empty value.
        const auto value = task.etag ? task.etag : task.last_modified;
        known.emplace(task.href, value.value_or(""));
    }
    talking_ = std::make_unique<ListChanges>(list_, state_.sync_token, known);
}

// Defined here because destroying items_ needs the complete Item, which the header only declares.
SyncEngine::~SyncEngine() = default;

// Hands out each step that needs the caller and loops on when a conversation is done, so one call
// may end a write and return the first request of the next. An exception becomes a failure in the
// outcome, and what was merged or written before it stays there.
Step SyncEngine::next() noexcept {
    try {
        while (stage_ != Stage::Done) {
            const Step step = talking_->next();
            if (std::holds_alternative<Send>(step)) ++outcome_.requests;
            if (!std::holds_alternative<Done>(step)) return step;
            // The conversation ended without waiting for anything more.
            if (stage_ == Stage::Listing) {
                if (talking_->failure()) {
                    finish(talking_->failure());
                } else {
                    const auto& changes = static_cast<const ListChanges&>(*talking_).result();
                    token_ = changes.token;
                    merge_all(changes);
                    stage_ = Stage::Writing;
                    start_next_write();
                }
            } else {
                finish_write();
            }
        }
    } catch (const std::exception& e) {
        finish(Failure{FailureKind::Malformed, 0, {}, {}, e.what()});
    } catch (...) {
        finish(Failure{FailureKind::Malformed, 0, {}, {}, "unknown error"});
    }
    return Done{};
}

void SyncEngine::take(const Response& response) noexcept {
    // finish() drops the conversation, so an answer arriving after the end is ignored.
    if (talking_ && stage_ != Stage::Done) talking_->take(response);
}

// Runs once, after a successful listing, and its order matters: the agreed versions fill base and
// remote, removals and fetched resources then correct remote, the local list is added, and only
// then is each item merged.
void SyncEngine::merge_all(const Changes& changes) {
    merged_ = true;
    for (const auto& skipped : changes.skipped) outcome_.skipped.push_back(skipped.href + ": " + skipped.reason);

    // An item is large (several versions of its task): grown once, not by doubling.
    items_.reserve(state_.tasks.size() + changes.changed.size() + local_.size());
    std::map<Uuid, std::size_t> by_id;
    std::map<std::string, std::size_t> by_href;
    auto item_for = [&](const Uuid& id) -> Item& {
        // The next free index is offered with the id; if the id is already known, emplace keeps
        // the old index and no second item is made.
        const auto [at, added] = by_id.emplace(id, items_.size());
        if (added) {
            items_.emplace_back();
            items_.back().id = id;
        }
        return items_[at->second];
    };

    // What was agreed, read back as a version.
    for (const auto& task : state_.tasks) {
        Item& item = item_for(task.id);
        item.known = &task;
        item.href = task.href;
        item.uid = task.uid;
        by_href.emplace(task.href, by_id[task.id]);
        std::string why;
        // If the agreed text cannot be read, base and remote stay empty, but `known` and `earlier`
        // are still set, so the old agreement is not lost.
        if (auto todo = read_todo(task.agreed, today_, *official_, &why)) {
            todo->task.id = task.id;
            item.base = Version{std::move(todo->task), task.sort_order};
            // Unchanged on the server unless the listing says otherwise.
            item.remote = item.base;
            item.remote_text = task.agreed;
            item.remote_seen = Seen{task.etag, task.last_modified};
        }
        item.local_changed_at = task.local_changed_at;
        item.earlier = task;
    }

    for (const auto& href : changes.removed) {
        if (const auto at = by_href.find(href); at != by_href.end()) {
            Item& item = items_[at->second];
            // Only the remote side is cleared. The base stays, which lets the merge tell a
            // deletion on the server from a task that was never there. An href that no agreed task
            // has is passed over.
            item.remote.reset();
            item.remote_text.clear();
            item.remote_seen.reset();
        }
    }

    for (const auto& fetched : changes.changed) {
        std::string why;
        auto todo = read_todo(fetched.body, today_, *official_, &why);
        if (!todo) {
            outcome_.skipped.push_back(fetched.href + ": " + why);
            continue;
        }
        Item* item = nullptr;
        // The address is matched before the id: a resource at a known href belongs to that item
        // even if its text now names another id.
        if (const auto at = by_href.find(fetched.href); at != by_href.end()) {
            item = &items_[at->second];
        } else {
            const auto at_id = by_id.find(todo->task.id);
            if (at_id != by_id.end() && !items_[at_id->second].href.empty()) {
                // A second resource with a task already placed elsewhere.
                outcome_.skipped.push_back(fetched.href + ": the same task as " + items_[at_id->second].href);
                continue;
            }
            item = &item_for(todo->task.id);
            item->href = fetched.href;
            item->uid = todo->uid;
            by_href.emplace(fetched.href, by_id[item->id]);
        }
        // The item's id replaces the one in the text, so base, local and remote always speak of
        // the same task.
        todo->task.id = item->id;
        item->remote = Version{std::move(todo->task), todo->sort_order};
        item->remote_text = fetched.body;
        item->remote_seen = Seen{fetched.etag, fetched.last_modified};
        // Without a LAST-MODIFIED the server's change gets the default time, so in a conflict a
        // local change with a later time wins.
        item->remote_changed_at = todo->last_modified.value_or(UtcInstant{});
    }

    // This computer's list, with its places as keys.
    std::vector<Placed> placed;
    placed.reserve(local_.size());
    for (const auto& task : local_) {
        const auto at = by_id.find(task.id);
        std::optional<std::int64_t> key;
        // Only tasks with an earlier agreement bring a key; the rest go in without one and get
        // theirs from assign_sort_keys. The result is read by position, so `placed` must follow
        // the order of local_.
        if (at != by_id.end() && items_[at->second].known) key = items_[at->second].known->sort_order;
        placed.push_back(Placed{task.id, key});
    }
    const auto keys = assign_sort_keys(placed);
    for (std::size_t i = 0; i < local_.size(); ++i) {
        Item& item = item_for(local_[i].id);
        item.local_task = local_[i];
        item.local = Version{local_[i], keys[i]};
        outcome_.merge.seen_order.push_back(local_[i].id);
    }

    std::vector<Version> finals;
    for (Item& item : items_) {
        if (item.href.empty()) item.href = list_.url + to_string(item.id) + ".ics";
        if (item.uid.empty()) item.uid = to_string(item.id);
        if (item.local && item.local != item.base) {
            if (!item.local_changed_at) {
                // A change without a recorded time is dated by the save, but never later than now:
                // saved at 10:00 and synced at 10:05 gives 10:00, while a save stamped 10:10 gives
                // 10:05.
                item.local_changed_at = list_saved_at_ ? std::min(*list_saved_at_, now_) : now_;
            }
        } else {
            item.local_changed_at.reset();
        }
        // The time is copied into the earlier agreement too, so it survives when the list does not
        // take the merge and agreed() falls back to `earlier`.
        if (item.earlier) item.earlier->local_changed_at = item.local_changed_at;
        merge_item(item);
        if (item.result.write_local) {
            // Carries the task as it was and as it should become; an empty second value means it
            // is to be removed from the list.
            outcome_.merge.tasks.push_back(MergedTask{
                item.id, item.local_task,
                item.result.merged ? std::optional<Task>{item.result.merged->task} : std::nullopt});
        }
        for (const auto& conflict : item.result.conflicts) outcome_.conflicts.push_back(conflict);
        keep_lost(outcome_.merge.lost, item.result.conflicts);
        if (item.result.merged) finals.push_back(*item.result.merged);
        else if (!item.result.write_local && item.local) finals.push_back(*item.local);
    }
    sort_by_place(finals);
    for (const auto& version : finals) outcome_.merge.order.push_back(version.task.id);
}

// Also called again after a conflict, with a fresh remote but the same base and local, so it must
// set result, write and agreement anew each time.
void SyncEngine::merge_item(Item& item) {
    item.result = merge(item.base, item.local, item.remote, item.local_changed_at.value_or(now_),
                        item.remote_changed_at);
    item.write = Item::Write::None;
    if (item.result.write_remote) {
        if (item.result.merged) item.write = Item::Write::Put;
        else if (item.remote_seen) item.write = Item::Write::Delete;
    }
    // Until a write succeeds, the server's version is what both sides share.
    if (item.remote && item.remote_seen) {
        // Example: a description edited here at 10:00 and not yet sent leaves the server's old
        // text as the agreement, with 10:00 beside it. If the PUT never succeeds, the next sync
        // finds the same difference with the same time.
        item.agreement = SyncedTask{item.id,
                                    item.href,
                                    item.uid,
                                    item.remote_seen->etag,
                                    item.remote_seen->last_modified,
                                    item.remote_text,
                                    item.remote->sort_order,
                                    item.local_changed_at};
        // The merge equals what the server has, so no local change is waiting and its time is
        // dropped.
        if (item.result.merged == item.remote) item.agreement->local_changed_at.reset();
    } else {
        // Gone from the server: a change here goes up again next time.
        item.agreement = item.result.merged && item.earlier ? item.earlier : std::nullopt;
    }
    // The index comes from the item's address, so `item` must be an element of items_. Only the
    // part of the queue still ahead is searched: an item taken off for a write that met a conflict
    // can be queued again, but does not wait there twice.
    if (item.write != Item::Write::None &&
        std::find(writes_.begin() + static_cast<std::ptrdiff_t>(next_write_), writes_.end(),
                  static_cast<std::size_t>(&item - items_.data())) == writes_.end()) {
        writes_.push_back(static_cast<std::size_t>(&item - items_.data()));
    }
}

void SyncEngine::start_next_write() {
    // An item whose latest merge needs no write is passed over. When the queue is used up, the
    // sync ends without a failure.
    while (next_write_ < writes_.size()) {
        writing_ = writes_[next_write_++];
        Item& item = items_[writing_];
        if (item.write == Item::Write::Put) {
            // The new text is built on an existing one: the server's if the resource is there, the
            // last agreed one if it has vanished, or none for a new task. It is kept in the item
            // because it becomes the agreement if the PUT succeeds.
            item.written_text = write_todo(item.result.merged->task, item.result.merged->sort_order,
                                           item.remote_seen ? item.remote_text
                                                            : (item.known ? item.known->agreed : std::string{}),
                                           today_, *official_, now_, item.with_rule);
            talking_ = std::make_unique<Put>(item.href, item.written_text, item.remote_seen);
            return;
        }
        if (item.write == Item::Write::Delete) {
            talking_ = std::make_unique<Delete>(item.href, *item.remote_seen);
            return;
        }
    }
    finish(std::nullopt);
}

void SyncEngine::finish_write() {
    Item& item = items_[writing_];
    // Two kinds of conversation end here. A Fetch follows a conflict; otherwise it was the write
    // named by item.write, which the casts below rely on, so that field must not change while a
    // write is under way.
    if (const auto* fetch = dynamic_cast<const Fetch*>(talking_.get())) {
        if (fetch->failure()) {
            finish(fetch->failure());
            return;
        }
        // Someone wrote first: merge with what they wrote, then write again.
        const Changes& fetched = fetch->result();
        for (const auto& skipped : fetched.skipped) outcome_.skipped.push_back(skipped.href + ": " + skipped.reason);
        if (fetched.changed.empty()) {
            // Neither a resource nor a removal came back, so there is nothing new to merge; the
            // item keeps its last agreement and the next write starts.
            if (fetched.removed.empty()) {
                start_next_write();
                return;
            }
            item.remote.reset();
            item.remote_text.clear();
            item.remote_seen.reset();
        } else {
            const Fetched& resource = fetched.changed.front();
            std::string why;
            auto todo = read_todo(resource.body, today_, *official_, &why);
            if (!todo) {
                outcome_.skipped.push_back(item.href + ": " + why);
                start_next_write();
                return;
            }
            todo->task.id = item.id;
            item.remote = Version{std::move(todo->task), todo->sort_order};
            item.remote_text = resource.body;
            item.remote_seen = Seen{resource.etag, resource.last_modified};
            item.remote_changed_at = todo->last_modified.value_or(UtcInstant{});
        }
        // Read before merge_item() overwrites the result. If the first merge already asked for a
        // local change, its entry must be replaced even when the second merge matches the local
        // task, or the list would take an outdated version.
        const bool had_local_update = item.result.write_local;
        merge_item(item);
        if (item.result.write_local || had_local_update) {
            auto& tasks = outcome_.merge.tasks;
            tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                       [&](const MergedTask& merged) { return merged.id == item.id; }),
                        tasks.end());
            tasks.push_back(MergedTask{
                item.id, item.local_task,
                item.result.merged ? std::optional<Task>{item.result.merged->task} : std::nullopt});
            // Set even if the second merge alone needs no local change, so that agreed() waits for
            // the list to take the replaced entry.
            item.result.write_local = true;
        }
        for (const auto& conflict : item.result.conflicts) outcome_.conflicts.push_back(conflict);
        keep_lost(outcome_.merge.lost, item.result.conflicts);
        start_next_write();
        return;
    }

    const Written written = item.write == Item::Write::Put ? static_cast<const Put&>(*talking_).result()
                                                           : static_cast<const Delete&>(*talking_).result();
    // Servers that cannot read a rule (RSCALE) refuse it, some with 400 and
    // some with 500: the schedule still travels in Nabri's own property.
    const int status = talking_->failure() ? talking_->failure()->status : written.status;
    if (item.write == Item::Write::Put && item.with_rule && (status == 400 || status == 500) &&
        item.written_text.find("RRULE") != std::string::npos) {
        // The retry is put at the front of the remaining queue and goes out next. It happens once
        // per item, since the condition needs with_rule, and only for a text with an RRULE, as
        // another would be sent unchanged.
        item.with_rule = false;
        writes_.insert(writes_.begin() + static_cast<std::ptrdiff_t>(next_write_), writing_);
        start_next_write();
        return;
    }
    if (talking_->failure()) {
        finish(talking_->failure());
        return;
    }
    switch (written.outcome) {
    case WriteOutcome::Written:
    case WriteOutcome::Gone:
        ++outcome_.written;
        if (item.write == Item::Write::Put) {
            // Both sides now hold the text just sent, so it becomes the agreement with the
            // validators of this answer, and no local change time remains.
            item.agreement = SyncedTask{item.id,          item.href,          item.uid,
                                        written.etag,     written.last_modified, item.written_text,
                                        item.result.merged->sort_order, std::nullopt};
        } else {
            item.agreement.reset();
        }
        break;
    case WriteOutcome::Conflict:
        // With a limit of 3, the first and second conflicts fetch and merge again; the third makes
        // rounds 3 and leaves the item. Its agreement is then the server's version from the last
        // merge, so the local difference shows up again next time.
        if (++item.rounds < kMaxConflictRounds) {
            talking_ = std::make_unique<Fetch>(item.href);
            return;
        }
        outcome_.skipped.push_back(item.href + ": changed again and again meanwhile; left for the next sync");
        break;
    case WriteOutcome::Rejected:
        // Only this item is left out and the queue goes on, whereas a Failed outcome ends the
        // whole sync with the remaining writes unsent.
        outcome_.skipped.push_back(item.href + ": refused (" + std::to_string(written.status) + ") " +
                                   written.detail);
        break;
    case WriteOutcome::Failed:
        finish(Failure{FailureKind::Refused, written.status, {}, {}, written.detail});
        return;
    }
    start_next_write();
}

// The failure is taken by value because callers pass one read from talking_, which is destroyed
// here.
void SyncEngine::finish(std::optional<Failure> failure) {
    outcome_.failure = std::move(failure);
    stage_ = Stage::Done;
    talking_.reset();
}

SyncState SyncEngine::agreed(const std::set<Uuid>& applied) const {
    if (!merged_) return state_;  // the listing failed: nothing was learnt
    SyncState state{list_.url, state_.sync_token, {}};
    bool all_taken = true;
    for (const Item& item : items_) {
        // An item counts as taken if the list had nothing to change for it or the caller reports
        // it as applied. Otherwise its earlier agreement is kept, and a task that had none is left
        // out of the state.
        const bool taken = !item.result.write_local || applied.count(item.id) > 0;
        all_taken = all_taken && taken;
        const auto& agreement = taken ? item.agreement : item.earlier;
        if (agreement) state.tasks.push_back(*agreement);
    }
    // A change the list did not take must be listed again next time, so the
    // token moves on only when the list took everything; and only after a
    // listing that got one.
    if (all_taken) state.sync_token = token_;
    return state;
}

}  // namespace nabri::sync
