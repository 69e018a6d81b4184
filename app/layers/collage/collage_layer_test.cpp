/*
 * Tests the collage layer mostly by painting it into a small image and probing single pixels, with
 * positions worked out by hand from the cell geometry. The fixture installs a slot image hook that
 * reads images_, so a test decides which slots count as decoded by filling that map under keys
 * such as "c1#0", layer id and slot index. The remaining checks compare the layout, raster bounds
 * and copies directly. Small tolerances absorb antialiasing and colour rounding.
 */
#include "app/layers/collage/collage_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/line/raster_probe_test.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/canvas.h"

namespace kestrune {
namespace {

using testing::alphaAt;
using testing::painted;
using testing::paintedBox;
using testing::pixel;

using Rgba = std::array<int, 4>;

// Three bytes that are no real picture: the painter only asks whether a slot has bytes and takes
// the pixels from the hook.
ImageBytes someBytes() { return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}); }

// A w x h picture whose left half is red and right half blue.
toolkit::Image halves(int w, int h) {
  // Starts zeroed, so green stays 0 in both halves and only the other three channels are written.
  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
      p[0] = x < w / 2 ? 255 : 0;
      p[2] = x < w / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  return toolkit::Image::fromStraight(w, h, rgba);
}

// The id matters beyond naming: it is the first part of the key under which a test puts pictures
// into images_.
CollageLayer collage(Rect box, CollageLayerFields fields, const std::string& id = "c1") {
  return CollageLayer(LayerCommon{.id = id, .name = id, .bounds = box}, std::move(fields));
}

bool near(const std::array<int, 4>& got, const Rgba& want, int tolerance = 3) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(got[i] - want[i]) > tolerance) return false;
  }
  return true;
}

std::string text(const std::array<int, 4>& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
         std::to_string(c[3]) + ")";
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
// These repeat the painter's colours, which sit in its unnamed namespace out of reach of the
// tests; a change there has to be made here too.
constexpr Rgba kPlaceholder{0xE6, 0xE6, 0xEA, 255};
constexpr Rgba kCard{0xFA, 0xFA, 0xF7, 255};

// A one-cell collage in a 100 x 100 box painted on a 140 px canvas turned back by the cell's tilt
// about the box's centre, so the card's geometry can be probed as if it were not tilted.
QImage paintedUntilted(const CollageLayer& layer, double tilt) {
  return painted(
      [&](toolkit::Canvas& c) {
        c.translate(50, 50);
        // Cancels the turn that render applies later. This works only because the single cell is
        // centred on the box's centre, (50, 50), so both turns share a pivot.
        c.rotate(-tilt);
        c.translate(-50, -50);
        layer.render(c, {});
      },
      140);
}

class CollageLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A key absent from the map stands for a photo that is not decoded yet. The lambda keeps a
    // pointer to this fixture, so it must not outlive the test.
    setCollageSlotImageHook([this](const std::string& id, std::size_t index) -> std::optional<toolkit::Image> {
      const auto it = images_.find(id + "#" + std::to_string(index));
      if (it == images_.end()) return std::nullopt;
      return it->second;
    });
  }
  // The hook is process-wide; left in place it would point at a destroyed fixture when later code
  // paints a collage.
  void TearDown() override { setCollageSlotImageHook(nullptr); }

  std::map<std::string, toolkit::Image> images_;
};

TEST_F(CollageLayerTest, SlotAspectsAndTheLayoutComeFromTheSlots) {
  const CollageLayer layer = collage(Rect{0, 0, 400, 300}, {.layout = CollageLayout::mosaic,
                                                            .slots_ = {{.w = 150, .h = 100}, {.w = 100, .h = 100},
                                                                      {.w = 50, .h = 100}, {.w = 200, .h = 100},
                                                                      {.w = 7, .h = 0}},
                                                            .spacing = 10});
  // The 7 x 0 slot takes the fallback of 1.0 instead of dividing by zero.
  EXPECT_EQ(layer.slotAspects(), (std::vector<double>{1.5, 1.0, 0.5, 2.0, 1.0}));
  // Compares with a direct call, so this checks that the layer hands its fields on correctly, not
  // the geometry itself. The 2 columns are the fields' default.
  EXPECT_EQ(layer.computeLayout(), computeCells({.box = {0, 0, 400, 300},
                                                 .columns = 2,
                                                 .layout = CollageLayout::mosaic,
                                                 .aspects = layer.slotAspects(),
                                                 .count = 5,
                                                 .spacing = 10}));
}

