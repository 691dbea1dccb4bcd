#pragma once

// The text of the saved-state file: an exact writer and a strict reader.
// Both work in memory only; saved_state_file.hpp moves the text to and from disk.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/saved_state.hpp"
#include "core/uuid.hpp"

namespace nabri {

// The file's text for `state`, byte for byte. Empty when a value has no text
// form: a timestamp offset with a non-zero seconds part, an offset of 24 hours
// or more, a year beyond six digits, a date or time of day out of range, or
// text that is not valid UTF-8. Writing such a file would make it unreadable.
std::optional<std::string> write_saved_state(const SavedState& state);

// The same text in consecutive pieces handed to `sink`, for writing straight to
// a file without holding the whole text. Returns false when the state has no
// text form (before `sink` is called at all) or when `sink` returns false.
bool write_saved_state(const SavedState& state, const std::function<bool(std::string_view)>& sink);

// Reads a whole file's text. Empty on the first violation of the reading rules;
// never a partial state. A task without "id" gets an id from `new_id`
// (random_uuid_v4 when none is given).
std::optional<SavedState> read_saved_state(std::string_view text, const std::function<Uuid()>& new_id = {});

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace nabri
