#pragma once
// Text conversions at the executable's edges. Command-line arguments arrive as bytes that
// are meant to be UTF-8; hand-off payloads travel as UTF-16. Both directions are lenient:
// anything that cannot be decoded becomes U+FFFD, nothing is rejected.
#include <string>
#include <string_view>

namespace vellicor {

// `bytes` as valid UTF-8: every ill-formed sequence (stray continuation bytes, truncated or
// overlong sequences, surrogates, values past U+10FFFF) is replaced by U+FFFD, one for
// each maximal ill-formed part.
std::string lenientUtf8(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. Empty gives empty.
std::string wideToUtf8(std::u16string_view text);

// UTF-8 to UTF-16, read as leniently as lenientUtf8. Empty gives empty.
std::u16string utf8ToWide(std::string_view text);

}  // namespace vellicor
