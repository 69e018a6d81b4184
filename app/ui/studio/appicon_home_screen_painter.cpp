/*
 * Paints a mock home screen around the user's app icon: wallpaper, clock and status marks, app
 * grid, page dots, dock and camera cutouts. Sizes are fractions of the screen or of the icon unit
 * u, so the picture scales with the given size, and positions of slots come from the shared scene
 * functions. A paint call builds one Frame and hands it down to the part painters, which draw from
 * back to front. The layer setting can limit the drawing to the wallpaper or to what lies above
 * it, so the two can be painted apart.
 */
#include "app/ui/studio/appicon_home_screen_painter.h"

#include <QColor>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "app/core/color/color.h"
#include "app/core/constants/appicon_home_screen_slots.h"
#include "app/core/constants/home_screen_art_painter.h"
#include "app/ui/studio/home_screen_tile_cache.h"
#include "toolkit/canvas/paragraph.h"

namespace kestrune {

namespace {

using toolkit::Offset;

constexpr double kPi = std::numbers::pi;
constexpr toolkit::Color kWhite60(0x99FFFFFF);
// Text smaller than this is left out. The checks are written as !(size >= limit), which also turns
// away NaN.
constexpr double kMinTextSize = 4;

enum class Anchor { center, start, end };

QColor qcolor(std::uint32_t argb) { return QColor::fromRgba(argb); }

toolkit::Paint fillOf(toolkit::Color c) { return toolkit::Paint(c); }

toolkit::Paint strokeOf(toolkit::Color c, double width, toolkit::StrokeCap cap = toolkit::StrokeCap::butt) {
  toolkit::Paint p(c);
  p.style = toolkit::PaintingStyle::stroke;
  p.strokeWidth = width;
  p.strokeCap = cap;
  return p;
}

std::size_t shapeKeyOf(const AppIconDeviceScene& scene) {
  // The device kind and the painter's mask kind name the outline; the outline fields of the
  // scene go in too, so that two scenes of one kind with different outlines never share a
  // tile or a shadow.
  using hash_util::hashValue;
  std::size_t seed = 0;
  hashValue(seed, int(scene.device));
  hashValue(seed, int(AppIconHomeScreenPainter::kMaskKind));
  hashValue(seed, int(scene.mask));
  hashValue(seed, scene.iconCornerRadius.has_value());
  hashValue(seed, scene.iconSmoothness.value_or(-1.0));
  return seed;
}

// The clock text "9:41", its box vertically centred on y and placed on x by the anchor.
void paintClock(toolkit::Canvas& canvas, double x, double y, double fontSize, Anchor anchor) {
  if (!(fontSize >= kMinTextSize)) return;
  toolkit::ParagraphStyle style;
  style.maxLines = 1;
  toolkit::ParagraphBuilder builder(style);
  toolkit::TextStyle ts;
  ts.color = qcolor(0xF2FFFFFF);
  ts.fontSize = fontSize;
  ts.fontWeight = 600;
  ts.letterSpacing = 0.01 * fontSize;
  ts.shadows = std::vector<toolkit::TextShadow>{{qcolor(0x66000000), QPointF(0, 0), 2}};
  builder.pushStyle(ts);
  builder.addText(homeScreenNow().clock);
  std::shared_ptr<toolkit::Paragraph> paragraph = builder.build();
  // Without a width limit the line is not cut, and its natural width can then be used for
  // anchoring.
  paragraph->layout(std::numeric_limits<double>::infinity());
  const double w = paragraph->maxIntrinsicWidth();
  // With a 40 wide text at x = 100 the left edge is 80 for center, 100 for start and 60 for end.
  const double left = anchor == Anchor::center ? x - w / 2 : anchor == Anchor::start ? x : x - w;
  canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(paragraph), {left, y - paragraph->height() / 2});
}

}  // namespace

// The screen rectangle and the icon unit of one paint.
struct AppIconHomeScreenPainter::Frame {
  toolkit::Rect screen;
  // The edges and the size repeat the screen rectangle as plain numbers. The origin is 0 in paint,
  // but the drawing code adds L and T all the same, so keep doing so.
  double L, T, R, B, W, H;
  double u;  // W x the scene's icon size
};

