#pragma once
// The descriptive metadata of a document, with the raw EXIF block it carries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

using ByteBlock = std::shared_ptr<const std::vector<std::uint8_t>>;

struct DocumentMetadata {
  std::string title;
  std::string author;
  std::string copyright;
  std::string description;
  std::vector<std::string> keywords;  // trimmed, non-empty, unique
  int rating = 0;                     // 0..5
  ByteBlock exifBlob;                 // null: no EXIF block
  bool stripLocation = false;

  // Only the fields that differ from their defaults: "title", "author", "copyright",
  // "description", "keywords", "rating", "stripLocation". The EXIF block is stored apart.
  nlohmann::ordered_json toManifestJson() const;
  // Any value; never fails: every malformed field gives its default. The EXIF block is
  // the caller's.
  static DocumentMetadata fromManifestJson(const nlohmann::ordered_json& value, ByteBlock exifBlob);

  // EXIF blocks are equal when both are absent, the same object or hold the same bytes.
  bool operator==(const DocumentMetadata& other) const;

  // The one-at-a-time hash of the bytes with every sum and shift cut to 29 bits; 0
  // without a block.
  static std::uint32_t bytesHash(const ByteBlock& bytes);
};

// In order: each keyword trimmed of Unicode white space; empty results and repeats
// (exact comparison) dropped.
std::vector<std::string> normalizeKeywords(const std::vector<std::string>& keywords);

}  // namespace kestrune

template <>
struct std::hash<kestrune::DocumentMetadata> {
  size_t operator()(const kestrune::DocumentMetadata& m) const noexcept;
};
