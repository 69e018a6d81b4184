// The mock home screens painted into recordings (which draws, in which order) and into
// images about 240 px wide for every device kind and layout, probed where the slot layout puts
// things; one small golden image per scene row, compared with a tolerance.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/constants/app_icon_device_scene.h"
#include "app/core/constants/appicon_home_screen_slots.h"
#include "app/ui/studio/appicon_home_screen_painter.h"
#include "app/ui/studio/home_screen_tile_cache.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/golden_image.h"

namespace kestrune {
namespace {


// Checks the home screen painter by what it draws rather than by its inner state. A scene and an
// Options become a painter through painterFor; render turns that into pixels for probing, and
// record turns it into a list of draw names for counting and ordering. Probe points come from the
// slot layout functions, so they follow the scene when its proportions change. Where a test must
// show that a spot is empty, it renders the wallpaper layer alone and compares the same pixel in
// both images. The tests share one icon picture and the tile cache's single instance, so the cache
// test compares counts instead of expecting a fixed number.
constexpr std::uint32_t kWallpaper = 0xFF3A5F8C;
// Opaque magenta, which the thresholds in isIcon are written for; another colour here means
// changing isIcon as well.
constexpr std::uint32_t kIcon = 0xFFFF00FF;

toolkit::Image solidImage(std::uint32_t argb, int w = 48, int h = 48) {
  // Four bytes per pixel in the order red, green, blue, alpha, with the colour not multiplied by
  // alpha, while the input packs alpha in the top byte. 0xFF00C000 becomes 0, 192, 0, 255.
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = (argb >> 16) & 0xFF;
    px[i + 1] = (argb >> 8) & 0xFF;
    px[i + 2] = argb & 0xFF;
    px[i + 3] = argb >> 24;
  }
  return toolkit::Image::fromStraight(w, h, px);
}

const toolkit::Image& iconImage() {
  // One image shared by every painter built here. shouldRepaint treats a second image with equal
  // pixels as a different picture, so building a new one per call would make two otherwise equal
  // painters differ.
  static const toolkit::Image img = solidImage(kIcon);
  return img;
}

ResolvedAppIconBackdrop solidBackdrop(std::uint32_t argb = kWallpaper) {
  ResolvedAppIconBackdrop b;
  b.kind = AppIconBackdropKind::fill;
  // Each call makes a new fill object, yet two backdrops of one colour must still count as equal
  // in the repaint test.
  b.fill = std::make_shared<SolidFill>(Color::fromArgb(argb));
  return b;
}

// Each field defaults to the plain case, so a test names only what it changes with a designated
// initialiser, in the order of declaration.
struct Options {
  AppIconHomeScreenLayer layer = AppIconHomeScreenLayer::all;
  bool omitDock = false;
  bool omitGrid = false;
  std::string name = "Vellicor";
  // Left empty, painterFor takes the app set that the scene carries.
  std::optional<HomeScreenAppSetPtr> apps{};
  ResolvedAppIconBackdrop backdrop = solidBackdrop();
};

AppIconHomeScreenPainter painterFor(const AppIconDeviceScene& scene, const Options& o = {}) {
  return AppIconHomeScreenPainter(o.name, o.apps.value_or(scene.apps), iconImage(), o.layer, o.omitDock, o.omitGrid,
                                  scene, o.backdrop);
}

QImage render(const AppIconHomeScreenPainter& painter, int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  // A new QImage holds undefined pixels. Clearing it makes alpha 0 mean that nothing was painted,
  // which the content layer test relies on.
  img.fill(Qt::transparent);
  toolkit::Canvas canvas(img);
  painter.paint(canvas, {double(w), double(h)});
  return img;
}

toolkit::Picture record(const AppIconHomeScreenPainter& painter, double w, double h) {
  toolkit::PictureRecorder recorder;
  {
    // The inner block ends the canvas's life before endRecording is called on the recorder it
    // draws into.
    toolkit::Canvas canvas(recorder);
    painter.paint(canvas, {w, h});
  }
  return recorder.endRecording();
}

int count(const std::vector<std::string>& names, const std::string& name) {
  return int(std::count(names.begin(), names.end(), name));
}

struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};
Px at(const QImage& img, double x, double y) {
  // Truncates to a whole pixel and clamps to the image, so a probe on the right or bottom edge
  // reads the last pixel instead of running past the buffer.
  const int ix = std::clamp(int(x), 0, img.width() - 1), iy = std::clamp(int(y), 0, img.height() - 1);
  // Reads the premultiplied bytes as stored, so a half transparent colour shows up darker than its
  // straight value.
  const uchar* p = img.constScanLine(iy) + 4 * ix;
  return {p[0], p[1], p[2], p[3]};
}
Px at(const QImage& img, toolkit::Offset o) { return at(img, o.dx, o.dy); }
// Demands full alpha as well, because an untouched transparent pixel also has zero in all three
// colours.
bool isBlack(Px p) { return p.r < 8 && p.g < 8 && p.b < 8 && p.a == 255; }
// Alpha needs no test: in premultiplied pixels no colour exceeds alpha, so red above 240 already
// implies an almost opaque pixel.
bool isIcon(Px p) { return p.r > 240 && p.g < 16 && p.b > 240; }
// The plain sum of the channels, from 0 to 765; a margin of 150 therefore means about 50 per
// channel.
int brightness(Px p) { return p.r + p.g + p.b; }

