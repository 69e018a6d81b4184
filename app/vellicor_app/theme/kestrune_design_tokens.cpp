/*
 * Turns a palette into colours, text styles and box decorations, and paints a coloured glow along
 * the top and bottom edges of a surface. The decorations are assembled from the smaller colour
 * functions here, with separate strengths for dark and light palettes, and keep no state between
 * calls. Colours stay in the Color type while alpha and lightness are adjusted and become QColor
 * only when handed to the toolkit or Qt. For the edge light, a depth is worked out per edge, then
 * the band is composed in an off-screen image and drawn onto the caller's painter.
 */
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/core/color/hsl_color.h"

namespace kestrune {

QColor toQColor(const Color& c) { return QColor::fromRgba(c.toArgb()); }

Color atAlpha(const Color& c, double a) { return c.withAlpha(a); }

// Treats the background as opaque: its own alpha is ignored and the result has alpha 1. A white
// foreground at alpha 0.25 over black gives 0.25 in each channel.
Color alphaBlend(const Color& fg, const Color& bg) {
  const double a = fg.a;
  return Color{1.0, fg.r * a + bg.r * (1 - a), fg.g * a + bg.g * (1 - a), fg.b * a + bg.b * (1 - a)};
}

namespace {
const Color kWhite{1, 1, 1, 1};
const Color kBlack{1, 0, 0, 0};
const Color kTransparent{0, 0, 0, 0};

double byLevel(GlowLevel level, double engaged, double selected, double hover) {
  switch (level) {
    case GlowLevel::engaged: return engaged;
    case GlowLevel::selected: return selected;
    case GlowLevel::hover: return hover;
  }
  // Covers a value outside the enumerators; the switch has no default.
  return hover;
}
}  // namespace

// ---- design tokens ----

Color KestruneDesignTokens::cardBackgroundOf(const KestrunePalette& p) { return p.isDark() ? p.surface : p.base; }
Color KestruneDesignTokens::inputBackgroundOf(const KestrunePalette& p) { return p.isDark() ? p.background : p.base; }
Color KestruneDesignTokens::panelBackgroundOf(const KestrunePalette& p) {
  return p.isDark() ? atAlpha(p.base, 0.95) : p.background;
}
Color KestruneDesignTokens::dividerColorOf(const KestrunePalette& p) {
  return atAlpha(p.border, p.isDark() ? 0.6 : 0.8);
}
Color KestruneDesignTokens::inputHoverBorderOf(const KestrunePalette& p) {
  return p.isDark() ? atAlpha(p.border, 0.6) : p.surface;
}
Color KestruneDesignTokens::inputPressedBackgroundOf(const KestrunePalette& p) {
  return p.isDark() ? atAlpha(p.border, 0.85) : p.border;
}
Color KestruneDesignTokens::selectedBorderOf(const KestrunePalette& p) {
  return KestruneLightFx::rimColorOf(p, GlowLevel::selected);
}
Color KestruneDesignTokens::selectedBackgroundOf(const KestrunePalette& p) {
  return KestruneLightFx::fillColorOf(p, GlowLevel::selected);
}
Color KestruneDesignTokens::outlineFillOf(const KestrunePalette& p, bool hovered, bool pressed) {
  // Pressed is tested first, so a control that is both hovered and pressed shows the pressed fill.
  if (pressed) return inputPressedBackgroundOf(p);
  if (hovered) return inputHoverBorderOf(p);
  return cardBackgroundOf(p);
}

toolkit::BoxDecoration KestruneDesignTokens::cardDecorationOf(const KestrunePalette& p) {
  toolkit::BoxDecoration d;
  d.color = toQColor(cardBackgroundOf(p));
  d.border = toolkit::BorderSide{toQColor(p.border), 1};
  d.radius = 12;
  // The colour is ARGB, black at alpha 15 of 255, about 6%. Dark palettes get no card shadow.
  if (!p.isDark()) d.shadows.push_back({QColor::fromRgba(0x0F000000), QPointF(0, 1), 3, 0});
  return d;
}

toolkit::BoxDecoration KestruneDesignTokens::inputDecorationOf(const KestrunePalette& p) {
  toolkit::BoxDecoration d;
  d.color = toQColor(inputBackgroundOf(p));
  d.border = toolkit::BorderSide{toQColor(p.border), 1};
  d.radius = 8;
  return d;
}

toolkit::TextStyle KestruneDesignTokens::propertyLabelStyleOf(const KestrunePalette& p) {
  toolkit::TextStyle s;
  s.color = toQColor(p.textSecondary);
  s.fontSize = 12;
  s.fontWeight = 500;
  return s;
}

toolkit::TextStyle KestruneDesignTokens::propertyGroupLabelStyleOf(const KestrunePalette& p) {
  toolkit::TextStyle s;
  s.color = toQColor(p.textFaint);
  s.fontSize = 10;
  s.fontWeight = 600;
  s.letterSpacing = 1.5;
  return s;
}

// ---- light effects ----

Color KestruneLightFx::fillColorOf(const KestrunePalette& p, GlowLevel level) {
  switch (level) {
    case GlowLevel::engaged: return atAlpha(p.accent, 0.16);
    case GlowLevel::selected: return atAlpha(p.accent, 0.10);
    case GlowLevel::hover: return atAlpha(p.textFaint, 0.18);
  }
  return kTransparent;
}

// A tint takes the place of the accent, but the strength still comes from the level: selected on a
// dark palette gives 0.55 with or without one.
Color KestruneLightFx::rimColorOf(const KestrunePalette& p, GlowLevel level, std::optional<Color> tint) {
  const double a = p.isDark() ? byLevel(level, 0.85, 0.55, 0.30) : byLevel(level, 1.0, 0.70, 0.40);
  return atAlpha(tint.value_or(p.accent), a);
}

// Mixes the accent into the border colour, so a lit surface is opaque, unlike the see-through
// fillColorOf. Engaged on a dark palette is 0.24 accent and 0.76 border; no level gives full
// transparency.
Color KestruneLightFx::litSurfaceOf(const KestrunePalette& p, std::optional<GlowLevel> level) {
  if (!level) return kTransparent;
  const double a = p.isDark() ? byLevel(*level, 0.24, 0.18, 0.10) : byLevel(*level, 0.18, 0.14, 0.08);
  return alphaBlend(atAlpha(p.accent, a), p.border);
}

std::vector<toolkit::BoxShadow> KestruneLightFx::bloomOf(const KestrunePalette& p, GlowLevel level,
                                                         std::optional<Color> tint) {
  if (level == GlowLevel::hover) return {};
  const Color t = tint.value_or(p.accent);
  const bool dark = p.isDark();
  if (level == GlowLevel::selected) {
    // Dark palettes glow evenly around the box, with no offset; light ones shift the glow down by
    // 2 here and by 3 when engaged.
    return {{toQColor(atAlpha(t, dark ? 0.22 : 0.26)), QPointF(0, dark ? 0 : 2), 10, dark ? -3.0 : -2.0}};
  }
  return {{toQColor(atAlpha(t, dark ? 0.35 : 0.38)), QPointF(0, dark ? 0 : 3), 14, dark ? -3.0 : -2.0}};
}

toolkit::BoxDecoration KestruneLightFx::emissiveOf(const KestrunePalette& p, std::optional<GlowLevel> level,
                                                   double radius, std::optional<Color> fill) {
  toolkit::BoxDecoration d;
  d.radius = radius;
  // An explicit fill wins over the level. Otherwise hover takes the translucent fill, so what lies
  // behind shows through, while selected and engaged take the opaque lit surface.
  if (fill) {
    d.color = toQColor(*fill);
  } else if (!level) {
    d.color = toQColor(kTransparent);
  } else if (*level == GlowLevel::hover) {
    d.color = toQColor(fillColorOf(p, GlowLevel::hover));
  } else {
    d.color = toQColor(litSurfaceOf(p, level));
  }
  // The border is 1 wide even without a level and merely turns transparent, so its width does not
  // change as the level comes and goes.
  d.border = toolkit::BorderSide{level ? toQColor(rimColorOf(p, *level)) : toQColor(kTransparent), 1};
  if (level) d.shadows = bloomOf(p, *level);
  return d;
}

toolkit::BoxDecoration KestruneLightFx::topSheenOf(const KestrunePalette& p, double radius, bool hovered,
                                                   bool pressed) {
  const double k = pressed ? 0.6 : 1.0;
  // Pressing cancels the hover lift as well as dimming. On a dark palette the top alpha is 0.42 at
  // rest, 0.50 hovered and 0.42 * 0.6 = 0.252 pressed.
  const double h = hovered && !pressed ? 0.08 : 0.0;
  const bool dark = p.isDark();
  toolkit::BoxDecoration d;
  d.radius = radius;
  d.gradient = toolkit::LinearGradient{toolkit::LinearGradient::Direction::topToBottom,
                                       {toQColor(atAlpha(kWhite, ((dark ? 0.42 : 0.46) + h) * k)),
                                        toQColor(atAlpha(kWhite, (dark ? 0.10 : 0.12) * k)),
                                        toQColor(atAlpha(kWhite, 0))},
                                       {0, 0.08, 0.5}};
  return d;
}

Color KestruneLightFx::shiftLightness(const Color& c, double delta) {
  HslColor hsl = HslColor::fromColor(c);
  // The clamp keeps lightness in range near the ends: 0.97 raised by 0.06 stops at 1.0. The
  // colour's alpha is carried over unchanged.
  hsl.l = std::clamp(hsl.l + delta, 0.0, 1.0);
  return hsl.toColor(c.a);
}

Color KestruneLightFx::accentFillOf(const KestrunePalette& p, bool hovered, bool pressed) {
  if (pressed) return shiftLightness(p.accent, -0.05);
  if (hovered) return shiftLightness(p.accent, 0.06);
  return p.accent;
}

toolkit::BoxDecoration KestruneLightFx::ctaOf(const KestrunePalette& p, bool hovered, bool pressed, double radius) {
  // The same shifts as in accentFillOf, so gradient and plain accent buttons react alike.
  const double d = pressed ? -0.05 : hovered ? 0.06 : 0.0;
  toolkit::LinearGradient g;
  g.direction = toolkit::LinearGradient::Direction::leftToRight;
  // At rest the palette colours are used as they are, without a trip through HSL.
  for (const Color& c : p.accentGradient) g.colors.push_back(toQColor(d != 0 ? shiftLightness(c, d) : c));
  toolkit::BoxDecoration box;
  box.gradient = g;
  box.radius = radius;
  const bool dark = p.isDark();
  if (pressed) {
    box.shadows.push_back({toQColor(atAlpha(p.accent, dark ? 0.22 : 0.15)), QPointF(0, 1), 8, -6});
  } else if (hovered) {
    box.shadows.push_back({toQColor(atAlpha(p.accent, dark ? 0.45 : 0.32)), QPointF(0, 5), 22, -4});
  } else {
    box.shadows.push_back({toQColor(atAlpha(p.accent, dark ? 0.30 : 0.20)), QPointF(0, 4), 16, -4});
  }
  return box;
}

// ---- edge light ----

double edgeLightDepth(SurfaceLightEdge edge, double height) {
  // Written as a negation so that a NaN height also gives 0.
  if (!(height > 0)) return 0;
  const double bottom = std::min(0.45 * height, 240.0);
  if (edge == SurfaceLightEdge::bottom) return std::min(bottom, height);
  // The top band gives way first: it may only use what remains after the bottom depth and a gap of
  // 190, whether or not a bottom band is drawn. Height 400 gives a bottom of 180 and a top of
  // min(112, 150, 30) = 30; height 300 leaves 300 - 135 - 190 below zero, so the top is 0; height
  // 1000 reaches both caps, 240 and 150.
  return std::min({0.28 * height, 150.0, std::max(height - bottom - 190, 0.0), height});
}

namespace {

// Builds the band in a separate image because the fades use DestinationIn, which scales the alpha
// of whatever is already there; on the caller's painter that would erase the surface beneath. The
// order matters: colours, inward fade, edge line, side fade.
void paintBand(QPainter& painter, const QRectF& rect, const KestrunePalette& palette, SurfaceLightEdge edge,
               double depth) {
  const bool bottom = edge == SurfaceLightEdge::bottom;
  const QRectF band(rect.left(), bottom ? rect.bottom() - depth : rect.top(), rect.width(), depth);
  if (band.isEmpty()) return;
  const bool dark = palette.isDark();
  // The layer: the band grown by one pixel on every side, in device-independent pixels.
  const QRectF grown = band.adjusted(-1, -1, 1, 1);
  const QSize size(int(std::ceil(grown.width())), int(std::ceil(grown.height())));
  QImage layer(size, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  // The band in layer coordinates. It starts at (1, 1), inside the one-pixel margin.
  const QRectF local = band.translated(-grown.topLeft());
  auto horizontal = [&](double alpha) {
    QLinearGradient g(local.left(), 0, local.right(), 0);
    const auto& colors = palette.accentGradient;
    for (std::size_t i = 0; i < colors.size(); ++i) {
      // Spreads the colours evenly, three landing at 0, 0.5 and 1. A single colour is put at 0,
      // which avoids dividing by zero.
      const double stop = colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1);
      g.setColorAt(stop, toQColor(atAlpha(colors[i], alpha)));
    }
    return g;
  };
  QPainter p(&layer);
  p.fillRect(local, horizontal(1.0));
  // Fade inward from the surface edge.
  const double a = bottom ? (dark ? 0.16 : 0.17) : (dark ? 0.10 : 0.11);
  // Runs from the surface edge towards the inside, so the start point flips with the edge. Only
  // the alpha of these stops counts under DestinationIn; the white does not show.
  QLinearGradient inward(0, bottom ? local.bottom() : local.top(), 0, bottom ? local.top() : local.bottom());
  inward.setColorAt(0, toQColor(atAlpha(kWhite, a)));
  inward.setColorAt(0.35, toQColor(atAlpha(kWhite, 0.35 * a)));
  inward.setColorAt(1, toQColor(atAlpha(kWhite, 0)));
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), inward);
  // The edge line keeps its own alpha.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Drawn after the inward fade, which would otherwise have scaled the line down to the faint
  // strength of the band.
  const double b = bottom ? (dark ? 0.40 : 0.46) : (dark ? 0.28 : 0.32);
  const QRectF line(local.left(), bottom ? local.bottom() - 1 : local.top(), local.width(), 1);
  p.fillRect(line, horizontal(b));
  // Fade both sides.
  const double w = std::min(0.3 * band.width(), 96.0);
  // The share of the width that each side fade takes. A band 200 wide fades over 60, a share of
  // 0.3; one 1000 wide stops at 96, a share of 0.096. It never exceeds 0.3, so the stops at s and
  // 1 - s stay in order.
  const double s = band.width() > 0 ? w / band.width() : 0;
  QLinearGradient sides(local.left(), 0, local.right(), 0);
  sides.setColorAt(0, QColor(255, 255, 255, 0));
  sides.setColorAt(s, QColor(255, 255, 255, 255));
  sides.setColorAt(1 - s, QColor(255, 255, 255, 255));
  sides.setColorAt(1, QColor(255, 255, 255, 0));
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  // Comes last so that the edge line fades out at the sides together with the band.
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), sides);
  // Painting on the layer has to be finished before it serves as the source image.
  p.end();
  // Undoes the shift made for the layer, so the band lands back at its place in the surface.
  painter.drawImage(grown.topLeft(), layer);
}

}  // namespace

void paintSurfaceEdgeLight(QPainter& painter, const QRectF& rect, const KestrunePalette& palette,
                           const std::set<SurfaceLightEdge>& edges) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  // A fixed order, top and then bottom, whatever the caller put in the set.
  for (SurfaceLightEdge e : {SurfaceLightEdge::top, SurfaceLightEdge::bottom}) {
    if (!edges.count(e)) continue;
    const double depth = edgeLightDepth(e, rect.height());
    // Depth is 0 for the top edge of surfaces up to about 345 high, which therefore get no top
    // band.
    if (depth > 0) paintBand(painter, rect, palette, e, depth);
  }
}

void SurfaceEdgeLightPainter::paint(QPainter& painter, const QSizeF& size) const {
  paintSurfaceEdgeLight(painter, QRectF(QPointF(0, 0), size), palette_, edges_);
}

}  // namespace kestrune
