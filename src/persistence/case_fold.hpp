#pragma once

// One spelling for every letter case of a Windows path, for names derived
// from it.

#include <string>
#include <string_view>

namespace nabri {

// `text` (UTF-16) after Unicode 14's simple case folding (CaseFolding.txt,
// statuses C and S), as UTF-8. Exactly what Qt 6.4's
// toCaseFolded().toUtf8() makes of it, which is how builds that named the
// instance lock with Qt spelled the path, down to unpaired surrogates: '?',
// or U+FFFD once a character before them has folded (but '?' at the end).
std::string case_folded_utf8(std::u16string_view text);

}  // namespace nabri
