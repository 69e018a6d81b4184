/*
 * Paints the geometry of a code symbol and turns a symbol with its colours into a stored recipe
 * and back. CodeSymbol::paint asks the concrete symbol for its geometry, then draws background,
 * shapes and text in that order and erases the clearance last. The text is a single line, refitted
 * by layoutCodeText until it fits its band. CodeRecipe leaves the fields to the symbol's schema
 * and to CodeStyleSpec, and adds the family and token around them.
 */
#include "app/generators/code/code_symbol.h"

#include <cmath>
#include <limits>

#include "app/generators/code/code_symbol_catalog.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

namespace {

// Counts the first layout too, so at most seven refits follow. The cap ends the loop even if the
// measured width does not shrink in step with the font size.
constexpr int kMaxTextLayouts = 8;

void addToPath(toolkit::Path& path, const std::variant<CodeRect, CodeOval>& part) {
  if (const auto* rect = std::get_if<CodeRect>(&part)) {
    if (rect->isRounded()) {
      path.addRRect(rect->toRRect());
    } else {
      path.addRect(rect->rect);
    }
  } else if (const auto* oval = std::get_if<CodeOval>(&part)) {
    path.addOval(oval->rect);
  }
}

void drawShape(toolkit::Canvas& canvas, const CodeShape& shape, const toolkit::Paint& paint) {
  if (const auto* rect = std::get_if<CodeRect>(&shape)) {
    if (rect->isRounded()) {
      canvas.drawRRect(rect->toRRect(), paint);
    } else {
      canvas.drawRect(rect->rect, paint);
    }
  } else if (const auto* oval = std::get_if<CodeOval>(&shape)) {
    canvas.drawOval(oval->rect, paint);
  } else if (const auto* polygon = std::get_if<CodePolygon>(&shape)) {
    // front() on an empty vector is undefined, so a polygon without points draws nothing.
    if (polygon->points.empty()) return;
    toolkit::Path path;
    path.moveTo(polygon->points.front().dx, polygon->points.front().dy);
    for (std::size_t i = 1; i < polygon->points.size(); ++i) path.lineTo(polygon->points[i].dx, polygon->points[i].dy);
    path.close();
    canvas.drawPath(path, paint);
  } else if (const auto* ring = std::get_if<CodeRing>(&shape)) {
    toolkit::Path path;
    // A point in the hole lies inside both contours, an even count, and stays unfilled. Under the
    // nonzero rule two contours wound the same way would fill the hole.
    path.setFillType(toolkit::PathFillType::evenOdd);
    addToPath(path, ring->outer);
    addToPath(path, ring->inner);
    canvas.drawPath(path, paint);
  }
}

// The generic lambda needs a member named ink in each alternative of CodeShape; a new shape
// without one does not compile.
CodeInk inkOf(const CodeShape& shape) {
  return std::visit([](const auto& s) { return s.ink; }, shape);
}

std::unique_ptr<toolkit::Paragraph> layoutLine(const std::string& text, Color color, double fontSize) {
  toolkit::ParagraphStyle style;
  style.fontFamily = kCodeTextFontFamily;
  style.fontSize = fontSize;
  style.height = 1.0;
  style.maxLines = 1;
  style.textDirection = toolkit::TextDirection::ltr;
  toolkit::ParagraphBuilder builder(style);
  toolkit::TextStyle run;
  run.color = QColor::fromRgba(color.toArgb());
  run.fontFamily = kCodeTextFontFamily;
  run.fontSize = fontSize;
  // Spacing in proportion to the font size lets the whole line scale with it, which the refit in
  // layoutCodeText counts on.
  run.letterSpacing = fontSize * 0.06;
  run.height = 1.0;
  builder.pushStyle(run);
  builder.addText(text);
  std::unique_ptr<toolkit::Paragraph> paragraph = builder.build();
  // With unlimited width the line is not wrapped or cut, so maxIntrinsicWidth gives its full
  // natural width.
  paragraph->layout(std::numeric_limits<double>::infinity());
  return paragraph;
}

}  // namespace

Color codeTextColor(const FillStyle& ink) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(&ink)) return solid->color;
  if (const auto* gradient = dynamic_cast<const GradientFill*>(&ink)) return gradient->sampleAt({0.5, 0.5});
  // A fill that is neither solid nor a gradient gives opaque black text.
  return Color::fromArgb(0xFF000000);
}

