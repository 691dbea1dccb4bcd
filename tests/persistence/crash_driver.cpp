// Removes what an earlier driver's interrupted save left, then saves changing
// states to one file as fast as it can, until it is killed.
// Usage: persistence_crash_driver <file> <first seed>
// The state saved for seed s is crash_state(s); the crash test recovers s from
// the loaded file's input text.

#include <cstdlib>
#include <cstdio>

#include "crash_state.hpp"
#include "persistence/saved_state_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <first seed>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path file{argv[1]};
    // As the program does at start once it holds the lock on the file.
    nabri::remove_stale_temporaries(file);
    for (auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));; ++seed) {
        if (nabri::save_saved_state_at(file, nabri::test::crash_state(seed), nabri::ExistingFile::Replace)) return 1;
    }
}
