#include "platform/user_folders.hpp"

#include "platform/windows.hpp"

#ifdef _WIN32
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <vector>
#else
#include <cstdlib>
#endif

namespace nabri::platform {

#ifdef _WIN32

namespace {
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw != nullptr) out = std::filesystem::path{std::wstring{raw}};
    CoTaskMemFree(raw);  // released even when the call failed, as documented
    return out;
}
}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::filesystem::path> local_app_data() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::filesystem::path> current_directory(std::error_code& error) {
    error.clear();
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    while (needed != 0) {
        std::vector<wchar_t> buffer(needed);
        const DWORD written = GetCurrentDirectoryW(needed, buffer.data());
        if (written == 0) break;
        if (written < needed) return std::filesystem::path{std::wstring{buffer.data(), written}};
        needed = written;  // the directory changed in between; try again with the new size
    }
    error = std::error_code{static_cast<int>(GetLastError()), std::system_category()};
    return std::nullopt;
}

#else

namespace {
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path{value};
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> xdg_data_home() {
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
    if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}
}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return xdg_data_home(); }
std::optional<std::filesystem::path> local_app_data() { return xdg_data_home(); }

std::optional<std::filesystem::path> current_directory(std::error_code& error) {
    auto path = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return path;
}

#endif

}  // namespace nabri::platform
