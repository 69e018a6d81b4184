#pragma once
// The rows of the catalog's "typographyRecipes" section: ready-made arrangements of a few
// lines of text, each with its font, size, case, alignment, styles and optional shaping. The
// style objects are held as the file gives them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/shared_list.h"
#include "app/services/catalog/catalog_json.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

enum class TypeRole { kicker, heading, subheading, body };
enum class TextCase { none, upper, lower };

inline constexpr CatalogEnumNames<TypeRole, 4> kTypeRoleNames{"TypeRole", {"kicker", "heading", "subheading", "body"}};
inline constexpr CatalogEnumNames<TextCase, 3> kTextCaseNames{"TextCase", {"none", "upper", "lower"}};
inline constexpr CatalogEnumNames<toolkit::TextAlign, 6> kTextAlignNames{
    "TextAlign", {"left", "right", "center", "justify", "start", "end"}};

inline std::string toString(TypeRole v) { return kTypeRoleNames.text(v); }
inline std::string toString(TextCase v) { return kTextCaseNames.text(v); }

struct TypographyLine {
  TypeRole role = TypeRole::body;
  std::string fontFamily;
  std::optional<std::string> fontId;
  std::optional<std::string> googleFontId;
  std::int64_t weight = 400;
  bool italic = false;
  double sizeRatio = 1.0;  // above 0: a factor of the recipe's base size
  double tracking = 0;
  std::optional<double> lineHeight;
  toolkit::TextAlign textAlign = toolkit::TextAlign::left;
  TextCase textCase = TextCase::none;  // "case"
  std::string sampleText;
  std::optional<CatalogJson> fill;
  std::optional<double> fillOpacity;  // 0 ... 1
  std::optional<CatalogJson> stroke;
  std::optional<CatalogJson> shadow;
  SharedList<CatalogJson> effects;
  double rotation = 0;  // degrees in (-180, 180]
  std::optional<double> arc;
  std::optional<double> skew;
  std::optional<CatalogJson> quad;
  std::optional<CatalogJson> plate;  // only on a filled, unshaped, single-line line

  // Nothing for an unusable line; throws JsonFormatError when "quad" is neither an object nor
  // null.
  static std::optional<TypographyLine> fromJson(const CatalogJson& json);
  CatalogJson toJson() const;

  bool operator==(const TypographyLine&) const = default;
};

struct TypographyRecipe {
  std::string id;
  std::string name;
  std::vector<std::string> tags;
  std::vector<std::string> industries;
  std::vector<std::string> moods;
  double gapFactor = 0.35;
  double baseSize = 72;  // above 0
  SharedList<TypographyLine> lines;  // never empty
  std::int64_t rev = 0;
  std::vector<std::string> regions;
  std::vector<int> paintOrder;  // empty, or a permutation of the line indexes
  std::vector<std::pair<double, double>> linePositions;  // empty, or one (x, y) per line

  // The row decoder of the "typographyRecipes" section; throws as TypographyLine does.
  static std::optional<TypographyRecipe> fromJson(const CatalogJson& row);
  CatalogJson toJson() const;

  bool operator==(const TypographyRecipe&) const = default;

  // A written paint order: n integral entries that are 0 ... n-1 in some order; else empty.
  static std::vector<int> readPaintOrder(const CatalogJson& value, std::size_t lineCount);
  // A written position per line, each [x, y] of finite numbers; else empty.
  static std::vector<std::pair<double, double>> readLinePositions(const CatalogJson& value, std::size_t lineCount);
  // Degrees folded into (-180, 180]; 0 for a value that is not finite.
  static double foldDegrees(double degrees);
};

}  // namespace kestrune
