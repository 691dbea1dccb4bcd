// The system's words for an error, as the window and standard error show them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/read_file.hpp"
#include "platform/text.hpp"
#include "settings/error_text.hpp"
#include "support/temp_dir.hpp"

namespace nabri {
namespace {

#ifndef _WIN32

// The C library words errors in English, so the errors a person meets get
// their Chinese meaning, as Windows gives them in the user's language; the
// system's words follow where the meaning covers several errors. Others keep
// the system's words alone.
TEST(ErrorText, TheErrorsAPersonMeetsAreSaidInChinese) {
    struct Case {
        int code;
        std::string meaning;  // empty: the system's words alone
        bool system_words_too;
    };
    const std::vector<Case> cases = {
        {EACCES, "没有权限", true},
        {EPERM, "没有权限", true},
        {ENOSPC, "磁盘空间不足", true},
        {EDQUOT, "磁盘空间不足", true},
        {EROFS, "磁盘为只读", false},
        {EBUSY, "文件正被其他程序使用", true},
        {ETXTBSY, "文件正被其他程序使用", true},
        {ENOENT, "路径不存在", true},
        {ENOTDIR, "路径不存在", true},
        {EISDIR, "", false},
        {EIO, "", false},
    };
    for (const Case& c : cases) {
        const std::string system = std::strerror(c.code);
        SCOPED_TRACE(system);
        std::string expected = c.meaning.empty() ? system : c.meaning;
        if (c.system_words_too) expected += "（" + system + "）";
        // Both categories carry errno values: the library's own errors and the system calls'.
        EXPECT_EQ(error_text(std::error_code(c.code, std::generic_category())), expected);
        EXPECT_EQ(error_text(std::error_code(c.code, std::system_category())), expected);
        EXPECT_EQ(detail::path_error("/数据/nabri.json", std::error_code(c.code, std::generic_category())).text,
                  "/数据/nabri.json: " + expected);
    }
}

// As an error a real file gives.
TEST(ErrorText, AFileThatIsGoneIsSaidInChinese) {
    test::TempDir dir;
    std::string bytes;
    const std::error_code error = platform::read_whole_file(dir.path() / "gone.json", bytes);
    EXPECT_EQ(error_text(error), std::string{"路径不存在（"} + std::strerror(ENOENT) + "）");
}

// An error of another kind than errno keeps its own words.
TEST(ErrorText, OtherKindsOfErrorKeepTheirWords) {
    const std::error_code error = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(error_text(error), error.message());
}

#endif

}  // namespace
}  // namespace nabri
