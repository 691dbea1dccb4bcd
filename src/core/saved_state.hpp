#pragma once

// The persisted part of the application state and the outcomes of loading
// and saving it. Shared by the core (which takes snapshots and consumes load
// results) and the persistence layer (which reads and writes the file).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/calendar.hpp"
#include "core/types.hpp"

namespace nabri {

struct SavedState {
    AppTheme selected_theme = AppTheme::Light;
    OffsetDateTime timestamp;
    std::string input_value;
    Filter filter = Filter::All;
    std::vector<Task> tasks;

    friend bool operator==(const SavedState&, const SavedState&) = default;
};

enum class LoadError : std::uint8_t { File, Format };
enum class SaveError : std::uint8_t { File, Format };

using LoadResult = std::variant<SavedState, LoadError>;
// An empty optional means the save succeeded.
using SaveResult = std::optional<SaveError>;

}  // namespace nabri
