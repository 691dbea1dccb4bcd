#include "persistence/instance_lock.hpp"

#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "persistence/case_fold.hpp"
#include "persistence/sha256.hpp"
#include "platform/read_file.hpp"
#include "platform/text.hpp"

namespace nabri {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// A lock file holds a hundred bytes or so; anything far larger names no one.
constexpr std::uint64_t kMaxLockBytes = 64 * 1024;
// A lock that names no one is taken over once its file is older than this,
// or once it has been seen naming no one for this long: one being written
// names no one only for an instant.
constexpr seconds kUnnamedLockAge{2};
// How often a lock naming no one is read again meanwhile.
constexpr std::chrono::milliseconds kUnnamedLockPoll{100};
// After this long a lock still naming no one, but not removed, is given up on.
constexpr std::chrono::milliseconds kUnnamedLockGiveUp{3000};
// The guard held while a lock left behind is removed is itself left behind
// after this long, whoever it names.
constexpr seconds kGuardAge{30};
// Removing a lock left behind and creating ours can lose to another start
// doing the same; after this many rounds the other one has it.
constexpr int kRounds = 8;

// The file itself, however its path is spelled: links and "..", resolved as
// far as the path exists.
fs::path resolved_file(const fs::path& file) {
    std::error_code error;
    fs::path path = fs::absolute(file, error);
    if (error) path = file;
    // A link leads to the list even before the file it names exists (saves
    // create it there); a cycle is given up after a few rounds.
    for (int hops = 0; hops < 40 && fs::is_symlink(path, error); ++hops) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path : resolved).lexically_normal();
}

// The bytes a path's key is taken from.
std::string key_spelling(const fs::path& file) {
#ifdef _WIN32
    const std::wstring& native = file.native();
    return case_folded_utf8(std::u16string(native.begin(), native.end()));  // one file, whatever the letter case
#else
    return file.native();
#endif
}

// What a lock file in place says: whether it is there, and whom it names.
struct Reading {
    bool present = false;
    std::optional<LockOwner> owner;
};

Reading read_lock(const fs::path& lock) {
    std::string text;
    const std::error_code error = platform::read_whole_file(lock, text, kMaxLockBytes);
    if (error == std::errc::no_such_file_or_directory) return {};
    // One that cannot be read names no one as far as this start can tell.
    if (error) return {true, std::nullopt};
    return {true, read_lock_owner(text)};
}

bool older_than(const fs::path& file, seconds age) {
    std::error_code error;
    const auto written = fs::last_write_time(file, error);
    if (error) return false;
    const auto since = fs::file_time_type::clock::now() - written;
    return since > age || since < -age;  // a clock set back makes a lock look new forever
}

bool on_this_computer(const LockOwner& owner) {
    bool here = owner.computer.empty() || owner.computer == platform::host_name();
    // Two computers may share a name; where both know their machine id, it decides.
    if (!owner.machine_id.empty()) {
        const std::string ours = platform::machine_id();
        if (!ours.empty()) here = ours == owner.machine_id;
    }
    return here;
}

// What makes a lock in place count as left behind, besides naming a program
// on this computer that is gone.
struct Staleness {
    // Any lock this old, whoever it names (the guard file).
    std::optional<seconds> any_after;
    // One naming no one, however new: it has been watched naming no one long
    // enough. Otherwise only once its file is older than kUnnamedLockAge.
    bool unnamed_now = false;
};

bool left_behind(const fs::path& lock, const Staleness& rule) {
    const Reading reading = read_lock(lock);
    if (!reading.present) return false;
    if (const auto& owner = reading.owner) {
        if (on_this_computer(*owner)) {
            if (!owner->boot_id.empty() && owner->boot_id != platform::boot_id()) return true;
            if (!platform::runs_program(owner->pid, owner->program)) return true;
        }
    } else if (rule.unnamed_now || older_than(lock, kUnnamedLockAge)) {
        return true;
    }
    return rule.any_after && older_than(lock, *rule.any_after);
}

std::error_code create_lock(const fs::path& lock, const std::string& text, const Staleness& rule, bool guarded,
                            platform::HeldFile& out);

// Two starts may find the same lock left behind. Under the guard file,
// looking again and removing are one step, so neither removes the lock the
// other has just made.
bool remove_left_behind(const fs::path& lock, const std::string& text, const Staleness& rule, bool guarded) {
    if (!guarded) return platform::remove_unheld_file(lock);
    fs::path guard = lock;
    guard += ".rmlock";
    platform::HeldFile guard_handle;
    if (create_lock(guard, text, Staleness{kGuardAge}, false, guard_handle)) return false;
    const bool removed = left_behind(lock, rule) && platform::remove_unheld_file(lock);
    platform::release_held_file(guard, guard_handle);
    return removed;
}

