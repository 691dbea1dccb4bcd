#pragma once

// settings.json beside nabri.json: what the person chose about the window
// (WindowSettings). Written atomically as the list is; read once at start.
//
//     {"close_to_tray":null,"tray_note_shown":false}
//
// close_to_tray is null until the person chooses. A missing file is the
// defaults; a damaged one is set aside as "settings.json.unreadable-<UTC
// date-time>" with one console line, and the defaults hold.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "persistence/side_file.hpp"
#include "platform/file_system.hpp"

namespace nabri {

inline constexpr const char* kWindowSettingsFileName = "settings.json";

std::string write_window_settings(const WindowSettings& settings);
// Nothing for a text that is not in the form above (members in any order,
// unknown members ignored).
std::optional<WindowSettings> read_window_settings(std::string_view text);

class WindowSettingsFile {
public:
    explicit WindowSettingsFile(std::filesystem::path saved_state_file, FileSystem& fs = real_file_system());

    std::filesystem::path path() const;
    // `now` names a damaged file set aside.
    SideFileLoad<WindowSettings> load(UtcInstant now);
    SaveResult save(const WindowSettings& settings);

private:
    std::filesystem::path saved_state_file_;
    FileSystem& fs_;
};

}  // namespace nabri
