#pragma once
// Text layers keep their content as UTF-8 and count offsets in UTF-16 code units, as the
// paragraph engine does; these convert between the two.
#include <string>
#include <string_view>

namespace kestrune {

// UTF-8 as UTF-16. Each byte sequence that is not valid UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF) becomes one
// U+FFFD.
std::u16string utf16FromUtf8(std::string_view utf8);
// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view utf16);

}  // namespace kestrune
