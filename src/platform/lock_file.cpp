#include "platform/lock_file.hpp"

#include "platform/windows.hpp"

#ifdef _WIN32
#include <psapi.h>

#include "platform/read_file.hpp"
#include "platform/text.hpp"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <optional>
#endif

namespace nabri::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// Deletes the file unless someone has it open (their handle makes this open fail).
bool delete_if_unopened(const fs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    CloseHandle(file);
    return true;
}

// "C:\...\nabri.exe" -> "nabri".
std::string program_of_module(std::wstring_view module) {
    if (const auto slash = module.find_last_of(L'\\'); slash != std::wstring_view::npos) {
        module.remove_prefix(slash + 1);
    }
    if (const auto dot = module.find_last_of(L'.'); dot != std::wstring_view::npos) module = module.substr(0, dot);
    return utf8_text(module);
}

}  // namespace

std::error_code create_held_file(const fs::path& path, std::string_view content, HeldFile& out) {
    // Shared for reading only: while it is open no one else can write or delete it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A file that another process holds may refuse access instead of saying it exists.
        const bool exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                            code == ERROR_SHARING_VIOLATION ||
                            (code == ERROR_ACCESS_DENIED && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
        return exists ? std::make_error_code(std::errc::file_exists) : windows_error(code);
    }
    std::error_code error;
    DWORD written = 0;
    if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
        error = windows_error(GetLastError());
    } else if (written != content.size()) {
        error = std::make_error_code(std::errc::no_space_on_device);
    } else if (!FlushFileBuffers(file)) {
        error = windows_error(GetLastError());
    }
    if (error) {
        CloseHandle(file);
        delete_if_unopened(path);
        return error;
    }
    out.value = reinterpret_cast<std::intptr_t>(file);
    return {};
}

void release_held_file(const fs::path& path, HeldFile& file) {
    if (file.value == -1) return;
    CloseHandle(reinterpret_cast<HANDLE>(file.value));
    file.value = -1;
    // Someone reading the lock at this moment keeps it from going: try for half a second.
    for (int attempt = 0; attempt < 500 && !delete_if_unopened(path); ++attempt) Sleep(1);
}

bool remove_unheld_file(const fs::path& path) { return delete_if_unopened(path); }

std::int64_t current_process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

std::string program_name() {
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    return length == 0 ? std::string{} : program_of_module({module, length});
}

bool runs_program(std::int64_t pid, std::string_view program) {
    if (pid <= 0 || pid > 0xFFFFFFFF) return false;
    const auto id = static_cast<DWORD>(pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
    if (process == nullptr) return false;
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process, &exit_code)) exit_code = 0;
    CloseHandle(process);
    if (exit_code != STILL_ACTIVE) return false;
    // The id may have gone to another program since.
    process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
    if (process == nullptr) return true;
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameExW(process, nullptr, module, MAX_PATH);
    CloseHandle(process);
    if (length == 0) return true;
    const std::string name = program_of_module({module, length});
    return name.empty() || name == program;
}

std::string host_name() {
    // The environment's name, not a name looked up on the network: quick, and
    // what every build of the program has written.
    const DWORD needed = GetEnvironmentVariableW(L"COMPUTERNAME", nullptr, 0);
    if (needed == 0) return {};
    std::wstring name(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"COMPUTERNAME", name.data(), needed);
    if (length == 0 || length >= needed) return {};
    name.resize(length);
    return utf8_text(name);
}

std::string machine_id() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring value;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        value.resize(size / sizeof(wchar_t));
        if (RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
            ERROR_SUCCESS) {
            size = 0;
        }
        value.resize(size / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') value.pop_back();
    }
    RegCloseKey(key);
    // A GUID in letters and digits; one byte a character, as lock files have always carried it.
    std::string id;
    for (const wchar_t c : value) id.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return id;
}

std::string boot_id() { return {}; }

#else

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::string file_name_part(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string{slash == std::string_view::npos ? path : path.substr(slash + 1)};
}

bool have_procfs() { return ::access("/proc/version", F_OK) == 0; }

// The file name of the executable that process `pid` runs; none when it
// cannot be read (the process is gone, or not this user's to look at).
std::optional<std::string> executable_name(std::int64_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    // A program replaced while it runs (an upgrade) is still that program.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return file_name_part(target);
}

// The first `size` bytes of a small system file; none when it cannot be
// opened (errno says why), empty when it cannot be read.
std::optional<std::string> read_start(const char* path, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(size, '\0');
    const ssize_t length = ::read(fd, bytes.data(), size);
    ::close(fd);
    bytes.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return bytes;
}

}  // namespace

std::error_code create_held_file(const fs::path& path, std::string_view content, HeldFile& out) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    // Keeps remove_unheld_file() off it while held. A file system without
    // flock still gets the lock file, which is what counts.
    ::flock(fd, LOCK_EX | LOCK_NB);
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::error_code error = n < 0 ? last_error() : std::make_error_code(std::errc::no_space_on_device);
            ::unlink(path.c_str());
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    // Best effort: the lock works all the same before it reaches the disk.
    ::fdatasync(fd);
    out.value = fd;
    return {};
}

void release_held_file(const fs::path& path, HeldFile& file) {
    if (file.value == -1) return;
    // Removed while still held, so no one else can have replaced it meanwhile.
    ::unlink(path.c_str());
    ::close(static_cast<int>(file.value));
    file.value = -1;
}

bool remove_unheld_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

std::string program_name() {
    if (!have_procfs()) return {};
    return executable_name(current_process_id()).value_or(std::string{});
}

bool runs_program(std::int64_t pid, std::string_view program) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) return false;
    if (!have_procfs()) return true;
    const auto name = executable_name(pid);
    return name && *name == file_name_part(program);
}

std::string host_name() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.nodename;
}

std::string machine_id() {
    constexpr std::size_t kHexDigits = 32;
    auto id = read_start("/var/lib/dbus/machine-id", kHexDigits);
    if (!id && errno == ENOENT) id = read_start("/usr/local/var/lib/dbus/machine-id", kHexDigits);
    return id.value_or(std::string{});
}

std::string boot_id() {
#ifdef __linux__
    constexpr std::size_t kUuidLength = 36;
    auto id = read_start("/proc/sys/kernel/random/boot_id", kUuidLength);
    if (id && id->size() == kUuidLength) return *id;
#endif
    return {};
}

#endif

}  // namespace nabri::platform