struct SceneRow {
  const char* name;
  const AppIconDeviceScene& (*scene)();
};
// Holds the functions, not their results, so no scene is asked for until a test runs.
const SceneRow kRows[] = {
    {"iphone", appIconIphoneScene},          {"android", appIconAndroidScene}, {"mac", appIconMacScene},
    {"foldInner", appIconFoldInnerScene}, {"foldOuter", appIconFoldOuterScene},
};

// The aspect is width divided by height. The result is rounded to whole pixels because render
// needs an integer image size.
int heightFor(const AppIconDeviceScene& scene, int w) { return int(std::lround(w / scene.screenAspect)); }

TEST(AppIconHomeScreenPainter, SizesThatAreNotPositiveAndFinitePaintNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // NaN compares false with everything, so a guard written as `w <= 0` would let it through; the
  // two NaN sizes catch that.
  const std::pair<double, double> sizes[] = {{0, 400}, {200, 0}, {-10, 400}, {200, -1}, {nan, 400}, {200, nan},
                                             {inf, 400}};
  for (const auto& [w, h] : sizes)
    for (const auto& row : kRows)
      EXPECT_TRUE(record(painterFor(row.scene()), w, h).isEmpty()) << row.name << " " << w << "x" << h;
}

TEST(AppIconHomeScreenPainter, WallpaperLayerIsTheBackdropUnderItsGradient) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const auto& scene = row.scene();
    Options o;
    o.layer = AppIconHomeScreenLayer::wallpaper;
    const auto names = record(painterFor(scene, o), 240, heightFor(scene, 240)).opNames();
    // The first four operations are the backdrop, drawn under its own clip; the drawRect after the
    // restore is the gradient over it.
    EXPECT_EQ(names, (std::vector<std::string>{"save", "clipRect", "drawRect", "restore", "drawRect"}));
    const QImage img = render(painterFor(scene, o), 240, heightFor(scene, 240));
    const int h = img.height();
    // The overlay: darker at the top (0x33) and most at the bottom (0x4D), clear at 35 %.
    const Px top = at(img, 120, 0), clear = at(img, 120, 0.35 * h), bottom = at(img, 120, h - 1);
    // Blue is the wallpaper's strongest channel, 0x8C or 140, so darkening shows best there. At 35
    // % of the height it must come through unchanged.
    EXPECT_NEAR(clear.b, 0x8C, 2);
    // Black at alpha 0x33 keeps 1 - 51/255 = 0.8 of the colour, so 140 becomes 112.
    EXPECT_NEAR(top.b, std::lround(0x8C * (1 - 0x33 / 255.0)), 3);
    // Black at alpha 0x4D keeps 1 - 77/255, about 0.7, so 140 becomes 98.
    EXPECT_NEAR(bottom.b, std::lround(0x8C * (1 - 0x4D / 255.0)), 3);
  }
}

