/*
 * Renders strokes of a known body onto a 128 px canvas and judges the pixels by geometry, without
 * stored pictures. For the square silhouette, signedDistance places each pixel centre relative to
 * the edge, and checkBand counts what is painted within and beyond the expected band. The solid
 * painter is also compared with the same stroke composed step by step. Traced strokes go through
 * the process-wide StrokeContourCache with a tracer that holds its jobs, so a test can look at the
 * canvas before and after landSquare delivers the outline.
 */
#include "app/services/effects/stroke_painter.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/services/effects/effects_fixtures_test.h"

#include "app/core/fill_style.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/services/effects/stroke_contour_cache.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

using effects_testing::deliverPosted;
using effects_testing::LogLines;

constexpr int kCanvas = 128;
constexpr double kOffset = 32;  // where the 64 px silhouette is drawn
// The body: a 24 px square at (20, 20) of the silhouette, (52, 52) to (76, 76) on the canvas.
constexpr double kLo = 52, kHi = 76;


// White and opaque in the square, clear elsewhere; equal bytes in the four channels make valid
// premultiplied pixels. The 20 px clear border is wider than the strokes tested on this body.
toolkit::Image silhouette() {
  std::vector<std::uint8_t> rgba(64 * 64 * 4, 0);
  for (int y = 20; y < 44; ++y)
    for (int x = 20; x < 44; ++x)
      for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 64 + x) * 4 + c] = 255;
  return toolkit::Image::fromPremultiplied(64, 64, std::move(rgba));
}

// The body's outline as traced: counter-clockwise on screen, in silhouette pixels.
ContourLoop tracedSquare() { return {{20, 20}, {20, 44}, {44, 44}, {44, 20}}; }

// Signed distance of a canvas point to the body's edge: negative inside.
double signedDistance(double x, double y) {
  // Zero while x lies between the body's sides, so beside an edge only the other axis counts, and
  // past a corner both do: (80, 79) gives 4 and 3, a distance of 5. Outer bands are therefore
  // round at the corners.
  const double dx = std::max({kLo - x, 0.0, x - kHi});
  const double dy = std::max({kLo - y, 0.0, y - kHi});
  if (dx > 0 || dy > 0) return std::hypot(dx, dy);
  // Inside, the nearest of the four sides decides: (60, 54) lies 8, 16, 2 and 22 px from them and
  // gives -2. Inner bands therefore keep square corners.
  return -std::min({x - kLo, kHi - x, y - kLo, kHi - y});
}

// The fill is opaque green while the bodies are white, so body colour left in a stroke shows up in
// red and blue.
std::shared_ptr<const StrokeEffect> strokeOf(double width, StrokePosition position,
                                             StrokeDashStyle dash = StrokeDashStyle::solid, double offset = 0) {
  return std::make_shared<StrokeEffect>(EffectCommon{.id = "stroke"},
                                        StrokeFields{.fillStyle = solidFill(0xFF00FF00),
                                                     .width = width,
                                                     .position = position,
                                                     .dashStyle = dash,
                                                     .offset = offset});
}

// Alpha is the last of a pixel's four bytes; rows are read as packed, width() * 4 bytes apart.
int alphaAt(const toolkit::Image& image, int x, int y) {
  return image.premultipliedData()[(static_cast<std::size_t>(y) * image.width() + x) * 4 + 3];
}

// Compares every pixel with the band [inner, outer] of the signed distance, away from its edges.
// A `gappy` band must also show gaps (dashes, dots) along its middle.
struct BandCheck {
  int inBand = 0, paintedInBand = 0, wrong = 0;
};
// Pixels within `margin` of either edge count nowhere, since antialiasing may leave them partly
// covered. For the band 0 to 3 with margin 0.75, centres between 0.75 and 2.25 belong to the band,
// and those below -0.75 or above 3.75 must be bare. A margin of half the band's width or more
// leaves inBand at 0, so paintedInBand means something only next to inBand.
BandCheck checkBand(const toolkit::Image& image, double inner, double outer, double margin) {
  BandCheck c;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const double s = signedDistance(x + 0.5, y + 0.5);
      const bool painted = alphaAt(image, x, y) > 128;
      if (s > inner + margin && s < outer - margin) {
        ++c.inBand;
        if (painted) ++c.paintedInBand;
      } else if ((s < inner - margin || s > outer + margin) && painted) {
        ++c.wrong;
      }
    }
  }
  return c;
}

