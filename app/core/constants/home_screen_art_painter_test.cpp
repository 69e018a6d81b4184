// The default app sets and the decoy apps drawn into images through the toolkit canvas, with
// pixel checks of a few tiles: plates and their finishes, holes, overlapping petals and text.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>

#include "app/core/constants/app_icon_device_scene.h"
#include "app/core/constants/app_icon_masks.h"
#include "app/core/constants/home_screen_art_painter.h"
#include "app/core/constants/home_screen_glyphs.h"
#include "app/core/constants/showcase_decoy_apps.h"

using namespace kestrune;

namespace {

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Premultiplied RGBA of a pixel.
struct Px {
  int r, g, b, a;
};
Px at(const QImage& img, int x, int y) {
  const uchar* p = img.constScanLine(y) + 4 * x;
  return {p[0], p[1], p[2], p[3]};
}

const HomeScreenApp& byName(const std::vector<HomeScreenApp>& apps, const std::string& name) {
  for (const auto& a : apps)
    if (a.name == name) return a;
  throw std::runtime_error("no app " + name);
}

QImage tile(const HomeScreenApp& app, const PlateFinish& finish, int side = 96) {
  QImage img = blank(side, side);
  toolkit::Canvas canvas(img);
  const toolkit::Rect box = toolkit::Rect::fromLTWH(0, 0, side, side);
  paintHomeScreenApp(canvas, box, appIconMaskPath(box, AppIconMaskKind::squircle), app, finish);
  return img;
}

bool sameImage(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (memcmp(a.constScanLine(y), b.constScanLine(y), a.width() * 4) != 0) return false;
  return true;
}

long inked(const QImage& img) {
  long n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += at(img, x, y).a > 0;
  return n;
}

}  // namespace

TEST(HomeScreenArt, DefaultSetsHoldTheTablesApps) {
  for (const auto* set : {&homeScreenIosApps(), &homeScreenAndroidApps()}) {
    const auto& s = **set;
    ASSERT_EQ(s.grid.size(), 8u);
    ASSERT_EQ(s.dock.size(), 6u);
    const char* grid[] = {"Messages", "Calendar", "Photos", "Camera", "Weather", "Clock", "Notes", "Settings"};
    const char* dock[] = {"Phone", "Search", "Mail", "Music", "Maps", "Files"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.grid[i].name, grid[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.dock[i].name, dock[i]);
    for (const auto* list : {&s.grid, &s.dock})
      for (const auto& app : *list) {
        EXPECT_FALSE(app.image);
        EXPECT_FALSE(app.hidden);
        EXPECT_EQ(app.art.size, toolkit::Size(100, 100));
        const auto expected = app.name == "Calendar" ? MarkLiveness::daily
                              : app.name == "Clock"  ? MarkLiveness::live
                                                     : MarkLiveness::fixed;
        EXPECT_EQ(app.art.liveness, expected) << app.name;
      }
  }
  EXPECT_EQ(homeScreenIosApps()->finish, (PlateFinish{0.2, 0.14, 0.4, 0.25}));
  EXPECT_EQ(homeScreenAndroidApps()->finish, (PlateFinish{0.07, 0.05, 0.24, 0}));
  EXPECT_EQ(&homeScreenIosApps(), &homeScreenIosApps());
  // A few values of the table, with the Android variant in brackets.
  const auto* notes = dynamic_cast<const SplitPlate*>(byName(homeScreenIosApps()->grid, "Notes").plate.get());
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->split, 0.22);
  const auto* droidNotes = dynamic_cast<const SplitPlate*>(byName(homeScreenAndroidApps()->grid, "Notes").plate.get());
  ASSERT_TRUE(droidNotes);
  EXPECT_EQ(droidNotes->top, toolkit::Color(0xFFF29900));
  const auto* music = dynamic_cast<const GradientPlate*>(byName(homeScreenIosApps()->dock, "Music").plate.get());
  ASSERT_TRUE(music && music->diagonal);
  const auto& photos = byName(homeScreenIosApps()->grid, "Photos").art.elements;
  ASSERT_EQ(photos.size(), 8u);
  for (const auto& e : photos)
    EXPECT_EQ(dynamic_cast<const ShapeElement&>(*e).blendMode, toolkit::BlendMode::multiply);
  const auto& pin = dynamic_cast<const ShapeElement&>(*byName(homeScreenIosApps()->dock, "Maps").art.elements[7]);
  EXPECT_TRUE(pin.shadow);
  const auto& edge = dynamic_cast<const ShapeElement&>(*byName(homeScreenIosApps()->dock, "Mail").art.elements[2]);
  ASSERT_TRUE(edge.stroke);
  EXPECT_EQ(edge.stroke->width, 0.016);
  const auto& band = dynamic_cast<const ShapeElement&>(*byName(homeScreenIosApps()->dock, "Phone").art.elements[0]);
  EXPECT_EQ(band.anchor, GradientAnchor::mark);
  const auto* linear = dynamic_cast<const GradientFill*>(band.fill.get());
  ASSERT_TRUE(linear);
  EXPECT_EQ(linear->angle, -std::numbers::pi / 2);
  EXPECT_EQ(linear->radius, 0.5);
}