// Creates the lock holding `text`; one left behind is removed first.
// file_exists while someone holds it.
std::error_code create_lock(const fs::path& lock, const std::string& text, const Staleness& rule, bool guarded,
                            platform::HeldFile& out) {
    std::error_code error;
    for (int round = 0; round < kRounds; ++round) {
        error = platform::create_held_file(lock, text, out);
        if (error != std::errc::file_exists || !left_behind(lock, rule) ||
            !remove_left_behind(lock, text, rule, guarded)) {
            break;
        }
    }
    return error;
}

std::string this_process() {
    return std::to_string(platform::current_process_id()) + '\n' + platform::program_name() + '\n' +
           platform::host_name() + '\n' + platform::machine_id() + '\n' + platform::boot_id() + '\n';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A process id as QLockFile reads one: a decimal number above zero, with an
// optional '+' and white space around it, that fits 64 bits.
std::optional<std::int64_t> read_pid(std::string_view text) {
    // What follows a NUL is not looked at.
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::string instance_key_of(std::string_view spelling) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string key = "nabri-";
    const auto hash = sha256(spelling);
    for (std::size_t i = 0; i < 8; ++i) {
        key += kHex[hash[i] >> 4];
        key += kHex[hash[i] & 0xF];
    }
    return key;
}

std::string instance_key(const fs::path& saved_state_file) {
    return instance_key_of(key_spelling(resolved_file(saved_state_file)));
}

fs::path lock_file_for(const fs::path& saved_state_file) {
    return resolved_file(saved_state_file).parent_path() / (instance_key(saved_state_file) + ".lock");
}

std::optional<LockOwner> read_lock_owner(std::string_view text) {
    // Line by line as QLockFile reads it in text mode: the first line loses
    // every carriage return, a later one only that before its line feed; then
    // each loses its last character, the line feed or, on a last line
    // without one, whatever ends it.
    bool first = true;
    const auto next_line = [&text, &first] {
        const auto feed = text.find('\n');
        std::string line{text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1)};
        text.remove_prefix(line.size());
        if (first) {
            std::erase(line, '\r');
        } else if (line.ends_with("\r\n")) {
            line.erase(line.size() - 2, 1);
        }
        first = false;
        if (!line.empty()) line.pop_back();
        return line;
    };
    const auto pid = read_pid(next_line());
    if (!pid) return std::nullopt;
    LockOwner owner;
    owner.pid = *pid;
    owner.program = next_line();
    owner.computer = next_line();
    owner.machine_id = next_line();
    owner.boot_id = next_line();
    return owner;
}

InstanceLock::InstanceLock(fs::path file) : file_(std::move(file)) {}

InstanceLock::~InstanceLock() { release(); }

Claim InstanceLock::claim(const Wait& wait) {
    if (held_) return claim::Sole{};
    // The lock file lives in the data folder, which a first start has yet to make.
    std::error_code ignored;
    fs::create_directories(file_.parent_path(), ignored);
    const std::string text = this_process();
    std::chrono::milliseconds watched{0};  // how long the lock has been seen naming no one
    for (std::chrono::milliseconds waited{0};; waited += kUnnamedLockPoll) {
        const Staleness rule{std::nullopt, watched >= kUnnamedLockAge};
        const std::error_code error = create_lock(file_, text, rule, true, handle_);
        if (error != std::errc::file_exists) return outcome(error);
        const Reading reading = read_lock(file_);
        if (reading.owner) return claim::AnotherRuns{reading.owner->computer};
        if (waited >= kUnnamedLockGiveUp) {
            if (!reading.present) return outcome(error);  // made and let go again and again by other starts
            return claim::Unguarded{path_text(file_) +
                                    ": cannot take the lock (it names no one and cannot be removed); a second "
                                    "start on this list is not prevented"};
        }
        if (reading.present) watched += kUnnamedLockPoll;
        wait(kUnnamedLockPoll);
    }
}

Claim InstanceLock::take_over() {
    if (held_) return claim::Sole{};
    platform::remove_unheld_file(file_);
    return outcome(create_lock(file_, this_process(), Staleness{}, true, handle_));
}

void sleep_for(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

void InstanceLock::release() {
    if (!held_) return;
    platform::release_held_file(file_, handle_);
    held_ = false;
}

Claim InstanceLock::outcome(const std::error_code& error) {
    if (!error) {
        held_ = true;
        return claim::Sole{};
    }
    if (error == std::errc::file_exists) {
        const auto owner = read_lock(file_).owner;
        return claim::AnotherRuns{owner ? owner->computer : std::string{}};
    }
    return claim::Unguarded{path_text(file_) + ": cannot take the lock (" + error_text(error) +
                            "); a second start on this list is not prevented"};
}

}  // namespace nabri
