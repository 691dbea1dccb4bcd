// The program's resource script, linked into this test program, read back
// through the same Windows calls Explorer uses for the file's properties and
// icon. Given a path (nabri.exe), the same checks read that file instead.

#include <gtest/gtest.h>

#ifndef UNICODE
#define UNICODE  // RT_ICON and friends as wide resource names
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/version.hpp"

namespace {

std::wstring module_path;     // the file read; this program's own when empty
HMODULE module = nullptr;     // loaded as resources only; null for this program

std::vector<std::uint8_t> own_version_info() {
    wchar_t own[MAX_PATH];
    if (module_path.empty() && GetModuleFileNameW(nullptr, own, MAX_PATH) == 0) return {};
    const wchar_t* path = module_path.empty() ? own : module_path.c_str();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<std::uint8_t> info(size);
    if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data())) return {};
    return info;
}

// The string table entry `name` under the first language/code-page pair.
std::wstring version_string(std::vector<std::uint8_t>& info, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        return L"<no translation>";
    }
    wchar_t key[128];
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language, translations->code_page, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), key, reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return L"<missing>";
    }
    return std::wstring{value};
}

TEST(ResourceScript, VersionRecordNamesTheProgram) {
    auto info = own_version_info();
    ASSERT_FALSE(info.empty()) << "no version resource";

    const std::wstring version(nabri::kVersion.begin(), nabri::kVersion.end());  // digits and dots
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } expected[] = {
        {L"FileDescription", L"nabri"},
        {L"ProductName", L"nabri"},
        {L"OriginalFilename", L"nabri.exe"},
        {L"FileVersion", version.c_str()},
        {L"ProductVersion", version.c_str()},
    };
    for (const auto& entry : expected) {
        EXPECT_EQ(version_string(info, entry.name), entry.value) << entry.name;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 1u);
    EXPECT_EQ(fixed->dwFileVersionLS, 1u << 16);
}

#ifdef NABRI_RC_HAS_ICON
// The first icon group of the module is what the shell shows for the file;
// it must carry a 200 x 200 image at 32 bits per pixel.
BOOL CALLBACK first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    *reinterpret_cast<LPCWSTR*>(out) = name;
    return FALSE;
}

TEST(ResourceScript, ApplicationIconHasA200PixelImageAt32Bits) {
#pragma pack(push, 2)
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bit_count;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
    };
#pragma pack(pop)
    LPCWSTR group_name = nullptr;
    EnumResourceNamesW(module, RT_GROUP_ICON, first_name, reinterpret_cast<LONG_PTR>(&group_name));
    ASSERT_NE(group_name, nullptr) << "no icon group";
    HRSRC group = FindResourceW(module, group_name, RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* header = static_cast<const GroupHeader*>(LockResource(LoadResource(module, group)));
    ASSERT_NE(header, nullptr);
    const auto* entries = reinterpret_cast<const GroupEntry*>(header + 1);
    bool found = false;
    for (WORD i = 0; i < header->count; ++i) {
        if (entries[i].width == 200 && entries[i].height == 200 && entries[i].bit_count == 32) {
            found = FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON) != nullptr;
        }
    }
    EXPECT_TRUE(found) << "no 200 x 200, 32-bit image among " << header->count;

    HICON icon = static_cast<HICON>(LoadImageW(module != nullptr ? module : GetModuleHandleW(nullptr), group_name, IMAGE_ICON, 200, 200, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO icon_info{};
    ASSERT_TRUE(GetIconInfo(icon, &icon_info));
    BITMAP bitmap{};
    GetObjectW(icon_info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 200);
    EXPECT_EQ(bitmap.bmHeight, 200);
    DeleteObject(icon_info.hbmColor);
    DeleteObject(icon_info.hbmMask);
    DestroyIcon(icon);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        const std::string path = argv[1];
        module_path.assign(path.begin(), path.end());  // the lane's paths are ASCII
        module = LoadLibraryExW(module_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (module == nullptr) {
            std::fprintf(stderr, "cannot load %s\n", argv[1]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
