#pragma once

// The texts the system gives for errors and paths, in the one form every
// layer shows them: UTF-8, one line each (they end up in single lines on
// standard error and in the window).

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace nabri {

// The system's words for `error`, as one line of UTF-8 (on Windows in the
// language of the user's system, not garbled through the ANSI code page).
// Elsewhere the errors a person meets (no permission, disk full, read-only,
// file in use, path gone) are said in Chinese, with the system's words after
// it in brackets where they tell more: "没有权限（Operation not permitted）".
std::string error_text(const std::error_code& error);

#ifdef _WIN32
// Text the system gave in UTF-16, as UTF-8.
std::string utf8_text(std::wstring_view text);
// UTF-8 as the UTF-16 the system takes.
std::wstring wide_text(std::string_view text);
#endif

// The path as UTF-8, whatever the platform's native encoding; "?" for a path
// that has no such form (a lone surrogate on Windows).
std::string path_text(const std::filesystem::path& path);

}  // namespace nabri