TEST(HomeScreenArt, EveryTileDrawsItsPlateInsideTheOutline) {
  for (const auto* set : {&homeScreenIosApps(), &homeScreenAndroidApps()}) {
    for (const auto* list : {&(*set)->grid, &(*set)->dock}) {
      for (const auto& app : *list) {
        SCOPED_TRACE(app.name);
        const QImage img = tile(app, (*set)->finish);
        // The corner lies outside the squircle: transparent. The middle of each edge is plate.
        EXPECT_EQ(at(img, 0, 0).a, 0);
        EXPECT_EQ(at(img, 95, 95).a, 0);
        EXPECT_EQ(at(img, 48, 2).a, 255);
        EXPECT_EQ(at(img, 2, 48).a, 255);
        EXPECT_EQ(at(img, 48, 48).a, 255);
      }
    }
  }
}

TEST(HomeScreenArt, SolidPlateWithoutFinishIsItsColour) {
  const auto& calendar = byName(homeScreenIosApps()->grid, "Calendar");
  const QImage img = tile(calendar, PlateFinish{});
  const Px px = at(img, 48, 90);  // below the day number, above the bottom edge
  EXPECT_EQ(px.r, 0xFD);
  EXPECT_EQ(px.g, 0xFD);
  EXPECT_EQ(px.b, 0xFD);
  EXPECT_EQ(px.a, 255);
  // The red header spans the top of the tile.
  const Px header = at(img, 20, 10);
  EXPECT_GT(header.r, 240);
  EXPECT_LT(header.g, 110);
}

TEST(HomeScreenArt, DepthAndRimLightenTheTop) {
  const auto& camera = byName(homeScreenIosApps()->grid, "Camera");  // dark solid plate
  const QImage flat = tile(camera, PlateFinish{});
  const QImage depth = tile(camera, PlateFinish{0.2, 0, 0, 0});
  const QImage rim = tile(camera, PlateFinish{0, 0, 0.4, 0});
  EXPECT_EQ(at(flat, 48, 4).r, 0x2B);
  EXPECT_GT(at(depth, 48, 4).r, 0x2B + 30);            // white at 20 % near the top
  EXPECT_EQ(at(depth, 48, 60).r, at(flat, 48, 60).r);  // nothing below 52 % of the height
  EXPECT_GT(at(rim, 48, 0).r, 0x2B + 20);              // the rim hugs the top edge
  EXPECT_EQ(at(rim, 48, 5).r, 0x2B);                    // and stays within 1 % inside
  EXPECT_EQ(at(rim, 48, 95).r, at(flat, 48, 95).r);    // no bottom rim at alpha 0
}