TEST_F(CollageLayerTest, CellsShowTheCroppedPhotoThePlaceholderOrThePlusSign) {
  // Three 40 x 40 cells: a decoded photo panned to its left edge, a photo not decoded yet and an
  // empty slot.
  images_["c1#0"] = halves(80, 40);
  // An 80 x 40 picture covers a 40 x 40 cell at scale 1 with half its width to spare. Offset -1
  // therefore shows pixels 0 to 40, the red half, right across the cell.
  const CollageLayer layer = collage(
      Rect{0, 0, 120, 40}, {.layout = CollageLayout::horizontal,
                            .slots_ = {{.imageBytes = someBytes(), .w = 80, .h = 40, .cropOffset = {-1, 0}},
                                      {.imageBytes = someBytes(), .w = 80, .h = 40}, {}},
                            .backgroundTransparent = true});
  const QImage img = painted([&](toolkit::Canvas& c) { layer.render(c, {}); });
  for (const double x : {2.0, 20.0, 37.0}) EXPECT_TRUE(near(pixel(img, x, 20), kRed)) << x << " " << text(pixel(img, x, 20));
  EXPECT_TRUE(near(pixel(img, 60, 20), kPlaceholder)) << "bytes without a decode show only the grey";
  // The sign's half arm is 40 * 0.12 / 2 = 2.4, above the threshold of 1, so its darker grey
  // covers the centre at (100, 20).
  EXPECT_TRUE(near(pixel(img, 100, 20), kPlaceholder, 3) == false) << "the empty slot shows the plus sign at its centre";
  // Fifteen pixels above the centre, well past the end of the arm, only the placeholder shows.
  EXPECT_TRUE(near(pixel(img, 100, 5), kPlaceholder));

  // Panned to the right edge the first cell is all blue.
  images_["c1#0"] = halves(80, 40);
  // Offset 1 shows pixels 40 to 80 instead, the blue half.
  const CollageLayer right = collage(Rect{0, 0, 40, 40}, {.layout = CollageLayout::horizontal,
                                                          .slots_ = {{.imageBytes = someBytes(), .w = 80, .h = 40,
                                                                     .cropOffset = {1, 0}}},
                                                          .backgroundTransparent = true});
  const QImage panned = painted([&](toolkit::Canvas& c) { right.render(c, {}); });
  for (const double x : {2.0, 20.0, 37.0}) EXPECT_TRUE(near(pixel(panned, x, 20), kBlue)) << x;

  // A decoded image for a slot whose bytes were emptied is not drawn.
  images_["c1#0"] = halves(80, 40);
  // The slot keeps its size but has no bytes, while the hook still offers a picture for it.
  const CollageLayer emptied = collage(Rect{0, 0, 40, 40}, {.layout = CollageLayout::horizontal,
                                                            .slots_ = {{.w = 80, .h = 40}},
                                                            .backgroundTransparent = true});
  const QImage gone = painted([&](toolkit::Canvas& c) { emptied.render(c, {}); });
  // Probed near the corner, since the plus sign occupies the centre at (20, 20).
  EXPECT_TRUE(near(pixel(gone, 5, 5), kPlaceholder));
}

TEST_F(CollageLayerTest, ThePlusSignAppearsFromItsThresholdAndItsStrokeIsHeld) {
  const auto signOf = [](double side) {
    return painted([&](toolkit::Canvas& c) { paintCollageAddPhotoSign(c, toolkit::Rect::fromLTWH(0, 0, side, side)); },
                   400);
  };
  EXPECT_TRUE(testing::blank(signOf(16))) << "a = 0.96 draws nothing";
  // The half arm is 0.06 of the side: 16.6 gives 0.996, still not above 1, and 17 gives 1.02.
  EXPECT_TRUE(testing::blank(signOf(16.6)));
  EXPECT_FALSE(testing::blank(signOf(17)));
  // The arm's stroke: 1.5 wide up to a side of 125, 4 wide from 333.34. Measured across the
  // vertical arm, halfway between the centre and its end.
  const auto strokeAcross = [&](double side) {
    const QImage img = signOf(side);
    double coverage = 0;
    // The half arm is 0.06 of the side, so 0.03 above the centre is its middle, clear of both the
    // horizontal arm and the round cap.
    const double y = side / 2 - side * 0.03;
    // Summing the coverage along one row gives the stroke's width in pixels, even where its edges
    // fall between pixels.
    for (int x = 0; x < img.width(); ++x) coverage += alphaAt(img, x, y) / 255.0;
    return coverage;
  };
  // Unclamped, 0.012 of the side would be 1.2 at 100 and 1.44 at 120, both raised to 1.5; 340
  // gives 4.08, lowered to 4, and 250 gives 3 untouched.
  EXPECT_NEAR(strokeAcross(100), 1.5, 0.3);
  EXPECT_NEAR(strokeAcross(120), 1.5, 0.3);
  EXPECT_NEAR(strokeAcross(340), 4.0, 0.3);
  EXPECT_NEAR(strokeAcross(250), 3.0, 0.3);
  // Its colour and centre.
  const QImage img = signOf(200);
  EXPECT_TRUE(near(pixel(img, 100, 100), {0x9A, 0x9A, 0xA2, 255}, 4)) << text(pixel(img, 100, 100));
  const testing::PixelBox box = paintedBox(img);
  // The box's right is the last painted pixel, hence the added 1 to get the edge.
  EXPECT_NEAR((box.left + box.right + 1) / 2.0, 100, 1);
  EXPECT_NEAR(box.right + 1 - box.left, 200 * 0.12 + 2.4, 2.5);  // arm, round caps, edge pixels
}

