/*
 * Builds the sets of apps shown around the icon. A recoloured style passes the built-in apps
 * through _recolour, which applies one colour function to the plates and another to the art, and
 * showcaseDecoyAppsFor keeps each finished set in a static map. showcaseDecoyAppsWith starts from
 * such a set, ranks the free slots by distance from the icon, gives the best ones to the pictures
 * and fills the rest with apps, then blanks. The two helpers at the end prepare a picture and its
 * label.
 */
#include "app/services/showcase/showcase_decoys.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/core/constants/showcase_decoy_apps.h"
#include "app/services/showcase/showcase_easing.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

PlateFinish decoyFinish() { return PlateFinish{0.2, 0.14, 0.4, 0.25}; }

// fromOklch returns opaque colours, so the alpha byte is put back from the source here: a
// half-transparent 0x80FF0000 turned grey keeps its 0x80.
std::uint32_t withAlphaOf(std::uint32_t colour, std::uint32_t source) {
  return (colour & 0x00FFFFFFu) | (source & 0xFF000000u);
}

// Two overloads because plates store toolkit::Color while fills and text store Color.
toolkit::Color through(const toolkit::Color& c, const ShowcaseColourFunction& f) { return toolkit::Color(f(c.value)); }
Color through(const Color& c, const ShowcaseColourFunction& f) { return Color::fromArgb(f(c.toArgb())); }

HomeScreenAppSet builtInSet() {
  return HomeScreenAppSet{showcaseDecoyGridApps(), showcaseDecoyDockApps(), decoyFinish()};
}

}  // namespace

std::uint32_t greyOf(std::uint32_t argb) {
  const ShowcaseOklch c = toOklch(argb);
  // The argument order is lightness, hue, chroma. Zero chroma leaves a grey of the same lightness.
  return withAlphaOf(fromOklch(c.L, c.h, 0), argb);
}

std::uint32_t lightMarkOf(std::uint32_t argb) {
  const ShowcaseOklch c = toOklch(argb);
  // Lightness is fixed at 0.93 and chroma capped at 0.05, so a mark keeps only a hint of its hue.
  return withAlphaOf(fromOklch(0.93, c.h, std::clamp(c.C, 0.0, 0.05)), argb);
}

std::uint32_t _darkPlate(std::uint32_t argb) {
  const ShowcaseOklch c = toOklch(argb);
  // Squeezes lightness 0..1 into 0.13..0.21, so a plate that was lighter than another stays
  // slightly lighter: 0.5 becomes 0.17 and 1 becomes 0.21.
  return withAlphaOf(fromOklch((c.L - 0.5) * 0.08 + 0.17, c.h, std::clamp(c.C, 0.0, 0.025)), argb);
}

// Builds a new plate and leaves the shared built-in one untouched. A null plate or a type without
// a branch here gives nullptr, so a new plate type needs its own branch to survive recolouring.
AppPlatePtr _plate(const AppPlatePtr& plate, const ShowcaseColourFunction& f) {
  if (const auto* solid = dynamic_cast<const SolidPlate*>(plate.get())) {
    return std::make_shared<SolidPlate>(through(solid->color, f));
  }
  if (const auto* gradient = dynamic_cast<const GradientPlate*>(plate.get())) {
    return std::make_shared<GradientPlate>(through(gradient->top, f), through(gradient->bottom, f), gradient->diagonal);
  }
  if (const auto* split = dynamic_cast<const SplitPlate*>(plate.get())) {
    return std::make_shared<SplitPlate>(through(split->top, f), through(split->bottom, f), split->split);
  }
  return nullptr;
}

FillStylePtr _fill(const FillStylePtr& fill, const ShowcaseColourFunction& f) {
  if (const auto* solid = dynamic_cast<const SolidFill*>(fill.get())) {
    return std::make_shared<SolidFill>(through(solid->color, f));
  }
  if (const auto* gradient = dynamic_cast<const GradientFill*>(fill.get())) {
    std::vector<GradientStop> stops;
    for (const auto& s : gradient->stops) stops.push_back(s.copyWith(through(s.color, f)));
    GradientFill::Changes changes;
    changes.stops = std::move(stops);
    return std::make_shared<GradientFill>(gradient->copyWith(changes));
  }
  // As with plates, a null fill or a fill type not handled above ends up as no fill.
  return nullptr;
}

