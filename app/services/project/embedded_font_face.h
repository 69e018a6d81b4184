#pragma once
// A font face carried inside a project file: its family, face key (weight, "i" for italic),
// the font file's bytes, its OpenType fsType value and the short digest of the bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/sha256.h"

namespace kestrune {

struct EmbeddedFontFace {
  std::string family;
  std::string face;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  int fsType = 0;
  std::string digest;  // the first 12 characters of the lower-case hex SHA-256 of the bytes

  // fsType bits that forbid embedding: restricted-licence and bitmap-only embedding.
  static constexpr int kRestrictedLicence = 0x0002;
  static constexpr int kBitmapOnly = 0x0200;
  static bool forbidsEmbedding(int fsType) { return (fsType & (kRestrictedLicence | kBitmapOnly)) != 0; }

  static std::string digestOf(const std::vector<std::uint8_t>& bytes) {
    return Sha256::hexOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).substr(0, 12);
  }
  static EmbeddedFontFace make(std::string family, std::string face,
                               std::shared_ptr<const std::vector<std::uint8_t>> bytes, int fsType) {
    std::string digest = digestOf(*bytes);
    return EmbeddedFontFace{std::move(family), std::move(face), std::move(bytes), fsType, std::move(digest)};
  }
};

}  // namespace kestrune