TEST(AppIconHomeScreenPainter, ContentLayerPaintsEverythingElseOnATransparentGround) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const auto& scene = row.scene();
    const int w = 240, h = heightFor(scene, w);
    Options o;
    o.layer = AppIconHomeScreenLayer::content;
    const QImage content = render(painterFor(scene, o), w, h);
    const QImage all = render(painterFor(scene), w, h);
    // The reference for bare ground: a pixel of the full screen that equals this one is taken to
    // have no content on it.
    const QImage wallpaper = render(painterFor(scene, {.layer = AppIconHomeScreenLayer::wallpaper}), w, h);
    // Wherever the full screen shows the bare wallpaper, the content layer is transparent;
    // wherever it differs, the content layer has ink.
    int bare = 0, inked = 0;
    // Samples every third pixel in both directions, a ninth of the image, for each scene.
    for (int y = 0; y < h; y += 3)
      for (int x = 0; x < w; x += 3) {
        if (at(all, x, y) == at(wallpaper, x, y)) {
          ++bare;
          EXPECT_LE(at(content, x, y).a, 3) << x << "," << y;  // faint shadow edges round away over the wallpaper
        } else if (at(content, x, y).a > 0) {
          ++inked;
        }
      }
    // Without these two counts the loop could pass with nothing compared, for example if no pixel
    // matched the wallpaper.
    EXPECT_GT(bare, 0);
    EXPECT_GT(inked, 0);
    // The icon stands in its spots in the content layer too.
    const auto spots = appIconHomeScreenSlots(scene, toolkit::Rect::fromLTWH(0, 0, w, h));
    if (spots.grid) {
      EXPECT_TRUE(isIcon(at(content, spots.grid->center())));
    }
    if (spots.dock) {
      EXPECT_TRUE(isIcon(at(content, spots.dock->center())));
    }
  }
}

// Cut-outs, icon spots and the search button of every row.
TEST(AppIconHomeScreenPainter, EachKindAndLayoutHasItsCutoutsSlotsAndButtons) {
  const struct {
    const char* name;
    // Held by value, since the last row edits its own copy of a scene.
    AppIconDeviceScene scene;
    bool island, punch, cover, search;  // `punch` is also true where the island covers the probe
  } rows[] = {
      {"iphone", appIconIphoneScene(), true, true, false, false},
      {"android", appIconAndroidScene(), false, true, false, false},
      {"mac", appIconMacScene(), false, false, false, false},
      {"foldInner", appIconFoldInnerScene(), false, false, false, true},
      {"foldOuter", appIconFoldOuterScene(), false, false, true, true},
      // The cover screen gets its hole whatever the device kind says, and no punch hole.
      {"foldOuter as android", [] {
         AppIconDeviceScene s = appIconFoldOuterScene();
         s.device = AppIconDeviceKind::android;
         return s;
       }(), false, false, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int w = 240, h = heightFor(row.scene, w);
    const QImage img = render(painterFor(row.scene), w, h);
    const double W = w, H = h;
    // Right of the middle, so a small centred hole does not reach it. At 240 by 520 the probe is
    // pixel (148, 19).
    EXPECT_EQ(isBlack(at(img, 0.62 * W, H * (0.0164 + 0.0204))), row.island) << "island, beside any punch hole";
    // At 240 wide this is pixel (120, 19), the same height as the island probe but on the centre
    // line, which is why the island satisfies it too.
    EXPECT_EQ(isBlack(at(img, W / 2, 0.0804 * W)), row.punch) << "punch hole";
    // The hole's centre is given in units of a screen 510 wide and measured from the right edge.
    // At 240 wide it lands on pixel (215, 24).
    EXPECT_EQ(isBlack(at(img, W - 52.5 * W / 510, 51.5 * W / 510)), row.cover) << "cover hole";

    const auto spots = appIconHomeScreenSlots(row.scene, toolkit::Rect::fromLTWH(0, 0, W, H));
    // Assertions rather than expectations, because both optionals are dereferenced just below.
    ASSERT_TRUE(spots.grid);
    ASSERT_TRUE(spots.dock);
    EXPECT_TRUE(isIcon(at(img, spots.grid->center())));
    EXPECT_TRUE(isIcon(at(img, spots.dock->center())));

    const double u = W * row.scene.iconFraction;
    const QImage bare = render(painterFor(row.scene, {.layer = AppIconHomeScreenLayer::wallpaper}), w, h);
    // The button's centre lies 0.8 icon sizes in from the right and bottom edges. On the inner
    // foldable screen at 240 wide, u is 15.6, so that is about 12.5 pixels from each.
    const toolkit::Offset search(W - 0.8 * u, H - 0.8 * u);
    if (row.search) {
      // Compared with the wallpaper at the same pixel, since the gradient darkens the bottom of
      // the screen.
      EXPECT_GT(brightness(at(img, search)), brightness(at(bare, search)) + 20) << "search button";
    }
  }
}

TEST(AppIconHomeScreenPainter, PaintsInTheOrderOfTheScreen) {
  const auto names = record(painterFor(appIconIphoneScene()), 240, 520).opNames();
  // Must stop the test on failure: the check below takes an iterator seven places past the
  // beginning.
  ASSERT_GT(names.size(), 20u);
  // Wallpaper, then the clock, the status glyphs, grid tiles with labels, dots, dock, island.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
            (std::vector<std::string>{"save", "clipRect", "drawRect", "restore", "drawRect", "drawParagraph",
                                      "drawRRect"}));
  EXPECT_EQ(names.back(), "drawPath");
  EXPECT_EQ(count(names, "drawParagraph"), 1 + 8);  // the clock and eight labels
  // The base of a reverse iterator points one past the element found, so this is the index after
  // the last paragraph. A circle that follows at once has the same index, hence the "less or
  // equal" below.
  const auto lastParagraph = std::find(names.rbegin(), names.rend(), "drawParagraph").base() - names.begin();
  const auto firstCircle = std::find(names.begin(), names.end(), "drawCircle") - names.begin();
  EXPECT_LE(lastParagraph, firstCircle) << "page dots after the grid";
  // Also guards the order check above, which would pass with no circle at all, as firstCircle
  // would then be the list's length.
  EXPECT_EQ(count(names, "drawCircle"), 3);

  const auto mac = record(painterFor(appIconMacScene()), 800, 500).opNames();
  // Indices 0 to 4 are the wallpaper's five operations, so 5 is the first thing drawn on top of
  // it.
  EXPECT_EQ(mac[5], "drawRect") << "the menu bar";
  EXPECT_EQ(count(mac, "drawRRect"), 5 + 1) << "five menu pills and the dock plate";
  EXPECT_NE(mac.back(), "drawPath") << "no cut-out on a desktop";
}