LayeredArt _art(const LayeredArt& art, const ShowcaseColourFunction& f) {
  LayeredArt out;
  out.size = art.size;
  out.liveness = art.liveness;
  for (const auto& element : art.elements) {
    if (const auto* shape = dynamic_cast<const ShapeElement*>(element.get())) {
      // Only the fill goes through f; stroke and shadow are passed on as they are.
      out.elements.push_back(std::make_shared<ShapeElement>(shape->path, _fill(shape->fill, f), shape->stroke,
                                                            shape->anchor, shape->shadow, shape->blendMode));
    } else if (const auto* text = dynamic_cast<const TextElement*>(element.get())) {
      out.elements.push_back(
          std::make_shared<TextElement>(text->text, text->size, text->weight, through(text->color, f), text->center));
    }
  }
  return out;
}

// Starts from the built-in lists each time, so one style's colours never build on another's. The
// finish is the same for both lists and for the built-in set.
HomeScreenAppSet _recolour(const ShowcaseColourFunction& mark, const ShowcaseColourFunction& plate) {
  auto recoloured = [&](const std::vector<HomeScreenApp>& apps) {
    std::vector<HomeScreenApp> out;
    for (const auto& app : apps) {
      HomeScreenApp a;
      a.name = app.name;
      a.plate = _plate(app.plate, plate);
      a.art = _art(app.art, mark);
      a.hidden = false;
      out.push_back(std::move(a));
    }
    return out;
  };
  return HomeScreenAppSet{recoloured(showcaseDecoyGridApps()), recoloured(showcaseDecoyDockApps()), decoyFinish()};
}

HomeScreenApp showcaseBlankApp() {
  HomeScreenApp blank;
  blank.name = "";
  blank.plate = std::make_shared<SolidPlate>(toolkit::Color(0));
  blank.art = LayeredArt{toolkit::Size{0, 0}, {}, MarkLiveness::fixed};
  blank.hidden = true;
  return blank;
}

const HomeScreenAppSet& showcaseDecoyAppsFor(ShowcaseDecoyStyle style) {
  // std::map does not move its nodes on insertion, so references handed out earlier stay valid
  // when another style is added. A vector would break that.
  static std::map<ShowcaseDecoyStyle, HomeScreenAppSet> sets;
  auto it = sets.find(style);
  if (it != sets.end()) return it->second;
  HomeScreenAppSet set;
  switch (style) {
    case ShowcaseDecoyStyle::colourful: set = builtInSet(); break;
    case ShowcaseDecoyStyle::monochrome: set = _recolour(&greyOf, &greyOf); break;
    case ShowcaseDecoyStyle::dark: set = _recolour(&lightMarkOf, &_darkPlate); break;
    case ShowcaseDecoyStyle::none: set = HomeScreenAppSet{{}, {}, decoyFinish()}; break;
  }
  return sets.emplace(style, std::move(set)).first->second;
}

