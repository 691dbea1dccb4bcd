// Kills a process that keeps saving, at random moments, and checks that the
// file it leaves and every daily copy in backups/ are always one whole state
// that was saved, and that the temporary files of interrupted saves do not
// pile up across restarts.

#ifndef _WIN32

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/uuid.hpp"
#include "crash_state.hpp"
#include "persistence/saved_state_file.hpp"
#include "persistence/text_forms.hpp"

extern char** environ;

namespace nabri {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Driver {
    pid_t pid = -1;
    int output = -1;  // the read end of the driver's standard output
};

Driver spawn_driver(const fs::path& file, std::uint32_t first_seed) {
    const std::string driver = NABRI_CRASH_DRIVER;
    const std::string path = file.string();
    const std::string seed = std::to_string(first_seed);
    char* argv[] = {const_cast<char*>(driver.c_str()), const_cast<char*>(path.c_str()),
                    const_cast<char*>(seed.c_str()), nullptr};
    int pipe_ends[2] = {-1, -1};
    Driver spawned;
    if (::pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "no pipe: " << std::strerror(errno);
        return spawned;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    EXPECT_EQ(posix_spawn(&spawned.pid, driver.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    spawned.output = pipe_ends[0];
    return spawned;
}

// Waits until the driver says its saves begin, or ends, or a minute passes.
void wait_until_saving(const Driver& driver) {
    pollfd ready{driver.output, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) <= 0) return;
    char said[16];
    [[maybe_unused]] const ssize_t ignored = ::read(driver.output, said, sizeof said);
}

// The seed of the delays before each kill: NABRI_CRASH_SEED when set, so a
// failed run's delays can be tried again (where they land in a save still
// depends on the machine's speed), else a fresh one.
std::uint32_t kill_seed() {
    const char* fixed = std::getenv("NABRI_CRASH_SEED");
    if (fixed == nullptr) return std::random_device{}();
    std::uint32_t seed = 0;
    const char* end = fixed + std::strlen(fixed);
    const auto [stop, error] = std::from_chars(fixed, end, seed);
    EXPECT_TRUE(error == std::errc{} && stop == end) << "NABRI_CRASH_SEED=" << fixed << " is no 32-bit number";
    return seed;
}

// Whether `file` holds one whole state that a driver up to `first_seed` saved.
testing::AssertionResult one_saved_state(const fs::path& file, std::uint32_t first_seed) {
    const LoadOutcome outcome = load_saved_state_at(file);
    const auto* state = std::get_if<SavedState>(&outcome.result);
    if (state == nullptr) return testing::AssertionFailure() << file << " does not load";
    const std::string prefix = "draft ";
    if (state->input_value.rfind(prefix, 0) != 0) return testing::AssertionFailure() << file << ": no draft";
    const auto seed = static_cast<std::uint32_t>(std::stoul(state->input_value.substr(prefix.size())));
    if (seed < 100'000U || seed >= first_seed + 100'000) {
        return testing::AssertionFailure() << file << ": a state no driver saved";
    }
    if (*state != test::crash_state(seed)) return testing::AssertionFailure() << file << ": a mixed state";
    return testing::AssertionSuccess();
}

TEST(CrashConsistency, FileAndCopiesAreAlwaysOneSavedStateAfterSigkill) {
    const fs::path dir = fs::temp_directory_path() / ("nabri-crash-" + to_string(random_uuid_v4()));
    const fs::path file = dir / "nabri.json";
    const std::uint32_t seed_of_kills = kill_seed();
    RecordProperty("seed", std::to_string(seed_of_kills));
    std::cout << "kill moments from seed " << seed_of_kills << " (NABRI_CRASH_SEED=" << seed_of_kills
              << " picks them again)" << std::endl;
    std::mt19937 random{seed_of_kills};
    const auto deadline = std::chrono::steady_clock::now() + 8s;

    int kills = 0;
    int torn = 0;  // kills that landed during a save
    std::size_t most_copies = 0;
    // At least ten kills however slow the machine, then more until the deadline.
    for (std::uint32_t round = 0; round < 150 && (round < 10 || std::chrono::steady_clock::now() < deadline); ++round) {
        const std::uint32_t first_seed = (round + 1) * 100'000;
        const Driver driver = spawn_driver(file, first_seed);
        const pid_t pid = driver.pid;
        ASSERT_GT(pid, 0);
        wait_until_saving(driver);
        ::close(driver.output);
        if (round == 0) {  // let the first save land, so every check below has a file to load
            for (int i = 0; i < 1000 && !fs::exists(file); ++i) std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the driver stopped on its own with status " << WEXITSTATUS(status);
        ++kills;
        // Each start cleans up after the one before. The lock file, and the
        // guard of a lock taken over, stay.
        int leftovers = 0;
        std::string names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) names += " " + entry.path().filename().string();
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            leftovers += name != "nabri.json" && name != "backups" && !name.ends_with(".lock") &&
                         !name.ends_with(".lock.rmlock");
        }
        const std::vector<Backup> copies = list_backups(file);
        if (fs::exists(dir / "backups")) {
            leftovers += static_cast<int>(std::distance(fs::directory_iterator(dir / "backups"), {}) - copies.size());
        }
        ASSERT_LE(leftovers, 1) << "round " << round << ":" << names;
        torn += leftovers;
        most_copies = std::max(most_copies, copies.size());

        ASSERT_TRUE(one_saved_state(file, first_seed)) << "round " << round;
        for (const Backup& copy : copies) ASSERT_TRUE(one_saved_state(copy.path, first_seed)) << "round " << round;
    }
    EXPECT_GT(most_copies, 0U) << "the driver's saves made no daily copy";
    std::printf("%d kills, %d of them during a save\n", kills, torn);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace nabri

#endif
