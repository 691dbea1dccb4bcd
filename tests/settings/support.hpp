#pragma once

// A working-directory guard and file helpers for the settings tests; the
// scratch folder and the environment guard are the shared ones.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "settings/app_settings.hpp"
#include "support/environment_variable.hpp"
#include "support/temp_dir.hpp"

namespace nabri::test {

namespace fs = std::filesystem;

// Changes the process's working directory and restores it afterwards.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(saved_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path saved_;
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path as UTF-8 in a plain string (GoogleTest here cannot print u8string).
inline std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The names directly inside `dir`.
inline std::set<std::string> entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(utf8(entry.path().filename()));
    return names;
}

// Lookups that answer with fixed folders instead of the process's.
inline FolderLookups fixed_lookups(fs::path working_dir, std::optional<fs::path> home_root) {
    return FolderLookups{
        [working_dir](std::error_code& error) -> std::optional<fs::path> {
            error.clear();
            return working_dir;
        },
        [home_root] { return home_root; },
    };
}

// `dir` with one trailing platform separator, spelled out by hand.
inline fs::path::string_type dir_text(const fs::path& dir) {
    return dir.native() + fs::path::preferred_separator;
}

}  // namespace nabri::test