TEST(AppIconHomeScreenPainter, NegativeSlotColumnLeavesTheGridAreaBare) {
  // The arguments left as nullopt keep the scene's values; the third is the icon's slot in the
  // grid.
  const AppIconDeviceScene scene = appIconIphoneScene().copyWith(std::nullopt, std::nullopt, -1);
  const int w = 240, h = 520;
  const QImage img = render(painterFor(scene), w, h);
  const QImage bare = render(painterFor(scene, {.layer = AppIconHomeScreenLayer::wallpaper}), w, h);
  // Taken from the unchanged scene, so the area to inspect does not depend on what the layout
  // returns for a negative slot.
  const auto boxes = appIconGridBoxes(appIconIphoneScene(), toolkit::Rect::fromLTWH(0, 0, w, h));
  ASSERT_FALSE(boxes.empty());
  const double u = w * scene.iconFraction;
  int differing = 0;
  // Reaches from 0.2 icon sizes above the first box to 0.6 below the last, so that stray labels
  // under the bottom row are caught as well as tiles.
  for (int y = int(boxes.front().top - 0.2 * u); y < int(boxes.back().bottom + 0.6 * u); ++y)
    for (int x = 0; x < w; ++x) differing += !(at(img, x, y) == at(bare, x, y));
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(count(record(painterFor(scene), w, h).opNames(), "drawParagraph"), 1) << "the clock alone";
}