// A band 300 wide and 100 high starts at size 82. If that line measures 410, the next size is 82 x
// 300 / 410 = 60, and the loop measures again. When the size reaches 1 or the layouts run out, the
// last line is returned even if it is still too wide.
CodeTextLayout layoutCodeText(const CodeTextBand& band, Color color) {
  CodeTextLayout out;
  const double bandWidth = band.rect.width();
  double f = band.rect.height() * 0.82;
  out.paragraph = layoutLine(band.text, color, f);
  out.layouts = 1;
  while (out.layouts < kMaxTextLayouts && out.paragraph->maxIntrinsicWidth() > bandWidth && f > 1) {
    f = f * bandWidth / out.paragraph->maxIntrinsicWidth();
    out.paragraph = layoutLine(band.text, color, f);
    ++out.layouts;
  }
  out.fontSize = f;
  return out;
}

void CodeSymbol::paint(toolkit::Canvas& canvas, toolkit::Size size, const CodeStyle& style) const {
  const CodeGeometry geometry = geometryFor(size);
  if (geometry.isEmpty()) return;
  canvas.drawRect(geometry.canvasRect, style.backgroundPaint(geometry.canvasRect));
  // The layer opens after the background is drawn, so the later clear erases the shapes and text
  // within the layer alone. Without it the clear would cut through the background to transparency.
  if (geometry.clearance) canvas.saveLayer(geometry.canvasRect, toolkit::Paint());
  // Both paints are laid over the symbol rectangle, so a gradient runs its full length across the
  // code and not across the quiet zone.
  const toolkit::Paint ink = style.inkPaint(geometry.symbolRect);
  const toolkit::Paint finder = style.finderPaint(geometry.symbolRect);
  for (const CodeShape& shape : geometry.shapes) drawShape(canvas, shape, inkOf(shape) == CodeInk::finder ? finder : ink);
  // An edge that is not a number fails these comparisons as well, so such a band is skipped before
  // any text is laid out.
  if (const auto& band = geometry.textBand;
      band && !band->text.empty() && band->rect.left < band->rect.right && band->rect.top < band->rect.bottom) {
    const Color color = style.ink ? codeTextColor(*style.ink) : Color::fromArgb(0xFF000000);
    CodeTextLayout text = layoutCodeText(*band, color);
    const toolkit::Offset centre = band->rect.center();
    // The position has to be worked out before the paragraph is moved into the draw call, as
    // text.paragraph is null afterwards.
    const toolkit::Offset at(centre.dx - text.paragraph->maxIntrinsicWidth() / 2,
                             centre.dy - text.paragraph->height() / 2);
    canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(std::move(text.paragraph)), at);
  }
  if (geometry.clearance) {
    toolkit::Paint clear;
    clear.isAntiAlias = true;
    clear.blendMode = toolkit::BlendMode::clear;
    // The clear blend ignores the paint's colour, so the ink stored in the clearance shape plays
    // no part here.
    drawShape(canvas, *geometry.clearance, clear);
    canvas.restore();
  }
}

nlohmann::ordered_json CodeRecipe::toJson() const {
  nlohmann::ordered_json j = {{"family", "code"}, {"token", token()}};
  if (ParamsJson s = symbol->toJson(); !s.empty()) j["symbol"] = std::move(s);
  if (nlohmann::ordered_json s = style.toJson(); !s.empty()) j["style"] = std::move(s);
  return j;
}

// The module count comes from the symbol and is empty when its data cannot be encoded; kind and
// axis are set regardless.
GeneratorSizeRule CodeRecipe::sizeRule() const {
  GeneratorSizeRule rule;
  rule.kind = GeneratorSizeRule::Kind::code;
  rule.moduleCount = symbol->modulesAcross();
  rule.axis = symbol->spanAxis();
  return rule;
}

GeneratorRecipePtr CodeRecipe::read(const nlohmann::ordered_json& map, const std::string& token, std::int64_t) {
  // The default symbol is needed here for its schema, which then builds a new symbol from the
  // stored fields.
  const CodeSymbolPtr defaults = CodeSymbolCatalog::defaultsFor(token);
  if (!defaults) return nullptr;
  const auto symbol = map.find("symbol");
  const auto style = map.find("style");
  return std::make_shared<const CodeRecipe>(
      defaults->schema().fromJson(symbol != map.end() && symbol->is_object() ? *symbol : ParamsJson::object()),
      CodeStyleSpec::fromJson(style != map.end() && style->is_object() ? *style : nlohmann::ordered_json::object()));
}

std::string CodeRecipe::computeSignature() const { return "code|" + symbol->signature() + "|" + style.signature(); }

}  // namespace kestrune
