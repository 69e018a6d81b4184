#pragma once
// Unicode-aware helpers for UTF-8 text in models.
#include <string>
#include <string_view>

namespace kestrune {

// True for the code points of Unicode's White_Space property and the byte-order mark
// (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000, U+FEFF).
bool isUnicodeWhitespace(char32_t codePoint);

// Appends the UTF-8 bytes of a code point (one to four; neither range nor surrogates are checked).
void appendUtf8(std::string& out, char32_t codePoint);

// The text without leading and trailing white space of that kind. Bytes that are not
// valid UTF-8 count as text and stop the trimming.
std::string_view trimUnicodeWhitespace(std::string_view text);

}  // namespace kestrune

#include <cstddef>
#include <string>

namespace kestrune {

// At most the first `count` user-perceived characters (extended grapheme clusters) of the
// text. Text that is not valid UTF-8 is taken as decoded with replacement characters.
std::string firstGraphemeClusters(std::string_view text, std::size_t count);

}  // namespace kestrune
