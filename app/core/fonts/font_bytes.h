#pragma once
// Reading the big-endian fields of font files (TrueType, OpenType, collections) without
// ever reading outside the bytes: font files come from opened documents and from the disk,
// so every offset and count in them is untrusted.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace kestrune {

using FontData = std::span<const std::uint8_t>;

// A malformed font file, with the text the caller shows or logs.
class FontFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read outside the data of a range-checked view.
class FontRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table tag or a four-letter version as the 32-bit big-endian value of its bytes.
constexpr std::uint32_t fontTag(const char (&text)[5]) {
  return std::uint32_t(std::uint8_t(text[0])) << 24 | std::uint32_t(std::uint8_t(text[1])) << 16 |
         std::uint32_t(std::uint8_t(text[2])) << 8 | std::uint32_t(std::uint8_t(text[3]));
}

// The tag a font collection file begins with.
inline constexpr std::uint32_t kFontCollectionTag = fontTag("ttcf");

// The header versions of a font face: TrueType outlines (0x00010000 or "true") or CFF ("OTTO").
constexpr bool isSfntVersion(std::uint32_t version) {
  return version == 0x00010000u || version == fontTag("OTTO") || version == fontTag("true");
}

// A view of font bytes whose reads throw FontRangeError unless they lie wholly inside.
// Offsets are 64-bit, so an offset plus a length read from the file cannot wrap around.
class FontBytes {
 public:
  explicit FontBytes(FontData data) : data_(data) {}

  std::uint64_t size() const { return data_.size(); }
  FontData data() const { return data_; }
  bool contains(std::uint64_t at, std::uint64_t length) const { return at <= size() && length <= size() - at; }

  std::uint8_t u8(std::uint64_t at) const {
    check(at, 1);
    return data_[at];
  }
  std::uint16_t u16(std::uint64_t at) const {
    check(at, 2);
    return std::uint16_t(data_[at] << 8 | data_[at + 1]);
  }
  std::int16_t i16(std::uint64_t at) const { return std::int16_t(u16(at)); }
  std::uint32_t u32(std::uint64_t at) const {
    check(at, 4);
    return std::uint32_t(data_[at]) << 24 | std::uint32_t(data_[at + 1]) << 16 | std::uint32_t(data_[at + 2]) << 8 |
           std::uint32_t(data_[at + 3]);
  }

 private:
  void check(std::uint64_t at, std::uint64_t length) const {
    if (!contains(at, length)) throw FontRangeError("font read outside the data");
  }
  FontData data_;
};

}  // namespace kestrune
