#pragma once

// Scratch folders, working-directory and environment guards for the settings
// tests. Each test runs in its own process under CTest, but several run at
// once, so every scratch folder gets a unique name.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "settings/app_settings.hpp"

namespace nabri::test {

namespace fs = std::filesystem;

class ScratchDir {
public:
    ScratchDir() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("nabri-settings-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directory(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    // A new empty directory inside the scratch folder.
    fs::path make(const fs::path& name) const {
        fs::create_directories(path_ / name);
        return path_ / name;
    }

private:
    fs::path path_;
};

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

#ifndef _WIN32
// Sets or removes an environment variable and restores it afterwards.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvironmentVariable() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> saved_;
};
#endif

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