// The shape key is computed from the member scene_, because the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so scene_ must be declared
// before shapeKey_.
AppIconHomeScreenPainter::AppIconHomeScreenPainter(std::string appName, HomeScreenAppSetPtr apps,
                                                   std::optional<toolkit::Image> iconImage,
                                                   AppIconHomeScreenLayer layer, bool omitDockIcon,
                                                   bool omitGridIcon, AppIconDeviceScene scene,
                                                   ResolvedAppIconBackdrop backdrop)
    : appName_(std::move(appName)),
      apps_(std::move(apps)),
      iconImage_(std::move(iconImage)),
      layer_(layer),
      omitDockIcon_(omitDockIcon),
      omitGridIcon_(omitGridIcon),
      scene_(std::move(scene)),
      backdrop_(std::move(backdrop)),
      shapeKey_(shapeKeyOf(scene_)) {}

// Without an app set a static default is returned, so the reference stays valid after the call.
const PlateFinish& AppIconHomeScreenPainter::finish() const {
  static const PlateFinish none;
  return apps_ ? apps_->finish : none;
}

bool AppIconHomeScreenPainter::shouldRepaint(const AppIconHomeScreenPainter& old) const {
  // The first comparison makes sure both pictures are present or both absent, so the old one can
  // be dereferenced. Pictures are compared by shared pixels and size, and the app set by pointer:
  // a set changed in place would not cause a repaint.
  const bool sameIcon = iconImage_.has_value() == old.iconImage_.has_value() &&
                        (!iconImage_ || (iconImage_->sharesPixelsWith(*old.iconImage_) &&
                                         iconImage_->width() == old.iconImage_->width() &&
                                         iconImage_->height() == old.iconImage_->height()));
  return !sameIcon || !(scene_ == old.scene_) || !(backdrop_ == old.backdrop_) || appName_ != old.appName_ ||
         apps_ != old.apps_ || omitDockIcon_ != old.omitDockIcon_ || omitGridIcon_ != old.omitGridIcon_ ||
         layer_ != old.layer_;
}

void AppIconHomeScreenPainter::paint(toolkit::Canvas& canvas, toolkit::Size size) const {
  const double w = size.width, h = size.height;
  // The negated comparisons also reject NaN, and infinity is ruled out separately, because every
  // later length is derived from these two.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  Frame f;
  f.screen = toolkit::Rect::fromLTWH(0, 0, w, h);
  f.L = 0;
  f.T = 0;
  f.R = w;
  f.B = h;
  f.W = w;
  f.H = h;
  // A 400 wide screen with an icon fraction of 0.15 gives u = 60.
  f.u = w * scene_.iconFraction;
  // Remembers the depth of the save stack. If an exception leaves a part painter between save and
  // restore, the clips it left behind are undone at the end.
  const int saved = canvas.getSaveCount();
  try {
    paintScreen(canvas, f);
  } catch (...) {
    // A fault in one app's art must not take the screen down: what was drawn stays.
  }
  canvas.restoreToCount(saved);
}

// Content skips the wallpaper and wallpaper stops right after it, so painting one over the other
// gives the full screen. The cutouts come last because they must cover whatever lies beneath them.
void AppIconHomeScreenPainter::paintScreen(toolkit::Canvas& canvas, const Frame& f) const {
  if (layer_ != AppIconHomeScreenLayer::content) paintWallpaper(canvas, f);
  if (layer_ == AppIconHomeScreenLayer::wallpaper) return;
  paintTopBar(canvas, f);
  // A negative column means a scene without a grid; paintGrid converts the column to an unsigned
  // index and relies on this check.
  if (scene_.slotColumn >= 0) paintGrid(canvas, f);
  if (scene_.showPageDots) paintPageDots(canvas, f);
  paintDock(canvas, f);
  if (appIconSceneIsFold(scene_)) paintSearchButton(canvas, f);
  paintCutouts(canvas, f);
}

void AppIconHomeScreenPainter::paintWallpaper(toolkit::Canvas& canvas, const Frame& f) const {
  // The aspect passed is the screen's own, so the frame works out as the screen itself: max(W, H x
  // W / H) = W.
  backdrop_.paintFramedAs(canvas, f.screen, f.W / f.H);
  toolkit::Paint overlay;
  // Black at about 20% at the top fades to nothing at 35% of the height, then grows to about 30%
  // at the bottom.
  overlay.shader = toolkit::Shader::linear({f.L + f.W / 2, f.T}, {f.L + f.W / 2, f.B},
                                           {toolkit::Color(0x33000000), toolkit::Color(0x00000000), toolkit::Color(0x4D000000)},
                                           {0, 0.35, 1.0});
  canvas.drawRect(f.screen, overlay);
}

