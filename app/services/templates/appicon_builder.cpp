/*
 * Builds the editor layers of an app icon from a chosen look and a set of glyph layers.
 * appIconCandidateLayers is the full path: it takes the background and foreground groups from
 * appIconCandidateGroups, puts the tile finish between them and the border ring at the end, and
 * leaves out the parts the look does not use. The groups carry fixed names, and findAppIconGroup
 * looks them up by these names, so the names act as keys. The templates at the end supply simple
 * starter glyphs, sized from the canvas and safe zone rectangles passed to them.
 */
#include "app/services/templates/appicon_builder.h"

#include <algorithm>
#include <numbers>

#include "app/core/ids.h"
#include "app/core/localization.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_layout_utils.h"
#include "app/layers/vector_icon/vector_icon_layer.h"

namespace kestrune {
namespace {

// Part of a lookup key: findAppIconGroup compares whole names, so after a change here layers that
// carry the old suffix no longer match.
constexpr std::string_view kDarkSuffix = " \u00B7 Dark";

// Only the dark variant is marked: "Background" becomes "Background · Dark", while otherwise the
// base name is returned unchanged.
std::string variantGroupName(std::string_view base, AppIconVariant variant) {
  std::string name(base);
  if (variant == AppIconVariant::dark) name += kDarkSuffix;
  return name;
}

const std::vector<std::string>& managedGroupNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const AppIconVariant variant : kAppIconVariants) {
      out.push_back(appIconBackgroundGroupName(variant));
      out.push_back(appIconForegroundGroupName(variant));
    }
    // "Tile" and "Border" must stay equal to the names that buildTileFillGroup and
    // buildBorderRingGroup give their groups.
    for (const char* fixed : {"Monochrome", "Tile", "Border", "Badge"}) out.emplace_back(fixed);
    return out;
  }();
  return names;
}

}  // namespace

std::string appIconBackgroundGroupName(AppIconVariant variant) { return variantGroupName("Background", variant); }
std::string appIconForegroundGroupName(AppIconVariant variant) { return variantGroupName("Foreground", variant); }

const std::vector<std::string>& kAppIconManagedGroupNames = managedGroupNames();

// Returns the first group with exactly this name, or null. Null entries are skipped, and a layer
// that has the name but is not a group does not end the search.
std::shared_ptr<const GroupLayer> findAppIconGroup(const LayerList& layers, std::string_view name) {
  for (const EditorLayerPtr& layer : layers) {
    if (!layer || layer->name != name) continue;
    if (auto group = std::dynamic_pointer_cast<const GroupLayer>(layer)) return group;
  }
  return nullptr;
}

Rect appIconSafeZoneRect() {
  // The zone is the middle 66 of 108 units, the proportion of Android's adaptive icons. For a side
  // of 1024 it runs from about 199.1 to 824.9.
  return Rect{kAppIconCanvasSide * 21 / 108, kAppIconCanvasSide * 21 / 108, kAppIconCanvasSide * 87 / 108,
              kAppIconCanvasSide * 87 / 108};
}

toolkit::Matrix4 appIconForegroundScaleMatrix(double scale) {
  // Scales about the point (512, 512), which stays in place: with a scale of 0.7, x = 0 moves to
  // 512 - 0.7 x 512 = 153.6. The pivot is written as a number and does not follow
  // kAppIconCanvasSide, so the two must be changed together.
  toolkit::Matrix4 m = toolkit::Matrix4::translationValues(512, 512);
  m.scale(scale, scale, 1);
  m.translate(-512, -512);
  return m;
}

namespace {

LayerCommon namedLayer(std::string name, std::optional<std::string> id = std::nullopt) {
  LayerCommon common;
  // A caller that replaces an existing group can pass its id to keep the identity; otherwise a new
  // id is generated.
  common.id = id ? std::move(*id) : IdGenerator::generate();
  common.name = std::move(name);
  common.bounds = Rect{0, 0, kAppIconCanvasSide, kAppIconCanvasSide};
  return common;
}

std::shared_ptr<const GroupLayer> group(LayerCommon common, std::vector<EditorLayerPtr> children) {
  GroupFields fields;
  fields.children = LayerList(std::move(children));
  return std::make_shared<const GroupLayer>(std::move(common), std::move(fields));
}

std::shared_ptr<const VectorIconLayer> outlineLayer(std::string name, std::string path, FillStylePtr fill,
                                                    FillStylePtr stroke, double strokeWidth) {
  VectorIconLayerFields fields;
  fields.strokeStyle = std::move(stroke);
  fields.strokeWidth = strokeWidth;
  // The path's own size equals the layer bounds from namedLayer, so path coordinates are canvas
  // coordinates and are not rescaled.
  return std::make_shared<const VectorIconLayer>(namedLayer(std::move(name)), std::move(path),
                                                 toolkit::Size{kAppIconCanvasSide, kAppIconCanvasSide},
                                                 std::move(fill), std::move(fields));
}

FillStylePtr verticalGradient(std::vector<GradientStop> stops) {
  return std::make_shared<const GradientFill>(GradientType::linear, std::move(stops), -std::numbers::pi / 2,
                                              FillPoint{0.5, 0.5}, 0.5);
}

Color fromToolkit(toolkit::Color c) { return Color::fromArgb(c.value); }

}  // namespace

