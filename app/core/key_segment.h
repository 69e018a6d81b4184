#pragma once
// Ids at the head of cache keys joined with "|". An id is written as one whole segment: a "\"
// or "|" inside it is escaped with a backslash, so the first unescaped "|" of a key always
// ends its id and a key prefix of one id never matches the keys of another. An id without
// those two characters is written as it is.
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

std::string keySegment(std::string_view id);

// The id a key begins with (unescaped): the text before its first unescaped "|"; none when
// the key has no such "|".
std::optional<std::string> leadingKeySegment(std::string_view key);

}  // namespace kestrune
