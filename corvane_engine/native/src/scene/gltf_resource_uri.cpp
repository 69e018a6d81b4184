/*
 * Decides whether a resource URI stays inside the model's folder and decodes it to a relative
 * path. The scheme is tested both before and after decoding, and the remaining path tests run on
 * the decoded text, because percent escapes can hide separators, dots and colons.
 */
#include "scene/gltf_resource_uri.h"

#include <algorithm>
#include <cctype>

namespace corvane::gltf {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hasScheme(std::string_view uri) {
  // RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"; a Windows drive
  // letter ("C:") has the same shape and is refused with it.
  if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
  // A character that cannot be in a scheme ends the search, so "a/b:c" has none while "a:b" does.
  for (char c : uri.substr(1)) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return false;
}

}  // namespace

bool isDataUri(std::string_view uri) {
  if (uri.size() < 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != "data:"[i]) return false;
  }
  return true;
}

std::optional<std::string> containedResourcePath(std::string_view uri) {
  if (uri.empty() || isDataUri(uri) || hasScheme(uri)) return std::nullopt;
  std::string path;
  path.reserve(uri.size());
  for (size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '%') {
      // Both hex digits must be present: "%2F" becomes 2 * 16 + 15 = 47, a slash, while "a%2" is
      // refused. Decoding happens once, so "%252e" stays the text "%2e".
      if (i + 2 >= uri.size()) return std::nullopt;
      const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = char(hi * 16 + lo);
      i += 2;
    }
    // A null byte, plain or from "%00", would cut the path short for any function that takes a C
    // string.
    if (c == '\0') return std::nullopt;
    path.push_back(c == '\\' ? '/' : c);
  }
  // After decoding a scheme or drive can appear ("C%3A/..."), and "/" or "\"
  // can start the path.
  if (path.empty() || path.front() == '/' || hasScheme(path)) return std::nullopt;
  size_t start = 0;
  // Compares whole segments, so "a/.." is refused but "..a" passes. The bound includes size() so
  // that the last segment, even an empty one after a trailing slash, is visited.
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
    start = end + 1;
  }
  return path;
}

}  // namespace corvane::gltf