TEST(HomeScreenArt, GlossAddsAWhiterFirstStop) {
  const auto& weather = byName(homeScreenIosApps()->grid, "Weather");
  const QImage plain = tile(weather, PlateFinish{});
  const QImage gloss = tile(weather, PlateFinish{0, 0.5, 0, 0});
  EXPECT_EQ(at(gloss, 48, 1).a, 255);
  EXPECT_GT(at(gloss, 48, 1).r, at(plain, 48, 1).r + 30);
  EXPECT_EQ(blendTowardsWhite(toolkit::Color(0xFF000000), 0.5), toolkit::Color(0xFF808080));
  EXPECT_EQ(blendTowardsWhite(toolkit::Color(0xFF4FADF5), 0), toolkit::Color(0xFF4FADF5));
}

TEST(HomeScreenArt, SplitPlateDrawsArtOnlyBelowTheSplit) {
  const auto& notes = byName(homeScreenIosApps()->grid, "Notes");
  const QImage img = tile(notes, PlateFinish{});
  const Px top = at(img, 48, 10);  // 0xFFFFD75E above 0.22 of the height
  EXPECT_EQ(top.r, 0xFF);
  EXPECT_EQ(top.g, 0xD7);
  EXPECT_EQ(top.b, 0x5E);
  const Px bottom = at(img, 90, 40);  // right of the note lines: 0xFFFFFCF2
  EXPECT_EQ(bottom.g, 0xFC);
  EXPECT_EQ(bottom.b, 0xF2);
  // The first note line sits in the lower part: y = 32 of the 100-unit box drawn into the
  // part from 21.12 to 96 (75 pixels high, 75 wide, centred): 21.12 + 32 * 0.7488.
  const Px line = at(img, 30, 21 + int(32 * 0.7488 + 0.5));
  EXPECT_LT(line.b, 0x60);
}

TEST(HomeScreenArt, EvenOddHolesStayTransparent) {
  // The decoy ring on a transparent canvas (no plate): its inner disc shows through.
  const auto& clock = byName(showcaseDecoyGridApps(), "Clock");
  QImage img = blank(100, 100);
  {
    toolkit::Canvas canvas(img);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 100, 100), clock.art);
  }
  EXPECT_EQ(at(img, 50, 50).a, 0);      // the hole of diameter 32
  EXPECT_EQ(at(img, 50, 50 - 20).a, 255);  // the band 11 wide
  EXPECT_EQ(at(img, 50, 50 - 30).a, 0);    // outside the ring
  // With the plate, the hole shows the plate.
  const QImage withPlate = tile(clock, PlateFinish{}, 100);
  const Px hole = at(withPlate, 50, 50);
  EXPECT_EQ(hole.a, 255);
  EXPECT_LT(hole.r, 0x80);  // the blue plate, not the white mark
  // The gear of the Settings app has a hole too (then the ring's even-odd band around it).
  const auto& settings = byName(homeScreenIosApps()->grid, "Settings");
  QImage gear = blank(100, 100);
  {
    toolkit::Canvas canvas(gear);
    LayeredArt onlyGear = settings.art;
    onlyGear.elements.resize(1);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 100, 100), onlyGear);
  }
  EXPECT_EQ(at(gear, 50, 50).a, 0);
  EXPECT_EQ(at(gear, 50, 50 - 20).a, 255);
}

TEST(HomeScreenArt, MultiplyPetalsDarkenWhereTheyOverlap) {
  const auto& photos = byName(homeScreenIosApps()->grid, "Photos");
  const QImage img = tile(photos, PlateFinish{}, 200);
  // Petal 0 alone at the top (yellow-orange over white): a multiply over white is close to the
  // colour itself; where petal 0 and petal 1 overlap (about (60.25, 25.25) units) the result
  // is darker than either; the centre, which no petal covers, stays white.
  const Px alone = at(img, 92, 22);
  const Px overlap = at(img, 120, 50);
  const Px centre = at(img, 100, 100);
  EXPECT_EQ(alone.a, 255);
  EXPECT_GT(alone.r, 220);
  EXPECT_LT(overlap.r + overlap.g + overlap.b, alone.r + alone.g + alone.b);
  EXPECT_LT(overlap.g, alone.g);
  EXPECT_EQ(centre.r, 0xFD);
  EXPECT_EQ(centre.g, 0xFD);
}

