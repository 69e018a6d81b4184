/*
 * Converts text between UTF-8 and UTF-16 without ever reporting failure: what cannot be decoded
 * becomes U+FFFD and the walk goes on. Both directions go through single code points, which are
 * checked before they are appended.
 */
#include "app/layers/text/utf16_text.h"

#include "app/core/unicode_text.h"

namespace kestrune {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects at most 0x10FFFF. U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
void appendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

}  // namespace

std::u16string utf16FromUtf8(std::string_view in) {
  std::u16string out;
  // Enough for any input: no sequence yields more units than it has bytes.
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    int extra = 0;
    char32_t c = 0;
    // The smallest value that needs this length; C0 AF decodes to 0x2F, below 0x80, so it is
    // overlong.
    char32_t least = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, least = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool valid = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // Leaves j on the offending byte, which is then decoded afresh.
      if (j >= in.size() || (static_cast<unsigned char>(in[j]) & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(in[j]) & 0x3F);
    }
    if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(kReplacement);
      i = j;  // a broken sequence is replaced up to the byte that broke it
      continue;
    }
    appendUtf16(out, c);
    i = j;
  }
  return out;
}

std::string utf8FromUtf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    // A high surrogate counts only with a low one right after it; both are consumed together.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace kestrune
