#pragma once
// The bytes of an ICC colour profile (versions 2 and 4) read into their tag directory, data
// colour space, profile connection space and description. Tag data itself is read by the
// curve and LUT readers at the offsets the directory gives. Every problem gives no profile;
// nothing here throws.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// Where one tag's data lies: offset from the profile's byte 0, and size, in bytes.
struct IccTagEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  bool operator==(const IccTagEntry&) const = default;
};

class IccProfile {
 public:
  static constexpr std::uint32_t kMaxTags = 256;

  // The profile in the bytes (a two-byte wrapping prefix is dropped), or none when they do not
  // hold one whose directory lies wholly inside them.
  static std::optional<IccProfile> parse(std::span<const std::uint8_t> bytes);

  // The bytes from where the profile begins: as given when "acsp" sits at 36, from byte 2 when
  // it sits at 38; none unless at least 132 bytes with "acsp" at 36 remain.
  static std::optional<std::span<const std::uint8_t>> strip(std::span<const std::uint8_t> bytes);

  // The text of a "desc" (version 2) or "mluc" (version 4, first record) tag, trimmed, as
  // UTF-8; the empty text when there is no entry or a tag this reader does not understand.
  static std::string descriptionText(std::span<const std::uint8_t> bytes, const IccTagEntry* desc);

  // The profile's own bytes, from its byte 0.
  std::span<const std::uint8_t> bytes() const { return *bytes_; }
  // The directory in file order; a signature listed twice keeps its first place and the later
  // entry's value.
  const std::vector<std::pair<std::string, IccTagEntry>>& tags() const { return tags_; }
  // The entry of a 4-character signature, or none.
  const IccTagEntry* tag(std::string_view signature) const;
  // Signatures one character per byte, so "Lab " keeps its blank.
  const std::string& colorSpace() const { return colorSpace_; }
  const std::string& pcs() const { return pcs_; }
  const std::string& description() const { return description_; }

 private:
  IccProfile() = default;

  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::vector<std::pair<std::string, IccTagEntry>> tags_;
  std::string colorSpace_;
  std::string pcs_;
  std::string description_;
};

// The name of a profile's content: 64-bit FNV-1a over the stripped profile (over the bytes as
// given when they hold none), as 16 lower-case hexadecimal digits. A profile with and without
// its two-byte prefix has the same hash.
std::string iccContentHash(std::span<const std::uint8_t> bytes);

}  // namespace kestrune