TEST(HomeScreenArt, TextIsSkippedBelowItsSizeLimit) {
  const auto& calendar = byName(homeScreenIosApps()->grid, "Calendar");
  LayeredArt noText = calendar.art;
  noText.elements.resize(2);  // header and seam only
  // 20 units wide: 0.145 * 20 = 2.9 and 0.42 * 20 = 8.4: the weekday is skipped, the day is
  // drawn. 9 units: both skipped.
  auto draw = [](const LayeredArt& art, double side) {
    QImage img = blank(40, 40);
    toolkit::Canvas canvas(img);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, side, side), art);
    return img;
  };
  EXPECT_TRUE(sameImage(draw(calendar.art, 9), draw(noText, 9)));
  EXPECT_FALSE(sameImage(draw(calendar.art, 20), draw(noText, 20)));
  LayeredArt weekdayOnly = calendar.art;
  weekdayOnly.elements.erase(weekdayOnly.elements.begin() + 3);
  EXPECT_TRUE(sameImage(draw(weekdayOnly, 20), draw(noText, 20)));
  EXPECT_FALSE(sameImage(draw(weekdayOnly, 30), draw(noText, 30)));
}

TEST(HomeScreenArt, GradientOnDegenerateBoundsPaintsTheFirstStop) {
  LayeredArt art;
  art.elements.push_back(std::make_shared<ShapeElement>(
      [](const ArtCtx&) {
        toolkit::Path p;
        p.moveTo(10, 50);
        p.lineTo(90, 50);  // zero height
        return p;
      },
      artLinear(0xFFFF0000, 0xFF0000FF), StrokeSpec{0.1, toolkit::StrokeCap::butt, toolkit::StrokeJoin::miter}));
  QImage img = blank(100, 100);
  {
    toolkit::Canvas canvas(img);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 100, 100), art);
  }
  const Px px = at(img, 50, 50);
  EXPECT_EQ(px.a, 255);
  EXPECT_EQ(px.r, 255);
  EXPECT_EQ(px.b, 0);
  // Anchored to the mark, the same gradient spans the whole box instead.
  LayeredArt marked = art;
  const auto& e = dynamic_cast<const ShapeElement&>(*art.elements[0]);
  marked.elements[0] = std::make_shared<ShapeElement>(e.path, e.fill, e.stroke, GradientAnchor::mark);
  QImage img2 = blank(100, 100);
  {
    toolkit::Canvas canvas(img2);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 100, 100), marked);
  }
  const Px mid = at(img2, 50, 50);
  EXPECT_GT(mid.r, 90);
  EXPECT_GT(mid.b, 90);
}

TEST(HomeScreenArt, ShadowsBlurBelowTheElement) {
  const auto& maps = byName(homeScreenIosApps()->dock, "Maps");
  LayeredArt pinOnly;
  pinOnly.elements = {maps.art.elements[7]};
  LayeredArt pinNoShadow;
  const auto& pin = dynamic_cast<const ShapeElement&>(*maps.art.elements[7]);
  pinNoShadow.elements = {std::make_shared<ShapeElement>(pin.path, pin.fill, pin.stroke, pin.anchor, false)};
  auto draw = [](const LayeredArt& art) {
    QImage img = blank(200, 200);
    toolkit::Canvas canvas(img);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 200, 200), art);
    return img;
  };
  const QImage with = draw(pinOnly), without = draw(pinNoShadow);
  EXPECT_GT(inked(with), inked(without));
  // Just below the pin's tip (y = 68.8 units = 137.6 px), the shadow is a soft dark haze.
  const Px below = at(with, 126, 141);
  EXPECT_GT(below.a, 0);
  EXPECT_LT(below.a, 0x33 + 1);
  EXPECT_EQ(at(without, 126, 141).a, 0);
}

