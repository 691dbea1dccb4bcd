/*
 * Registers the program to start when the user logs in, takes that back, and tells whether it is
 * in force. On Windows this is a value under the user's Run key, together with the approval value
 * that Task Manager keeps; elsewhere it is a desktop entry in the user's autostart folder. Nothing
 * is remembered between calls: each one goes to the registry or the file again, so a change made
 * by another program is seen. A registration that exists but was switched off elsewhere counts as
 * off.
 */
#include "platform/autostart.hpp"

#include "platform/windows.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/read_file.hpp"

namespace nabri::platform {

#ifdef _WIN32

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* kValueName = L"Nabri";

std::error_code registry_error(LSTATUS status) { return {static_cast<int>(status), std::system_category()}; }

// A value that is not there is as good as removed.
std::error_code delete_value(const wchar_t* key) {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, kValueName);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
    return registry_error(status);
}

}  // namespace

bool starts_with_computer() {
    // RRF_RT_REG_SZ takes an expandable string as well (expanded).
    DWORD size = 0;
    // Without a buffer the call only reports whether a string value is there and its size. The
    // command itself is not compared with any program path.
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return false;
    }
    // Task Manager's switch: an odd first byte means switched off.
    BYTE approved[64] = {};
    // In: the buffer's size; out: the bytes read. A first byte of 3 gives 3 & 1 = 1, off; 2 gives
    // 0, on. When the value is missing, of another type or longer than 64 bytes, the call fails
    // and the Run value alone decides: on.
    DWORD approved_size = sizeof(approved);
    if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kValueName, RRF_RT_REG_BINARY, nullptr, approved,
                     &approved_size) == ERROR_SUCCESS &&
        approved_size >= 1 && (approved[0] & 1U) != 0) {
        return false;
    }
    return true;
}

std::error_code set_start_with_computer(bool on, const std::filesystem::path& program) {
    if (!on) {
        if (const std::error_code error = delete_value(kRunKey)) return error;
        return delete_value(kApprovedKey);
    }
    // The quotes keep a path with spaces in one piece. make_preferred changes a path in place, so
    // it works on a copy: C:/My Apps/nabri.exe is stored with backslashes.
    const std::wstring command = L"\"" + std::filesystem::path{program}.make_preferred().wstring() + L"\" --minimized";
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return registry_error(status);
    // The size is in bytes and counts the closing null: a command of 30 characters takes (30 + 1)
    // * 2 = 62.
    status = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    // Closed before the status is looked at, so a failed write does not leak the key.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return registry_error(status);
    // Ticked again after Task Manager switched it off: on means on.
    return delete_value(kApprovedKey);
}

#else

namespace {

constexpr const char* kEntryName = "com.morrowfen.Nabri.desktop";
// Far above any entry a person writes by hand.
constexpr std::uint64_t kMaxEntryBytes = 1 << 20;

// Empty for a variable that is unset, empty or relative; a relative path would depend on the
// working directory.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return {};
    std::filesystem::path path{value};
    return path.is_absolute() ? path : std::filesystem::path{};
}

// The result is a view into the caller's text. Dropping a final '\r' lets lines that end in CR LF
// compare equal too.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Whether the [Desktop Entry] group switches the entry off.
bool switched_off(std::string_view text) {
    bool in_entry = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // On the last line `end` is npos: the substr above took all that was left, and removing
        // the whole size ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // The first match decides; a later line cannot switch the entry on again. The comparison
        // is exact, so "True" does not count.
        if (key == "Hidden" && value == "true") return true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return true;
    }
    return false;
}

// The program as one argument of Exec: quoted, with the characters that are
// special inside quotes escaped, and then the escapes of a desktop entry's
// string values (a backslash doubled) on top.
std::string exec_argument(const std::string& program) {
    // Two passes, in this order. A '$' becomes \$ in the first and \\$ in the second; a backslash
    // becomes two, then four; '%' becomes %% and the second pass leaves it alone.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // a field code otherwise
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// Writes the text to a temporary file in the same folder and then puts it in place of the entry,
// so a failure halfway leaves the old entry as it was. The first error is the one returned, and
// the temporary is removed.
std::error_code write_entry(FileSystem& fs, const std::filesystem::path& path, const std::string& text) {
    if (const std::error_code error = fs.create_directories(path.parent_path())) return error;
    const std::filesystem::path temporary = path.string() + ".tmp";
    fs.remove(temporary);
    FileSystem::Handle handle;
    if (const std::error_code error = fs.create_new(temporary, handle)) return error;
    std::error_code error = fs.write(handle, text);
    if (!error) error = fs.flush(handle);
    // The handle is closed even after a failed write or flush; the error from closing counts only
    // when there was none before.
    if (const std::error_code closed = fs.close(handle); !error) error = closed;
    if (!error) error = fs.replace(temporary, path);
    if (error) {
        fs.remove(temporary);
        return error;
    }
    fs.sync_directory(path.parent_path());
    return {};
}

}  // namespace

// Empty when neither variable gives an absolute path; callers must check for that before using it.
std::filesystem::path autostart_entry_path() {
    std::filesystem::path config = absolute_env("XDG_CONFIG_HOME");
    if (config.empty()) {
        const std::filesystem::path home = absolute_env("HOME");
        if (home.empty()) return {};
        config = home / ".config";
    }
    return config / "autostart" / kEntryName;
}

// The program's path must hold no line break; set_start_with_computer checks this before calling.
std::string autostart_entry(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Nabri待办清单\n"
           "Exec=" +
           exec_argument(program.string()) + " " + kMinimizedArgument +
           "\n"
           "Icon=com.morrowfen.Nabri\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool starts_with_computer() {
    const std::filesystem::path path = autostart_entry_path();
    if (path.empty()) return false;
    std::string text;
    // A file that cannot be read, a missing one included, counts as off.
    if (read_whole_file(path, text, kMaxEntryBytes)) return false;
    return !switched_off(text);
}

std::error_code set_start_with_computer(bool on, const std::filesystem::path& program) {
    const std::filesystem::path path = autostart_entry_path();
    if (path.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    FileSystem& fs = real_file_system();
    if (on) {
        const std::string name = program.string();
        // A line break would end the Exec line early.
        if (name.find_first_of("\r\n") != std::string::npos) return std::make_error_code(std::errc::invalid_argument);
        return write_entry(fs, path, autostart_entry(program));
    }
    const std::error_code error = fs.remove(path);
    // An entry that is already gone is what was asked for, so it is no error.
    if (error && error != std::errc::no_such_file_or_directory) return error;
    return {};
}

#endif

}  // namespace nabri::platform