TEST_F(CollageLayerTest, RoundedCornersClipTheCellAndTheBorderIsStrokedOverIt) {
  // A single slot without margin or spacing fills the box, so the cell's edges are those of the
  // box.
  const CollageLayer layer = collage(Rect{0, 0, 60, 60}, {.layout = CollageLayout::horizontal,
                                                          .slots_ = {{}},
                                                          .backgroundTransparent = true,
                                                          .cornerRadius = 20,
                                                          .borderWidth = 4,
                                                          .borderFill = solidFill(0xFF00FF00)});
  const QImage img = painted([&](toolkit::Canvas& c) { layer.render(c, {}); }, 80);
  // The corner's arc is centred at (20, 20), and this pixel lies about 26 from it, beyond the
  // radius of 20 plus the border's outer 2.
  EXPECT_EQ(alphaAt(img, 1, 1), 0) << "outside the round corner";
  EXPECT_TRUE(near(pixel(img, 30, 1), {0, 255, 0, 255})) << "the border on the top edge " << text(pixel(img, 30, 1));
  // Below the border's inner half, which ends at y = 2, and above the plus sign around (30, 30).
  EXPECT_TRUE(near(pixel(img, 30, 10), kPlaceholder));
  // Half of the 4 wide stroke lies outside the edge at 60, so row 61 is the last one painted and
  // row 62 is empty.
  EXPECT_EQ(alphaAt(img, 30, 62), 0) << "the border reaches half its width outside";
  EXPECT_GT(alphaAt(img, 30, 61), 0);
  EXPECT_EQ(layer.rasterBounds(), (Rect{-2, -2, 62, 62}));
}

TEST_F(CollageLayerTest, TheBackgroundTakesSolidAndSweepFills) {
  const CollageLayer solid =
      collage(Rect{0, 0, 40, 40}, {.layout = CollageLayout::grid, .background = solidFill(0xFF102030)});
  const QImage flat = painted([&](toolkit::Canvas& c) { solid.render(c, {}); }, 40);
  EXPECT_TRUE(near(pixel(flat, 20, 20), {0x10, 0x20, 0x30, 255}));
  // The transparent flag wins over a fill that is set; without slots, nothing else could paint.
  EXPECT_TRUE(testing::blank(painted(
      [&](toolkit::Canvas& c) {
        collage(Rect{0, 0, 40, 40}, {.background = solidFill(0xFF102030), .backgroundTransparent = true})
            .render(c, {});
      },
      40)));

  // A sweep starts at angle 0 (the +x axis) and turns clockwise on screen: just below the axis
  // right of the centre is the first colour, just above it the last.
  const auto sweep = std::make_shared<const GradientFill>(
      GradientType::sweep, std::vector<GradientStop>{{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}},
      0, FillPoint{0.5, 0.5});
  const CollageLayer turned = collage(Rect{0, 0, 80, 80}, {.layout = CollageLayout::grid, .background = sweep});
  const QImage img = painted([&](toolkit::Canvas& c) { turned.render(c, {}); }, 80);
  // The two right-hand probes lie 1.5 above and below the axis at 30 from the centre, under 3
  // degrees of turn, so each is within about 1 percent of its end colour.
  const auto below = pixel(img, 70, 41.5), above = pixel(img, 70, 38.5), left = pixel(img, 5, 40);
  EXPECT_GT(below[0], 240) << text(below);
  EXPECT_GT(above[2], 240) << text(above);
  EXPECT_NEAR(left[0], 128, 6) << "halfway round on the -x axis " << text(left);
  EXPECT_NEAR(left[2], 128, 6) << text(left);
}

