/*
 * Turns the window settings into a two-member JSON object and back, and keeps that text in a file
 * of its own. Saving hands the finished text to save_side_file; loading gives load_side_file the
 * size limit and read_window_settings as the parser. The class stores no settings, only the
 * saved-state path and a file system, from which each call works out where the file is.
 */
#include "persistence/window_settings_file.hpp"

// Boost.JSON's sources are compiled once, in reader.cpp of this library.
#include <boost/json.hpp>

#include <new>
#include <utility>

namespace nabri {
namespace {

namespace json = boost::json;

// The file is a few dozen bytes; anything near this is not one Nabri wrote.
constexpr std::uint64_t kMaxBytes = 64 * 1024;

}  // namespace

std::string write_window_settings(const WindowSettings& settings) {
    json::object object;
    object["close_to_tray"] = settings.close_to_tray ? json::value(*settings.close_to_tray) : json::value(nullptr);
    object["tray_note_shown"] = settings.tray_note_shown;
    return json::serialize(object) + "\n";
}

std::optional<WindowSettings> read_window_settings(std::string_view text) {
    json::parse_options options;
    // The written form is one level deep. The second level lets an unknown member hold a flat
    // array or object; deeper nesting is a parse error.
    options.max_depth = 2;
    json::error_code error;
    json::value value;
    try {
        value = json::parse(json::string_view{text.data(), text.size()}, error, {}, options);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (error || !value.is_object()) return std::nullopt;
    const json::object& object = value.get_object();
    const auto close = object.find("close_to_tray");
    const auto shown = object.find("tray_note_shown");
    // Both keys must be there, even while no choice is made: the writer puts null then, so a text
    // without the key is refused.
    if (close == object.end() || shown == object.end() || !shown->value().is_bool()) return std::nullopt;
    WindowSettings settings;
    if (close->value().is_bool()) {
        settings.close_to_tray = close->value().get_bool();
    } else if (!close->value().is_null()) {
        return std::nullopt;
    }
    settings.tray_note_shown = shown->value().get_bool();
    return settings;
}

// The file system is held by reference and must outlive this object.
WindowSettingsFile::WindowSettingsFile(std::filesystem::path saved_state_file, FileSystem& fs)
    : saved_state_file_(std::move(saved_state_file)), fs_(fs) {}

std::filesystem::path WindowSettingsFile::path() const {
    return side_file_folder(fs_, saved_state_file_) / kWindowSettingsFileName;
}

SideFileLoad<WindowSettings> WindowSettingsFile::load(UtcInstant now) {
    return load_side_file<WindowSettings>(fs_, path(), now, kMaxBytes, read_window_settings,
                                          "the window settings are the defaults");
}

SaveResult WindowSettingsFile::save(const WindowSettings& settings) {
    return save_side_file(fs_, path(), write_window_settings(settings));
}

}  // namespace nabri
