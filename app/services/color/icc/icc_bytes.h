#pragma once
// Big-endian reads from profile bytes that never go outside them: a read that would sets the
// reader's failure flag and gives 0, so a reader runs its steps and checks `failed` once.
// Positions and sums are 64-bit, so no 32-bit field can wrap a bound.
#include <cstdint>
#include <span>
#include <string>

namespace kestrune {

class IccBytes {
 public:
  explicit IccBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint64_t size() const { return bytes_.size(); }
  // Whether `count` bytes from `pos` lie inside the bytes.
  bool has(std::uint64_t pos, std::uint64_t count) const { return pos <= size() && count <= size() - pos; }
  bool failed() const { return failed_; }

  std::uint8_t u8(std::uint64_t pos) {
    if (!has(pos, 1)) return fail();
    return bytes_[pos];
  }
  std::uint16_t u16(std::uint64_t pos) {
    if (!has(pos, 2)) return fail();
    return static_cast<std::uint16_t>((bytes_[pos] << 8) | bytes_[pos + 1]);
  }
  std::uint32_t u32(std::uint64_t pos) {
    if (!has(pos, 4)) return fail();
    return (std::uint32_t{bytes_[pos]} << 24) | (std::uint32_t{bytes_[pos + 1]} << 16) |
           (std::uint32_t{bytes_[pos + 2]} << 8) | std::uint32_t{bytes_[pos + 3]};
  }
  // A signed 15.16 fixed-point number.
  double s15Fixed16(std::uint64_t pos) { return static_cast<std::int32_t>(u32(pos)) / 65536.0; }
  // Four bytes, one character each; the empty text when they are not all there.
  std::string signature(std::uint64_t pos) {
    if (!has(pos, 4)) {
      fail();
      return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes_.data() + pos), 4);
  }
  // The signature test: false when fewer than pos + 4 bytes are present.
  bool signatureIs(std::uint64_t pos, const char (&sig)[5]) const {
    if (!has(pos, 4)) return false;
    for (int i = 0; i < 4; ++i) {
      if (bytes_[pos + i] != static_cast<std::uint8_t>(sig[i])) return false;
    }
    return true;
  }

 private:
  std::uint8_t fail() {
    failed_ = true;
    return 0;
  }

  std::span<const std::uint8_t> bytes_;
  bool failed_ = false;
};

}  // namespace kestrune