TEST(AppIconHomeScreenPainter, IconOutsideTheGridOrDockLeavesEverySlotToNeighbours) {
  const int w = 240, h = 520;
  const toolkit::Rect screen = toolkit::Rect::fromLTWH(0, 0, w, h);
  const QImage bare = render(painterFor(appIconIphoneScene(), {.layer = AppIconHomeScreenLayer::wallpaper}), w, h);
  // The grid has eight places, 0 to 7, so 8 is the first slot beyond it and 50 is far outside.
  // Unlike a negative slot, these must not empty the grid.
  for (int slot : {8, 50}) {
    SCOPED_TRACE(slot);
    const AppIconDeviceScene scene = appIconIphoneScene().copyWith(std::nullopt, std::nullopt, slot);
    const QImage img = render(painterFor(scene), w, h);
    for (const toolkit::Rect& box : appIconGridBoxes(scene, screen)) {
      EXPECT_FALSE(isIcon(at(img, box.center())));
      EXPECT_FALSE(at(img, box.center()) == at(bare, box.center())) << "a neighbour stands there";
    }
    // The count stays at eight because a neighbour, with its own label, takes the place the icon
    // would have had.
    EXPECT_EQ(count(record(painterFor(scene), w, h).opNames(), "drawParagraph"), 1 + 8);
  }
  // Here -1 acts like a slot past the end: neighbours fill the dock, whereas a negative grid slot
  // clears the grid.
  for (int dockSlot : {-1, 4, 9}) {
    SCOPED_TRACE(dockSlot);
    const AppIconDeviceScene scene = appIconIphoneScene().copyWith(std::nullopt, dockSlot);
    const QImage img = render(painterFor(scene), w, h);
    for (const toolkit::Rect& box : appIconDockLayout(scene, screen).boxes) {
      EXPECT_FALSE(isIcon(at(img, box.center())));
      EXPECT_FALSE(at(img, box.center()) == at(bare, box.center()));
    }
  }
}

HomeScreenApp solidApp(const std::string& name, std::uint32_t colour, bool hidden = false) {
  HomeScreenApp app;
  app.name = name;
  // A plain opaque plate with no picture or mark set here, so the centre of the tile can be
  // compared with an exact colour.
  app.plate = std::make_shared<SolidPlate>(toolkit::Color(colour));
  app.hidden = hidden;
  return app;
}

TEST(AppIconHomeScreenPainter, HiddenAppKeepsItsBoxEmpty) {
  auto set = std::make_shared<HomeScreenAppSet>();
  // With the icon in box 0, A, B and C belong to boxes 1, 2 and 3. B is hidden and sits in the
  // middle so that closing the gap would show up as blue in box 2.
  set->grid = {solidApp("A", 0xFFFF0000), solidApp("B", 0xFF00FF00, true), solidApp("C", 0xFF0000FF)};
  set->dock = {solidApp("D", 0xFFFFFF00, true), solidApp("E", 0xFF00FFFF)};
  const AppIconDeviceScene& scene = appIconIphoneScene();
  const int w = 240, h = 520;
  const toolkit::Rect screen = toolkit::Rect::fromLTWH(0, 0, w, h);
  const QImage img = render(painterFor(scene, {.apps = set}), w, h);
  const QImage bare = render(painterFor(scene, {.layer = AppIconHomeScreenLayer::wallpaper}), w, h);
  const auto boxes = appIconGridBoxes(scene, screen);
  EXPECT_TRUE(isIcon(at(img, boxes[0].center())));
  EXPECT_EQ(at(img, boxes[1].center()), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(img, boxes[2].center()), at(bare, boxes[2].center())) << "the hidden app's box stays empty";
  EXPECT_EQ(at(img, boxes[3].center()), (Px{0, 0, 255, 255})) << "the next app does not move up";
  // Once the set runs out, the remaining boxes stay bare; the apps are not repeated to fill them.
  for (std::size_t i = 4; i < boxes.size(); ++i) EXPECT_EQ(at(img, boxes[i].center()), at(bare, boxes[i].center()));
  // Labels: the icon's, A's and C's.
  EXPECT_EQ(count(record(painterFor(scene, {.apps = set}), w, h).opNames(), "drawParagraph"), 1 + 3);

  const auto dock = appIconDockLayout(scene, screen).boxes;
  EXPECT_TRUE(isIcon(at(img, dock[0].center())));
  EXPECT_FALSE(isIcon(at(img, dock[1].center())));
  EXPECT_LT(brightness(at(img, dock[1].center())), 3 * 200) << "the hidden dock app's slot shows the plate";
  // E keeps the third place although D before it is hidden, the same rule as in the grid.
  EXPECT_EQ(at(img, dock[2].center()), (Px{0, 255, 255, 255}));
}