TEST_F(CollageLayerTest, PolaroidCardsDrawCardShadowPhotoAndCaption) {
  images_["p#0"] = halves(40, 40);
  // One card in a 100 x 100 box: photo cell of side 86 centred at (50, 50), no tilt check here.
  const CollageLayer layer = collage(Rect{0, 0, 100, 100}, {.layout = CollageLayout::polaroid,
                                                            .slots_ = {{.imageBytes = someBytes(), .w = 40, .h = 40,
                                                                       .caption = "Hi"}},
                                                            .backgroundTransparent = true,
                                                            .cornerRadius = 30,
                                                            .borderWidth = 6,
                                                            .borderFill = solidFill(0xFF00FF00)},
                                     "p");
  const std::vector<CollageCell> cells = layer.computeLayout();
  ASSERT_EQ(cells.size(), 1u);
  const double tilt = cells[0].rotation;
  const QImage img = paintedUntilted(layer, tilt);
  // The cell spans 7 to 93, so the card ends at 93 + 15.48 = 108.48 and the photo, inset by 5.16,
  // spans 12.16 to 87.84.
  const double side = 86, top = 7, bottom = 93, cardBottom = bottom + 0.18 * side;
  EXPECT_TRUE(near(pixel(img, 10, 9), kCard)) << "the card's margin around the photo " << text(pixel(img, 10, 9));
  // Just inside the photo's top left corner, which a radius of 30 would have cut away.
  EXPECT_TRUE(near(pixel(img, 15, top + 0.06 * side + 2), kRed)) << "no rounded corners or borders on cards";
  EXPECT_TRUE(near(pixel(img, 85, 50), kBlue));
  EXPECT_TRUE(near(pixel(img, 12, cardBottom - 2), kCard)) << "the card reaches 0.18 of the side below the cell";
  const auto shade = pixel(img, 50, cardBottom + 3);
  EXPECT_GT(shade[3], 10) << "the shadow below the card";
  // The shadow colour's alpha is 0x40, or 64, so a higher reading would mean that something other
  // than the shadow was painted here.
  EXPECT_LT(shade[3], 120);
  // The shadow's shape ends at 112.48 and three sigmas of blur add 12, so nothing is left at 133.
  EXPECT_EQ(alphaAt(img, 50, cardBottom + 25), 0);
  // The caption: dark ink centred in the caption box.
  int inkLeft = 1000, inkRight = -1;
  // Starts below the photo on purpose: its blue half has no red and would otherwise pass the ink
  // test.
  for (int y = int(bottom - 0.06 * side) + 1; y < int(cardBottom); ++y) {
    for (int x = 0; x < 140; ++x) {
      const auto p = pixel(img, x, y);
      // High alpha leaves out the shadow outside the card, and low red leaves out the white card,
      // so only the dark text remains.
      if (p[3] > 200 && p[0] < 150) {
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
    }
  }
  ASSERT_LE(inkLeft, inkRight) << "the caption drew nothing";
  EXPECT_NEAR((inkLeft + inkRight + 1) / 2.0, 50, 2.5);

  // Everything the card paints, tilted, lies within the raster bounds, which grow below the box.
  const Rect raster = layer.rasterBounds();
  EXPECT_EQ(layer.bounds(), (Rect{0, 0, 100, 100}));
  // Only a lower bound, because the exact value depends on the tilt; untilted it would be 108.48 +
  // 17 = 125.48.
  EXPECT_GT(raster.bottom, cardBottom + 3);
  const QImage tilted = painted(
      [&](toolkit::Canvas& c) {
        // The shadow starts left of the box, near -6 before the tilt. The shift brings it onto the
        // canvas, where the check can see it, and the expected bounds move by the same 20.
        c.translate(20, 20);
        layer.render(c, {});
      },
      160);
  testing::expectPaintedWithin(tilted, Rect{raster.left + 20, raster.top + 20, raster.right + 20, raster.bottom + 20},
                               "a tilted card with its shadow");
  // With the shift of 20, the box itself ends at 120.
  EXPECT_GT(paintedBox(tilted).bottom, 120) << "the card reaches below the box";
}

TEST_F(CollageLayerTest, ALongCaptionIsCutToOneLineInsideANarrowCard) {
  const std::string caption = "A very long caption for a very small polaroid card that never fits";
  const CollageLayer layer = collage(Rect{0, 0, 100, 100}, {.layout = CollageLayout::polaroid,
                                                            .slots_ = {{.caption = caption}},
                                                            .backgroundTransparent = true,
                                                            .polaroidSeed = 0},
                                     "p");
  const double tilt = layer.computeLayout()[0].rotation;
  const QImage img = paintedUntilted(layer, tilt);
  const double side = 86, photoBottom = 93 - 0.06 * side, cardBottom = 93 + 0.18 * side;
  int inkLeft = 1000, inkRight = -1, inkTop = 1000, inkBottom = -1;
  for (int y = 0; y < 140; ++y) {
    for (int x = 0; x < 140; ++x) {
      const auto p = pixel(img, x, y);
      // The scan can cover the whole canvas because this slot has no photo: the placeholder's red
      // is 0xE6 and the plus sign's 0x9A, or 154, both above the limit of 150.
      if (p[3] > 200 && p[0] < 150) {
        inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x);
        inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
      }
    }
  }
  ASSERT_LE(inkLeft, inkRight);
  // One line within the caption box, within the photo's width, filling most of it (the
  // ellipsis follows the last whole word that fits, so the line may end a word short).
  EXPECT_GE(inkTop, int(photoBottom));
  EXPECT_LE(inkBottom, int(cardBottom));
  // The photo's width runs from 12.16 to 87.84; the extra pixel on each side allows for rounding
  // and antialiased glyph edges.
  EXPECT_GE(inkLeft, int(7 + 0.06 * side) - 1);
  EXPECT_LE(inkRight, int(93 - 0.06 * side) + 1);
  // At least 0.6 of the 75.68 available, about 45 pixels, so a caption cut down to little more
  // than its ellipsis would fail.
  EXPECT_GT(inkRight - inkLeft, 0.6 * (side - 0.12 * side));
}

