/*
 * Answers how far a glyph's ink stands in from its edges, from registered font files first and
 * otherwise from the packed built-in faces. A lookup finds the family, lets closest() pick a face
 * key by weight and style, and reads the character from that face's table. Built-in faces are
 * unpacked on first use and kept in unpacked_, while registerFont stores measured tables in
 * registered_. The two sources are not mixed: once a family has a registered face, its built-in
 * faces are no longer consulted.
 */
#include "app/core/fonts/glyph_bearings.h"

#include <QByteArray>

#include <charconv>
#include <cstdlib>
#include <map>

#include "app/core/fonts/bundled_bearings.h"
#include "app/core/fonts/font_face_key.h"

namespace kestrune {

namespace glyph_bearings_detail {

// The built-in faces of each family, in table order.
const std::map<std::string, std::vector<const BundledFontFace*>>& bundledByFamily() {
  // The index is built once and keeps pointers into bundledFontFaces(), whose elements must
  // therefore stay in place.
  static const auto index = [] {
    std::map<std::string, std::vector<const BundledFontFace*>> out;
    for (const BundledFontFace& face : bundledFontFaces()) out[face.family].push_back(&face);
    return out;
  }();
  return index;
}

std::optional<GlyphBearing> lookup(const BearingsTable& table, char32_t codePoint) {
  const auto it = table.find(codePoint);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

int weightOfKey(std::string_view digits) {
  int weight = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), weight);
  // The whole text must be a number: "bold", "x00" and an empty key all count as 400.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 400;
  return weight;
}

}  // namespace glyph_bearings_detail

GlyphBearings& GlyphBearings::instance() {
  static GlyphBearings bearings;
  return bearings;
}

std::optional<GlyphBearing> GlyphBearings::of(const std::string& family, char32_t codePoint, bool italic, int weight) {
  using namespace glyph_bearings_detail;
  // A character the registered face lacks gives none, even if the built-in face has it.
  if (const auto it = registered_.find(familyMatchKey(family)); it != registered_.end()) {
    std::vector<std::string> keys;
    for (const auto& [key, table] : it->second) keys.push_back(key);
    const auto key = closest(keys, weight, italic);
    if (!key) return std::nullopt;
    for (const auto& [k, table] : it->second)
      if (k == *key) return lookup(table, codePoint);
    return std::nullopt;
  }
  const auto& index = bundledByFamily();
  const auto faces = index.find(family);
  if (faces == index.end()) return std::nullopt;
  std::vector<std::string> keys;
  for (const BundledFontFace* face : faces->second) keys.push_back(face->faceKey);
  const auto key = closest(keys, weight, italic);
  if (!key) return std::nullopt;
  const std::string cacheKey = family + "|" + *key;
  auto cached = unpacked_.find(cacheKey);
  if (cached == unpacked_.end()) {
    for (const BundledFontFace* face : faces->second) {
      // The key came from these same faces, so one of them matches and `cached` is valid after the
      // loop.
      if (*key == face->faceKey) cached = unpacked_.emplace(cacheKey, unpack(face->packed)).first;
    }
  }
  return lookup(cached->second, codePoint);
}

void GlyphBearings::registerFont(const std::string& family, FontData bytes) {
  auto table = parseGlyphBearings(bytes, kBearingCodePoints);
  // This has to come before registered_[...] creates the family's entry, as an entry without
  // bearings would hide the built-in faces.
  if (!table || table->empty()) return;
  const std::string key = keyOf(bytes);
  FaceTables& faces = registered_[familyMatchKey(family)];
  for (auto& [k, existing] : faces) {
    if (k == key) {
      existing = std::move(*table);
      return;
    }
  }
  faces.emplace_back(key, std::move(*table));
}

std::string GlyphBearings::keyOf(FontData bytes) {
  const FaceStyle style = parseFaceStyle(bytes).value_or(FaceStyle{false, 400});
  return fontFaceKey(style.weight, style.italic);
}

std::optional<std::string> GlyphBearings::closest(const std::vector<std::string>& keys, int weight, bool italic) {
  std::optional<std::string> best;
  long bestDistance = 0;
  for (const std::string& key : keys) {
    const bool keyItalic = !key.empty() && key.back() == 'i';
    const int keyWeight =
        glyph_bearings_detail::weightOfKey(std::string_view(key).substr(0, key.size() - (keyItalic ? 1 : 0)));
    // For italic 700, "400i" costs 300 and "400" costs 10,300, so style outweighs any usual weight
    // difference.
    const long distance = std::labs(long(keyWeight) - weight) + (keyItalic != italic ? 10000 : 0);
    // The strict comparison keeps the first of equally near keys, which makes the order of the
    // faces matter.
    if (!best || distance < bestDistance) {
      best = key;
      bestDistance = distance;
    }
  }
  return best;
}

BearingsTable GlyphBearings::unpack(const std::string& packed) {
  const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(packed));
  auto at = [&bytes](std::size_t i) {
    // Going through uint8_t stops a byte of 0x80 or more from smearing its sign over the high
    // byte; int16_t then restores the sign, so 38 FF reads as -200.
    return int(std::int16_t(std::uint16_t(std::uint8_t(bytes[qsizetype(i)])) |
                            std::uint16_t(std::uint8_t(bytes[qsizetype(i + 1)])) << 8));
  };
  BearingsTable table;
  // A short text ends the loop at its last whole group of 4 bytes.
  for (std::size_t i = 0; i < kBearingCodePoints.size() && 4 * i + 4 <= std::size_t(bytes.size()); ++i) {
    const int left = at(4 * i), right = at(4 * i + 2);
    if (left == kMissingBearing || right == kMissingBearing) continue;
    table[kBearingCodePoints[i]] = GlyphBearing{left / 10000.0, right / 10000.0};
  }
  return table;
}

void GlyphBearings::resetForTesting() {
  registered_.clear();
  unpacked_.clear();
}

}  // namespace kestrune
