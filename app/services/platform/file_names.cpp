/*
 * Turns paths into the names shown for projects, and free text into names usable for a file or
 * folder. Text is first mapped character by character, then trimmed, stripped at both ends, cut to
 * the byte limit and tested for any real content. The folder functions add their own checks around
 * that path, and the last one swaps an empty result for the caller's fallback.
 */
#include "app/services/platform/file_names.h"

#include <algorithm>
#include <cctype>

namespace kestrune {

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isWhite(s[b])) ++b;
  while (e > b && isWhite(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string fileNamesLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void stripEnds(std::string& s) {
  size_t b = 0;
  while (b < s.size() && s[b] == '.') ++b;
  s.erase(0, b);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
void cutUtf8(std::string& s, size_t limit) {
  if (s.size() <= limit) return;
  // s[n] is the first byte to drop; while it is a continuation byte the cut would fall inside a
  // character, so n steps back to the lead byte.
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}

}  // namespace

std::string ProjectFile::basename(const std::string& path) {
  const size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

bool ProjectFile::matches(const std::string& name) {
  const std::string ext = kExtension;
  // The size test comes first because the unsigned subtraction would wrap for a name shorter than
  // the extension.
  return name.size() >= ext.size() && fileNamesLower(name.substr(name.size() - ext.size())) == ext;
}

std::string ProjectFile::stripExtension(const std::string& name) {
  return matches(name) ? name.substr(0, name.size() - std::string(kExtension).size()) : name;
}

std::string ProjectFile::displayName(const std::string& path) { return stripExtension(basename(path)); }

std::string sanitizeFileNameOrEmpty(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The unsigned value keeps UTF-8 bytes, negative in a signed char, out of the control range.
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
        c == '>' || c == '|') {
      c = '_';
    }
  }
  s = trim(s);
  stripEnds(s);
  if (s.size() > kMaxFileNameBytes) {
    cutUtf8(s, kMaxFileNameBytes);
    // The cut can leave a dot or space at the end again.
    stripEnds(s);
  }
  // all_of is also true for an empty string, so both cases end here.
  if (std::all_of(s.begin(), s.end(), [](char c) { return c == '_'; })) return "";
  return s;
}

std::string sanitizeFolderNameOrEmpty(const std::string& name) {
  const std::string t = trim(name);
  if (t == "." || t == "..") return "";
  return sanitizeFileNameOrEmpty(t);
}

std::string sanitizeFolderName(const std::string& name, const std::string& fallback) {
  std::string s = sanitizeFolderNameOrEmpty(name);
  return s.empty() ? fallback : s;
}

}  // namespace kestrune