TEST(HomeScreenArt, EmptyBoxesAndArtDrawNothing) {
  const auto& messages = byName(homeScreenIosApps()->grid, "Messages");
  QImage img = blank(50, 50);
  {
    toolkit::Canvas canvas(img);
    const toolkit::Rect empty = toolkit::Rect::fromLTWH(10, 10, 0, 30);
    paintHomeScreenApp(canvas, empty, appIconMaskPath(toolkit::Rect::fromLTWH(10, 10, 30, 30), AppIconMaskKind::squircle),
                       messages, homeScreenIosApps()->finish);
    LayeredArt flat = messages.art;
    flat.size = toolkit::Size(100, 0);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 50, 50), flat);
    paintLayeredArt(canvas, toolkit::Rect::fromLTRB(40, 0, 10, 50), messages.art);
  }
  EXPECT_EQ(inked(img), 0);
}

TEST(HomeScreenArt, ContactSheet) {
  // Every tile of both sets and the decoys; written out for a look when asked.
  const int side = 120, gap = 10;
  QImage sheet = blank(8 * (side + gap) + gap, 5 * (side + gap) + gap);
  sheet.fill(QColor(40, 44, 52));
  {
    toolkit::Canvas canvas(sheet);
    int row = 0;
    auto drawRow = [&](const std::vector<HomeScreenApp>& apps, const PlateFinish& finish) {
      for (std::size_t i = 0; i < apps.size(); ++i) {
        const toolkit::Rect box = toolkit::Rect::fromLTWH(gap + double(i) * (side + gap), gap + row * (side + gap), side, side);
        paintHomeScreenApp(canvas, box, appIconMaskPath(box, AppIconMaskKind::squircle), apps[i], finish);
      }
      ++row;
    };
    const auto& ios = *homeScreenIosApps();
    const auto& droid = *homeScreenAndroidApps();
    drawRow(ios.grid, ios.finish);
    std::vector<HomeScreenApp> dock = ios.dock;
    drawRow(dock, ios.finish);
    drawRow(droid.grid, droid.finish);
    std::vector<HomeScreenApp> both = droid.dock;
    drawRow(both, droid.finish);
    std::vector<HomeScreenApp> decoys = showcaseDecoyGridApps();
    drawRow(decoys, homeScreenIosFinish());
  }
  if (const char* out = std::getenv("VELLICOR_ART_SHEET")) sheet.save(QString::fromUtf8(out));
  EXPECT_GT(inked(sheet), 0);
}

TEST(HomeScreenArt, ArtIsFittedWithOneScaleAndCentred) {
  // The decoy dot (diameter 24 about (50, 50)) in a 200 x 100 box: scale 1, centred at (100, 50).
  const auto& phone = byName(showcaseDecoyDockApps(), "Phone");
  QImage img = blank(200, 100);
  {
    toolkit::Canvas canvas(img);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 200, 100), phone.art);
  }
  EXPECT_EQ(at(img, 100, 50).a, 255);
  EXPECT_EQ(at(img, 100 + 10, 50).a, 255);
  EXPECT_EQ(at(img, 100 + 14, 50).a, 0);
  EXPECT_EQ(at(img, 50, 50).a, 0);
  EXPECT_EQ(at(img, 100, 50 + 14).a, 0);
  // Stroke widths follow the box's shortest side: the wave of "Music" at 0.08 x 100 = 8 px.
  const auto& music = byName(showcaseDecoyGridApps(), "Music");
  QImage wave = blank(200, 100);
  {
    toolkit::Canvas canvas(wave);
    paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 200, 100), music.art);
  }
  // The wave ends at (80, 50) units = (130, 50) px with a round cap of radius 4.
  EXPECT_EQ(at(wave, 132, 50).a, 255);
  EXPECT_EQ(at(wave, 135, 50).a, 0);
}