TEST(AppIconHomeScreenPainter, OmittedIconsLeaveTheirSlotsButKeepTheLabel) {
  const AppIconDeviceScene& scene = appIconIphoneScene();
  const int w = 240, h = 520;
  const auto spots = appIconHomeScreenSlots(scene, toolkit::Rect::fromLTWH(0, 0, w, h));
  ASSERT_TRUE(spots.grid && spots.dock);
  const QImage bare = render(painterFor(scene, {.layer = AppIconHomeScreenLayer::wallpaper}), w, h);
  const QImage img = render(painterFor(scene, {.omitDock = true, .omitGrid = true}), w, h);
  EXPECT_EQ(at(img, spots.grid->center()), at(bare, spots.grid->center()));
  // The dock slot cannot be compared with the wallpaper as the grid slot is, because the dock's
  // plate still lies beneath it.
  EXPECT_FALSE(isIcon(at(img, spots.dock->center())));
  EXPECT_EQ(count(record(painterFor(scene, {.omitDock = true, .omitGrid = true}), w, h).opNames(), "drawParagraph"),
            1 + 8)
      << "the icon's label is still drawn";
  // The label under the empty box: white text in the band below it, lighter than the wallpaper
  // there (small text is light on few whole pixels and on many anti-aliased ones).
  int lifted = 0;
  const double u = w * scene.iconFraction;
  // The band runs from 0.14 to 0.4 icon sizes below the box and 0.2 beyond it on each side, the
  // area where the label's text falls.
  for (int y = int(spots.grid->bottom + 0.14 * u); y < int(spots.grid->bottom + 0.4 * u); ++y)
    for (int x = int(spots.grid->left - 0.2 * u); x < int(spots.grid->right + 0.2 * u); ++x)
      lifted += brightness(at(img, x, y)) > brightness(at(bare, x, y)) + 150;
  EXPECT_GT(lifted, 20);
}

TEST(AppIconHomeScreenPainter, TextBelowFourPixelsIsNotDrawn) {
  // Clock and labels reach the limit at different widths, and the order depends on the device: a
  // shrinking iPhone screen loses its labels first, the desktop its clock. The rows sit close on
  // either side of a limit; on the inner foldable screen u falls from 13 at width 200 to 12.35 at
  // 190, and the clock goes.
  const struct {
    const char* name;
    const AppIconDeviceScene& scene;
    double width;
    int paragraphs;
  } rows[] = {
      {"iphone 240", appIconIphoneScene(), 240, 1 + 8},
      {"iphone 120: clock, no labels", appIconIphoneScene(), 120, 1},
      {"iphone 100: nothing", appIconIphoneScene(), 100, 0},
      {"mac 390: labels, no clock", appIconMacScene(), 390, 4},
      {"mac 400: both", appIconMacScene(), 400, 1 + 4},
      {"foldInner 200: the clock (u = 13)", appIconFoldInnerScene(), 200, 1},
      {"foldInner 190: nothing", appIconFoldInnerScene(), 190, 0},
      {"foldOuter 240", appIconFoldOuterScene(), 240, 1 + 8},
  };
  for (const auto& row : rows) {
    // Left unrounded, as a recording has no pixel grid and takes any size.
    const double h = row.width / row.scene.screenAspect;
    EXPECT_EQ(count(record(painterFor(row.scene), row.width, h).opNames(), "drawParagraph"), row.paragraphs)
        << row.name;
  }
}

TEST(AppIconHomeScreenPainter, PictureNeighboursAndAtlasCells) {
  const toolkit::Image green = solidImage(0xFF00C000, 40, 40);
  auto set = std::make_shared<HomeScreenAppSet>();
  // The red plate lies behind both pictures, so red at a centre would mean that the plate was
  // shown instead.
  HomeScreenApp whole = solidApp("Whole", 0xFFFF0000);
  whole.image = green;
  HomeScreenApp cell = solidApp("Cell", 0xFFFF0000);
  cell.image = solidImage(0xFF0060FF, 80, 80);
  // The middle 40 by 40 pixels of the 80 by 80 picture; without imageSource the whole picture is
  // used, as for the first app.
  cell.imageSource = toolkit::Rect::fromLTWH(20, 20, 40, 40);
  set->grid = {whole, cell};
  for (const auto* scene : {&appIconIphoneScene(), &appIconAndroidScene()}) {
    SCOPED_TRACE(appIconDeviceKindName(scene->device));
    const int w = 240, h = heightFor(*scene, w);
    const auto boxes = appIconGridBoxes(*scene, toolkit::Rect::fromLTWH(0, 0, w, h));
    const QImage img = render(painterFor(*scene, {.apps = set}), w, h);
    EXPECT_EQ(at(img, boxes[1].center()), (Px{0, 0xC0, 0, 255})) << "the whole picture, not the plate";
    EXPECT_EQ(at(img, boxes[2].center()), (Px{0, 0x60, 255, 255})) << "the atlas cell";
    // The atlas cell's corner: clipped to the outline only on the iPhone.
    const Px corner = at(img, boxes[2].left + 1, boxes[2].top + 1);
    EXPECT_EQ(corner == (Px{0, 0x60, 255, 255}), scene->device != AppIconDeviceKind::iphone);
  }
}