void AppIconHomeScreenPainter::paintTopBar(toolkit::Canvas& canvas, const Frame& f) const {
  const double u = f.u;
  // Folding scenes are handled before the switch on the device, so their clock and ring stack in
  // one column instead of using the device's row. With u = 100 on the inner screen the clock is
  // centred at 68 and the ring at 127.
  if (appIconSceneIsFold(scene_)) {
    const bool inner = scene_.layout == AppIconSceneLayout::foldInner;
    const double x = appIconFoldColumnX(scene_, f.screen);
    paintClock(canvas, x, f.T + (inner ? 0.68 : 1.53) * u, 0.31 * u, Anchor::center);
    paintStatusRing(canvas, {x, f.T + (inner ? 1.27 : 2.08) * u}, 0.34 * u);
    return;
  }
  switch (scene_.device) {
    case AppIconDeviceKind::iphone:
      // The clock takes its vertical centre but the status row its top edge, so the two y values
      // differ. At H = 800 the clock is centred at 28 and the row starts at 22.4.
      paintClock(canvas, f.L + 0.155 * f.W, f.T + 0.028 * f.H + 0.007 * f.H, 0.0165 * f.H, Anchor::center);
      paintStatusRow(canvas, f, f.T + 0.028 * f.H);
      return;
    case AppIconDeviceKind::android:
      paintClock(canvas, f.L + 0.055 * f.W, f.T + 0.018 * f.H + 0.006 * f.H, 0.0145 * f.H, Anchor::start);
      paintStatusRow(canvas, f, f.T + 0.018 * f.H);
      return;
    case AppIconDeviceKind::mac: {
      const double h = 0.035 * f.H;
      canvas.drawRect(toolkit::Rect::fromLTWH(f.L, f.T, f.W, h), fillOf(toolkit::Color(0x33000000)));
      // Pill widths as fractions of the screen width, with gaps of 0.014. At W = 1000 the first
      // runs from 20 to 38 and the second starts at 52.
      const double widths[] = {0.018, 0.03, 0.024, 0.026, 0.022};
      double x = f.L + 0.02 * f.W;
      const double top = f.T + 0.36 * h, bottom = f.T + 0.64 * h;
      for (double pw : widths) {
        const toolkit::Rect pill = toolkit::Rect::fromLTRB(x, top, x + pw * f.W, bottom);
        canvas.drawRRect(toolkit::RRect::fromRectAndRadius(pill, toolkit::Radius::circular(pill.height() / 2)),
                         fillOf(kWhite60));
        x += (pw + 0.014) * f.W;
      }
      // The font is 0.0161 of the screen height, so below a height of about 249 it falls under the
      // text limit and the bar has no clock.
      paintClock(canvas, f.R - 0.02 * f.W, f.T + h / 2, 0.46 * h, Anchor::end);
      return;
    }
  }
}

// Draws from right to left, each mark placed from the one before. Both the unit c and the row
// height e depend on the width alone: at W = 400 they are 4.8 and 5.28. Only y0, the top edge,
// follows the height.
void AppIconHomeScreenPainter::paintStatusRow(toolkit::Canvas& canvas, const Frame& f, double y0) const {
  const toolkit::Paint ink = fillOf(toolkit::Color(0xE6FFFFFF));
  const double c = 0.012 * f.W;
  const double x0 = f.R - (scene_.device == AppIconDeviceKind::android ? 0.055 : 0.1) * f.W;
  const double e = 1.1 * c;
  const double yb = y0 + e;

  // Battery.
  canvas.drawRRect(toolkit::RRect::fromRectAndRadius(toolkit::Rect::fromLTRB(x0 - 2.2 * c, y0, x0, yb),
                                                     toolkit::Radius::circular(0.3 * c)),
                   ink);
  // Signal wedge.
  const double x1 = x0 - 2.2 * c - 0.7 * c;
  toolkit::Path wedge;
  wedge.addPolygon({{x1, yb}, {x1 - 1.3 * c, yb}, {x1 - 0.65 * c, y0}}, true);
  canvas.drawPath(wedge, ink);
  // Four bars, the rightmost the shortest.
  double x2 = x1 - 2 * c;
  for (int i = 0; i < 4; ++i) {
    // The bars rise 0.35, 0.57, 0.79 and 1.01 of the row height, growing as x2 moves left.
    const double rise = (0.35 + 0.22 * i) * e;
    canvas.drawRect(toolkit::Rect::fromLTRB(x2 - 0.32 * c, yb - rise, x2 - 0.10 * c, yb), ink);
    x2 -= 0.45 * c;
  }
}

