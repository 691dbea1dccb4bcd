// The name of the instance lock: the same for every spelling of one list,
// and the same as builds that worked it out with Qt gave it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "persistence/case_fold.hpp"
#include "persistence/instance_lock.hpp"
#include "persistence/sha256.hpp"

namespace nabri {
namespace {

// Builds that named the lock with Qt are still running somewhere while this
// one starts: both must arrive at the same name. The values are what those
// builds gave.
TEST(InstanceKey, IsTheNameEarlierBuildsGaveTheSamePath) {
#ifndef _WIN32
    EXPECT_EQ(instance_key("/nonexistent-nabri/morrowfen/Nabri/data/nabri.json"), "nabri-794b691a16d16ff8");
    EXPECT_EQ(instance_key("/nonexistent-nabri/数据/../数据/nabri.json"), "nabri-2c57cf36882462a5");
    EXPECT_EQ(lock_file_for("/nonexistent-nabri/a/../morrowfen/Nabri/data/nabri.json"),
              std::filesystem::path{"/nonexistent-nabri/morrowfen/Nabri/data/nabri-794b691a16d16ff8.lock"});
#endif
    // Windows hashes the path case-folded: every letter case of it is one list.
    for (const char16_t* spelling : {u"C:\\Users\\ÄRGER\\AppData\\Roaming\\morrowfen\\Nabri\\data\\nabri.json",
                                     u"c:\\users\\ärger\\appdata\\roaming\\MORROWFEN\\NABRI\\DATA\\Nabri.JSON"}) {
        EXPECT_EQ(instance_key_of(case_folded_utf8(spelling)), "nabri-1295eb4ad4c0b4c5");
    }
    EXPECT_EQ(instance_key_of(case_folded_utf8(u"D:\\Σοφία\\nabri.json")), "nabri-63672e2820fd4cca");
}

TEST(InstanceKey, CaseFoldingIsUnicodesSimpleFolding) {
    const std::u16string lone_surrogate{char16_t{0xD800}, u'x'};
    const std::u16string lone_after_a_fold{u'A', char16_t{0xDC00}, u'b', char16_t{0xD800}};
    const struct {
        std::u16string text;
        std::string folded;
    } cases[] = {
        {u"C:\\Users\\ABC-xyz", "c:\\users\\abc-xyz"},
        {u"ÀÉÎ数据", "àéî数据"},
        {u"µ", "μ"},          // the micro sign folds to the Greek letter
        {u"ΣΑΣ ς", "σασ σ"},  // the final sigma folds too
        {u"ẞ", "ß"},          // one character for one, never "ss"
        {u"ꭰ", "Ꭰ"},          // Cherokee folds to its capitals
        {u"𐐀", "𐐨"},          // beyond the 16-bit range
        // Unpaired surrogates as Qt has them: U+FFFD once a character before
        // them folded, but '?' at the end.
        {lone_surrogate, "?x"},
        {lone_after_a_fold, "a\xEF\xBF\xBD" "b?"},
    };
    for (const auto& c : cases) EXPECT_EQ(case_folded_utf8(c.text), c.folded);
}

TEST(Sha256, KnownAnswers) {
    const auto hex = [](const std::array<std::uint8_t, 32>& digest) {
        std::string out;
        for (const std::uint8_t byte : digest) {
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 0xF];
        }
        return out;
    };
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Around the block edge: the length fits behind 55 bytes, not behind 56.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(sha256(c.message)), c.digest) << c.message.size() << " bytes";
        // The same bytes in uneven pieces, some crossing a block's edge, some empty.
        Sha256 pieces;
        for (std::size_t at = 0, step = 0; at <= c.message.size(); at += step, step = (step * 7 + 3) % 70) {
            pieces.add(std::string_view{c.message}.substr(at, step));
        }
        EXPECT_EQ(hex(pieces.finish()), c.digest) << c.message.size() << " bytes in pieces";
    }
}

}  // namespace
}  // namespace nabri
