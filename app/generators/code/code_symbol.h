#pragma once
// The symbol interface both code kinds share (the styled QR code and the one-dimensional
// barcode), the painter of their geometry, and the recipe of the "code" generator family that
// stores a symbol with its colours.
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"
#include "app/generators/code/code_geometry.h"
#include "app/generators/code/code_style_spec.h"
#include "app/generators/params_schema.h"
#include "app/layers/generator/generator_recipe.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/paragraph.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

class CodeSymbol;
using CodeSymbolPtr = std::shared_ptr<const CodeSymbol>;

// A QR code ("qr") or a barcode ("barcode"): an immutable value whose schema gives its JSON
// form and signature.
class CodeSymbol {
 public:
  virtual ~CodeSymbol() = default;

  // The kind's one schema: its token, default symbol and ordered fields.
  virtual const RecordSchema<CodeSymbol>& schema() const = 0;
  // The shapes of the symbol laid out in a canvas of that size; empty when it cannot be drawn.
  virtual CodeGeometry geometryFor(toolkit::Size size) const = 0;
  // The modules across the symbol's span, both quiet zones included; none when its data cannot
  // be encoded. The span is the shorter side of a QR code and the width of a barcode.
  virtual std::optional<long long> modulesAcross() const = 0;
  virtual CodeSpanAxis spanAxis() const = 0;

  // The fields that differ from the kind's defaults.
  ParamsJson toJson() const { return schema().toJson(*this); }
  std::string signature() const { return schema().signature(*this); }

  // The background over the canvas rectangle, the shapes with the ink and finder paints laid
  // over the symbol rectangle, the text band, then the clearance erased down to the background.
  // An empty geometry draws nothing.
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const CodeStyle& style) const;

 protected:
  CodeSymbol() = default;
  CodeSymbol(const CodeSymbol&) = default;
  CodeSymbol& operator=(const CodeSymbol&) = default;
};

// The family of the text under a barcode.
inline constexpr const char* kCodeTextFontFamily = "DMMono";

// The colour of a barcode's text: a solid ink's colour, or a gradient's colour at the middle of
// its unit box.
Color codeTextColor(const FillStyle& ink);

// The text band's paragraph: font size 0.82 x the band's height, letter spacing 0.06 x the
// font size, shrunk by the band's width over the laid-out width while it is too wide and the
// size above 1, at most 8 layouts; `layouts` counts them.
struct CodeTextLayout {
  std::unique_ptr<toolkit::Paragraph> paragraph;
  double fontSize = 0;
  int layouts = 0;
};
CodeTextLayout layoutCodeText(const CodeTextBand& band, Color color);

// A generator layer's recipe of the "code" family: a symbol and its colours.
class CodeRecipe final : public GeneratorRecipe {
 public:
  CodeRecipe(CodeSymbolPtr symbol, CodeStyleSpec style) : symbol(std::move(symbol)), style(std::move(style)) {}

  std::string family() const override { return "code"; }
  // The symbol's schema token: "qr" or "barcode".
  const std::string& token() const { return symbol->schema().token(); }
  // "family", "token", then "symbol" and "style" unless at their defaults.
  nlohmann::ordered_json toJson() const override;
  GeneratorSizeRule sizeRule() const override;

  // The recipe of a stored map whose token was read: none for a token the catalog does not
  // hold. Absent or non-map "symbol" and "style" count as empty; the seed plays no part.
  static GeneratorRecipePtr read(const nlohmann::ordered_json& map, const std::string& token, std::int64_t seed);

  const CodeSymbolPtr symbol;
  const CodeStyleSpec style;

 protected:
  // "code|" + the symbol's signature + "|" + the style's signature.
  std::string computeSignature() const override;
};

}  // namespace kestrune
