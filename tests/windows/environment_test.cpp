// Checks of the Wine environment the Windows lane runs in, so that a broken
// prefix or path mapping shows up as itself and not as a failure in a layer's
// suite.

#include <gtest/gtest.h>

#include "platform/windows.hpp"

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/text.hpp"
#include "platform/user_folders.hpp"
#include "settings/error_text.hpp"

namespace {

namespace fs = std::filesystem;

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

TEST(WineEnvironment, KnownFoldersResolveInsideTheUserProfile) {
    const auto roaming = nabri::platform::roaming_app_data();
    const auto local = nabri::platform::local_app_data();
    ASSERT_TRUE(roaming.has_value());
    ASSERT_TRUE(local.has_value());

    // C:\users\<name>\AppData\Roaming and ...\Local, both existing directories.
    const std::wstring r = lower(roaming->wstring());
    EXPECT_EQ(r.rfind(L"c:\\users\\", 0), 0u) << roaming->string();
    EXPECT_TRUE(r.ends_with(L"\\appdata\\roaming")) << roaming->string();
    EXPECT_TRUE(lower(local->wstring()).ends_with(L"\\appdata\\local")) << local->string();
    EXPECT_TRUE(fs::is_directory(*roaming));
    EXPECT_TRUE(fs::is_directory(*local));
    EXPECT_NE(*roaming, *local);
}

TEST(WineEnvironment, WorkingDirectoryIsTheDirectoryTheProgramWasStartedIn) {
    std::error_code error;
    const auto cwd = nabri::platform::current_directory(error);
    ASSERT_TRUE(cwd.has_value()) << error.message();
    EXPECT_TRUE(cwd->is_absolute());
    EXPECT_EQ(*cwd, fs::current_path());

    // A file made through the Windows path is found again by the same path,
    // and the directory is not the one holding the executable.
    const fs::path marker = *cwd / L"marker \u6807\u8bb0.txt";
    std::ofstream{marker} << "x";
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);

    // The runner starts the program in a Unix directory outside the prefix,
    // which Wine shows through drive Z:.
    if (const char* unix_dir = std::getenv("NABRI_WINE_START_DIR")) {
        std::string expected = std::string{"Z:"} + unix_dir;
        for (auto& c : expected) if (c == '/') c = '\\';
        EXPECT_EQ(cwd->wstring(), fs::path{expected}.wstring());
    }

    wchar_t exe[MAX_PATH];
    ASSERT_NE(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    EXPECT_NE(fs::path{exe}.parent_path(), *cwd);
}

}  // namespace

namespace {

bool valid_utf8(const std::string& text) {
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) != 0;
}

// The system's words reach the console and the window as UTF-8 in every
// language: on a Chinese Windows std::error_code::message() gives them in the
// ANSI code page (GBK), which reads as garbage. Run also with LANG=zh_CN.UTF-8.
TEST(SystemTexts, ErrorTextsAreUtf8InTheSystemsLanguage) {
    // Wine takes the language and code pages from the Unix locale, which the
    // host must have generated; without it this run would be an English one.
    const char* all = std::getenv("LC_ALL");
    const char* lang = all != nullptr && *all != '\0' ? all : std::getenv("LANG");
    const bool chinese = lang != nullptr && std::string_view{lang}.starts_with("zh_CN");
    if (chinese) {
        EXPECT_EQ(GetACP(), 936u);
        const std::string denied = nabri::error_text(
            std::error_code(static_cast<int>(ERROR_ACCESS_DENIED), std::system_category()));
        // "拒绝访问。" on Windows, "访问被拒绝。" in Wine.
        EXPECT_NE(denied.find("拒绝"), std::string::npos) << denied;
    }
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
        const std::error_code error(static_cast<int>(code), std::system_category());
        const std::string text = nabri::error_text(error);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(valid_utf8(text)) << code;
        EXPECT_EQ(text.find('\n'), std::string::npos) << code;
        const std::filesystem::path folder{L"C:\\数据"};
        EXPECT_EQ(nabri::detail::path_error(folder, error).text, "C:\\\xe6\x95\xb0\xe6\x8d\xae: " + text) << code;
    }
}

}  // namespace