// A radius of 0 needs a single stamp. Otherwise the centre comes first and 32 shifts on the circle
// follow; index 9 is eight steps after index 1, a quarter of the 32, and so points along y.
TEST(StrokeShifts, ThirtyThreeStampsAroundTheRadius) {
  EXPECT_EQ(LayerEffectRenderer::dilateShifts(0), std::vector<toolkit::Offset>{toolkit::Offset(0, 0)});
  const auto shifts = LayerEffectRenderer::dilateShifts(5);
  ASSERT_EQ(shifts.size(), 33u);
  EXPECT_EQ(shifts[0], toolkit::Offset(0, 0));
  EXPECT_NEAR(shifts[1].dx, 5, 1e-12);
  EXPECT_NEAR(shifts[9].dy, 5, 1e-12);  // a quarter turn on
  for (std::size_t i = 1; i < shifts.size(); ++i) EXPECT_NEAR(shifts[i].distance(), 5, 1e-12);
}

// Width 2 gives a dash of max(4, 6) = 6 and a gap of max(4, 4) = 4; width 1 would give 3 and 2, so
// both rise to the floor of 4. A gap set on the stroke also replaces the default between dots,
// which is why the last dotGap is 3 although the width is 4.
TEST(StrokeDashLengths, DefaultsFollowTheWidth) {
  const auto two = strokeDashLengths(*strokeOf(2, StrokePosition::center, StrokeDashStyle::dashed));
  EXPECT_EQ(two.dash, 6);
  EXPECT_EQ(two.dashGap, 4);
  const auto one = strokeDashLengths(*strokeOf(1, StrokePosition::center, StrokeDashStyle::dashed));
  EXPECT_EQ(one.dash, 4);
  EXPECT_EQ(one.dashGap, 4);
  EXPECT_EQ(strokeDashLengths(*strokeOf(4, StrokePosition::center, StrokeDashStyle::dotted)).dotGap, 4);
  auto own = StrokeFields{.width = 4, .dashLength = 9, .dashGap = 3};
  const auto set = strokeDashLengths(StrokeEffect(EffectCommon{.id = "s"}, own));
  EXPECT_EQ(set.dash, 9);
  EXPECT_EQ(set.dashGap, 3);
  EXPECT_EQ(set.dotGap, 3);
}

TEST(SolidStroke, MatchesADiscDilationOfTheSilhouetteAtSeveralWidths) {
  struct Case {
    StrokePosition position;
    double width;
    double inner, outer;  // the band in signed distance
  };
  // The bands follow from the position: outside runs from 0 to w, inside from -w to 0, and centre
  // takes half on each side, -3 to 3 for width 6.
  const Case cases[] = {
      {StrokePosition::outside, 3, 0, 3},   {StrokePosition::outside, 5, 0, 5},
      {StrokePosition::outside, 11, 0, 11}, {StrokePosition::inside, 4, -4, 0},
      {StrokePosition::center, 6, -3, 3},
  };
  const toolkit::Image body = silhouette();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << int(c.position) << " width " << c.width);
    const auto stroke = strokeOf(c.width, c.position);
    const toolkit::Image out = toolkit::drawToImageSync(kCanvas, kCanvas, [&](toolkit::Canvas& canvas) {
      LayerEffectRenderer::paintSolidStroke(canvas, *stroke, body, {kOffset, kOffset});
    });
    const BandCheck band = checkBand(out, c.inner, c.outer, 0.75);
    EXPECT_EQ(band.wrong, 0);
    EXPECT_GT(band.inBand, 0);
    EXPECT_EQ(band.paintedInBand, band.inBand);  // solid: the whole band, round at the corners
    // The corner of an outside stroke is round: the mitre point is not painted.
    if (c.position == StrokePosition::outside && c.width > 4) {
      // For width 11, m is about 9.28 and the probed pixel is (85, 85). Its centre is 13.4 px from
      // the body's corner, past the round edge at 11, yet within a mitred corner, which would
      // reach 87.
      const double m = c.width / std::sqrt(2.0) + 1.5;
      EXPECT_LT(alphaAt(out, int(kHi + m), int(kHi + m)), 128);
    }
  }
}

