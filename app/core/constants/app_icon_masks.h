#pragma once
// The app-icon outlines and the small device facts that go with them: the five
// mask kinds as paths and as SVG path data, the smoothed-corner squircle, the screen
// cut-outs of phone screens, the tile-border presets, the rim-light colours of icon tiles and
// the canvas step that forgets an image shader.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/fill_style.h"
#include "app/core/screen_cutout.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// Index order; written by name where stored.
enum class AppIconMaskKind { squircle, circle, roundedRect, teardrop, fullBleed };

const char* appIconMaskKindName(AppIconMaskKind v);
std::optional<AppIconMaskKind> appIconMaskKindFromName(std::string_view name);
std::string toString(AppIconMaskKind v);  // "AppIconMaskKind.roundedRect"
const char* screenCutoutName(ScreenCutout v);
std::string toString(ScreenCutout v);  // "ScreenCutout.punchHole"

// One value serves all four corners of a smoothed-corner outline (rectangle units, radians).
struct AppIconCornerMetrics {
  double radius = 0;  // r, after clamping
  double extent = 0;  // p, where the smoothed corner begins, from the rectangle's corner
  double a = 0, b = 0, c = 0, d = 0;
  double beta = 0;   // edge direction to the tangent where the transition meets the circle
  double theta = 0;  // sweep of the middle arc
};
AppIconCornerMetrics appIconCornerMetrics(double requestedRadius, double smoothness, double shortestSide);

// The outline of the kind filling the rectangle; an empty path for an empty rectangle.
toolkit::Path appIconMaskPath(const toolkit::Rect& rect, AppIconMaskKind kind);
// The smoothed-corner outline with corner radius 0.29 x the shortest side.
toolkit::Path appIconSquirclePath(const toolkit::Rect& rect, double smoothness);
// The smoothed-corner outline of the rectangle with the given requested radius.
toolkit::Path appIconSmoothedRectPath(const toolkit::Rect& rect, double radius, double smoothness = 0.6);

// SVG path data of the kind's outline in a square of side `size`, inset by `inset` on every
// side; every number with exactly two decimals.
std::string appIconMaskSvgPathD(AppIconMaskKind kind, double size, double inset);

// A number with exactly two decimals: the double's exact value rounded to the nearest
// hundredth, halves away from zero; a negative value keeps its minus sign.
std::string formatFixed2(double v);

// The cut-out in the screen's coordinates (fill it opaque black over the screen content).
toolkit::Path screenCutoutPath(ScreenCutout cutout, const toolkit::Rect& screen);

struct AppIconBorderPreset {
  std::string name;
  FillStylePtr fill;
};
// Built once: White, Black, Grey, Accent, Silver, Gold, Sunset.
const std::vector<AppIconBorderPreset>& appIconBorderPresets();

// White with the top alpha, transparent white twice, white with the bottom alpha (alphas are
// fractions 0..1), for the stops 0, 0.34, 0.62 and 1 of a vertical gradient.
std::array<toolkit::Color, 4> tileRimColors(double topAlpha, double bottomAlpha);

// Draws a one-unit square far outside any picture with a plain paint, so that the canvas's
// most recent paint holds no image shader.
void forgetImageShader(toolkit::Canvas& canvas);

}  // namespace kestrune
