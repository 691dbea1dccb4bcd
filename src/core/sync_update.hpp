#pragma once

// The part of update that handles syncing: the 同步 section's steps, the
// status line, and a sync's merged result reaching the list.

#include "core/app.hpp"

namespace nabri {

// The task fields that differ between two versions of a task.
TaskFields fields_changed(const Task& a, const Task& b);

// Handles a sync message; any other message is left alone.
void handle_sync(AppState& state, Message& message, Effects& effects, Changes& changes, const Services& services);

// Whether a sync message changed what is saved: only a merge that changed
// the list does. Empty for any other message.
std::optional<bool> sync_counts_as_change(const Message& message, const Changes& changes);

// The 同步 section as the dialog opens: on the list synced with, or empty fields.
SyncSection sync_section_of(const AppState& state);

}  // namespace nabri
