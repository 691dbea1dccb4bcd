#include "platform/text.hpp"

#include "platform/windows.hpp"

#ifndef _WIN32
#include <cerrno>
#endif

namespace nabri {

#ifdef _WIN32
std::string utf8_text(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring wide_text(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
    return out;
}
#endif

#ifndef _WIN32
namespace {

// What the errors a person meets mean, in the window's language: the C
// library words them in English, where Windows words them in the user's own.
// The system's words follow where one meaning stands for several errors.
struct Meaning {
    int code;
    const char* words;
    bool system_words_too;
};
constexpr Meaning kMeanings[] = {
    {EACCES, "没有权限", true},
    {EPERM, "没有权限", true},
    {ENOSPC, "磁盘空间不足", true},
    {EDQUOT, "磁盘空间不足", true},
    {EROFS, "磁盘为只读", false},
    {EBUSY, "文件正被其他程序使用", true},
    {ETXTBSY, "文件正被其他程序使用", true},
    {ENOENT, "路径不存在", true},
    {ENOTDIR, "路径不存在", true},
};

const Meaning* meaning_of(const std::error_code& error) {
    // Both categories carry errno values here.
    if (error.category() != std::generic_category() && error.category() != std::system_category()) return nullptr;
    for (const Meaning& meaning : kMeanings) {
        if (meaning.code == error.value()) return &meaning;
    }
    return nullptr;
}

}  // namespace
#endif

std::string error_text(const std::error_code& error) {
    std::string text;
#ifdef _WIN32
    // The C++ library words Windows errors in the ANSI code page; ask for wide text instead.
    if (error.category() == std::system_category()) {
        wchar_t* words = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            static_cast<DWORD>(error.value()), 0, reinterpret_cast<LPWSTR>(&words), 0, nullptr);
        if (length != 0) text = utf8_text({words, length});
        LocalFree(words);
    }
#endif
    if (text.empty()) text = error.message();
    // Windows ends its messages with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
#ifndef _WIN32
    if (const Meaning* meaning = meaning_of(error)) {
        return meaning->system_words_too ? std::string{meaning->words} + "（" + text + "）" : meaning->words;
    }
#endif
    return text;
}

std::string path_text(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return {text.begin(), text.end()};
    } catch (...) {
        return "?";
    }
}

}  // namespace nabri