HomeScreenAppSet showcaseDecoyAppsWith(ShowcaseDecoyStyle style, const AppIconDeviceScene& scene,
                                       const std::vector<ShowcaseDecoyImage>& images,
                                       const std::optional<std::vector<HomeScreenApp>>& dockApps,
                                       const std::optional<std::vector<HomeScreenApp>>& gridApps) {
  const HomeScreenAppSet& set = showcaseDecoyAppsFor(style);
  const std::vector<HomeScreenApp> dock = dockApps ? *dockApps : set.dock;
  std::vector<HomeScreenApp> grid;
  if (gridApps) {
    grid = *gridApps;
  } else {
    for (const auto& app : set.grid) {
      // A built-in app that the given dock already holds, matched by name, is left out of the grid
      // so it does not show twice. Given grid apps are taken as they are.
      const bool inDock = dockApps && std::any_of(dockApps->begin(), dockApps->end(),
                                                  [&](const HomeScreenApp& d) { return d.name == app.name; });
      if (!inDock) grid.push_back(app);
    }
  }
  // Without pictures the scene is not consulted: the lists are neither cut to the number of free
  // slots nor padded with blanks.
  if (images.empty()) {
    if (!dockApps && !gridApps) return set;
    return HomeScreenAppSet{grid, dock, set.finish};
  }

  // Zero or negative columns leave no grid slots, which also keeps the division by columns further
  // down from running.
  const int columns = std::max(scene.columns, 0);
  std::vector<int> freeGrid;
  // Slots are numbered row by row over two rows, with the icon in the first. Four columns and the
  // icon in column 1 leave 0, 2, 3, 4, 5, 6, 7.
  for (int n = 0; n < 2 * columns; ++n) {
    if (scene.slotColumn >= 0 && n == scene.slotColumn) continue;
    freeGrid.push_back(n);
  }
  std::vector<int> freeDock;
  for (int d = 0; d < scene.dockCount; ++d) {
    if (d == scene.dockSlot) continue;
    freeDock.push_back(d);
  }

  struct Slot {
    bool dock;
    int number;
    std::int64_t score;
  };
  const bool iconInGrid = scene.slotColumn >= 0;
  const int iconColumn = scene.slotColumn < 0 ? 0 : scene.slotColumn;
  // With no icon in the dock, distances are measured from its middle: place 2 of 4.
  const int iconDock = scene.dockSlot < 0 ? scene.dockCount / 2 : scene.dockSlot;
  std::vector<Slot> ranked;
  for (int n : freeGrid) {
    const int row = n / columns;
    const int column = n % columns;
    std::int64_t score = std::abs(column - iconColumn);
    // The offsets form bands: the icon's row scores its column distance, the dock 1000 and up, the
    // remaining grid slots 2000 and up. With four columns, the icon in column 1 and a dock of four
    // without it, slots 0 and 2 score 1, slot 3 scores 2, dock place 2 scores 1000, slot 5 scores
    // 2100 and slot 4 scores 2101.
    if (row != 0 || !iconInGrid) score += std::int64_t(std::abs(row - 0)) * 100 + 2000;
    ranked.push_back({false, n, score});
  }
  for (int d : freeDock) ranked.push_back({true, d, std::int64_t(std::abs(d - iconDock)) + 1000});
  std::stable_sort(ranked.begin(), ranked.end(), [](const Slot& a, const Slot& b) {
    if (a.score != b.score) return a.score < b.score;
    // On equal scores the grid goes before the dock, then the lower number wins. No two slots
    // share both, so the order is fully fixed.
    if (a.dock != b.dock) return !a.dock;
    return a.number < b.number;
  });

  std::map<int, HomeScreenApp> gridPlaced;
  std::map<int, HomeScreenApp> dockPlaced;
  // Pictures beyond the number of free slots are dropped.
  for (std::size_t i = 0; i < images.size() && i < ranked.size(); ++i) {
    HomeScreenApp app;
    app.name = images[i].label;
    app.image = images[i].image;
    app.plate = std::make_shared<SolidPlate>(toolkit::Color(0));
    app.art = LayeredArt{toolkit::Size{0, 0}, {}, MarkLiveness::fixed};
    app.hidden = false;
    (ranked[i].dock ? dockPlaced : gridPlaced).emplace(ranked[i].number, std::move(app));
  }
  // Gives one entry per free slot in ascending order, so a position in the result is not a slot
  // number: the icon's own slot has no entry. A picture does not use up an app; the app moves on
  // to the next open slot, and apps left at the end are dropped.
  auto fill = [](const std::vector<int>& free, std::map<int, HomeScreenApp>& placed,
                 const std::vector<HomeScreenApp>& apps) {
    std::vector<HomeScreenApp> out;
    std::size_t next = 0;
    for (int n : free) {
      if (auto it = placed.find(n); it != placed.end()) {
        out.push_back(std::move(it->second));
      } else if (next < apps.size()) {
        out.push_back(apps[next++]);
      } else {
        // The blank keeps the list as long as the free slots, so nothing after it shifts.
        out.push_back(showcaseBlankApp());
      }
    }
    return out;
  };
  std::vector<HomeScreenApp> gridOut = fill(freeGrid, gridPlaced, grid);
  std::vector<HomeScreenApp> dockOut = fill(freeDock, dockPlaced, dock);
  return HomeScreenAppSet{std::move(gridOut), std::move(dockOut), set.finish};
}

// The image is taken by value so the coroutine holds it while suspended.
QCoro::Task<toolkit::Image> showcaseSquareDecoyImage(toolkit::Image image) {
  const int side = std::min(image.width(), image.height());
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    // A 4 x 2 picture has side 2 and left 1, which keeps columns 1 and 2. An odd difference starts
    // the crop on a half pixel.
    const double left = (image.width() - side) / 2.0;
    const double top = (image.height() - side) / 2.0;
    canvas.drawImageRect(image, toolkit::Rect::fromLTWH(left, top, side, side), toolkit::Rect::fromLTWH(0, 0, side, side),
                         toolkit::Paint());
  }
  // The floor of 1 asks for a 1 x 1 picture when a side is 0.
  QCoro::Task<toolkit::Image> rasterising = recorder.endRecording().toImage(std::max(side, 1), std::max(side, 1));
  toolkit::Image square = co_await std::move(rasterising);
  co_return square;
}

std::string showcaseDecoyLabel(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  // Folders go first, because a dot in a folder name would otherwise count as the extension of a
  // file without one: /a/b.c/plain would be cut to /a/b.
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

}  // namespace kestrune
