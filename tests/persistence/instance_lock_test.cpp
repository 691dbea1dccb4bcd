// The instance lock beside the saved state: who may take it, and what is
// taken over.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "persistence/instance_lock.hpp"
#include "platform/lock_file.hpp"
#include "platform/text.hpp"
#include "file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

using namespace test;

// No system hands out a process id this large (Linux stops at 2^22).
constexpr const char* kGonePid = "2147483644";

std::string lock_text(const std::string& pid, const std::string& program, const std::string& computer,
                      const std::string& machine_id = "", const std::string& boot_id = "") {
    return pid + '\n' + program + '\n' + computer + '\n' + machine_id + '\n' + boot_id + '\n';
}

const Claim kSole = claim::Sole{};

TEST(InstanceLock, OneHolderAtATimeUntilItLetsGo) {
    TempDir dir;
    const fs::path lock = lock_file_for(dir.path() / "data" / "nabri.json");  // the folder is yet to be made
    {
        InstanceLock first(lock);
        ASSERT_EQ(first.claim(), kSole);
        const auto owner = read_lock_owner(bytes_of(lock));
        ASSERT_TRUE(owner.has_value());
        EXPECT_EQ(owner->pid, platform::current_process_id());
        EXPECT_EQ(owner->program, platform::program_name());
        EXPECT_EQ(owner->computer, platform::host_name());

        InstanceLock second(lock);
        EXPECT_EQ(second.claim(), Claim{claim::AnotherRuns{platform::host_name()}});
        EXPECT_EQ(second.take_over(), Claim{claim::AnotherRuns{platform::host_name()}});  // a running holder keeps it
        EXPECT_FALSE(second.held());

        first.release();
        EXPECT_FALSE(fs::exists(lock));
        EXPECT_EQ(second.claim(), kSole);
        EXPECT_TRUE(second.held());
    }
    EXPECT_FALSE(fs::exists(lock));  // the holder let it go when it ended
}

// A lock file found at the start, by what it names: taken over when its
// owner on this computer is gone, left alone while it runs or when it is on
// another computer; the person may still take it by force.
TEST(InstanceLock, ALockLeftBehindIsTakenOverAndOneInUseIsNot) {
    const std::string me = std::to_string(platform::current_process_id());
    const std::string program = platform::program_name();
    const std::string host = platform::host_name();
    const std::string machine = platform::machine_id();
    const std::string boot = platform::boot_id();
    struct Case {
        const char* what;
        std::string text;
        bool taken_over;
        std::string computer;  // the one named, when held
        bool needs_machine_id = false;
    };
    const std::vector<Case> cases = {
        {"a program here that is gone", lock_text(kGonePid, program, host, machine, boot), true, ""},
        {"a program here that runs", lock_text(me, program, host, machine, boot), false, host},
        {"another program under the id", lock_text(me, "not-nabri", host, machine, boot), true, ""},
        {"a start of the computer since", lock_text(me, program, host, machine, "another-boot"), true, ""},
        {"no computer named", lock_text(kGonePid, program, ""), true, ""},
        {"another computer, named only", "4242\nnabri\nOFFICE-PC\n", false, "OFFICE-PC"},
        {"a computer of the same name", lock_text(kGonePid, program, host, "0123456789abcdef0123456789abcdef"),
         false, host, true},
        {"this computer under an old name", lock_text(kGonePid, program, "OLD-NAME", machine), true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_machine_id && machine.empty()) continue;
        TempDir dir;
        const fs::path lock = lock_file_for(dir.path() / "nabri.json");
        put(lock, c.text);
        InstanceLock here(lock);
        if (c.taken_over) {
            EXPECT_EQ(here.claim(), kSole);
            EXPECT_EQ(read_lock_owner(bytes_of(lock)).value().pid, platform::current_process_id());
        } else {
            EXPECT_EQ(here.claim(), Claim{claim::AnotherRuns{c.computer}});
            EXPECT_EQ(bytes_of(lock), c.text);
            EXPECT_EQ(here.take_over(), kSole);
        }
        EXPECT_FALSE(fs::exists(fs::path{lock} += ".rmlock"));
    }
}

// A lock being written names no one for an instant, so an empty or garbled
// one is taken over only once it is no longer new.
TEST(InstanceLock, ALockNamingNoOneIsTakenOverOnceItIsNotNew) {
    for (const char* text : {"", "\x01\xffnot a lock\n", "0\nnabri\nhere\n"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        const fs::path lock = lock_file_for(dir.path() / "nabri.json");
        put(lock, text);
        InstanceLock here(lock);
        EXPECT_EQ(here.claim(), Claim{claim::AnotherRuns{}});
        fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::minutes{1});
        EXPECT_EQ(here.claim(), kSole);
    }
}

// Two starts finding the same lock left behind: only the one holding the
// guard file removes it, so neither removes the lock the other just made. A
// guard left behind itself does not stand in the way.
TEST(InstanceLock, ALockLeftBehindIsRemovedOnlyUnderTheGuard) {
    TempDir dir;
    const fs::path lock = lock_file_for(dir.path() / "nabri.json");
    const fs::path guard = fs::path{lock} += ".rmlock";
    const std::string gone = lock_text(kGonePid, "nabri", platform::host_name());
    put(lock, gone);
    {
        InstanceLock other_start(guard);
        ASSERT_EQ(other_start.claim(), kSole);
        InstanceLock here(lock);
        EXPECT_EQ(here.claim(), Claim{claim::AnotherRuns{platform::host_name()}});
        EXPECT_EQ(bytes_of(lock), gone);
    }
    put(guard, gone);
    InstanceLock here(lock);
    EXPECT_EQ(here.claim(), kSole);
    EXPECT_FALSE(fs::exists(guard));
}

TEST(InstanceLock, ALockThatCannotBeMadeLeavesTheProgramUnguardedAndSaysWhy) {
    TempDir dir;
    put(dir.path() / "a-file", "");
    const fs::path lock = dir.path() / "a-file" / "nabri-0123456789abcdef.lock";
    InstanceLock here(lock);
    const Claim outcome = here.claim();
    const auto* unguarded = std::get_if<claim::Unguarded>(&outcome);
    ASSERT_NE(unguarded, nullptr);
    EXPECT_EQ(unguarded->reason.rfind(path_text(lock) + ": cannot take the lock (", 0), 0U) << unguarded->reason;
    EXPECT_TRUE(unguarded->reason.ends_with("); a second start on this list is not prevented")) << unguarded->reason;
    EXPECT_FALSE(here.held());
}

}  // namespace
}  // namespace nabri