// The stroke drawn step by step on the canvas: each of the 33 stamps drawn on its own, the fill
// put in with source-in, the (eroded) body cut out with destination-out and, inside, kept in.
toolkit::Image strokeDrawnStampByStamp(const StrokeEffect& stroke, const toolkit::Image& body, toolkit::Offset offset) {
  // An outside stroke grows the body by w and cuts out all of it; an inside one leaves it ungrown
  // and cuts out the body shrunk by w; a centred one does half of each, so 5.5 gives 2.75 and
  // 2.75.
  const double w = stroke.width;
  const double dilation = stroke.position == StrokePosition::inside ? 0
                          : stroke.position == StrokePosition::outside ? w : w / 2;
  const double erosion = stroke.position == StrokePosition::outside ? 0
                         : stroke.position == StrokePosition::inside ? w : w / 2;
  return toolkit::drawToImageSync(kCanvas, kCanvas, [&](toolkit::Canvas& canvas) {
    const toolkit::Rect rect = toolkit::Rect::fromLTWH(offset.dx, offset.dy, body.width(), body.height());
    // The layer confines the blend modes below to the stroke: source-in and destination-out alter
    // whatever lies under them, which would otherwise include earlier drawing on the canvas. The
    // extra 4 px leave room beyond the outermost stamps.
    canvas.saveLayer(rect.inflate(dilation + 4), toolkit::Paint());
    toolkit::Paint stamp;
    stamp.filterQuality = toolkit::FilterQuality::medium;
    for (const toolkit::Offset& shift : LayerEffectRenderer::dilateShifts(dilation)) canvas.drawImage(body, offset + shift, stamp);
    // Source-in keeps the alpha of the stamps and replaces their colour with the fill. It has to
    // follow the last stamp, because a later one would stay in the body's own colour.
    canvas.drawRect(rect.inflate(dilation),
                    LayerEffectRenderer::tintPaint(*stroke.fillStyle, toolkit::BlendMode::srcIn, rect, stroke.opacity));
    toolkit::Paint cut;
    // Destination-out multiplies by one minus the cutter's alpha, so a half-covered edge pixel
    // takes away half. Without erosion the body itself is the cutter.
    cut.blendMode = toolkit::BlendMode::dstOut;
    if (erosion != 0) cut.imageFilter = toolkit::ImageFilter::erode(erosion, erosion);
    canvas.drawImage(body, offset, cut);
    if (stroke.position == StrokePosition::inside) {
      toolkit::Paint keep;
      // Destination-in multiplies by the body's alpha, which holds an inside stroke within the
      // body.
      keep.blendMode = toolkit::BlendMode::dstIn;
      canvas.drawImage(body, offset, keep);
    }
    canvas.restore();
  });
}

// A soft-edged disc, so that stamps and cuts meet partly covered pixels.
toolkit::Image softDisc() {
  std::vector<std::uint8_t> rgba(64 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Distance from the edge of a disc of radius 14 about (32, 30). Alpha falls from 1 to 0 over
      // the 2 px around that edge: d = 0.5 gives 0.25, stored as 64.
      const double d = std::hypot(x + 0.5 - 32, y + 0.5 - 30) - 14;
      const auto a = static_cast<std::uint8_t>(std::lround(std::clamp(0.5 - d / 2, 0.0, 1.0) * 255));
      for (int c = 0; c < 4; ++c) rgba[(static_cast<std::size_t>(y) * 64 + x) * 4 + c] = a;
    }
  return toolkit::Image::fromPremultiplied(64, 64, std::move(rgba));
}

TEST(SolidStroke, IsWhatTheStampsTheFillAndTheCutDrawnOneByOneGive) {
  const toolkit::Image body = softDisc();
  const StrokePosition positions[] = {StrokePosition::outside, StrokePosition::inside, StrokePosition::center};
  // The second offset is fractional, so the body has to be resampled and its pixels no longer fall
  // on whole canvas pixels.
  const toolkit::Offset offsets[] = {{kOffset, kOffset}, {kOffset + 0.25, kOffset - 0.6}};
  for (const StrokePosition position : positions) {
    for (const toolkit::Offset offset : offsets) {
      SCOPED_TRACE(testing::Message() << "position " << int(position) << " offset " << offset.dx << ", " << offset.dy);
      const auto stroke = strokeOf(5.5, position);
      const toolkit::Image expected = strokeDrawnStampByStamp(*stroke, body, offset);
      const toolkit::Image out = toolkit::drawToImageSync(kCanvas, kCanvas, [&](toolkit::Canvas& canvas) {
        LayerEffectRenderer::paintSolidStroke(canvas, *stroke, body, offset);
      });
      int worst = 0, painted = 0;
      for (int y = 0; y < kCanvas; ++y)
        for (int x = 0; x < kCanvas; ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * kCanvas + x) * 4;
          for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(out.premultipliedData()[i + c]) - int(expected.premultipliedData()[i + c])));
          if (expected.premultipliedData()[i + 3] > 128) ++painted;
        }
      // A channel may differ by up to 3 of 255 levels. Two blank images would agree as well, so
      // the reference must also have more than 200 pixels above half alpha.
      EXPECT_LE(worst, 3);
      EXPECT_GT(painted, 200);
    }
  }
}