// Only the two glass finishes have a material; for the others the result is null. Blur and
// thickness grow with the size: at 1024, glass gets a blur of 18.432 and an edge of 20.48, while
// the strengths do not depend on the size.
std::shared_ptr<const GlassMaterial> appIconTileMaterial(AppIconTileFinish finish, double size) {
  // Blur and edge thickness as fractions of the canvas side.
  struct Glass {
    const char* presetId;
    double blur, tintStrength, edgeHighlight, thickness, refraction;
  };
  Glass glass;
  if (finish == AppIconTileFinish::glass) {
    glass = {"glass", 0.018, 0.1, 0.5, 0.02, 0};
  } else if (finish == AppIconTileFinish::liquidGlass) {
    glass = {"glass_liquid", 0.01, 0.08, 0.7, 0.035, 0.7};
  } else {
    // Leaving here also guarantees that the record declared without values above is filled before
    // it is read below.
    return nullptr;
  }
  GlassMaterialFields f{.blurSigma = glass.blur * size,
                        .tintColor = Color::fromArgb(0xFFFFFFFFu),
                        .tintStrength = glass.tintStrength,
                        .edgeHighlight = glass.edgeHighlight,
                        .thicknessPx = glass.thickness * size,
                        .refraction = glass.refraction,
                        .dispersion = 0,
                        .frost = 0,
                        .frostScale = 0.35,
                        .grain = 0};
  return std::make_shared<const GlassMaterial>(MaterialCommon{.presetId = glass.presetId, .opacity = 1.0}, f);
}

std::shared_ptr<const GroupLayer> buildTileFillGroup(const AppIconBorder& border, std::optional<std::string> id) {
  // Null tells the caller that there is no tile to add, as with a border that is not enabled in
  // buildBorderRingGroup.
  if (border.finish == AppIconTileFinish::none) return nullptr;
  const bool edgeLight = border.finish == AppIconTileFinish::edgeLight;
  // The edge light is a stroke of 10.24 centred on the path, so the path is moved in by half of
  // that, 5.12, to keep the outer half of the stroke within the mask.
  std::string path = appIconMaskSvgPathD(border.shape, kAppIconCanvasSide, edgeLight ? 5.12 : 0);
  FillStylePtr fill;
  FillStylePtr stroke;
  double strokeWidth = 0;
  switch (border.finish) {
    case AppIconTileFinish::glass:
    case AppIconTileFinish::liquidGlass:
      // Both glass finishes share this opaque fill; what tells them apart is the material set on
      // the group below.
      fill = solidFill(0xFFFFFFFFu);
      break;
    case AppIconTileFinish::sheen:
      // The fade runs from about half opaque white (alpha 0x80) to nothing at 0.55. The end stop
      // is transparent white rather than transparent black, so the fade does not turn grey on the
      // way.
      fill = verticalGradient({{Color::fromArgb(0x80FFFFFFu), 0.0}, {Color::fromArgb(0x00FFFFFFu), 0.55}});
      break;
    case AppIconTileFinish::edgeLight: {
      const auto rim = tileRimColors(0.4, 0.25);
      stroke = verticalGradient({{fromToolkit(rim[0]), 0.0},
                                 {fromToolkit(rim[1]), 0.34},
                                 {fromToolkit(rim[2]), 0.62},
                                 {fromToolkit(rim[3]), 1.0}});
      strokeWidth = 10.24;
      break;
    }
    // Already handled by the early return; the case keeps the switch complete for the enum.
    case AppIconTileFinish::none:
      break;
  }
  LayerCommon common = namedLayer("Tile", std::move(id));
  // The material belongs to the group, not to the outline inside it. It is null for sheen and edge
  // light, which are plain paint.
  common.material = appIconTileMaterial(border.finish, kAppIconCanvasSide);
  return group(std::move(common), {outlineLayer("Tile Fill", std::move(path), std::move(fill), std::move(stroke),
                                                strokeWidth)});
}