void AppIconHomeScreenPainter::paintStatusRing(toolkit::Canvas& canvas, Offset center, double r) const {
  if (!(r > 0)) return;
  // Angles run clockwise from the right, as y points down. The arc starts at 150 degrees and
  // sweeps 240 over the top to 30, leaving a gap of 120 degrees at the bottom.
  canvas.drawArc(toolkit::Rect::fromCircle(center, r), 5 * kPi / 6, 4 * kPi / 3, false,
                 strokeOf(toolkit::Color(0xF2FFFFFF), 0.13 * r, toolkit::StrokeCap::round));
  for (int i = 1; i <= 4; ++i) {
    // Divides the gap into five steps of 24 degrees, which puts the four dots at 126, 102, 78 and
    // 54 and none on the ends of the arc.
    const double a = 5 * kPi / 6 - i * (2 * kPi / 3) / 5;
    canvas.drawCircle(center + Offset(std::cos(a), std::sin(a)) * r, 0.065 * r, fillOf(kWhite60));
  }
  // The Wi-Fi fan.
  const Offset reference = center - Offset(0, 0.5 * r);
  const double s = 0.95 * r;
  // The arcs' common centre ends up about 0.31 r below the ring's centre, and the largest arc tops
  // out at 0.5 r above it.
  const Offset fan = reference + Offset(0, 0.85 * s);
  const toolkit::Paint arc = strokeOf(toolkit::Color(0xF2FFFFFF), 0.11 * s, toolkit::StrokeCap::round);
  // Each arc starts at about -140 degrees and sweeps about 101, so it is symmetric around straight
  // up.
  for (double radius : {0.85 * s, 0.58 * s, 0.32 * s})
    canvas.drawArc(toolkit::Rect::fromCircle(fan, radius), -0.78 * kPi, 0.56 * kPi, false, arc);
  canvas.drawCircle(fan, 0.07 * s, fillOf(toolkit::Color(0xF2FFFFFF)));
}

// Walks the boxes and the app list with separate indices, because the user's icon takes a box but
// no list entry. With the icon in column 1 and the apps A, B and C, four boxes show A, the icon, B
// and C.
void AppIconHomeScreenPainter::paintGrid(toolkit::Canvas& canvas, const Frame& f) const {
  static const std::vector<HomeScreenApp> noApps;
  const std::vector<HomeScreenApp>& grid = apps_ ? apps_->grid : noApps;
  const std::vector<toolkit::Rect> boxes = appIconGridBoxes(scene_, f.screen);
  std::size_t next = 0;
  for (std::size_t pos = 0; pos < boxes.size(); ++pos) {
    const toolkit::Rect& box = boxes[pos];
    if (pos == static_cast<std::size_t>(scene_.slotColumn)) {
      // Leaving out the icon still keeps its box reserved and its label painted.
      if (!omitGridIcon_ && iconImage_) paintImageTile(canvas, appIconArtworkBox(scene_, box), *iconImage_);
      paintLabel(canvas, box, f.u, appName_);
      continue;
    }
    if (next >= grid.size()) continue;  // the list is exhausted: the box stays empty
    const HomeScreenApp& app = grid[next++];
    // The entry has already been consumed, so a hidden app leaves a hole and the apps after it
    // keep their places.
    if (app.hidden) continue;
    paintNeighbor(canvas, box, app);
    paintLabel(canvas, box, f.u, app.name);
  }
}

