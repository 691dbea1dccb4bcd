// Takes the lock on the file as the program does, which removes what an
// earlier driver's interrupted save left, then saves changing states to one
// file as fast as it can, until it is killed. Each state is of another day,
// so each save also writes a daily copy. It says "saving" on standard output
// when the first save begins.
// Usage: persistence_crash_driver <file> <first seed>
// The state saved for seed s is crash_state(s); the crash test recovers s from
// the loaded file's input text.

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <variant>

#include "crash_state.hpp"
#include "persistence/saved_state_file.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <first seed>\n", argv[0]);
        return 2;
    }
    nabri::SavedStateFile saved{std::filesystem::path{argv[1]}};
    // The driver before was killed, maybe while it took the lock over itself,
    // leaving a guard, or an empty lock that a claim waits out (here the
    // waiting passes at once, so the kills keep landing in saves): take it
    // over, as the person would answer the question the program asks.
    const auto sole = [](const nabri::Claim& claim) { return std::holds_alternative<nabri::claim::Sole>(claim); };
    const nabri::Wait at_once = [](std::chrono::milliseconds) {};
    if (!sole(saved.claim(at_once)) && !sole(saved.take_over())) return 3;
    saved.load();
    // The test times its kill from here, so that on a busy machine it still
    // lands in the saves rather than in the start.
    std::fputs("saving\n", stdout);
    std::fflush(stdout);
    for (auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));; ++seed) {
        if (saved.save(nabri::test::crash_state(seed))) return 1;
    }
}
