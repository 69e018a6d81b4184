/*
 * Converts document metadata to and from the manifest's JSON and supports comparing and hashing
 * it. Reading repairs each field by itself, so one bad value costs only that field, and keywords
 * pass through normalizeKeywords. The EXIF block stays outside the JSON: the caller hands it to
 * fromManifestJson, while equality and the hash look at its bytes.
 */
#include "app/state/document_metadata.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/core/color/json_numbers.h"
#include "app/core/json_lenient.h"
#include "app/core/json_read.h"
#include "app/core/unicode_text.h"

namespace kestrune {

using Json = nlohmann::ordered_json;

Json DocumentMetadata::toManifestJson() const {
  Json j = Json::object();
  if (!title.empty()) j["title"] = title;
  if (!author.empty()) j["author"] = author;
  if (!copyright.empty()) j["copyright"] = copyright;
  if (!description.empty()) j["description"] = description;
  if (!keywords.empty()) j["keywords"] = keywords;
  if (rating != 0) j["rating"] = rating;
  if (stripLocation) j["stripLocation"] = true;
  return j;
}

DocumentMetadata DocumentMetadata::fromManifestJson(const Json& value, ByteBlock exifBlob) {
  DocumentMetadata m;
  // Taken over before the object test, so a malformed manifest still keeps the EXIF block.
  m.exifBlob = std::move(exifBlob);
  if (!value.is_object()) return m;
  auto text = [&](const char* key) {
    const Json& v = member(value, key);
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  m.title = text("title");
  m.author = text("author");
  m.copyright = text("copyright");
  m.description = text("description");
  if (const Json& list = member(value, "keywords"); list.is_array()) {
    std::vector<std::string> strings;
    for (const auto& k : list) {
      if (k.is_string()) strings.push_back(k.get<std::string>());
    }
    m.keywords = normalizeKeywords(strings);
  }
  if (const auto rating = json_numbers::roundedInt64(member(value, "rating"))) {
    // Clamped while still 64 bits wide, so the cast to int cannot overflow: 2.5 is rounded to 3, 9
    // becomes 5 and -1 becomes 0.
    m.rating = static_cast<int>(std::clamp<std::int64_t>(*rating, 0, 5));
  }
  const Json& strip = member(value, "stripLocation");
  m.stripLocation = strip.is_boolean() && strip.get<bool>();
  return m;
}

bool DocumentMetadata::operator==(const DocumentMetadata& o) const {
  if (this == &o) return true;
  const bool sameExif = exifBlob == o.exifBlob || (exifBlob && o.exifBlob && *exifBlob == *o.exifBlob);
  return title == o.title && author == o.author && copyright == o.copyright && description == o.description &&
         keywords == o.keywords && rating == o.rating && sameExif && stripLocation == o.stripLocation;
}

std::uint32_t DocumentMetadata::bytesHash(const ByteBlock& bytes) {
  if (!bytes) return 0;
  // Two 29-bit values add up to at most 30 bits, so the 32-bit sums never wrap. The masks before
  // the shifts drop the bits that would land above bit 28: 19 + 10, 26 + 3 and 14 + 15 are all 29.
  constexpr std::uint32_t mask = 0x1FFFFFFF;
  std::uint32_t h = 0;
  for (std::uint8_t b : *bytes) {
    h = (h + b) & mask;
    h = (h + ((h & 0x0007FFFF) << 10)) & mask;
    h ^= h >> 6;
  }
  h = (h + ((h & 0x03FFFFFF) << 3)) & mask;
  h ^= h >> 11;
  return (h + ((h & 0x00003FFF) << 15)) & mask;
}

std::vector<std::string> normalizeKeywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& keyword : keywords) {
    std::string trimmed(trimUnicodeWhitespace(keyword));
    // insert does the test and the recording in one step; the first spelling met keeps its place.
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    kept.push_back(std::move(trimmed));
  }
  return kept;
}

}  // namespace kestrune

// Equal values must hash equal, so the EXIF block enters by its bytes, not its pointer. A null and
// an empty block both give 0, which is only a collision.
size_t std::hash<kestrune::DocumentMetadata>::operator()(const kestrune::DocumentMetadata& m) const noexcept {
  size_t seed = 0;
  kestrune::hashCombine(seed, m.title);
  kestrune::hashCombine(seed, m.author);
  kestrune::hashCombine(seed, m.copyright);
  kestrune::hashCombine(seed, m.description);
  size_t keywords = m.keywords.size();
  for (const auto& k : m.keywords) kestrune::hashCombine(keywords, k);
  kestrune::hashCombine(seed, keywords);
  kestrune::hashCombine(seed, m.rating);
  kestrune::hashCombine(seed, kestrune::DocumentMetadata::bytesHash(m.exifBlob));
  kestrune::hashCombine(seed, m.stripLocation);
  return seed;
}