std::shared_ptr<const GroupLayer> buildBorderRingGroup(const AppIconBorder& border, std::optional<std::string> id) {
  if (!border.enabled) return nullptr;
  // The thickness is a fraction of the side and is limited before use, so extreme values still
  // give a visible ring that leaves room inside. At 1024 the default 0.04 gives 40.96, and the
  // limits are 5.12 and 143.36.
  const double w = std::clamp(border.thickness, 0.005, 0.14) * kAppIconCanvasSide;
  // The stroke is centred on its path, so an inset of half the width puts its outer edge on the
  // mask outline. The border's paint is used as the stroke, and the path has no fill, which leaves
  // the middle open.
  return group(namedLayer("Border", std::move(id)),
               {outlineLayer("Border", appIconMaskSvgPathD(border.shape, kAppIconCanvasSide, w / 2), nullptr,
                             border.fill, w)});
}

std::pair<std::shared_ptr<const GroupLayer>, std::shared_ptr<const GroupLayer>> appIconCandidateGroups(
    const IconCandidate& candidate, const std::vector<EditorLayerPtr>& glyphLayers) {
  ShapeLayerFields shape;
  shape.strokeStyle = nullptr;
  shape.strokeWidth = 0;
  std::vector<EditorLayerPtr> background{std::make_shared<const ShapeLayer>(
      namedLayer("Background Fill"), ShapeType::rectangle, candidate.background, std::move(shape))};
  if (candidate.decor) {
    // The decor goes after the fill but into the same group, so the background effects cover both.
    for (EditorLayerPtr& layer : appIconDecorLayers(*candidate.decor)) background.push_back(std::move(layer));
  }
  LayerCommon backgroundCommon = namedLayer(appIconBackgroundGroupName(AppIconVariant::light));
  backgroundCommon.effects = EffectList(candidate.backgroundEffects);
  auto backgroundGroup = group(std::move(backgroundCommon), std::move(background));

  std::vector<EditorLayerPtr> glyphs;
  glyphs.reserve(glyphLayers.size());
  for (const EditorLayerPtr& layer : glyphLayers) {
    // Only vector icon layers can take a glyph treatment. Other layers, and all of them when the
    // look has no treatment, are passed on as the same shared objects; a null entry also ends up
    // in that branch.
    const auto* vector = dynamic_cast<const VectorIconLayer*>(layer.get());
    if (candidate.glyphTreatment && vector != nullptr) {
      glyphs.push_back(applyGlyphTreatment(*vector, *candidate.glyphTreatment, candidate.glyphInk));
    } else {
      glyphs.push_back(layer);
    }
  }
  std::vector<LayerEffectPtr> effects = candidate.foregroundEffects;
  // The tint goes last, behind the look's own effects; the order of the list is part of the
  // result.
  if (candidate.foregroundTint) effects.push_back(candidate.foregroundTint);
  // The scale is set on the group, so the glyph layers keep their own transforms and shrink or
  // grow together about the canvas centre.
  LayerCommon foregroundCommon = namedLayer(appIconForegroundGroupName(AppIconVariant::light));
  // A NaN scale is not 1 and goes into the matrix as it is.
  if (candidate.foregroundScale != 1.0) foregroundCommon.transform = appIconForegroundScaleMatrix(candidate.foregroundScale);
  foregroundCommon.effects = EffectList(std::move(effects));
  return {std::move(backgroundGroup), group(std::move(foregroundCommon), std::move(glyphs))};
}

// The result holds two to four groups and no null entries, because tile and ring are added only
// when their builders return one. The ring comes after the foreground, so a large glyph cannot
// cover it.
std::vector<EditorLayerPtr> appIconCandidateLayers(const IconCandidate& candidate,
                                                   const std::vector<EditorLayerPtr>& glyphLayers) {
  auto [background, foreground] = appIconCandidateGroups(candidate, glyphLayers);
  std::vector<EditorLayerPtr> layers{std::move(background)};
  if (auto tile = buildTileFillGroup(candidate.tile)) layers.push_back(std::move(tile));
  layers.push_back(std::move(foreground));
  if (auto ring = buildBorderRingGroup(candidate.tile)) layers.push_back(std::move(ring));
  return layers;
}

BrandPalette AppIconTemplate::palette() const { return BrandPalette::normalize(colors); }

