// The instance lock beside the saved state: who may take it, and what is
// taken over.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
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
// another computer; the person may still take it by force. Nothing is waited
// for: what it names decides at once.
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
        {"a program here that runs (answering or not)", lock_text(me, program, host, machine, boot), false, host},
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
        const Wait not_waited = [](std::chrono::milliseconds) { ADD_FAILURE() << "waited for a lock naming someone"; };
        if (c.taken_over) {
            EXPECT_EQ(here.claim(not_waited), kSole);
            EXPECT_EQ(read_lock_owner(bytes_of(lock)).value().pid, platform::current_process_id());
        } else {
            EXPECT_EQ(here.claim(not_waited), Claim{claim::AnotherRuns{c.computer}});
            EXPECT_EQ(bytes_of(lock), c.text);
            EXPECT_EQ(here.take_over(), kSole);
        }
        EXPECT_FALSE(fs::exists(fs::path{lock} += ".rmlock"));
    }
}

// Time as the lock sees it pass: each wait it asks for is noted and passes at
// once, and the first one may change the lock as another start would meanwhile.
struct Clock {
    std::vector<std::chrono::milliseconds> waits;
    std::function<void()> meanwhile;

    Wait wait() {
        return [this](std::chrono::milliseconds time) {
            waits.push_back(time);
            if (meanwhile) std::exchange(meanwhile, {})();
        };
    }
    std::chrono::milliseconds waited() const {
        std::chrono::milliseconds total{0};
        for (const auto time : waits) total += time;
        return total;
    }
};

// A lock that names no one (empty or garbled) may be one being written, for
// an instant. A new one is read again until it names someone, and is then
// judged by whom it names, or has named no one for two seconds, and is then
// taken over. It never ends as one held by another (the question); one that
// is old already is taken over at once.
TEST(InstanceLock, ALockNamingNoOneIsWatchedUntilItIsClearlyLeftBehind) {
    using std::chrono::milliseconds;
    const std::string me = std::to_string(platform::current_process_id());
    const std::string host = platform::host_name();
    const std::string running = lock_text(me, platform::program_name(), host, platform::machine_id(), platform::boot_id());
    const std::string gone = lock_text(kGonePid, platform::program_name(), host, platform::machine_id(), platform::boot_id());
    enum class Then { Stays, Completed, Removed };
    struct Case {
        const char* what;
        std::string text;
        bool old;
        Then then;
        std::string completed;  // what it holds after the first wait
        Claim outcome;
        milliseconds at_least;  // the time waited
        milliseconds at_most;
    };
    const milliseconds none{0};
    const std::vector<Case> cases = {
        {"garbled", "\x01\xffnot a lock\n", false, Then::Stays, "", kSole, milliseconds{2000}, milliseconds{2100}},
        {"empty", "", false, Then::Stays, "", kSole, milliseconds{2000}, milliseconds{2100}},
        {"no process id", "0\nnabri\nhere\n", false, Then::Stays, "", kSole, milliseconds{2000}, milliseconds{2100}},
        {"old enough, garbled", "\x01\xffnot a lock\n", true, Then::Stays, "", kSole, none, none},
        {"old enough, empty", "", true, Then::Stays, "", kSole, none, none},
        {"being written by a program that runs", "", false, Then::Completed, running,
         Claim{claim::AnotherRuns{host}}, milliseconds{100}, milliseconds{100}},
        {"being written by another computer", "", false, Then::Completed, "4242\nnabri\nOFFICE-PC\n",
         Claim{claim::AnotherRuns{"OFFICE-PC"}}, milliseconds{100}, milliseconds{100}},
        {"being written, then its program is gone", "", false, Then::Completed, gone, kSole, milliseconds{100},
         milliseconds{100}},
        {"being written, then let go", "", false, Then::Removed, "", kSole, milliseconds{100}, milliseconds{100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path lock = lock_file_for(dir.path() / "nabri.json");
        put(lock, c.text);
        if (c.old) fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::minutes{1});
        Clock clock;
        if (c.then == Then::Completed) clock.meanwhile = [&] { put(lock, c.completed); };
        if (c.then == Then::Removed) clock.meanwhile = [&] { fs::remove(lock); };
        InstanceLock here(lock);
        EXPECT_EQ(here.claim(clock.wait()), c.outcome);
        EXPECT_GE(clock.waited(), c.at_least);
        EXPECT_LE(clock.waited(), c.at_most);
        for (const auto time : clock.waits) EXPECT_LE(time, milliseconds{100});  // read again often
        if (c.outcome == kSole) {
            EXPECT_EQ(read_lock_owner(bytes_of(lock)).value().pid, platform::current_process_id());
        } else {
            EXPECT_EQ(bytes_of(lock), c.completed);
        }
        EXPECT_FALSE(fs::exists(fs::path{lock} += ".rmlock"));
    }
}

// One that names no one and cannot be removed (held open by a start that
// hangs while it writes) is given up on after a while: the program runs
// unguarded and says so, and asks nothing.
TEST(InstanceLock, ALockNamingNoOneThatCannotBeRemovedLeavesTheProgramUnguarded) {
    TempDir dir;
    const fs::path lock = lock_file_for(dir.path() / "nabri.json");
    platform::HeldFile hung;
    ASSERT_FALSE(platform::create_held_file(lock, "", hung));
    Clock clock;
    InstanceLock here(lock);
    const Claim outcome = here.claim(clock.wait());
    platform::release_held_file(lock, hung);
    const auto* unguarded = std::get_if<claim::Unguarded>(&outcome);
    ASSERT_NE(unguarded, nullptr);
    EXPECT_EQ(unguarded->reason, path_text(lock) + ": cannot take the lock (it names no one and cannot be removed); "
                                                   "a second start on this list is not prevented");
    EXPECT_GE(clock.waited(), std::chrono::milliseconds{3000});
    EXPECT_LE(clock.waited(), std::chrono::milliseconds{3100});
    EXPECT_FALSE(here.held());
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