TEST(AppIconHomeScreenPainter, RepaintsWhenAnythingPaintedDiffers) {
  const AppIconDeviceScene& scene = appIconFoldInnerScene();
  const auto base = painterFor(scene);
  // Starts from the same values as base and hands them all to `change` by reference. Each row can
  // thus alter a single input, and a failure names the input that shouldRepaint overlooks.
  const auto other = [&](auto change) {
    std::string name = "Vellicor";
    HomeScreenAppSetPtr apps = scene.apps;
    std::optional<toolkit::Image> image = iconImage();
    auto layer = AppIconHomeScreenLayer::all;
    bool omitDock = false, omitGrid = false;
    AppIconDeviceScene s = scene;
    ResolvedAppIconBackdrop backdrop = solidBackdrop();
    change(name, apps, image, layer, omitDock, omitGrid, s, backdrop);
    return AppIconHomeScreenPainter(name, apps, image, layer, omitDock, omitGrid, s, backdrop);
  };
  const auto same = [](auto&...) {};
  // The control case: without it, a shouldRepaint that always returned true would pass every row
  // below.
  EXPECT_FALSE(other(same).shouldRepaint(base));
  const struct {
    const char* what;
    AppIconHomeScreenPainter painter;
  } rows[] = {
      {"name", other([](std::string& n, auto&...) { n = "Other"; })},
      {"apps", other([](auto&, HomeScreenAppSetPtr& a, auto&...) {
         // Equal content in a new object must still repaint, because the set is compared by
         // identity.
         a = std::make_shared<HomeScreenAppSet>(*a);
       })},
      {"icon picture", other([](auto&, auto&, std::optional<toolkit::Image>& i, auto&...) {
         // Same size and same colour as before, but another image object, which is enough to count
         // as a new picture.
         i = solidImage(kIcon);
       })},
      {"no icon picture", other([](auto&, auto&, std::optional<toolkit::Image>& i, auto&...) { i.reset(); })},
      {"layer", other([](auto&, auto&, auto&, AppIconHomeScreenLayer& l, auto&...) {
         l = AppIconHomeScreenLayer::content;
       })},
      {"omit dock", other([](auto&, auto&, auto&, auto&, bool& d, auto&...) { d = true; })},
      {"omit grid", other([](auto&, auto&, auto&, auto&, bool&, bool& g, auto&...) { g = true; })},
      // The foldable's two screens are one device kind: the scene is compared by value.
      {"cover screen of the same kind", other([](auto&, auto&, auto&, auto&, bool&, bool&, AppIconDeviceScene& s,
                                                 auto&) { s = appIconFoldOuterScene(); })},
      {"dock slot", other([](auto&, auto&, auto&, auto&, bool&, bool&, AppIconDeviceScene& s, auto&) {
         s = s.copyWith(std::nullopt, 1);
       })},
      {"backdrop", other([](auto&, auto&, auto&, auto&, bool&, bool&, auto&, ResolvedAppIconBackdrop& b) {
         b = solidBackdrop(0xFF000000);
       })},
  };
  for (const auto& row : rows) EXPECT_TRUE(row.painter.shouldRepaint(base)) << row.what;
}

