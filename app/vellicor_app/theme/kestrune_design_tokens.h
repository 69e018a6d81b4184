#pragma once
// Surface styles as pure functions of a palette: design tokens (cards, inputs, panels,
// dividers, selection, property labels), light effects (tinted fills, rims, blooms, sheens
// and the call-to-action gradient) and the surface edge light.
#include <QColor>

#include <optional>
#include <set>
#include <vector>

#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/canvas/paragraph.h"
#include "toolkit/widgets/decoration.h"

class QPainter;
class QRectF;
class QSizeF;

namespace kestrune {

// The colour as Qt takes it (8-bit channels, rounded half away from zero).
QColor toQColor(const Color& c);
// The colour at alpha `a` (a fraction).
Color atAlpha(const Color& c, double a);
// `fg` composited over the opaque `bg`.
Color alphaBlend(const Color& fg, const Color& bg);

enum class GlowLevel { hover, selected, engaged };

class KestruneDesignTokens {
 public:
  static Color cardBackgroundOf(const KestrunePalette& p);
  static Color inputBackgroundOf(const KestrunePalette& p);
  static Color panelBackgroundOf(const KestrunePalette& p);
  static Color dividerColorOf(const KestrunePalette& p);
  static Color inputHoverBorderOf(const KestrunePalette& p);
  static Color inputPressedBackgroundOf(const KestrunePalette& p);
  static Color selectedBorderOf(const KestrunePalette& p);
  static Color selectedBackgroundOf(const KestrunePalette& p);
  static Color outlineFillOf(const KestrunePalette& p, bool hovered, bool pressed);
  static toolkit::BoxDecoration cardDecorationOf(const KestrunePalette& p);
  static toolkit::BoxDecoration inputDecorationOf(const KestrunePalette& p);
  static toolkit::TextStyle propertyLabelStyleOf(const KestrunePalette& p);
  static toolkit::TextStyle propertyGroupLabelStyleOf(const KestrunePalette& p);
};

class KestruneLightFx {
 public:
  static Color fillColorOf(const KestrunePalette& p, GlowLevel level);
  static Color rimColorOf(const KestrunePalette& p, GlowLevel level, std::optional<Color> tint = std::nullopt);
  // Transparent for no level; otherwise opaque.
  static Color litSurfaceOf(const KestrunePalette& p, std::optional<GlowLevel> level);
  static std::vector<toolkit::BoxShadow> bloomOf(const KestrunePalette& p, GlowLevel level,
                                                 std::optional<Color> tint = std::nullopt);
  static toolkit::BoxDecoration emissiveOf(const KestrunePalette& p, std::optional<GlowLevel> level, double radius,
                                           std::optional<Color> fill = std::nullopt);
  static toolkit::BoxDecoration topSheenOf(const KestrunePalette& p, double radius, bool hovered = false,
                                           bool pressed = false);
  static Color accentFillOf(const KestrunePalette& p, bool hovered, bool pressed);
  static toolkit::BoxDecoration ctaOf(const KestrunePalette& p, bool hovered, bool pressed, double radius);
  // The colour with its HSL lightness moved by `delta` (kept in 0..1); alpha kept.
  static Color shiftLightness(const Color& c, double delta);
};

enum class SurfaceLightEdge { top, bottom };

// Depth of the edge band of a surface `height` high.
double edgeLightDepth(SurfaceLightEdge edge, double height);
// The accent band along the top and bottom edges of `rect`.
void paintSurfaceEdgeLight(QPainter& painter, const QRectF& rect, const KestrunePalette& palette,
                           const std::set<SurfaceLightEdge>& edges = {SurfaceLightEdge::top, SurfaceLightEdge::bottom});

class SurfaceEdgeLightPainter {
 public:
  SurfaceEdgeLightPainter(KestrunePalette palette, std::set<SurfaceLightEdge> edges)
      : palette_(std::move(palette)), edges_(std::move(edges)) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  bool shouldRepaint(const SurfaceEdgeLightPainter& old) const {
    return !(old.palette_ == palette_) || old.edges_ != edges_;
  }

 private:
  KestrunePalette palette_;
  std::set<SurfaceLightEdge> edges_;
};

}  // namespace kestrune
