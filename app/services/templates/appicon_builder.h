#pragma once
// The layer tree of an app-icon document: the top-level groups the studio manages and how they
// are found again in a document's layer list, the safe zone, and the groups a finished look
// (an IconCandidate) and its glyph layers become.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <optional>
#include <utility>

#include "app/core/color/color.h"
#include "app/core/constants/app_icon_masks.h"
#include "app/core/fill_style.h"
#include "app/layers/editor_layer.h"
#include "app/services/templates/appicon_border.h"
#include "app/services/templates/appicon_decor.h"
#include "app/services/templates/appicon_glyph_treatment.h"
#include "app/services/templates/appicon_palette_math.h"
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

class GroupLayer;
class ColorOverlayEffect;
class GlassMaterial;

// "Background" for the light variant, "Background · Dark" (a space, U+00B7 and a space) for
// the dark one; likewise "Foreground" and "Foreground · Dark".
std::string appIconBackgroundGroupName(AppIconVariant variant);
std::string appIconForegroundGroupName(AppIconVariant variant);

// The eight managed group names in their order: each variant's background and foreground
// ("Background", "Foreground", "Background · Dark", "Foreground · Dark"), then "Monochrome",
// "Tile", "Border" and "Badge". Built on first use and never changed.
extern const std::vector<std::string>& kAppIconManagedGroupNames;

// The first layer of the top-level list that is a group and whose name equals `name` exactly;
// layers of other kinds with that name are skipped and nested groups are not searched. Null
// when there is none.
std::shared_ptr<const GroupLayer> findAppIconGroup(const LayerList& layers, std::string_view name);

// The icon canvas is 1024 x 1024; the safe zone its central 66/108 of each side.
inline constexpr double kAppIconCanvasSide = 1024;
Rect appIconSafeZoneRect();

// Scales x and y by `scale` about the canvas centre (512, 512).
toolkit::Matrix4 appIconForegroundScaleMatrix(double scale);

// One finished icon look.
struct IconCandidate {
  std::string id;
  IconStyleFamilyId family = IconStyleFamilyId::flat;
  std::string label;
  FillStylePtr background;
  std::vector<LayerEffectPtr> backgroundEffects;
  std::vector<LayerEffectPtr> foregroundEffects;
  std::shared_ptr<const ColorOverlayEffect> foregroundTint;  // recolours the whole foreground
  AppIconBorder tile;
  AppIconMaskKind maskKind = AppIconMaskKind::squircle;
  double foregroundScale = 1.0;  // about the canvas centre
  std::optional<AppIconGlyphTreatment> glyphTreatment;  // none: the glyphs as they are
  std::optional<IconDecor> decor;
  Color glyphInk;
  double contrast = 0;  // the worst ink contrast measured for the look
  IconCandidateTone tone = IconCandidateTone::either;
};

// The look's "Background" group (its fill, then its decor) and "Foreground" group (the glyphs,
// vector glyphs treated, scaled about the centre, with the look's effects and tint last).
std::pair<std::shared_ptr<const GroupLayer>, std::shared_ptr<const GroupLayer>> appIconCandidateGroups(
    const IconCandidate& candidate, const std::vector<EditorLayerPtr>& glyphLayers);
// The top-level layers of an icon document, bottom first: Background, Tile (when the finish
// has one), Foreground, Border (when the ring is on).
std::vector<EditorLayerPtr> appIconCandidateLayers(const IconCandidate& candidate,
                                                   const std::vector<EditorLayerPtr>& glyphLayers);
// The "Tile" group of the border's finish, none for the finish none.
std::shared_ptr<const GroupLayer> buildTileFillGroup(const AppIconBorder& border,
                                                     std::optional<std::string> id = std::nullopt);
// The "Border" ring group, none when the ring is off. The ring's width is the thickness held to
// 0.005..0.14 of the canvas, its outer edge on the mask outline.
std::shared_ptr<const GroupLayer> buildBorderRingGroup(const AppIconBorder& border,
                                                       std::optional<std::string> id = std::nullopt);
// The glass of the glass and liquid-glass finishes for a canvas side; none for the others.
std::shared_ptr<const GlassMaterial> appIconTileMaterial(AppIconTileFinish finish, double size);

// A built-in glyph an icon starts from: its glyph layers for the canvas and safe-zone
// rectangles, and the colours its palette comes from.
struct AppIconTemplate {
  using Build = std::function<std::vector<EditorLayerPtr>(const Rect& canvas, const Rect& safe)>;
  std::string id;
  std::string label;  // localized when the list is made
  Build build;
  std::vector<Color> colors;
  // BrandPalette::normalize of the colours, on each call.
  BrandPalette palette() const;
};

// "letter" (the letter A), "monogram" (the letter K), "dot" (a circle) and "squircle" (a rounded
// square), in this order; made on first use. Every glyph layer is named "Glyph" and has a fresh
// id.
const std::vector<AppIconTemplate>& appIconTemplates();

}  // namespace kestrune
