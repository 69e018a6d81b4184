/*
 * Turns a device scene and a screen rectangle into the boxes where the home-screen mock places its
 * dock and grid icons. Nearly all lengths derive from one icon side, a fraction of the screen
 * width, so a mock scales as a whole. The fold grid asks the dock layout for its plate first, to
 * stay clear of it, and the slot lookup picks its boxes from both layouts. Nothing is cached; each
 * call computes afresh from its arguments.
 */
#include "app/core/constants/appicon_home_screen_slots.h"

#include <algorithm>

namespace kestrune {

namespace {


// Keeps a negative or huge count from reaching the loops and divisions below.
int bounded(int n) { return std::clamp(n, 0, kAppIconMaxSlots); }

double iconSide(const AppIconDeviceScene& scene, const toolkit::Rect& rect) { return rect.width() * scene.iconFraction; }

}  // namespace

bool appIconSceneIsFold(const AppIconDeviceScene& scene) { return scene.layout != AppIconSceneLayout::standard; }

// The same 0.8 icon sides place the fold plate's centre in appIconDockLayout; change both
// together.
double appIconFoldColumnX(const AppIconDeviceScene& scene, const toolkit::Rect& rect) {
  return rect.right - 0.8 * iconSide(scene, rect);
}

// The unit equals the screen width when the icon fraction is 0.157 and shrinks or grows with the
// icon otherwise.
double appIconPhoneUnit(const AppIconDeviceScene& scene, const toolkit::Rect& rect) { return iconSide(scene, rect) / 0.157; }

toolkit::Rect appIconArtworkBox(const AppIconDeviceScene& scene, const toolkit::Rect& box) {
  // Written as a negated comparison so that NaN also leaves the box unchanged.
  if (!(scene.artworkInset > 0)) return box;
  return box.deflate(box.width() * scene.artworkInset);
}

double appIconDockPlateRadius(const AppIconDeviceScene& scene, const toolkit::Rect& plate) {
  const double side = std::min(plate.width(), plate.height());
  return side * (scene.device == AppIconDeviceKind::iphone ? 0.32 : 0.3);
}

AppIconDockLayout appIconDockLayout(const AppIconDeviceScene& scene, const toolkit::Rect& rect) {
  const double L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  const double W = rect.width(), H = rect.height();
  const double s = iconSide(scene, rect);
  const int n = bounded(scene.dockCount);
  AppIconDockLayout out;

  if (appIconSceneIsFold(scene)) {  // side dock on the fold column
    // Each of the n tiles has a gap before it and one gap closes the row, hence n + 1 gaps in the
    // plate height.
    const double t = 0.82 * s, g = 0.23 * t;
    out.plate = toolkit::Rect::fromCenter({R - 0.8 * s, T + 0.566 * H}, t + 2 * g, n * t + (n + 1) * g);
    out.innerMargin = g;
    for (int i = 0; i < n; ++i)
      out.boxes.push_back(toolkit::Rect::fromLTWH(out.plate.left + g, out.plate.top + g + i * (t + g), t, t));
    return out;
  }

  if (scene.device == AppIconDeviceKind::iphone) {
    const double U = appIconPhoneUnit(scene, rect);
    const double m = 0.04 * U;
    const double height = 0.264 * U;
    out.plate = toolkit::Rect::fromLTRB(L + m, B - m - height, R - m, B - m);
    // The icons get the same margin at the ends as above and below. With width 400 and fraction
    // 0.157 the height is 105.6, the icon 62.8 and p 21.4.
    const double p = (height - s) / 2;
    out.innerMargin = p;
    const double top = out.plate.top + p;
    // A single icon is centred separately, since the spacing formula would divide by n - 1 = 0.
    if (n == 1) {
      out.boxes.push_back(toolkit::Rect::fromLTWH(out.plate.center().dx - s / 2, top, s, s));
    } else if (n >= 2) {
      const double spacing = (out.plate.width() - 2 * p - n * s) / (n - 1);
      for (int i = 0; i < n; ++i) out.boxes.push_back(toolkit::Rect::fromLTWH(out.plate.left + p + i * (s + spacing), top, s, s));
    }
    return out;
  }

  double a, t, bottomMargin;
  if (scene.device == AppIconDeviceKind::mac) {
    a = 0.16;
    // The plate is n * (1 + a) + a tiles wide, so the cap holds it to 80% of the screen. Seven
    // tiles give 0.8 / 8.28, about 0.097 of the width at most.
    t = W * std::min(scene.iconFraction, 0.8 / (n * (1 + a) + a));
    bottomMargin = 0.018 * H;
  } else {  // android
    a = 0.24;
    t = 0.95 * s;
    bottomMargin = 0.028 * H;
  }
  const double g = a * t;
  const double width = n * (t + g) + g, height = t + 2 * g;
  const double cx = rect.center().dx;
  out.plate = toolkit::Rect::fromLTRB(cx - width / 2, B - bottomMargin - height, cx + width / 2, B - bottomMargin);
  out.innerMargin = g;
  for (int i = 0; i < n; ++i)
    out.boxes.push_back(toolkit::Rect::fromLTWH(out.plate.left + g + i * (t + g), out.plate.top + g, t, t));
  return out;
}

std::vector<toolkit::Rect> appIconGridBoxes(const AppIconDeviceScene& scene, const toolkit::Rect& rect) {
  const double L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
  const double W = rect.width(), H = rect.height();
  const double s = iconSide(scene, rect);
  const int columns = bounded(scene.columns);
  const double rowPitch = 1.72 * s;
  double pitch = scene.gridFromRight ? 1.9 * s : W / columns;
  const bool fold = appIconSceneIsFold(scene);
  double x0 = 0;
  if (fold) {
    x0 = L + (scene.layout == AppIconSceneLayout::foldInner ? 1.73 : 0.96) * s;
    const toolkit::Rect plate = appIconDockLayout(scene, rect).plate;
    // Keeps the last column's centre 0.75 icon sides left of the plate, a gap of at least a
    // quarter icon. The max avoids dividing by zero for one column.
    pitch = std::min(1.67 * s, (plate.left - 0.75 * s - x0) / std::max(columns - 1, 1));
  }
  const double limit = B - 0.16 * H;

  std::vector<toolkit::Rect> boxes;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < columns; ++j) {
      double x, y;
      if (fold) {
        x = x0 + j * pitch;
        y = T + 1.4 * s + i * rowPitch;
      } else {
        y = T + scene.gridTop * H + i * rowPitch + s / 2;
        x = scene.gridFromRight ? R - 0.02 * W - (columns - j - 0.5) * 1.9 * s : L + (j + 0.5) * pitch;
      }
      const toolkit::Rect box = toolkit::Rect::fromCenter({x, y}, s, s);
      // Boxes of a row share their y, so a row is kept or dropped whole.
      if (box.bottom > limit) return boxes;  // this box and every later one are dropped
      boxes.push_back(box);
    }
  }
  return boxes;
}

// The slot column indexes the row-by-row list, so a value of at least the column count lands in
// the second row. The size checks cover dropped rows and clamped dock counts.
AppIconHomeScreenSlots appIconHomeScreenSlots(const AppIconDeviceScene& scene, const toolkit::Rect& rect) {
  AppIconHomeScreenSlots out;
  if (scene.slotColumn >= 0) {
    const auto boxes = appIconGridBoxes(scene, rect);
    if (scene.slotColumn < int(boxes.size())) out.grid = appIconArtworkBox(scene, boxes[scene.slotColumn]);
  }
  if (scene.dockSlot >= 0 && scene.dockSlot < scene.dockCount) {
    const auto dock = appIconDockLayout(scene, rect);
    if (scene.dockSlot < int(dock.boxes.size())) out.dock = appIconArtworkBox(scene, dock.boxes[scene.dockSlot]);
  }
  return out;
}

}  // namespace kestrune
