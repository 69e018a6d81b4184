/*
 * Writes an id as the escaped head segment of a cache key and reads it back by undoing the same
 * escapes.
 */
#include "app/core/key_segment.h"

namespace kestrune {

std::string keySegment(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (const char c : id) {
    if (c == '\\' || c == '|') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> leadingKeySegment(std::string_view key) {
  std::string id;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c == '|') return id;
    // A backslash that ends the key has nothing to escape and is kept as itself.
    if (c == '\\' && i + 1 < key.size()) ++i;
    id.push_back(key[i]);
  }
  return std::nullopt;
}

}  // namespace kestrune