TEST_F(CollageLayerTest, ABlankCaptionDrawsNoText) {
  const auto render = [](std::optional<std::string> caption) {
    const CollageLayer layer = collage(
        Rect{0, 0, 100, 100},
        {.layout = CollageLayout::polaroid, .slots_ = {{.caption = caption}}, .backgroundTransparent = true}, "p");
    return painted([&](toolkit::Canvas& c) { layer.render(c, {}); }, 140);
  };
  EXPECT_EQ(render("  \t "), render(std::nullopt));
  // Shows that a visible caption does change the image; without it the comparison above would also
  // pass if captions were not drawn at all.
  EXPECT_NE(render("x"), render(std::nullopt));
}

TEST_F(CollageLayerTest, CopiesTakeTheFillsAndKeepEveryOtherField) {
  // A real material, passed to the copy only to show that it is not applied.
  const LayerMaterialPtr material = std::make_shared<const SolidMaterial>(MaterialCommon{}, SolidMaterialFields{});
  // Most fields get values unlike their defaults, so one lost in the copy shows up as a
  // difference.
  const CollageLayer layer(LayerCommon{.id = "c", .bounds = {0, 0, 10, 10}},
                           {.layout = CollageLayout::polaroid, .slots_ = {{.fileName = "a.png"}}, .spacing = 3,
                            .outerMargin = 2, .columns = 4, .background = solidFill(0xFF000001),
                            .backgroundTransparent = true, .cornerRadius = 5, .borderWidth = 1,
                            .borderFill = solidFill(0xFF000002), .polaroidSeed = 7});
  const auto copy = layer.copyWith(CollageLayerChanges{.common = {.name = "renamed", .material = material},
                                                       .background = solidFill(0xFF0000AA),
                                                       .borderFill = solidFill(0xFF0000BB)});
  EXPECT_EQ(copy->name, "renamed");
  EXPECT_FALSE(copy->material) << "collage copies do not apply the material";
  EXPECT_TRUE(fillStylesEqual(copy->fields().background, solidFill(0xFF0000AA)));
  EXPECT_TRUE(fillStylesEqual(copy->fields().borderFill, solidFill(0xFF0000BB)));
  EXPECT_EQ(copy->layout(), CollageLayout::polaroid);
  EXPECT_EQ(copy->collageSlots()[0].fileName, "a.png");
  EXPECT_EQ(copy->fields().columns, 4);
  EXPECT_EQ(copy->fields().polaroidSeed, 7);
  EXPECT_TRUE(copy->fields().backgroundTransparent);
  // The overload for common changes passes null fills to the other one, so the background must
  // survive. It returns the base layer type, hence the cast before reading the fields.
  const auto kept = layer.copyWith(LayerCommonChanges{.isVisible = false});
  EXPECT_TRUE(fillStylesEqual(static_cast<const CollageLayer&>(*kept).fields().background, solidFill(0xFF000001)));
  EXPECT_EQ(kept->kindName(), "collage");
}

}  // namespace
}  // namespace kestrune
