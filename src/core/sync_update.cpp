#include "core/sync_update.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/overloaded.hpp"

namespace nabri {

const std::string& sync_address(const SyncSection& section, const std::optional<SyncSettings>& settings) noexcept {
    static const std::string kNone;
    return std::visit(Overloaded{
                          [&](const sync_section::Connected&) -> const std::string& {
                              return settings ? settings->address : kNone;
                          },
                          [](const auto& step) -> const std::string& { return step.address; },
                      },
                      section);
}

bool is_unencrypted(std::string_view address) noexcept {
    constexpr std::string_view kScheme = "http://";
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
    if (address.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        char c = address[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

SyncSection sync_section_of(const AppState& state) {
    if (state.sync) return sync_section::Connected{};
    return sync_section::NotConnected{};
}

namespace {

// ---- The 同步 section -------------------------------------------------------

// The fields the section shows, whichever step it is at.
struct Fields {
    std::string address;
    std::string user;
};

std::optional<Fields> typed_fields(const SyncSection& section) {
    return std::visit(Overloaded{
                          [](const sync_section::Connected&) -> std::optional<Fields> { return std::nullopt; },
                          [](const auto& step) -> std::optional<Fields> { return Fields{step.address, step.user}; },
                      },
                      section);
}

// The list becomes the one synced with, and the first sync starts at once.
void start_syncing(AppState& state, SyncSettings settings, SyncSection& section, Effects& effects) {
    state.sync = std::move(settings);
    state.sync_status = sync_status::Syncing{};
    section = sync_section::Connected{};
    effects.emplace_back(effect::SaveSyncSettings{state.sync});
    effects.emplace_back(effect::StartSync{*state.sync});
}

void section_message(AppState& state, screen::Theme& dialog, Message& message, Effects& effects) {
    SyncSection& section = dialog.sync;
    std::visit(
        Overloaded{
            [&](msg::SyncFieldsEdited& m) {
                if (std::holds_alternative<sync_section::NotConnected>(section) ||
                    std::holds_alternative<sync_section::Failed>(section)) {
                    section = sync_section::NotConnected{std::move(m.address), std::move(m.user)};
                }
            },
            [&](msg::ConnectSync& m) {
                // Once connected, 断开 comes first; while looking, the answer is awaited.
                if (state.sync || std::holds_alternative<sync_section::Connecting>(section)) return;
                if (const auto* choosing = std::get_if<sync_section::Choosing>(&section); choosing && choosing->creating) {
                    return;
                }
                if (m.address.empty()) return;
                // A new password is on its way to the store.
                state.sync_password_unstored = false;
                effects.emplace_back(effect::DiscoverSyncLists{m.address, m.user, {}});
                section = sync_section::Connecting{std::move(m.address), std::move(m.user), {}};
            },
            [&](msg::TrustCertificate&) {
                auto* failed = std::get_if<sync_section::Failed>(&section);
                if (failed == nullptr) return;
                auto* untrusted = std::get_if<sync_problem::UntrustedCertificate>(&failed->problem);
                if (untrusted == nullptr) return;
                effects.emplace_back(effect::DiscoverSyncLists{failed->address, failed->user, untrusted->fingerprint});
                section = sync_section::Connecting{std::move(failed->address), std::move(failed->user),
                                                   std::move(untrusted->fingerprint)};
            },
            [&](msg::SyncListsFound& m) {
                auto* connecting = std::get_if<sync_section::Connecting>(&section);
                if (connecting == nullptr) return;
                section = sync_section::Choosing{std::move(connecting->address), std::move(connecting->user),
                                                 std::move(connecting->trusted_fingerprint), std::move(m.lists)};
            },
            [&](msg::PickSyncList& m) {
                auto* choosing = std::get_if<sync_section::Choosing>(&section);
                if (choosing == nullptr || choosing->creating || m.index >= choosing->lists.size()) return;
                start_syncing(state,
                              SyncSettings{choosing->address, choosing->user, choosing->lists[m.index],
                                           choosing->trusted_fingerprint},
                              section, effects);
            },
            [&](msg::CreateSyncList&) {
                auto* choosing = std::get_if<sync_section::Choosing>(&section);
                if (choosing == nullptr || choosing->creating) return;
                choosing->creating = true;
                effects.emplace_back(effect::CreateSyncList{choosing->address, choosing->user,
                                                            choosing->trusted_fingerprint, kNewSyncListName});
            },
            [&](msg::SyncListCreated& m) {
                auto* choosing = std::get_if<sync_section::Choosing>(&section);
                if (choosing == nullptr || !choosing->creating) return;
                start_syncing(state,
                              SyncSettings{choosing->address, choosing->user, std::move(m.list),
                                           choosing->trusted_fingerprint},
                              section, effects);
            },
            [&](msg::SyncConnectFailed& m) {
                const auto* connecting = std::get_if<sync_section::Connecting>(&section);
                const auto* choosing = std::get_if<sync_section::Choosing>(&section);
                if (connecting == nullptr && (choosing == nullptr || !choosing->creating)) return;
                Fields fields = *typed_fields(section);
                section = sync_section::Failed{std::move(fields.address), std::move(fields.user), std::move(m.problem)};
            },
            [](auto&) {},
        },
        message);
}

// ---- Connected: the status line --------------------------------------------

void disconnect(AppState& state, Effects& effects) {
    if (!state.sync) return;
    SyncSettings gone = std::move(*state.sync);
    state.sync.reset();
    state.sync_status = sync_status::None{};
    state.sync_password_unstored = false;
    effects.emplace_back(effect::StopSync{});
    effects.emplace_back(effect::ForgetSyncPassword{gone.address, gone.user});
    effects.emplace_back(effect::SaveSyncSettings{std::nullopt});
    // The fields keep what they held, for connecting again.
    if (auto* dialog = std::get_if<screen::Theme>(&state.screen)) {
        dialog->sync = sync_section::NotConnected{std::move(gone.address), std::move(gone.user)};
    }
}

void status_message(AppState& state, Message& message, Effects& effects) {
    // Reports about a list that no longer syncs come too late to matter.
    if (!state.sync) return;
    std::visit(Overloaded{
                   [&](msg::SyncNow&) {
                       state.sync_status = sync_status::Syncing{};
                       effects.emplace_back(effect::StartSync{*state.sync});
                   },
                   [&](msg::DisconnectSync&) { disconnect(state, effects); },
                   [&](msg::SyncStarted&) { state.sync_status = sync_status::Syncing{}; },
                   [&](msg::SyncFinished& m) { state.sync_status = sync_status::Synced{m.at}; },
                   [&](msg::SyncOffline&) { state.sync_status = sync_status::Offline{}; },
                   [&](msg::SyncFailed& m) { state.sync_status = sync_status::Failed{std::move(m.reason)}; },
                   [](auto&) {},
               },
               message);
}

// ---- A merged result reaching the list --------------------------------------

// Row indices kept elsewhere in the state (the open schedule editor's task)
// follow the rows as they go, come and move.
struct RowFollower {
    std::size_t* editor = nullptr;

    void removed(std::size_t row) const {
        if (editor != nullptr && *editor > row) --*editor;
    }
    void inserted(std::size_t row) const {
        if (editor != nullptr && *editor >= row) ++*editor;
    }
    void moved(std::size_t from, std::size_t to) const {
        if (editor == nullptr) return;
        if (*editor == from) {
            *editor = to;
        } else {
            removed(from);
            inserted(to);
        }
    }
};

// The indices of the longest run of `values` that rises, in order.
std::vector<std::size_t> longest_rising(const std::vector<std::size_t>& values) {
    std::vector<std::size_t> tails;  // index into values of the last element of each run length
    std::vector<std::size_t> before(values.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](std::size_t t, std::size_t v) { return values[t] < v; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    std::vector<std::size_t> run;
    for (std::size_t i = tails.empty() ? values.size() : tails.back(); i < values.size(); i = before[i]) run.push_back(i);
    std::reverse(run.begin(), run.end());
    return run;
}

std::map<Uuid, std::size_t> positions_of(const std::vector<Task>& tasks) {
    std::map<Uuid, std::size_t> at;
    for (std::size_t i = 0; i < tasks.size(); ++i) at.emplace(tasks[i].id, i);
    return at;
}

// Whether the list still has the order the merge read: the ids both know
// stand in the same order.
bool same_order(const std::vector<Uuid>& now, const std::vector<Uuid>& seen) {
    const std::set<Uuid> seen_ids(seen.begin(), seen.end());
    const std::set<Uuid> now_ids(now.begin(), now.end());
    std::vector<Uuid> a;
    std::vector<Uuid> b;
    for (const Uuid& id : now) {
        if (seen_ids.count(id) != 0) a.push_back(id);
    }
    for (const Uuid& id : seen) {
        if (now_ids.count(id) != 0) b.push_back(id);
    }
    return a == b;
}

// The order the list ends in: that of the merge when the list has not been
// reordered since it was read (tasks it does not name stay after the task
// before them), else the list's own with the new tasks placed after the task
// the merge puts before them.
std::vector<Uuid> final_order(const std::vector<Uuid>& current, const std::vector<Uuid>& fresh,
                              const std::vector<Uuid>& merged, bool merged_order) {
    std::set<Uuid> present(current.begin(), current.end());
    present.insert(fresh.begin(), fresh.end());
    std::vector<Uuid> base;  // the merge's order of the tasks there will be, each once
    std::set<Uuid> in_base;
    for (const Uuid& id : merged) {
        if (present.count(id) != 0 && in_base.insert(id).second) base.push_back(id);
    }
    std::vector<Uuid> out;
    if (merged_order) {
        // Each task the merge does not name follows the one before it in the list.
        std::map<Uuid, std::vector<Uuid>> after;
        std::vector<Uuid> first;
        const Uuid* last_named = nullptr;
        for (const Uuid& id : current) {
            if (in_base.count(id) != 0) {
                last_named = &id;
            } else {
                (last_named != nullptr ? after[*last_named] : first).push_back(id);
            }
        }
        out = std::move(first);
        for (const Uuid& id : base) {
            out.push_back(id);
            if (auto it = after.find(id); it != after.end()) out.insert(out.end(), it->second.begin(), it->second.end());
        }
    } else {
        out = current;
        const std::set<Uuid> fresh_ids(fresh.begin(), fresh.end());
        for (std::size_t k = 0; k < base.size(); ++k) {
            if (fresh_ids.count(base[k]) == 0) continue;
            auto at = out.begin();
            if (k > 0) at = std::find(out.begin(), out.end(), base[k - 1]) + 1;
            out.insert(at, base[k]);
        }
    }
    // A new task the merge forgot to place goes last.
    const std::set<Uuid> placed(out.begin(), out.end());
    for (const Uuid& id : fresh) {
        if (placed.count(id) == 0) out.push_back(id);
    }
    return out;
}

void apply_merge(AppState& state, SyncMergeResult& merge, Effects& effects, Changes& changes) {
    auto& tasks = state.tasks;
    auto* editor = std::get_if<screen::ScheduleEditor>(&state.screen);
    const RowFollower follow{editor != nullptr ? &editor->task : nullptr};
    const auto in_hand = [&](std::size_t row) {
        return state.editing.contains(row) || (editor != nullptr && editor->task == row);
    };

    std::vector<Uuid> order_before;
    order_before.reserve(tasks.size());
    for (const Task& task : tasks) order_before.push_back(task.id);
    const bool merged_order = same_order(order_before, merge.seen_order);

    // What each task becomes, decided against the list as it is now.
    effect::SyncApplied answer;
    std::set<Uuid> decided;
    std::set<std::size_t> going;
    std::map<Uuid, Task> changing;
    std::vector<Task> coming;
    {
        const auto at = positions_of(tasks);
        for (MergedTask& merged : merge.tasks) {
            if (!decided.insert(merged.id).second) continue;  // named twice: the first counts
            if (merged.result && merged.result->id != merged.id) continue;
            const auto local = at.find(merged.id);
            const Task* now = local != at.end() ? &tasks[local->second] : nullptr;
            const bool already = merged.result ? (now != nullptr && *now == *merged.result) : now == nullptr;
            const bool as_seen = merged.seen ? (now != nullptr && *now == *merged.seen) : now == nullptr;
            if (already) {
                answer.applied.push_back(merged.id);
                continue;
            }
            if (!as_seen || (now != nullptr && in_hand(local->second))) continue;
            answer.applied.push_back(merged.id);
            if (!merged.result) {
                going.insert(local->second);
            } else if (now != nullptr) {
                changing.emplace(merged.id, std::move(*merged.result));
            } else {
                coming.push_back(std::move(*merged.result));
            }
        }
    }

    // Tasks that go, from the last: each row reported is where it was then.
    for (auto row = going.rbegin(); row != going.rend(); ++row) {
        state.editing.row_removed(*row);
        follow.removed(*row);
        changes.rows.push_back(RowChange::removed(*row));
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (going.count(i) != 0) continue;
        if (kept != i) tasks[kept] = std::move(tasks[i]);
        ++kept;
    }
    tasks.resize(kept);

    // Tasks that change in place, in list order.
    for (std::size_t i = 0; i < tasks.size() && !changing.empty(); ++i) {
        const auto it = changing.find(tasks[i].id);
        if (it == changing.end()) continue;
        const TaskFields fields = fields_changed(tasks[i], it->second);
        tasks[i] = std::move(it->second);
        changing.erase(it);
        if (!fields.empty()) changes.rows.push_back(RowChange::changed(i, fields));
    }

    // New tasks and moves, into the final order. The tasks already in that
    // order among themselves (the longest such run) stay; each other one moves
    // to just after the task before it, so no more rows move than must.
    std::vector<Uuid> current;
    current.reserve(tasks.size());
    for (const Task& task : tasks) current.push_back(task.id);
    std::vector<Uuid> fresh;
    for (const Task& task : coming) fresh.push_back(task.id);
    const std::vector<Uuid> order = final_order(current, fresh, merge.order, merged_order);

    std::map<Uuid, Task> arriving;
    for (Task& task : coming) arriving.emplace(task.id, std::move(task));
    const auto position = positions_of(tasks);
    std::vector<std::size_t> was_at;  // for each task of `order` already listed, its row
    std::vector<Uuid> listed;
    for (const Uuid& id : order) {
        if (const auto it = position.find(id); it != position.end()) {
            was_at.push_back(it->second);
            listed.push_back(id);
        }
    }
    std::set<Uuid> staying;
    for (const std::size_t k : longest_rising(was_at)) staying.insert(listed[k]);

    std::size_t next = 0;  // the row just after the task placed last
    for (const Uuid& id : order) {
        if (auto coming_task = arriving.find(id); coming_task != arriving.end()) {
            tasks.insert(tasks.begin() + static_cast<std::ptrdiff_t>(next), std::move(coming_task->second));
            current.insert(current.begin() + static_cast<std::ptrdiff_t>(next), id);
            state.editing.row_inserted(next);
            follow.inserted(next);
            changes.rows.push_back(RowChange::inserted(next));
            ++next;
            continue;
        }
        // Looked for from where the last one was placed first: a task that
        // keeps its place is found there at once, so a long list in order costs
        // no more than one pass.
        auto found = std::find(current.begin() + static_cast<std::ptrdiff_t>(next), current.end(), id);
        if (found == current.end()) found = std::find(current.begin(), current.end(), id);
        const auto from = static_cast<std::size_t>(found - current.begin());
        if (staying.count(id) != 0) {
            next = from + 1;
            continue;
        }
        const std::size_t to = from < next ? next - 1 : next;
        if (from != to) {
            const auto rotate = [&](auto& list) {
                const auto base = list.begin();
                if (from < to) {
                    std::rotate(base + static_cast<std::ptrdiff_t>(from), base + static_cast<std::ptrdiff_t>(from) + 1,
                                base + static_cast<std::ptrdiff_t>(to) + 1);
                } else {
                    std::rotate(base + static_cast<std::ptrdiff_t>(to), base + static_cast<std::ptrdiff_t>(from),
                                base + static_cast<std::ptrdiff_t>(from) + 1);
                }
            };
            rotate(tasks);
            rotate(current);
            state.editing.row_moved(from, to);
            follow.moved(from, to);
            changes.rows.push_back(RowChange::moved(from, to));
        }
        next = to + 1;
    }
    answer.order_applied = merged_order;
    effects.emplace_back(std::move(answer));
}

// ---- The versions a merge did not take ------------------------------------

// The list as the merge left it, with each version that lost put back in
// place of the one that won, field by field. A task the list no longer has
// comes last, as it lost.
SavedState conflict_copy(const AppState& state, const std::vector<LostVersion>& lost, UtcInstant now) {
    SavedState copy = snapshot_of(state, now);
    for (const LostVersion& version : lost) {
        const auto task = std::find_if(copy.tasks.begin(), copy.tasks.end(),
                                       [&](const Task& t) { return t.id == version.task.id; });
        if (task == copy.tasks.end()) {
            copy.tasks.push_back(version.task);
            continue;
        }
        if (version.description) task->description = version.task.description;
        if (version.completed) task->completed = version.task.completed;
        if (version.schedule) schedule_fields(*task) = schedule_fields(version.task);
    }
    return copy;
}

void conflict_copy_kept(AppState& state, const SaveResult& result, Effects& effects) {
    if (result) {
        effects.emplace_back(effect::ReportProblem{"sync: the versions that lost to the other side could not be kept: " +
                                                   result->reason});
        return;
    }
    // An open list of the copies shows the new one, unless the person is
    // answering the restore question about a row of it.
    auto* theme = std::get_if<screen::Theme>(&state.screen);
    if (theme == nullptr || theme->confirming || theme->restoring) return;
    theme->backups.reset();
    effects.emplace_back(effect::ListBackups{});
}

bool is_sync_message(const Message& message) {
    return std::visit(
        Overloaded{
            [](const msg::SyncFieldsEdited&) { return true; }, [](const msg::ConnectSync&) { return true; },
            [](const msg::PickSyncList&) { return true; }, [](const msg::CreateSyncList&) { return true; },
            [](const msg::TrustCertificate&) { return true; }, [](const msg::DisconnectSync&) { return true; },
            [](const msg::SyncNow&) { return true; }, [](const msg::SyncListsFound&) { return true; },
            [](const msg::SyncListCreated&) { return true; }, [](const msg::SyncConnectFailed&) { return true; },
            [](const msg::SyncPasswordUnstored&) { return true; }, [](const msg::SyncStarted&) { return true; },
            [](const msg::SyncFinished&) { return true; }, [](const msg::SyncOffline&) { return true; },
            [](const msg::SyncFailed&) { return true; }, [](const msg::SyncMerged&) { return true; },
            [](const msg::ConflictCopyKept&) { return true; }, [](const auto&) { return false; },
        },
        message);
}

}  // namespace

void handle_sync(AppState& state, Message& message, Effects& effects, Changes& changes, const Services& services) {
    if (auto* merged = std::get_if<msg::SyncMerged>(&message)) {
        apply_merge(state, merged->merge, effects, changes);
        if (!merged->merge.lost.empty()) {
            effects.emplace_back(effect::KeepConflictCopy{conflict_copy(state, merged->merge.lost, services.now())});
        }
        return;
    }
    if (const auto* kept = std::get_if<msg::ConflictCopyKept>(&message)) {
        conflict_copy_kept(state, kept->result, effects);
        return;
    }
    // The store answers after the lists are found, often while the person is
    // still choosing one: the note must wait for the connection, not be lost.
    if (std::holds_alternative<msg::SyncPasswordUnstored>(message)) {
        state.sync_password_unstored = true;
        return;
    }
    if (auto* dialog = std::get_if<screen::Theme>(&state.screen)) section_message(state, *dialog, message, effects);
    status_message(state, message, effects);
}

std::optional<bool> sync_counts_as_change(const Message& message, const Changes& changes) {
    if (std::holds_alternative<msg::SyncMerged>(message)) return !changes.rows.empty();
    if (is_sync_message(message)) return false;
    return std::nullopt;
}

}  // namespace nabri