namespace {

// Unlike namedLayer, this keeps the bounds at the origin and puts the position into the transform,
// so callers pass a size and a place separately.
LayerCommon glyphCommon(const Rect& bounds, double x, double y) {
  LayerCommon common;
  common.id = IdGenerator::generate();
  common.name = "Glyph";
  common.transform = toolkit::Matrix4::translationValues(x, y);
  common.bounds = bounds;
  return common;
}

// A square of 0.72 of the safe zone's shorter side, centred on the canvas.
std::vector<EditorLayerPtr> squareGlyph(const Rect& canvas, const Rect& safe, ShapeType type, FillStylePtr fill,
                                        double cornerShare) {
  // For the safe zone of a 1024 canvas the shorter side is about 625.8, which gives a square of
  // about 450.6. Taking the shorter side keeps it inside a zone that is not square.
  const double a = 0.72 * std::min(safe.width(), safe.height());
  const double cx = (canvas.left + canvas.right) / 2;
  const double cy = (canvas.top + canvas.bottom) / 2;
  ShapeLayerFields fields;
  fields.strokeStyle = nullptr;
  // The radius is a share of the square's side and so scales with it: 0.24 of 450.6 is about 108.
  fields.cornerTopLeft = fields.cornerTopRight = fields.cornerBottomLeft = fields.cornerBottomRight = cornerShare * a;
  return {std::make_shared<const ShapeLayer>(glyphCommon(Rect{0, 0, a, a}, cx - a / 2, cy - a / 2), type,
                                             std::move(fill), std::move(fields))};
}

std::vector<EditorLayerPtr> _roundedTileGlyph(const Rect& canvas, const Rect& safe) {
  // The gradient is fixed here. It repeats the first two colours of the "squircle" template but
  // does not follow them if that list is changed.
  auto fill = std::make_shared<const GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFF6D5BFFu), 0.0}, {Color::fromArgb(0xFF22D3EEu), 1.0}},
      std::numbers::pi / 2, FillPoint{0.5, 0.5}, 0.5);
  return squareGlyph(canvas, safe, ShapeType::rectangle, std::move(fill), 0.24);
}

std::vector<EditorLayerPtr> _circleGlyph(const Rect& canvas, const Rect& safe) {
  return squareGlyph(canvas, safe, ShapeType::ellipse, solidFill(0xFFFFFFFFu), 0);
}

// The letter at half the canvas width, bold and centred across the safe zone's width, its box
// as high as the letter measures there, centred on the canvas vertically.
std::vector<EditorLayerPtr> _letterGlyph(const std::string& letter, const Rect& canvas, const Rect& safe) {
  const double fontSize = 0.5 * canvas.width();
  // Measured with the same text, weight, size and width as the layer built below. If these drift
  // apart, the box height no longer fits the letter and the vertical centring is off.
  const Rect measured = measureTextBounds(letter, 700, fontSize, MeasureTextOptions{.constrainedWidth = safe.width()});
  const double h = measured.height();
  const double cy = (canvas.top + canvas.bottom) / 2;
  TextLayerFields fields;
  // The box keeps the safe zone's width instead of shrinking to the letter, which gives the centre
  // alignment a width to work in.
  fields.hasFixedWidth = true;
  return {std::make_shared<const TextLayer>(glyphCommon(Rect{0, 0, safe.width(), h}, safe.left, cy - h / 2), letter,
                                            fontSize, 700, solidFill(0xFFFFFFFFu), toolkit::TextAlign::center,
                                            std::move(fields))};
}

std::vector<Color> colorsOf(std::initializer_list<std::uint32_t> values) {
  std::vector<Color> colors;
  for (const std::uint32_t v : values) colors.push_back(Color::fromArgb(v));
  return colors;
}

}  // namespace

const std::vector<AppIconTemplate>& appIconTemplates() {
  // Built on the first call and shared afterwards, so references to entries stay valid. The
  // lambdas fix the letter, since a glyph builder receives only the canvas and the safe zone.
  static const std::vector<AppIconTemplate> templates{
      {"letter", localized("Letter Mark"),
       [](const Rect& canvas, const Rect& safe) { return _letterGlyph("A", canvas, safe); },
       colorsOf({0xFF6D5BFFu, 0xFF9C8CFFu})},
      {"monogram", localized("Monogram"),
       [](const Rect& canvas, const Rect& safe) { return _letterGlyph("K", canvas, safe); },
       colorsOf({0xFF12C2E9u, 0xFF2A6EF5u})},
      {"dot", localized("Dot"), _circleGlyph, colorsOf({0xFFFF8A3Cu, 0xFFFF3D7Fu})},
      {"squircle", localized("Rounded Tile"), _roundedTileGlyph, colorsOf({0xFF6D5BFFu, 0xFF22D3EEu, 0xFF1B1E2Bu})},
  };
  return templates;
}

}  // namespace kestrune