// A body filling its whole image, as a layer's raster often does: the stamps reach beyond the
// image on every side, and all they reach takes the fill's colour.
TEST(SolidStroke, ABodyThatFillsItsImageIsStrokedInTheFillColourAllRound) {
  const toolkit::Image body = toolkit::Image::fromPremultiplied(24, 24, std::vector<std::uint8_t>(24 * 24 * 4, 255));
  const toolkit::Offset offsets[] = {{40, 40}, {40.5, 39.75}};
  const double widths[] = {3, 5.5};
  for (const toolkit::Offset offset : offsets) {
    for (const double width : widths) {
      SCOPED_TRACE(testing::Message() << "width " << width << " offset " << offset.dx << ", " << offset.dy);
      const auto stroke = strokeOf(width, StrokePosition::outside);
      const toolkit::Image out = toolkit::drawToImageSync(kCanvas, kCanvas, [&](toolkit::Canvas& canvas) {
        LayerEffectRenderer::paintSolidStroke(canvas, *stroke, body, offset);
      });
      int offColour = 0, painted = 0;
      for (int y = 0; y < kCanvas; ++y)
        for (int x = 0; x < kCanvas; ++x) {
          const std::uint8_t* p = out.premultipliedData() + (static_cast<std::size_t>(y) * kCanvas + x) * 4;
          if (p[3] == 0) continue;
          ++painted;
          // Premultiplied pure green has green equal to alpha and neither red nor blue. The white
          // body would raise all three, so a pixel where it shows through by more than 2 levels is
          // counted.
          if (p[0] > 2 || p[2] > 2 || std::abs(int(p[1]) - int(p[3])) > 2) ++offColour;  // green of its alpha
        }
      EXPECT_EQ(offColour, 0);
      // The four sides alone cover 4 * 24 * width pixels, 288 at width 3; round corners and partly
      // covered pixels come on top.
      EXPECT_GT(painted, 4 * 24 * width);
    }
  }
}

// Traces held until the test lands them, on the process-wide cache the painter uses.
class TracedStrokeTest : public ::testing::Test {
 protected:
  // One trace the cache asked for: the image prepared for it, and the completer with which the
  // test finishes it at a moment of its choosing.
  struct Job {
    toolkit::Image image;
    toolkit::Completer<TracedContour> done;
  };
  std::vector<Job> jobs;
  // Outlines are keyed by layer id and a fixed "body", so strokes that differ in width, dash or
  // offset share one cache entry within a test.
  ScopedEffectPassParts parts{[] {
    EffectPassParts p;
    p.edgeKey = [](const StrokeContourContext& c) { return StrokeContourCache::keyFor(c.layerId, "body"); };
    return p;
  }()};
  const StrokeContourContext context{"layer", 1, "sig"};
  const toolkit::Image body = silhouette();

  TracedStrokeTest() {
    // The cache outlives each test. An outline left under the same key would spare the trace these
    // tests wait for, so it is emptied first.
    StrokeContourCache::instance().clear();
    // Nothing is traced here: the prepared image is recorded, and the returned future stays open
    // until landSquare completes it.
    StrokeContourCache::instance().setTracer([this](toolkit::Image image, PrepareTrace prepare) {
      jobs.push_back({prepare(image).first, toolkit::Completer<TracedContour>("held trace")});
      return jobs.back().done.future();
    });
  }
  ~TracedStrokeTest() override {
    // The tracer captures this fixture, so it must leave the process-wide cache before the fixture
    // is gone. Clearing then drops the hand-made outlines.
    StrokeContourCache::instance().setTracer({});
    StrokeContourCache::instance().clear();
  }

