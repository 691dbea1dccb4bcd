#pragma once

// One running program per saved-state file: two would each save over the
// other's changes. The first start holds a lock file beside the saved state,
// "nabri-<16 hexadecimal digits>.lock", for as long as it runs; a later start
// on the same file finds it held. The digits come from a hash of the file's
// resolved path, so other data folders and other users never block each
// other, and every spelling of one path finds the same lock.
//
// The lock file is the one Qt's QLockFile makes (process id, program name,
// computer name, machine id and boot id, one line each) and is taken and
// judged the way QLockFile does it, with the same guard file while one left
// behind is removed: builds that took it with QLockFile and this one keep
// each other out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/lock_file.hpp"

namespace nabri {

namespace claim {
// The lock is ours.
struct Sole {
    bool operator==(const Sole&) const = default;
};
// Someone holds it: a program running on this list, maybe on another computer.
struct AnotherRuns {
    std::string computer;  // the computer the lock names; empty when it names none
    bool operator==(const AnotherRuns&) const = default;
};
// It could not be taken for another reason; the program runs unguarded.
struct Unguarded {
    std::string reason;  // one line for the console, naming the lock file
    bool operator==(const Unguarded&) const = default;
};
}  // namespace claim
using Claim = std::variant<claim::Sole, claim::AnotherRuns, claim::Unguarded>;

// "nabri-" and the first 16 hexadecimal digits of the SHA-256 of the saved
// state's resolved path (links and ".." followed as far as the path exists),
// taken over its UTF-8 case-folded on Windows and over its bytes elsewhere.
// Names the lock file and the local channel alike.
std::string instance_key(const std::filesystem::path& saved_state_file);
// The same for a path already spelled as the bytes that are hashed.
std::string instance_key_of(std::string_view spelling);
// The key with ".lock", beside the file the path leads to.
std::filesystem::path lock_file_for(const std::filesystem::path& saved_state_file);

// Who a lock file names.
struct LockOwner {
    std::int64_t pid = 0;
    std::string program;
    std::string computer;
    std::string machine_id;
    std::string boot_id;
};
// Read as QLockFile reads it. None when it names no one: empty, or garbled
// (no process id above zero on the first line).
std::optional<LockOwner> read_lock_owner(std::string_view text);

// Lets the given time pass. The start waits so while a lock that names no
// one may be one being written; tests hand in their own.
using Wait = std::function<void(std::chrono::milliseconds)>;
// Sleeps the calling thread.
void sleep_for(std::chrono::milliseconds time);

class InstanceLock {
public:
    explicit InstanceLock(std::filesystem::path file);
    // Releases the lock.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Takes the lock, making the folder it lives in. One left behind is taken
    // over: it names a program on this computer that is gone (no such
    // process, another program under its id, or a start of the computer
    // since), or it names no one (empty or garbled). One being written names
    // no one for an instant, so one that names no one and is new is read
    // again every tenth of a second, with `wait` letting the time pass, until
    // it names someone (and is judged by whom) or has named no one for two
    // seconds. AnotherRuns only for a lock that names someone; one naming no
    // one that still cannot be removed leaves the program Unguarded.
    Claim claim(const Wait& wait = sleep_for);
    // Takes the lock from whoever holds it, when the person says the list is
    // not in use after all. A holder still running on this computer keeps it.
    Claim take_over();
    // Lets it go: a later start may take it at once.
    void release();
    // Whether this object holds the lock; may be asked from any thread.
    bool held() const { return held_; }

private:
    Claim outcome(const std::error_code& error);

    std::filesystem::path file_;
    platform::HeldFile handle_;
    std::atomic<bool> held_{false};
};

}  // namespace nabri
