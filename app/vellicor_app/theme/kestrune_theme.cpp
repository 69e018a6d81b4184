/*
 * Turns a palette into a full widget theme, blends two such themes for a transition and converts a
 * theme to a QPalette for Qt's own widgets. Themes are plain values filled by position, so the
 * braces must follow the field order of each group. Blending works on colours in floating point,
 * and rounding to 8-bit channels happens only in the conversion to Qt.
 */
#include "app/vellicor_app/theme/kestrune_theme.h"

#include "app/vellicor_app/theme/app_theme.h"
#include "app/vellicor_app/theme/kestrune_design_tokens.h"

namespace kestrune {

namespace {

// Interpolates alpha and the colour channels independently, without premultiplying. It does not
// clamp t; lerp calls it only after handling the values at or beyond both ends.
Color mix(const Color& a, const Color& b, double t) {
  return Color{a.a + (b.a - a.a) * t, a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
double mix(double a, double b, double t) { return a + (b - a) * t; }
KestruneTextStyleData mix(const KestruneTextStyleData& a, const KestruneTextStyleData& b, double t) {
  return {mix(a.size, b.size, t), mix(a.color, b.color, t)};
}
// Goes through fromRgba because building a QColor directly from a QRgb ignores alpha, which
// translucent colours such as the divider need.
QColor qcolor(const Color& c) { return QColor::fromRgba(c.toArgb()); }

}  // namespace

KestruneThemeData KestruneTheme::fromPalette(const KestrunePalette& p) {
  // Text and icons on accent colours use the near-black base in dark themes. Light themes use pure
  // white instead of their base, which may be tinted, as in Sepia (0xFFFBF4).
  const Color onColor = p.isDark() ? p.base : Color::fromArgb(0xFFFFFFFF);
  KestruneThemeData t;
  t.brightness = p.brightness;
  t.splash = false;
  t.scaffoldBackground = p.background;
  t.canvas = p.background;
  // The order is primary, secondary, error and surface, each followed by the colour drawn on top
  // of it. The scheme's surface is the palette's background, not its surface slot, which goes to
  // the app bar.
  t.scheme = {KestruneColors::accent(), onColor, p.lavender, onColor, p.red, onColor, p.background, p.textPrimary};
  t.appBar = {p.surface, p.textPrimary, 0};
  t.icons = {20, p.textSecondary};
  t.tooltip = {p.border, 6, {12, p.textPrimary}, 500};
  t.divider = {KestruneDesignTokens::dividerColorOf(p), 1, 1};
  t.bodyLarge = {14, p.textPrimary};
  t.bodyMedium = {13, p.textPrimary};
  t.bodySmall = {12, p.textMuted};
  t.labelSmall = {11, p.textFaint};
  t.iconButton = {p.textSecondary, 8, 6, 32};
  // A radius of half the thickness gives the thumb fully rounded ends.
  t.scrollbar = {4, 2, p.borderStrong.withAlpha(0.5)};
  return t;
}

KestruneThemeData KestruneThemeData::lerp(const KestruneThemeData& a, const KestruneThemeData& b, double t) {
  // Returning the end themes unchanged avoids rounding drift and keeps t strictly between 0 and 1
  // for the mixes below.
  if (t <= 0) return a;
  if (t >= 1) return b;
  // Brightness, splash and the tooltip delay have no meaningful midpoint, so they switch at once;
  // at exactly 0.5 they already come from b.
  const KestruneThemeData& step = t < 0.5 ? a : b;
  // Starts from defaults, so a newly added theme field must be blended here too, or it would show
  // its default during a transition and jump at the end.
  KestruneThemeData o;
  o.brightness = step.brightness;
  o.splash = step.splash;
  o.scaffoldBackground = mix(a.scaffoldBackground, b.scaffoldBackground, t);
  o.canvas = mix(a.canvas, b.canvas, t);
  const auto& sa = a.scheme;
  const auto& sb = b.scheme;
  o.scheme = {mix(sa.primary, sb.primary, t),         mix(sa.onPrimary, sb.onPrimary, t),
              mix(sa.secondary, sb.secondary, t),     mix(sa.onSecondary, sb.onSecondary, t),
              mix(sa.error, sb.error, t),             mix(sa.onError, sb.onError, t),
              mix(sa.surface, sb.surface, t),         mix(sa.onSurface, sb.onSurface, t)};
  o.appBar = {mix(a.appBar.background, b.appBar.background, t), mix(a.appBar.foreground, b.appBar.foreground, t),
              mix(a.appBar.elevation, b.appBar.elevation, t)};
  o.icons = {mix(a.icons.size, b.icons.size, t), mix(a.icons.color, b.icons.color, t)};
  o.tooltip = {mix(a.tooltip.background, b.tooltip.background, t), mix(a.tooltip.radius, b.tooltip.radius, t),
               mix(a.tooltip.text, b.tooltip.text, t), step.tooltip.waitMs};
  o.divider = {mix(a.divider.color, b.divider.color, t), mix(a.divider.thickness, b.divider.thickness, t),
               mix(a.divider.space, b.divider.space, t)};
  o.bodyLarge = mix(a.bodyLarge, b.bodyLarge, t);
  o.bodyMedium = mix(a.bodyMedium, b.bodyMedium, t);
  o.bodySmall = mix(a.bodySmall, b.bodySmall, t);
  o.labelSmall = mix(a.labelSmall, b.labelSmall, t);
  o.iconButton = {mix(a.iconButton.foreground, b.iconButton.foreground, t),
                  mix(a.iconButton.radius, b.iconButton.radius, t), mix(a.iconButton.padding, b.iconButton.padding, t),
                  mix(a.iconButton.minSize, b.iconButton.minSize, t)};
  o.scrollbar = {mix(a.scrollbar.thickness, b.scrollbar.thickness, t), mix(a.scrollbar.radius, b.scrollbar.radius, t),
                 mix(a.scrollbar.thumb, b.scrollbar.thumb, t)};
  return o;
}

// setColor without a group sets the active, inactive and disabled groups alike, so disabled
// widgets get the same colours. Roles not listed keep Qt's defaults.
QPalette KestruneThemeData::toQPalette() const {
  QPalette q;
  q.setColor(QPalette::Window, qcolor(scaffoldBackground));
  // For themes made by fromPalette this equals the window colour, as both come from the palette's
  // background; alternate rows stand out through the app bar colour.
  q.setColor(QPalette::Base, qcolor(scheme.surface));
  q.setColor(QPalette::AlternateBase, qcolor(appBar.background));
  q.setColor(QPalette::WindowText, qcolor(scheme.onSurface));
  q.setColor(QPalette::Text, qcolor(bodyMedium.color));
  q.setColor(QPalette::PlaceholderText, qcolor(bodySmall.color));
  q.setColor(QPalette::Button, qcolor(appBar.background));
  q.setColor(QPalette::ButtonText, qcolor(iconButton.foreground));
  q.setColor(QPalette::Highlight, qcolor(scheme.primary));
  q.setColor(QPalette::HighlightedText, qcolor(scheme.onPrimary));
  q.setColor(QPalette::ToolTipBase, qcolor(tooltip.background));
  q.setColor(QPalette::ToolTipText, qcolor(tooltip.text.color));
  q.setColor(QPalette::Mid, qcolor(divider.color));
  q.setColor(QPalette::Link, qcolor(scheme.secondary));
  return q;
}

}  // namespace kestrune
