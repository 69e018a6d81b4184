#pragma once
// The rows of the catalog's "fonts" section: one font family each, where its files come
// from, its faces, what it suits and which curated sets it belongs to.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/catalog/catalog_json.h"

namespace kestrune {

enum class FontProvider { vendored, google, fontshare, fontsource };
enum class FontCategory { sans, serif, display, script, handwriting, mono, unknown };
enum class FontRole { headline, body, accent, logo, code };
enum class FontSet { template_, brand, combo, appicon, wordmark, shelf, kit };
enum class FontStyleAxis { normal, italic };

inline constexpr CatalogEnumNames<FontProvider, 4> kFontProviderNames{
    "FontProvider", {"vendored", "google", "fontshare", "fontsource"}};
inline constexpr CatalogEnumNames<FontCategory, 7> kFontCategoryNames{
    "FontCategory", {"sans", "serif", "display", "script", "handwriting", "mono", "unknown"}};
inline constexpr CatalogEnumNames<FontRole, 5> kFontRoleNames{"FontRole", {"headline", "body", "accent", "logo", "code"}};
inline constexpr CatalogEnumNames<FontSet, 7> kFontSetNames{
    "FontSet", {"template", "brand", "combo", "appicon", "wordmark", "shelf", "kit"}};
inline constexpr CatalogEnumNames<FontStyleAxis, 2> kFontStyleAxisNames{"FontStyleAxis", {"normal", "italic"}};

// "FontSet.shelf" and so on.
inline std::string toString(FontProvider v) { return kFontProviderNames.text(v); }
inline std::string toString(FontCategory v) { return kFontCategoryNames.text(v); }
inline std::string toString(FontRole v) { return kFontRoleNames.text(v); }
inline std::string toString(FontSet v) { return kFontSetNames.text(v); }
inline std::string toString(FontStyleAxis v) { return kFontStyleAxisNames.text(v); }

// One face of a family.
struct FontFaceMeta {
  std::int64_t weight = 400;  // at least 1 when read from a face object
  FontStyleAxis style = FontStyleAxis::normal;

  // "weight" at least 1, "style" absent, "normal" or "italic"; nothing otherwise.
  static std::optional<FontFaceMeta> fromJson(const CatalogJson& face);
  CatalogJson toJson() const;

  bool operator==(const FontFaceMeta&) const = default;
  std::size_t hash() const;
};

// "700/italic".
std::string toString(const FontFaceMeta& face);

struct FontFamilyMeta {
  std::string id;
  std::string family;  // as text layers and the font engine name it
  std::string label;
  FontProvider provider = FontProvider::vendored;
  std::optional<std::string> googleFontId;
  FontCategory category = FontCategory::unknown;
  std::vector<std::string> moods;
  std::optional<std::string> moodLine;
  std::vector<FontRole> roles;  // file order, repeats kept
  bool vietnamese = false;
  std::vector<FontFaceMeta> faces;  // never empty: by weight, upright first, no two equal
  bool explicitFaces = false;       // the row listed "faces" (they are written back)
  std::optional<std::string> license;
  std::vector<FontSet> sets;  // distinct, in order of first appearance
  std::vector<std::string> pairsWith;
  std::vector<std::string> useCases;
  std::vector<std::string> avoidFor;
  std::vector<std::int64_t> stockWeights;  // distinct, ascending
  std::int64_t rev = 0;

  // The distinct weights of the faces, ascending.
  std::vector<std::int64_t> weights() const;

  // The row decoder of the "fonts" section: nothing without an id, a family or a face.
  static std::optional<FontFamilyMeta> fromJson(const CatalogJson& row);
  CatalogJson toJson() const;

  bool operator==(const FontFamilyMeta&) const = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::FontFaceMeta> {
  std::size_t operator()(const kestrune::FontFaceMeta& face) const { return face.hash(); }
};
