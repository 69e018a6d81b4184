// The decoy glyphs and lists .
#include <gtest/gtest.h>

#include <QImage>

#include "app/core/constants/home_screen_art_painter.h"
#include "app/core/constants/showcase_decoy_apps.h"

using namespace kestrune;
namespace d = kestrune::decoy_glyphs;

namespace {

// The decoy builders ignore their context, so one value serves all tests.
const ArtCtx showcaseDecoyAppsCtx{homeScreenNow()};

// Paints one glyph filled with a translucent colour on a transparent canvas, at 1 px a unit.
QImage paintGlyph(toolkit::Path (*glyph)(const ArtCtx&), std::uint32_t argb, bool stroked = false) {
  QImage img(100, 100, QImage::Format_RGBA8888_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared first; otherwise the checks for alpha 0
  // would read garbage.
  img.fill(Qt::transparent);
  LayeredArt art;
  std::optional<StrokeSpec> stroke;
  // Repeats the stroke that the app lists use for open glyphs, so the pixels tested match how
  // those marks are drawn.
  if (stroked) stroke = StrokeSpec{0.08, toolkit::StrokeCap::round, toolkit::StrokeJoin::round};
  art.elements.push_back(std::make_shared<ShapeElement>(glyph, artSolid(argb), stroke, GradientAnchor::mark));
  toolkit::Canvas canvas(img);
  paintLayeredArt(canvas, toolkit::Rect::fromLTWH(0, 0, 100, 100), art);
  return img;
}

// The format stores four bytes a pixel in the order R, G, B, A, so alpha is byte 3.
// Premultiplication changes the colour bytes but not this one.
int alphaAt(const QImage& img, int x, int y) { return img.constScanLine(y)[4 * x + 3]; }

}  // namespace

TEST(ShowcaseDecoyApps, Lists) {
  const auto& grid = showcaseDecoyGridApps();
  const auto& dock = showcaseDecoyDockApps();
  // ASSERT ends the test on a wrong size, before the loops below index past the end of a list.
  ASSERT_EQ(grid.size(), 8u);
  ASSERT_EQ(dock.size(), 7u);
  const char* gridNames[] = {"Camera", "Maps", "Music", "Weather", "Calendar", "Stocks", "Clock", "Files"};
  const char* dockNames[] = {"Health", "Notes", "Mail", "Podcasts", "Photos", "Wallet", "Phone"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(grid[i].name, gridNames[i]);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dock[i].name, dockNames[i]);
  for (const auto* list : {&grid, &dock}) {
    for (const auto& app : *list) {
      SCOPED_TRACE(app.name);
      EXPECT_FALSE(app.image);
      EXPECT_FALSE(app.imageSource);
      EXPECT_FALSE(app.hidden);
      EXPECT_EQ(app.art.liveness, MarkLiveness::fixed);
      ASSERT_EQ(app.art.elements.size(), 1u);
      // A reference cast throws on a wrong type, so an element that is not a ShapeElement fails
      // the test here.
      const auto& e = dynamic_cast<const ShapeElement&>(*app.art.elements[0]);
      EXPECT_EQ(e.anchor, GradientAnchor::mark);
      EXPECT_FALSE(e.shadow);
      EXPECT_FALSE(e.blendMode);
      EXPECT_TRUE(dynamic_cast<const SolidFill*>(e.fill.get()));
      // These two names must match the rows that set the stroked flag; a new app with an open
      // glyph has to be added here too.
      const bool open = app.name == "Music" || app.name == "Mail";
      EXPECT_EQ(e.stroke.has_value(), open);
      if (open) {
        EXPECT_EQ(e.stroke->width, 0.08);
        EXPECT_EQ(e.stroke->cap, toolkit::StrokeCap::round);
        EXPECT_EQ(e.stroke->join, toolkit::StrokeJoin::round);
      }
      // Every mark lies inside (20, 20)-(80, 80).
      const auto b = e.path(showcaseDecoyAppsCtx).getBounds();
      EXPECT_GE(b.left, 20 - 1e-9);
      EXPECT_GE(b.top, 20 - 1e-9);
      EXPECT_LE(b.right, 80 + 1e-9);
      EXPECT_LE(b.bottom, 80 + 1e-9);
    }
  }
  // Plates are looked up by position: grid 4 is Calendar, grid 1 Maps, dock 3 Podcasts and dock 0
  // Health. Reordering a list means changing these indices.
  const auto* calendar = dynamic_cast<const GradientPlate*>(grid[4].plate.get());
  ASSERT_TRUE(calendar);
  EXPECT_TRUE(calendar->diagonal);
  EXPECT_EQ(calendar->top, toolkit::Color(0xFFFFB25C));
  const auto* maps = dynamic_cast<const SolidPlate*>(grid[1].plate.get());
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->color, toolkit::Color(0xFFFDFDFD));
  const auto& mapsMark = dynamic_cast<const ShapeElement&>(*grid[1].art.elements[0]);
  EXPECT_EQ(dynamic_cast<const SolidFill&>(*mapsMark.fill).color.toArgb(), 0xFF6A3DF0u);
  EXPECT_TRUE(dynamic_cast<const GradientPlate*>(dock[3].plate.get())->diagonal);
  EXPECT_FALSE(dynamic_cast<const GradientPlate*>(dock[0].plate.get())->diagonal);
}

