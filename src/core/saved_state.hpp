#pragma once

// The persisted part of the application state and the outcomes of loading
// and saving it. Shared by the core (which takes snapshots and consumes load
// results) and the persistence layer (which reads and writes the file).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

// Why a load or a save failed: the kind, which is all the program acts on,
// and the reason, one line of UTF-8 for people (empty where the kind says it
// all, as for a first start without a file). A load's reason goes to the
// console and may name the path; a save's is shown in the window and holds
// no path. `error == SaveError::File` compares the kind alone.
template <class Tag>
struct PersistenceError {
    enum Kind : std::uint8_t { File, Format };
    Kind kind = File;
    std::string reason;

    // Implicit: a bare kind is an error without a reason.
    PersistenceError(Kind k, std::string why = {}) : kind(k), reason(std::move(why)) {}

    friend bool operator==(const PersistenceError&, const PersistenceError&) = default;
    friend bool operator==(const PersistenceError& error, Kind kind) { return error.kind == kind; }
};

using LoadError = PersistenceError<struct LoadTag>;
using SaveError = PersistenceError<struct SaveTag>;

using LoadResult = std::variant<SavedState, LoadError>;
// An empty optional means the save succeeded.
using SaveResult = std::optional<SaveError>;

}  // namespace nabri
