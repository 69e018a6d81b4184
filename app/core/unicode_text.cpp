/*
 * Trims white space from UTF-8 text, encodes code points and cuts text to its first grapheme
 * clusters. Trimming decodes the bytes directly, forwards from the start and backwards from the
 * end, and stops at the first thing that is text or cannot be decoded. Cutting goes through
 * QString and Qt's boundary finder instead, so its positions count UTF-16 units, not bytes.
 */
#include "app/core/unicode_text.h"

#include <cstddef>
#include <optional>

namespace kestrune {

bool isUnicodeWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it: U+00E9 gives
// 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// The code point starting at `at` and its length in bytes, or none for malformed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view s, std::size_t at) {
  // Reads s[at] unchecked, so `at` must be below s.size().
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return std::pair<char32_t, std::size_t>{b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  // The lead byte sets the length and the first bits; each later byte shifts in six more. E3 80 80
  // starts with 3 and ends as 0x3000.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text fails here, before the loop could read past it.
  if (at + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[at + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  return std::pair<char32_t, std::size_t>{cp, length};
}

// The start of the code point that ends just before `end`, when it is whole.
std::optional<std::size_t> startBefore(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes, four bytes at most, to a lead byte. Its decoded length
  // must reach exactly `end`: in "a" followed by a stray 0x80 the lead "a" is one byte long and
  // falls short, so there is no result.
  std::size_t start = end;
  for (int i = 0; i < 4 && start > 0; ++i) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) {
      const auto decoded = decodeAt(s, start);
      if (decoded && start + decoded->second == end) return start;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view trimUnicodeWhitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decodeAt(text, begin);
    if (!decoded || !isUnicodeWhitespace(decoded->first)) break;
    begin += decoded->second;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto start = startBefore(text, end);
    if (!start || *start < begin) break;
    // Needs no check of its own: startBefore returns a start only after decoding there.
    const auto decoded = decodeAt(text, *start);
    if (!isUnicodeWhitespace(decoded->first)) break;
    end = *start;
  }
  // The result is a view into the caller's bytes and is valid only as long as they are.
  return text.substr(begin, end - begin);
}

}  // namespace kestrune

#include <QString>
#include <QTextBoundaryFinder>

namespace kestrune {

namespace {

// Visits the grapheme boundaries after the first cluster, in order; stops when `visit` says so.
template <typename Visit>
void forEachClusterEnd(const QString& text, Visit visit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toStart();
  // toNextBoundary returns -1 once no boundary is left, which ends the loop; empty text gets no
  // visit.
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
    if (!visit(end)) return;
  }
}

}  // namespace

std::string firstGraphemeClusters(std::string_view text, std::size_t count) {
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Without this the first visit would raise `seen` to 1, which is not below 0, and one cluster
  // would be kept.
  if (count == 0) return {};
  std::size_t seen = 0;
  qsizetype cut = q.size();
  forEachClusterEnd(q, [&](qsizetype end) {
    if (++seen < count) return true;
    cut = end;
    return false;
  });
  // With too few clusters `cut` keeps its initial value: "abc" with a count of 9 ends with `seen`
  // at 3 and nothing to cut.
  if (cut >= q.size()) return std::string(text);
  return q.left(cut).toStdString();
}

}  // namespace kestrune