TEST(AppIconHomeScreenPainter, NeighboursComeFromTheTileCacheAfterTheFirstPaint) {
  // The cache outlives each test, and earlier ones may have filled it, so only the change in its
  // counter means anything here.
  auto& cache = HomeScreenTileCache::instance();
  const AppIconDeviceScene scene = appIconIphoneScene().copyWith(std::nullopt, std::nullopt, 3);
  (void)render(painterFor(scene), 250, 542);
  // Read after the first paint, which has by then brought in every tile that the next two paints
  // need.
  const std::size_t rasterised = cache.tilesRasterised();
  (void)render(painterFor(scene), 250, 542);
  // Another painter of the same apps and outline, icon elsewhere: the same tiles serve it.
  (void)render(painterFor(appIconIphoneScene(), {.omitGrid = true}), 250, 542);
  EXPECT_EQ(cache.tilesRasterised(), rasterised);
}

TEST(AppIconHomeScreenPainter, ShapeKeyNamesTheOutline) {
  // Two outlines with one key would be served each other's cached tiles, and one outline with two
  // keys would be rasterised twice. The test covers both directions.
  const auto key = [](const AppIconDeviceScene& s) { return painterFor(s).shapeKey(); };
  EXPECT_EQ(key(appIconFoldInnerScene()), key(appIconIphoneScene())) << "one kind, one outline";
  EXPECT_NE(key(appIconAndroidScene()), key(appIconIphoneScene()));
  EXPECT_NE(key(appIconMacScene()), key(appIconIphoneScene()));
  // The same device kind with a smoothed-corner outline never shares tiles with the mask.
  AppIconDeviceScene rounded = appIconIphoneScene();
  rounded.iconCornerRadius = 0.29;
  EXPECT_NE(key(rounded), key(appIconIphoneScene()));
  AppIconDeviceScene smoother = appIconAndroidScene();
  // Changes the smoothness alone, so the key has to include it separately from the corner radius.
  smoother.iconSmoothness = 0.3;
  EXPECT_NE(key(smoother), key(appIconAndroidScene()));
}

TEST(AppIconHomeScreenPainter, FaultInAnAppsArtDoesNotEscapePaint) {
  auto set = std::make_shared<HomeScreenAppSet>();
  HomeScreenApp broken = solidApp("Broken", 0xFF808080);
  broken.art.liveness = MarkLiveness::live;  // painted directly, inside the screen's paint
  // The fault comes from building the path, so it is thrown in the middle of painting, after the
  // wallpaper and with canvas saves possibly still open.
  broken.art.elements.push_back(std::make_shared<ShapeElement>(
      [](const ArtCtx&) -> toolkit::Path { throw std::runtime_error("bad glyph"); }, artSolid(0xFFFFFFFF)));
  set->grid = {broken};
  QImage img(240, 520, QImage::Format_RGBA8888_Premultiplied);
  toolkit::Canvas canvas(img);
  // Catching the exception is not enough: a save left open would carry the painter's clip or
  // transform into whatever the caller draws next.
  const int saved = canvas.getSaveCount();
  EXPECT_NO_THROW(painterFor(appIconIphoneScene(), {.apps = set}).paint(canvas, {240, 520}));
  EXPECT_EQ(canvas.getSaveCount(), saved);
}

// ---- golden images ----

// Set VELLICOR_UPDATE_GOLDENS=1 to write the images anew (then look at them before keeping).
TEST(AppIconHomeScreenPainter, SceneRowsMatchTheirGoldenImages) {
  const QString dir = QString::fromUtf8(VELLICOR_TESTDATA_DIR);
  ResolvedAppIconBackdrop backdrop;
  backdrop.kind = AppIconBackdropKind::fill;
  // A gradient instead of the flat colour, so the goldens also cover how the backdrop is spread
  // over screens of different shapes.
  backdrop.fill = std::make_shared<GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFF2B5876), 0}, {Color::fromArgb(0xFF4E4376), 1}}, 1.2);
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const auto& scene = row.scene();
    // The height follows the scene's aspect, so changing that aspect changes the image size and
    // calls for a new golden.
    const int w = 240, h = heightFor(scene, w);
    const QImage img = render(painterFor(scene, {.backdrop = backdrop}), w, h);
    // The file name is built from the row's name; renaming a row in kRows means renaming its image
    // too.
    toolkit::testing::expectMatchesGolden(img, dir + "/home_screen_" + row.name + ".png");
  }
}

}  // namespace
}  // namespace kestrune