void AppIconHomeScreenPainter::paintLabel(toolkit::Canvas& canvas, const toolkit::Rect& box, double u,
                                          const std::string& text) const {
  const double fontSize = 0.2 * u;
  if (!(fontSize >= kMinTextSize)) return;
  toolkit::ParagraphStyle style;
  style.maxLines = 1;
  style.ellipsis = "\u2026";
  style.textAlign = toolkit::TextAlign::center;
  toolkit::ParagraphBuilder builder(style);
  toolkit::TextStyle ts;
  ts.color = qcolor(0xFFFFFFFF);
  ts.fontSize = fontSize;
  ts.fontWeight = 500;
  ts.shadows = std::vector<toolkit::TextShadow>{{qcolor(0x99000000), QPointF(0, 1), 2}};
  builder.pushStyle(ts);
  builder.addText(text);
  std::shared_ptr<toolkit::Paragraph> paragraph = builder.build();
  const double width = 1.5 * u;
  paragraph->layout(width);
  canvas.drawParagraph(std::shared_ptr<const toolkit::Paragraph>(paragraph),
                       {box.center().dx - width / 2, box.bottom + 0.14 * u});
}

void AppIconHomeScreenPainter::paintPageDots(toolkit::Canvas& canvas, const Frame& f) const {
  const toolkit::Paint current = fillOf(toolkit::Color(0xE6FFFFFF));
  const toolkit::Paint other = fillOf(toolkit::Color(0x66FFFFFF));
  if (appIconSceneIsFold(scene_)) {
    const AppIconDockLayout dock = appIconDockLayout(scene_, f.screen);
    // Halfway between the screen's left edge and the dock plate; the two dots sit evenly on either
    // side of it.
    const double m = (f.L + dock.plate.left) / 2;
    const double y = f.B - 0.45 * f.u;
    canvas.drawCircle({m - 0.145 * f.u, y}, 0.065 * f.u, current);
    canvas.drawCircle({m + 0.145 * f.u, y}, 0.065 * f.u, other);
    return;
  }
  const double d = 0.006 * f.W;
  double y = f.B - 0.145 * f.H;
  // On this device the dots follow the top of the dock plate instead of a fixed height, so they
  // move with it when the layout changes.
  if (scene_.device == AppIconDeviceKind::iphone) {
    const AppIconDockLayout dock = appIconDockLayout(scene_, f.screen);
    y = dock.plate.top - 0.065 * appIconPhoneUnit(scene_, f.screen);
  }
  const double cx = f.L + f.W / 2;
  // Three dots four radii apart, with the first one as the current page.
  canvas.drawCircle({cx - 4 * d, y}, d, current);
  canvas.drawCircle({cx, y}, d, other);
  canvas.drawCircle({cx + 4 * d, y}, d, other);
}

void AppIconHomeScreenPainter::paintDock(toolkit::Canvas& canvas, const Frame& f) const {
  const AppIconDockLayout dock = appIconDockLayout(scene_, f.screen);
  // A layout may come without a plate; its boxes are still filled below.
  if (!dock.plate.isEmpty()) {
    const double radius = appIconDockPlateRadius(scene_, dock.plate);
    const toolkit::RRect plate = toolkit::RRect::fromRectAndRadius(dock.plate, toolkit::Radius::circular(radius));
    canvas.drawRRect(plate, fillOf(toolkit::Color(0x33FFFFFF)));
    toolkit::Path outline;
    outline.addRRect(plate);
    paintTileRimLight(canvas, dock.plate, outline, finish());
  }
  static const std::vector<HomeScreenApp> noApps;
  const std::vector<HomeScreenApp>& apps = apps_ ? apps_->dock : noApps;
  std::size_t next = 0;
  for (std::size_t i = 0; i < dock.boxes.size(); ++i) {
    const toolkit::Rect& box = dock.boxes[i];
    // The sign is checked before the conversion to unsigned. With a negative slot no box belongs
    // to the user's icon, and the apps fill them all in order.
    if (scene_.dockSlot >= 0 && i == static_cast<std::size_t>(scene_.dockSlot)) {
      if (!omitDockIcon_ && iconImage_) paintImageTile(canvas, appIconArtworkBox(scene_, box), *iconImage_);
      continue;
    }
    if (next >= apps.size()) continue;
    const HomeScreenApp& app = apps[next++];
    // As in the grid, a hidden app uses up its box.
    if (app.hidden) continue;
    paintNeighbor(canvas, box, app);
  }
}

