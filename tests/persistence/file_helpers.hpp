#pragma once

// What the saved-state file tests read and write beside the code under test.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "persistence/saved_state_file.hpp"

namespace nabri::test {

namespace fs = std::filesystem;

inline std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void put(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

inline std::set<std::string> preserved_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& name : names_in(dir)) {
        if (name.rfind("nabri.json.unreadable-", 0) == 0) out.insert(name);
    }
    return out;
}

// The outcome with an error's reason left out, for comparing kinds.
inline LoadResult without_reason(LoadResult result) {
    if (auto* error = std::get_if<LoadError>(&result)) error->reason.clear();
    return result;
}

inline SavedState loaded(const LoadOutcome& outcome) {
    const auto* state = std::get_if<SavedState>(&outcome.result);
    return state != nullptr ? *state : SavedState{};
}

}  // namespace nabri::test