  // Every call starts from a fresh canvas, so between two paints only the cache carries anything
  // over.
  toolkit::Image paint(const StrokeEffect& stroke) {
    return toolkit::drawToImageSync(kCanvas, kCanvas, [&](toolkit::Canvas& canvas) {
      LayerEffectRenderer::paintTracedStroke(canvas, stroke, body, {kOffset, kOffset}, context);
    });
  }
  void landSquare(std::size_t i) {
    // Loop and path describe the same square in silhouette pixels, while the band checks measure
    // on the canvas; the painter has to add the offset itself.
    TracedContour contour{{tracedSquare()}, {}};
    contour.path.addPolygon({{20, 20}, {20, 44}, {44, 44}, {44, 20}}, true);
    jobs.at(i).done.complete(std::move(contour));
    // Runs the posted continuations now, so that the next paint can find the outline.
    deliverPosted();
  }
  static bool blank(const toolkit::Image& image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (alphaAt(image, x, y) != 0) return false;
    return true;
  }
};

TEST_F(TracedStrokeTest, NothingBeforeTheTraceLandsThenDashesAlongTheOutline) {
  const auto stroke = strokeOf(3, StrokePosition::outside, StrokeDashStyle::dashed);
  EXPECT_TRUE(blank(paint(*stroke)));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].image.sharesPixelsWith(body));
  EXPECT_TRUE(blank(paint(*stroke)));  // the trace runs once
  EXPECT_EQ(jobs.size(), 1u);

  landSquare(0);
  const toolkit::Image out = paint(*stroke);
  // With margin 1 only centres between 1 and 2 px from the edge count. Width 3 defaults to dashes
  // of 9 and gaps of 6, so dashes take up 9 of every 15 px, well above the third required.
  const BandCheck band = checkBand(out, 0, 3, 1.0);
  EXPECT_EQ(band.wrong, 0);  // the inner half of the 2w dash went with the silhouette
  EXPECT_GT(band.paintedInBand, band.inBand / 3);
  EXPECT_LT(band.paintedInBand, band.inBand);  // gaps between the dashes
}

TEST_F(TracedStrokeTest, OffsetStrokesAreClippedToTheirBand) {
  struct Case {
    StrokePosition position;
    StrokeDashStyle dash;
    double width, offset;
    double inner, outer;
    bool gaps;
  };
  // A positive offset moves the band outwards: outside 3 at offset 2 spans 2 to 5, centre 4 at
  // offset 4 spans 2 to 6, and inside 4 at offset -3 spans -7 to -3.
  const Case cases[] = {
      {StrokePosition::outside, StrokeDashStyle::solid, 3, 2, 2, 5, false},
      {StrokePosition::outside, StrokeDashStyle::dotted, 4, 3, 3, 7, true},
      {StrokePosition::inside, StrokeDashStyle::dashed, 4, -3, -7, -3, true},
      {StrokePosition::center, StrokeDashStyle::dashed, 4, 4, 2, 6, true},
  };
  // Painted only to start the trace, so that the outline is there before the cases run; the
  // picture is not looked at.
  paint(*strokeOf(1, StrokePosition::outside, StrokeDashStyle::solid, 1));
  ASSERT_EQ(jobs.size(), 1u);
  landSquare(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dash " << int(c.dash) << " offset " << c.offset);
    const toolkit::Image out = paint(*strokeOf(c.width, c.position, c.dash, c.offset));
    const BandCheck band = checkBand(out, c.inner, c.outer, 0.75);
    EXPECT_EQ(band.wrong, 0);
    // For whole numbers, more than inBand - 1 means every pixel, as a solid stroke must fill its
    // band. Dashes and dots need over a quarter of it and, below, must leave some of it bare.
    EXPECT_GT(band.paintedInBand, c.gaps ? band.inBand / 4 : band.inBand - 1);
    if (c.gaps) {
      EXPECT_LT(band.paintedInBand, band.inBand);
    }
  }
  EXPECT_EQ(jobs.size(), 1u);  // one outline serves every stroke of the body
}

// One call has no context to look an outline up with, the other has no width; neither may start a
// trace, which would be wasted work.
TEST_F(TracedStrokeTest, WithoutAContextOrWidthNothingIsDrawnOrTraced) {
  const toolkit::Image none = toolkit::drawToImageSync(kCanvas, kCanvas, [&](toolkit::Canvas& canvas) {
    LayerEffectRenderer::paintTracedStroke(canvas, *strokeOf(3, StrokePosition::outside, StrokeDashStyle::dashed),
                                           body, {kOffset, kOffset}, std::nullopt);
    LayerEffectRenderer::paintTracedStroke(canvas, *strokeOf(0, StrokePosition::outside, StrokeDashStyle::dashed),
                                           body, {kOffset, kOffset}, context);
  });
  EXPECT_TRUE(blank(none));
  EXPECT_TRUE(jobs.empty());
}

}  // namespace
}  // namespace kestrune