TEST(ShowcaseDecoyApps, RingLeavesItsInnerDiscTransparent) {
  const QImage img = paintGlyph(d::ring, 0xFFFFFFFF);
  EXPECT_EQ(alphaAt(img, 50, 50), 0);
  // The sample points keep at least a pixel away from the edges at 16 and 27, so antialiasing
  // cannot blur the expected 0 and 255.
  EXPECT_EQ(alphaAt(img, 50 + 14, 50), 0);   // inside the inner radius 16
  EXPECT_EQ(alphaAt(img, 50 + 21, 50), 255);  // in the band from 16 to 27
  EXPECT_EQ(alphaAt(img, 50 + 29, 50), 0);
  EXPECT_EQ(d::ring(showcaseDecoyAppsCtx).fillType(), toolkit::PathFillType::evenOdd);
}

TEST(ShowcaseDecoyApps, OverlapsArePaintedOnce) {
  // Half-transparent paint reveals double painting: alpha 0x80 is 128 when laid once but would be
  // about 192 where two layers overlap. At y = 50, x = 30 is in the first disc only and x = 52 is
  // in both.
  const QImage discs = paintGlyph(d::twoDiscs, 0x80FF0000);
  EXPECT_EQ(alphaAt(discs, 30, 50), alphaAt(discs, 52, 50));  // one disc vs. the overlap
  EXPECT_NEAR(alphaAt(discs, 30, 50), 128, 1);
  const QImage plus = paintGlyph(d::plus, 0x80FF0000);
  // The centre belongs to both bars, (50, 30) to the vertical one alone and (30, 50) to the
  // horizontal one alone; all three must have the same alpha.
  EXPECT_EQ(alphaAt(plus, 50, 50), alphaAt(plus, 50, 30));
  EXPECT_EQ(alphaAt(plus, 50, 50), alphaAt(plus, 30, 50));
}

TEST(ShowcaseDecoyApps, OpenGlyphsAreStroked) {
  for (auto glyph : {d::arcs, d::wave}) {
    const auto p = glyph(showcaseDecoyAppsCtx);
    // One closed contour would add a line back to its start when stroked, so every contour of both
    // glyphs is checked.
    for (bool closed : p.contourClosed()) EXPECT_FALSE(closed);
  }
  EXPECT_EQ(d::arcs(showcaseDecoyAppsCtx).contourClosed().size(), 3u);
  EXPECT_EQ(d::wave(showcaseDecoyAppsCtx).contourClosed().size(), 1u);
  // Stroked, the arcs leave their common centre and the wedge between them empty.
  const QImage arcs = paintGlyph(d::arcs, 0xFFFFFFFF, true);
  // This point is about 7.1 from the centre (30, 70), well short of the innermost arc at radius
  // 14.
  EXPECT_EQ(alphaAt(arcs, 30 + 5, 70 - 5), 0);
  EXPECT_GT(alphaAt(arcs, 30, 70 - 24), 200);  // the middle arc at straight up
  const auto wave = d::wave(showcaseDecoyAppsCtx).getBounds();
  // Three periods of 20 units starting at x = 20 end at 80.
  EXPECT_NEAR(wave.left, 20, 1e-9);
  EXPECT_NEAR(wave.right, 80, 1e-9);
}