// The order matters: the shadow goes first and outside the clip, which would otherwise cut it off;
// the picture is clipped to the icon outline; the rim light follows after the restore, on top of
// the picture and unclipped. The whole picture is stretched to the box, so one of another aspect
// is distorted.
void AppIconHomeScreenPainter::paintImageTile(toolkit::Canvas& canvas, const toolkit::Rect& box,
                                              const toolkit::Image& image) const {
  if (box.isEmpty() || image.isNull()) return;
  const HomeScreenOutline outline = [this](const toolkit::Rect& r) { return scene_.iconPath(r); };
  paintHomeScreenTileShadow(canvas, box, shapeKey_, outline);
  const toolkit::Path path = scene_.iconPath(box);
  canvas.save();
  canvas.clipPath(path, true);
  toolkit::Paint p;
  p.filterQuality = toolkit::FilterQuality::medium;
  canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()), box, p);
  canvas.restore();
  paintTileRimLight(canvas, box, path, finish());
}

// Chooses between three sources. An app without a usable picture gets its tile from the shared
// tile cache, one with a picture of its own is treated like the user's icon, and one with a source
// rectangle is cut from a larger picture, without the added shadow and rim light.
void AppIconHomeScreenPainter::paintNeighbor(toolkit::Canvas& canvas, const toolkit::Rect& box,
                                             const HomeScreenApp& app) const {
  if (!app.image || app.image->isNull()) {
    const HomeScreenOutline outline = [this](const toolkit::Rect& r) { return scene_.iconPath(r); };
    HomeScreenTileCache::instance().paint(canvas, appIconArtworkBox(scene_, box), apps_, app, finish(), shapeKey_,
                                          outline);
    return;
  }
  if (!app.imageSource) {
    paintImageTile(canvas, appIconArtworkBox(scene_, box), *app.image);
    return;
  }
  // A cell of a picture atlas, drawn into the slot box itself.
  const bool clip = scene_.device == AppIconDeviceKind::iphone;
  // The same flag decides on save and restore, which keeps the two in balance.
  if (clip) {
    canvas.save();
    canvas.clipPath(scene_.iconPath(box), true);
  }
  toolkit::Paint p;
  p.filterQuality = toolkit::FilterQuality::high;
  canvas.drawImageRect(*app.image, *app.imageSource, box, p);
  if (clip) canvas.restore();
}

void AppIconHomeScreenPainter::paintSearchButton(toolkit::Canvas& canvas, const Frame& f) const {
  const double r = 0.41 * f.u;
  if (!(r > 0)) return;
  // The centre is 0.8 u from the right and bottom edges and the radius 0.41 u, which leaves a
  // margin of 0.39 u.
  const Offset c(f.R - 0.8 * f.u, f.B - 0.8 * f.u);
  canvas.drawCircle(c, r, fillOf(toolkit::Color(0x33FFFFFF)));
  canvas.drawCircle(c, r, strokeOf(toolkit::Color(0x80FFFFFF), 0.06 * r));
  const toolkit::Paint ink = strokeOf(toolkit::Color(0xF2FFFFFF), 0.12 * r, toolkit::StrokeCap::round);
  const Offset lens = c + Offset(-0.08 * r, -0.08 * r);
  canvas.drawCircle(lens, 0.3 * r, ink);
  // The handle starts 0.22 r along both axes, about 0.31 r from the lens centre, so it meets the
  // lens circle of radius 0.3 r.
  canvas.drawLine(lens + Offset(0.22 * r, 0.22 * r), lens + Offset(0.48 * r, 0.48 * r), ink);
}

void AppIconHomeScreenPainter::paintCutouts(toolkit::Canvas& canvas, const Frame& f) const {
  const toolkit::Paint black = fillOf(toolkit::Color(0xFF000000));
  if (scene_.device == AppIconDeviceKind::iphone && scene_.layout == AppIconSceneLayout::standard)
    canvas.drawPath(screenCutoutPath(ScreenCutout::island, f.screen), black);
  // The layout is tested before the device, so an Android scene with the outer fold layout gets
  // the cover cutout and not the punch hole as well.
  if (scene_.layout == AppIconSceneLayout::foldOuter) {
    canvas.drawPath(screenCutoutPath(ScreenCutout::duoCover, f.screen), black);
  } else if (scene_.device == AppIconDeviceKind::android) {
    canvas.drawPath(screenCutoutPath(ScreenCutout::punchHole, f.screen), black);
  }
}

}  // namespace kestrune