TEST(ShowcaseDecoyApps, GeometryOfTheTable) {
  const auto bars = d::bars(showcaseDecoyAppsCtx);
  EXPECT_EQ(bars.contourClosed().size(), 4u);
  EXPECT_NEAR(bars.getBounds().bottom, 74, 1e-9);
  // The top comes from the tallest bar, 74 - 46 = 28, and the right edge from the last one, 33 +
  // 14 * 3 = 75.
  EXPECT_NEAR(bars.getBounds().top, 28, 1e-9);
  EXPECT_NEAR(bars.getBounds().left, 24, 1e-9);
  EXPECT_NEAR(bars.getBounds().right, 75, 1e-9);
  EXPECT_NEAR(d::dot(showcaseDecoyAppsCtx).getBounds().width(), 24, 1e-9);
  EXPECT_NEAR(d::disc(showcaseDecoyAppsCtx).getBounds().width(), 48, 1e-9);
  EXPECT_EQ(d::threeDots(showcaseDecoyAppsCtx).contourClosed().size(), 3u);
  const auto half = d::halfDisc(showcaseDecoyAppsCtx).getBounds();
  // The centre is at y = 58 and the radius is 28, so the top is 30 while the flat base stays at
  // 58.
  EXPECT_NEAR(half.top, 30, 1e-9);
  EXPECT_NEAR(half.bottom, 58, 1e-9);
  EXPECT_NEAR(half.left, 22, 1e-9);
  EXPECT_NEAR(half.right, 78, 1e-9);
  // (30, 60) lies in the vertical arm, which spans x 26 to 40; (50, 50) lies in the open notch
  // below and to the right of (40, 40).
  EXPECT_TRUE(d::corner(showcaseDecoyAppsCtx).contains({30, 60}));
  EXPECT_FALSE(d::corner(showcaseDecoyAppsCtx).contains({50, 50}));
  EXPECT_TRUE(d::diamond(showcaseDecoyAppsCtx).contains({50, 50}));
  // A point is inside the diamond when its x and y distances from the centre add up to at most 28;
  // here they add up to 50.
  EXPECT_FALSE(d::diamond(showcaseDecoyAppsCtx).contains({25, 25}));
  EXPECT_TRUE(d::triangle(showcaseDecoyAppsCtx).contains({50, 60}));
  // Corners given as whole numbers come back exactly, so the bounds are compared without a
  // tolerance.
  EXPECT_EQ(d::pill(showcaseDecoyAppsCtx).getBounds(), toolkit::Rect::fromLTRB(22, 38, 78, 62));
  EXPECT_EQ(d::square(showcaseDecoyAppsCtx).getBounds(), toolkit::Rect::fromLTRB(28, 28, 72, 72));
}

TEST(ShowcaseDecoyApps, BuildsAreEqualButSeparate) {
  for (auto glyph : {d::dot, d::pill, d::twoDiscs, d::threeDots, d::arcs, d::square, d::plus, d::corner, d::ring,
                     d::bars, d::diamond, d::halfDisc, d::wave, d::triangle, d::disc}) {
    auto a = glyph(showcaseDecoyAppsCtx);
    const auto b = glyph(showcaseDecoyAppsCtx);
    EXPECT_TRUE(a == b);
    // The added rectangle must change this copy alone; the fresh build below shows that no path is
    // shared between calls.
    a.addRect(toolkit::Rect::fromLTWH(0, 0, 1, 1));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(glyph(showcaseDecoyAppsCtx) == b);
  }
}
