#include "toolkit/canvas/canvas.h"

#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

#include "toolkit/canvas/picture.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/busy_worker_pool.h"
#include "toolkit/testing/test_support.h"

using namespace toolkit;

namespace {

QImage surface(int w, int h, Color fill = Color(0)) {
  QImage img(w, h, QImage::Format_RGBA8888_Premultiplied);
  const auto p = fill.premultipliedRgba();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) std::memcpy(img.scanLine(y) + x * 4, p.data(), 4);
  return img;
}

Rgba8 px(const QImage& img, int x, int y) {
  const std::uint8_t* p = img.constScanLine(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

Rgba8 pm(Color c) { return c.premultipliedRgba(); }

void expectNear(Rgba8 got, Rgba8 want, int tol, const std::string& what = {}) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(got[c], want[c], tol) << what << " channel " << c << " got (" << int(got[0]) << "," << int(got[1])
                                      << "," << int(got[2]) << "," << int(got[3]) << ")";
}

Paint fillPaint(Color c, BlendMode m = BlendMode::srcOver) {
  Paint p(c);
  p.blendMode = m;
  return p;
}

constexpr Color kRed{0xFFFF0000}, kBlue{0xFF0000FF}, kWhite{0xFFFFFFFF};

}  // namespace

TEST(Canvas, FillsRectWithExactPixelsAndTranslucentOver) {
  QImage img = surface(10, 10, kBlue);
  {
    Canvas c(img);
    c.drawRect(Rect::fromLTWH(2, 2, 4, 4), fillPaint(kRed));
    c.drawRect(Rect::fromLTWH(4, 4, 4, 4), fillPaint(Color(0x80FFFFFF)));
  }
  expectNear(px(img, 1, 1), pm(kBlue), 0);
  expectNear(px(img, 2, 2), pm(kRed), 0);
  expectNear(px(img, 5, 3), pm(kRed), 0);
  expectNear(px(img, 5, 5), blendPixel(BlendMode::srcOver, pm(Color(0x80FFFFFF)), pm(kRed)), 1);
  expectNear(px(img, 7, 7), blendPixel(BlendMode::srcOver, pm(Color(0x80FFFFFF)), pm(kBlue)), 1);
}

TEST(Canvas, DrawBlendModesTouchOnlyTheShape) {
  const Color dst(0x80406080), src(0xC0E0A020);
  for (int i = 0; i < kBlendModeCount; ++i) {
    const BlendMode mode = BlendMode(i);
    QImage img = surface(8, 8, dst);
    {
      Canvas c(img);
      c.drawRect(Rect::fromLTWH(2, 2, 4, 4), fillPaint(src, mode));
    }
    expectNear(px(img, 3, 3), blendPixel(mode, pm(src), pm(dst)), 1, blendModeName(mode));
    expectNear(px(img, 0, 0), pm(dst), 0, blendModeName(mode));  // srcIn, clear, ... leave the outside alone
  }
}

TEST(Canvas, SaveLayerCompositesWithAlphaAndBlendMode) {
  QImage img = surface(10, 10, Color(0xFF204060));
  {
    Canvas c(img);
    Paint layer(Color(0x80000000));  // half opacity
    layer.blendMode = BlendMode::hue;
    c.saveLayer(std::nullopt, layer);
    c.drawRect(Rect::fromLTWH(0, 0, 5, 10), fillPaint(Color(0xFFFF8000)));
    c.restore();
  }
  const Rgba8 half = pm(Color(0x80FF8000));
  expectNear(px(img, 2, 5), blendPixel(BlendMode::hue, half, pm(Color(0xFF204060))), 1);
  // Transparent layer pixels under hue leave the destination as it was.
  expectNear(px(img, 8, 5), pm(Color(0xFF204060)), 0);
}

// Large layers lie on memory handed out zeroed; one that reuses the memory of a painted layer
// before it still starts transparent (composited with src, any leftover would show).
TEST(Canvas, LargeLayersStartTransparentEveryTime) {
  QImage img = surface(1200, 1000, kBlue);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      Canvas c(img);
      c.saveLayer(std::nullopt, Paint());
      c.drawPaint(fillPaint(kRed));
      c.restore();
    }
    expectNear(px(img, 600, 500), pm(kRed), 0);
    {
      Canvas c(img);
      Paint replace;
      replace.blendMode = BlendMode::src;
      c.saveLayer(std::nullopt, replace);
      c.drawRect(Rect::fromLTWH(10, 10, 20, 20), fillPaint(kBlue));
      c.restore();
    }
    expectNear(px(img, 15, 15), pm(kBlue), 0);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{600, 500}, std::pair{1199, 999}, std::pair{40, 900}})
      expectNear(px(img, x, y), Rgba8{0, 0, 0, 0}, 0);
  }
}

TEST(Canvas, LayerOutsideTheClipChangesNothing) {
  QImage img = surface(10, 10, kBlue);
  {
    Canvas c(img);
    c.clipRect(Rect::fromLTWH(0, 0, 5, 5));
    Paint p;
    p.blendMode = BlendMode::src;  // would clear whatever the layer covers
    c.saveLayer(Rect::fromLTWH(6, 6, 3, 3), p);
    c.drawPaint(fillPaint(kRed));
    c.restore();
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) expectNear(px(img, x, y), pm(kBlue), 0);
}

TEST(Canvas, LayerBoundsFarBeyondTheDeviceAreCutToTheClip) {
  // The page rectangle in the local space of a layer scaled down a billion times reaches 1e11
  // units; drawn at that scale it covers the device, drawn unscaled (or recorded) it lies far
  // beyond it. Either way its device pixels must be cut to the clip, not overflow into nothing.
  const Rect huge = Rect::fromLTRB(-1e11, -1e11, 1e11, 1e11);
  for (const double scale : {1e-9, 1.0}) {
    for (const bool recorded : {false, true}) {
      QImage img = surface(12, 12, kBlue);
      {
        Canvas c(img);
        c.scale(scale);
        if (recorded) {
          PictureRecorder recorder;
          {
            Canvas r(recorder);
            r.saveLayer(huge, Paint());
            r.drawRect(huge, fillPaint(kRed));
            r.restore();
          }
          c.drawPicture(recorder.endRecording());
        } else {
          c.saveLayer(huge, Paint());
          c.clipRect(huge);
          c.drawRect(huge, fillPaint(kRed));
          c.restore();
        }
      }
      const std::string what = std::string(recorded ? "recorded" : "direct") + " at scale " + std::to_string(scale);
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{6, 6}, std::pair{11, 11}}) {
        expectNear(px(img, x, y), pm(kRed), 0, what);
      }
    }
  }
}

TEST(Canvas, SaveLayerWithEachFilterKind) {
  auto run = [](const Paint& layerPaint) {
    QImage img = surface(40, 40);
    Canvas c(img);
    c.saveLayer(std::nullopt, layerPaint);
    c.drawRect(Rect::fromLTWH(10, 10, 20, 20), fillPaint(kRed));
    c.restore();
    return img;
  };
  {
    Paint p;
    p.imageFilter = ImageFilter::blur(3, 3, TileMode::decal);
    QImage img = run(p);
    EXPECT_GT(px(img, 8, 20)[3], 20);   // spread beyond the edge
    EXPECT_LT(px(img, 10, 20)[3], 200);  // softened edge
    EXPECT_EQ(px(img, 20, 20)[3], 255);
    EXPECT_EQ(px(img, 1, 1)[3], 0);
  }
  {
    Paint p;
    p.imageFilter = ImageFilter::dilate(2, 2);
    QImage img = run(p);
    EXPECT_EQ(px(img, 8, 20)[3], 255);
    EXPECT_EQ(px(img, 7, 20)[3], 0);
  }
  {
    Paint p;
    p.imageFilter = ImageFilter::erode(2, 2);
    QImage img = run(p);
    EXPECT_EQ(px(img, 11, 20)[3], 0);
    EXPECT_EQ(px(img, 12, 20)[3], 255);
  }
  {
    Paint p;
    p.imageFilter = ImageFilter::matrix(Matrix4::translationValues(5, 0));
    QImage img = run(p);
    EXPECT_EQ(px(img, 12, 20)[3], 0);
    EXPECT_EQ(px(img, 33, 20)[3], 255);
  }
  {
    // Swap red and blue through a colour matrix, as image filter and as layer colour filter.
    const std::array<double, 20> swap = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    Paint p;
    p.imageFilter = ImageFilter::colorFilter(ColorFilter::matrix(swap));
    expectNear(px(run(p), 20, 20), pm(kBlue), 0);
    Paint q;
    q.colorFilter = ColorFilter::matrix(swap);
    expectNear(px(run(q), 20, 20), pm(kBlue), 0);
  }
  {
    Paint p;  // inner first: dilate, then shift
    p.imageFilter = ImageFilter::compose(ImageFilter::matrix(Matrix4::translationValues(5, 0)), ImageFilter::dilate(2, 2));
    QImage img = run(p);
    EXPECT_EQ(px(img, 13, 20)[3], 255);
    EXPECT_EQ(px(img, 12, 20)[3], 0);
    EXPECT_EQ(px(img, 36, 20)[3], 255);
  }
}

TEST(Canvas, UnbalancedRestoreIsIgnoredAndLogged) {
  std::vector<std::string> lines;
  Logger::setSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
  QImage img = surface(10, 10);
  {
    Canvas c(img);
    c.restore();
    c.restore();
    EXPECT_EQ(c.getSaveCount(), 1);
    c.save();
    c.translate(5, 0);
    c.save();
    c.clipRect(Rect::fromLTWH(0, 0, 1, 1));
    c.restoreToCount(-3);
    EXPECT_EQ(c.getSaveCount(), 1);
    c.drawRect(Rect::fromLTWH(0, 0, 2, 2), fillPaint(kRed));  // no stale transform or clip
  }
  Logger::setSink({});
  EXPECT_EQ(lines.size(), 2u);
  expectNear(px(img, 1, 1), pm(kRed), 0);
  EXPECT_EQ(px(img, 6, 1)[3], 0);
}

TEST(Canvas, ClipsIntersectDifferenceAndAntialias) {
  QImage img = surface(20, 20);
  {
    Canvas c(img);
    c.save();
    c.clipRect(Rect::fromLTWH(0, 0, 10, 20));
    c.clipRect(Rect::fromLTWH(2, 2, 4, 4), ClipOp::difference);
    c.drawPaint(fillPaint(kRed));
    c.restore();
    c.save();
    c.clipRect(Rect::fromLTWH(10.5, 0, 9.5, 10));  // half-pixel edge: partial coverage
    c.drawPaint(fillPaint(kBlue));
    c.restore();
    c.save();
    Path tri;
    tri.addPolygon({{10, 10}, {20, 10}, {20, 20}}, true);
    c.clipPath(tri);
    c.drawPaint(fillPaint(kWhite));
    c.restore();
  }
  expectNear(px(img, 1, 1), pm(kRed), 0);
  EXPECT_EQ(px(img, 3, 3)[3], 0);
  EXPECT_EQ(px(img, 12, 15)[3], 0);
  expectNear(px(img, 15, 5), pm(kBlue), 0);
  EXPECT_NEAR(px(img, 10, 5)[3], 128, 2);
  expectNear(px(img, 18, 12), pm(kWhite), 0);
  EXPECT_EQ(px(img, 11, 18)[3], 0);
  EXPECT_GT(px(img, 15, 15)[3], 80);  // on the diagonal: partly covered
  EXPECT_LT(px(img, 15, 15)[3], 180);
}

TEST(Canvas, RoundedRectClipAndEvenOddFill) {
  QImage img = surface(20, 20);
  {
    Canvas c(img);
    c.save();
    c.clipRRect(RRect::fromRectXY(Rect::fromLTWH(0, 0, 20, 20), 8, 8));
    c.drawPaint(fillPaint(kRed));
    c.restore();
  }
  EXPECT_EQ(px(img, 0, 0)[3], 0);
  EXPECT_EQ(px(img, 10, 10)[3], 255);
  EXPECT_EQ(px(img, 10, 0)[3], 255);

  QImage eo = surface(20, 20);
  {
    Canvas c(eo);
    Path p;
    p.addRect(Rect::fromLTWH(0, 0, 20, 20));
    p.addRect(Rect::fromLTWH(5, 5, 10, 10));
    p.setFillType(PathFillType::evenOdd);
    c.drawPath(p, fillPaint(kRed));
  }
  EXPECT_EQ(px(eo, 2, 2)[3], 255);
  EXPECT_EQ(px(eo, 10, 10)[3], 0);
}

TEST(Canvas, StrokeGeometry) {
  QImage img = surface(30, 30);
  {
    Canvas c(img);
    Paint p(kRed);
    p.style = PaintingStyle::stroke;
    p.strokeWidth = 4;
    p.strokeJoin = StrokeJoin::miter;
    c.drawRect(Rect::fromLTWH(5, 5, 20, 20), p);
    Paint line(kBlue);
    line.strokeWidth = 2;
    line.strokeCap = StrokeCap::square;
    c.drawLine({10, 15}, {20, 15}, line);
  }
  EXPECT_EQ(px(img, 3, 15)[3], 255);   // outer half of the stroke
  EXPECT_EQ(px(img, 6, 15)[3], 255);   // inner half
  EXPECT_EQ(px(img, 2, 15)[3], 0);
  EXPECT_EQ(px(img, 8, 10)[3], 0);     // inside the frame
  EXPECT_EQ(px(img, 3, 3)[3], 255);    // mitred corner is square
  expectNear(px(img, 9, 15), pm(kBlue), 0);   // square cap reaches one half-width past the end
  EXPECT_EQ(px(img, 8, 15)[3], 0);
  EXPECT_EQ(px(img, 15, 13)[3], 0);
}

TEST(Canvas, LinearGradientTileModes) {
  struct Case {
    TileMode mode;
    int x;
    int wantRed;  // -1: transparent
  };
  // A black to red ramp over x in [0, 100); the canvas is 200 wide.
  const Case cases[] = {{TileMode::clamp, 150, 255},  {TileMode::repeated, 150, 128}, {TileMode::mirror, 150, 127},
                        {TileMode::decal, 150, -1},   {TileMode::clamp, 50, 128},     {TileMode::mirror, 190, 25}};
  for (const Case& c : cases) {
    QImage img = surface(200, 1);
    {
      Canvas cv(img);
      Paint p;
      p.shader = Shader::linear({0, 0}, {100, 0}, {Color(0xFF000000), Color(0xFFFF0000)}, {}, c.mode);
      cv.drawRect(Rect::fromLTWH(0, 0, 200, 1), p);
    }
    const Rgba8 got = px(img, c.x, 0);
    if (c.wantRed < 0) {
      EXPECT_EQ(got[3], 0) << int(c.mode);
    } else {
      EXPECT_NEAR(got[0], c.wantRed, 2) << int(c.mode) << " x " << c.x;
      EXPECT_EQ(got[3], 255);
    }
  }
}

TEST(Canvas, GradientsOfPointsThatAreNotNumbersPaintNothing) {
  // A NaN or infinite end point makes every position NaN; it once became a colour-table
  // index far outside the table.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<Color> colours = {Color(0xFF000000), Color(0xFFFF0000)};
  for (TileMode mode : {TileMode::clamp, TileMode::repeated, TileMode::mirror, TileMode::decal}) {
    for (const Shader& shader : {Shader::linear({0, 0}, {nan, 0}, colours, {}, mode),
                                 Shader::linear({0, 0}, {inf, 5}, colours, {}, mode),
                                 Shader::radial({nan, 8}, 10, colours, {}, mode),
                                 Shader::sweep({8, nan}, colours, {}, mode, 0, 2 * std::numbers::pi)}) {
      QImage img = surface(16, 16);
      {
        Canvas cv(img);
        Paint p;
        p.shader = shader;
        cv.drawRect(Rect::fromLTWH(0, 0, 16, 16), p);
      }
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) ASSERT_EQ(px(img, x, y)[3], 0) << int(mode) << " at " << x << "," << y;
      }
    }
  }
}

TEST(Canvas, RadialSweepAndConicalGradients) {
  QImage img = surface(101, 101);
  {
    Canvas c(img);
    Paint p;
    p.shader = Shader::radial({50.5, 50.5}, 50, {kWhite, Color(0xFF000000)});
    c.drawRect(Rect::fromLTWH(0, 0, 101, 101), p);
  }
  EXPECT_GE(px(img, 50, 50)[0], 253);
  EXPECT_NEAR(px(img, 75, 50)[0], 127, 3);
  EXPECT_NEAR(px(img, 0, 50)[0], 0, 3);

  QImage sw = surface(101, 101);
  {
    Canvas c(sw);
    Paint p;
    p.shader = Shader::sweep({50.5, 50.5}, {Color(0xFF000000), Color(0xFFFF0000)}, {}, TileMode::clamp, 0,
                             2 * std::numbers::pi);
    c.drawRect(Rect::fromLTWH(0, 0, 101, 101), p);
  }
  EXPECT_NEAR(px(sw, 50, 95)[0], 64, 3);   // a quarter turn clockwise on screen: below the centre
  EXPECT_NEAR(px(sw, 5, 50)[0], 128, 3);
  EXPECT_NEAR(px(sw, 50, 5)[0], 191, 3);

  QImage focal = surface(101, 101);
  {
    Canvas c(focal);
    Paint p;
    p.shader = Shader::radial({50.5, 50.5}, 50, {kWhite, Color(0xFF000000)}, {}, TileMode::clamp, nullptr,
                              Offset(30.5, 50.5));
    c.drawRect(Rect::fromLTWH(0, 0, 101, 101), p);
  }
  EXPECT_GE(px(focal, 30, 50)[0], 253);  // the focal point starts the ramp
  EXPECT_NEAR(px(focal, 65, 50)[0], 127, 4);
}

TEST(Canvas, MaskFilterBlurStyles) {
  auto run = [](BlurStyle s) {
    QImage img = surface(40, 40);
    Canvas c(img);
    Paint p(kRed);
    p.maskFilter = MaskFilter::blur(s, 3);
    c.drawRect(Rect::fromLTWH(10, 10, 20, 20), p);
    return img;
  };
  const QImage normal = run(BlurStyle::normal), solid = run(BlurStyle::solid), outer = run(BlurStyle::outer),
               inner = run(BlurStyle::inner);
  EXPECT_GT(normal.pixelColor(8, 20).alpha(), 20);
  EXPECT_LT(normal.pixelColor(10, 20).alpha(), 200);
  EXPECT_EQ(solid.pixelColor(10, 20).alpha(), 255);
  EXPECT_GT(solid.pixelColor(8, 20).alpha(), 20);
  EXPECT_EQ(outer.pixelColor(20, 20).alpha(), 0);
  EXPECT_GT(outer.pixelColor(8, 20).alpha(), 20);
  EXPECT_EQ(inner.pixelColor(8, 20).alpha(), 0);
  EXPECT_GT(inner.pixelColor(20, 20).alpha(), 240);
  EXPECT_LT(inner.pixelColor(10, 20).alpha(), 200);
}

TEST(Canvas, MaskFilterBlursAShapeCutByTheEdgeOrTheClipAsIfWhole) {
  // Each shape overlaps the top-left corner of a 40 x 40 canvas (or of a clip inside it); drawn
  // 30 pixels further in on a 100 x 100 canvas it lies whole, and the pixels both show agree.
  using Draw = std::function<void(Canvas&, const Paint&)>;
  const std::pair<const char*, Draw> shapes[] = {
      {"rect", [](Canvas& c, const Paint& p) { c.drawRect(Rect::fromLTWH(-8, -5, 26, 20), p); }},
      {"circle", [](Canvas& c, const Paint& p) { c.drawCircle({2, 3}, 14, p); }},
      {"round rect", [](Canvas& c, const Paint& p) { c.drawRRect(RRect::fromRectXY(Rect::fromLTWH(-6, -9, 30, 25), 6, 6), p); }},
      {"line", [](Canvas& c, const Paint& p) {
         Paint stroke = p;
         stroke.style = PaintingStyle::stroke;
         stroke.strokeWidth = 5;
         c.drawLine({-10, 12}, {25, -6}, stroke);
       }},
  };
  for (const auto& [name, draw] : shapes) {
    for (const BlurStyle style : {BlurStyle::normal, BlurStyle::solid, BlurStyle::outer, BlurStyle::inner}) {
      for (const bool clipped : {false, true}) {
        Paint paint(kRed);
        paint.maskFilter = MaskFilter::blur(style, 4);
        QImage cut = surface(40, 40);
        {
          Canvas c(cut);
          if (clipped) c.clipRect(Rect::fromLTWH(3, 3, 30, 30));
          draw(c, paint);
        }
        QImage whole = surface(100, 100);
        {
          Canvas c(whole);
          c.translate(30, 30);
          if (clipped) c.clipRect(Rect::fromLTWH(3, 3, 30, 30));
          draw(c, paint);
        }
        for (int y = 0; y < 40; ++y) {
          for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(px(cut, x, y), px(whole, x + 30, y + 30))
                << name << " style " << int(style) << (clipped ? " clipped" : "") << " at " << x << ", " << y;
          }
        }
      }
    }
  }
  // A wide soft disc centred on the corner: the corner is about as opaque as the disc's middle.
  QImage corner = surface(40, 40);
  {
    Canvas c(corner);
    Paint p(kWhite);
    p.maskFilter = MaskFilter::blur(BlurStyle::normal, 6);
    c.drawCircle({0, 0}, 30, p);
  }
  EXPECT_GE(px(corner, 0, 0)[3], 250);
}

namespace {
// Colour by device column: red ramps with x.
class ColumnShader : public CustomShader {
 public:
  void shade(const QRect& r, const QTransform&, std::uint8_t* out, int stride) const override {
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) {
        std::uint8_t* p = out + y * stride + x * 4;
        p[0] = std::uint8_t((r.x() + x) * 10), p[1] = 0, p[2] = 0, p[3] = 255;
      }
  }
};
}  // namespace

TEST(Canvas, CustomShaderIsMaskedByTheShapeAndBlended) {
  QImage img = surface(20, 20, Color(0xFF0000FF));
  {
    Canvas c(img);
    Paint p;
    p.shader = Shader::custom(std::make_shared<ColumnShader>());
    p.blendMode = BlendMode::plus;
    c.drawCircle({10, 10}, 6, p);
  }
  expectNear(px(img, 12, 10), Rgba8{120, 0, 255, 255}, 0);
  expectNear(px(img, 1, 1), pm(Color(0xFF0000FF)), 0);
}

TEST(Canvas, ImagesVerticesAndNineSlice) {
  // A 2x2 image scaled to 8x8 without filtering: four solid quadrants.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const Image image = Image::fromStraight(2, 2, rgba);
  QImage img = surface(8, 8);
  {
    Canvas c(img);
    c.drawImageRect(image, Rect::fromLTWH(0, 0, 2, 2), Rect::fromLTWH(0, 0, 8, 8), Paint());
  }
  expectNear(px(img, 1, 1), pm(kRed), 0);
  expectNear(px(img, 6, 1), pm(Color(0xFF00FF00)), 0);
  expectNear(px(img, 6, 6), pm(kWhite), 0);

  QImage nine = surface(8, 8);
  {
    Canvas c(nine);
    Paint p;
    p.blendMode = BlendMode::src;  // the slow path: image shader through coverage
    c.drawImageNine(image, Rect::fromLTRB(1, 1, 1, 1), Rect::fromLTWH(0, 0, 8, 8), p);
  }
  expectNear(px(nine, 0, 0), pm(kRed), 0);
  expectNear(px(nine, 7, 7), pm(kWhite), 0);

  QImage tri = surface(20, 20);
  {
    Canvas c(tri);
    Vertices v;
    v.positions = {{0, 0}, {20, 0}, {0, 20}};
    v.colors = {kRed, kRed, kBlue};
    c.drawVertices(v, BlendMode::dst, Paint());
  }
  expectNear(px(tri, 1, 1), Rgba8{236, 0, 19, 255}, 1);  // centre (1.5, 1.5): 7.5% of the blue corner
  EXPECT_EQ(px(tri, 18, 18)[3], 0);
}

namespace {

// The coverage a clip leaves, as the alpha of white drawn through it onto nothing.
QImage clipCoverage(int w, int h, const std::function<void(Canvas&)>& clipTo) {
  QImage coverage = surface(w, h);
  {
    Canvas canvas(coverage);
    clipTo(canvas);
    Path whole;
    whole.addRect(Rect::fromLTWH(0, 0, w, h));
    canvas.drawPath(whole, fillPaint(kWhite));
  }
  return coverage;
}

// What a source pixel `s` (premultiplied) drawn with a paint of `alpha`, through `filter` and
// inverted when asked, leaves on `under` in `mode` at coverage `cov`.
Rgba8 paintedOver(Rgba8 under, std::array<std::uint8_t, 4> s, int alpha, const ColorFilter* filter, bool invert,
                  BlendMode mode, std::uint8_t cov) {
  for (auto& v : s) v = std::uint8_t((v * alpha + 127) / 255);
  if (filter) filter->apply(s.data(), 1);
  if (invert)
    for (int k = 0; k < 3; ++k) s[k] = std::uint8_t(s[3] - std::min(s[k], s[3]));
  blendRow(mode, s.data(), 4, &cov, under.data(), 1);
  return under;
}

}  // namespace

TEST(Canvas, ImagesDrawnAtTheirSizeOnWholePixelsCompositeEachPixelAsIs) {
  // A translucent noise image drawn at its own size on whole device pixels: every covered
  // pixel is the image pixel (at the paint's alpha, through its colour filter, inverted when
  // asked) blended by the mode at the coverage of the clip, here worked out pixel by pixel.
  std::vector<std::uint8_t> rgba(7 * 5 * 4);
  unsigned seed = 12345;
  for (auto& b : rgba) b = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
  const Image image = Image::fromStraight(7, 5, rgba);
  const ColorFilter swap = ColorFilter::matrix({0, 0, 1, 0, 10, 0, 1, 0, 0, 0, 1, 0, 0, 0, -20, 0, 0, 0, 1, 0});
  struct Case {
    const char* name;
    BlendMode mode;
    int alpha;
    bool filter, invert, roundClip;
    Offset at;       // whole-pixel translation of the canvas
    Rect src, dst;   // the image part, and where it goes (same size)
  };
  const Case cases[] = {
      {"multiply", BlendMode::multiply, 255, false, false, false, {3, 2}, Rect::fromLTWH(0, 0, 7, 5), Rect::fromLTWH(0, 0, 7, 5)},
      {"src filtered at half alpha", BlendMode::src, 128, true, false, false, {0, 0}, Rect::fromLTWH(1, 1, 5, 3), Rect::fromLTWH(4, 3, 5, 3)},
      {"inverted over, partly off the page", BlendMode::srcOver, 255, false, true, false, {-3, 6}, Rect::fromLTWH(0, 0, 7, 5), Rect::fromLTWH(0, 0, 7, 5)},
      {"filtered over", BlendMode::srcOver, 255, true, false, false, {2, 1}, Rect::fromLTWH(0, 0, 7, 5), Rect::fromLTWH(1, 1, 7, 5)},
      {"screen in a round clip", BlendMode::screen, 200, false, false, true, {2, 2}, Rect::fromLTWH(0, 0, 7, 5), Rect::fromLTWH(0, 0, 7, 5)},
      {"one pixel dstIn", BlendMode::dstIn, 255, true, false, false, {5, 5}, Rect::fromLTWH(6, 4, 1, 1), Rect::fromLTWH(0, 0, 1, 1)},
  };
  const Color ground = Color(0xB0408020);
  for (const Case& c : cases) {
    const auto clipTo = [&](Canvas& canvas) {
      if (c.roundClip) canvas.clipRRect(RRect::fromRectXY(Rect::fromLTWH(2.3, 1.6, 7, 6), 3, 3));
    };
    const QImage coverage = clipCoverage(12, 11, clipTo);
    QImage img = surface(12, 11, ground);
    const QImage before = img.copy();
    {
      Canvas canvas(img);
      clipTo(canvas);
      canvas.translate(c.at.dx, c.at.dy);
      Paint paint(Color::fromARGB(c.alpha, 255, 255, 255));
      paint.blendMode = c.mode;
      paint.invertColors = c.invert;
      if (c.filter) paint.colorFilter = swap;
      canvas.drawImageRect(image, c.src, c.dst, paint);
    }
    const std::uint8_t* pixels = image.premultipliedData();
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 12; ++x) {
        Rgba8 want = px(before, x, y);
        const int ix = x - int(c.at.dx + c.dst.left) + int(c.src.left), iy = y - int(c.at.dy + c.dst.top) + int(c.src.top);
        const int cov = px(coverage, x, y)[3];
        if (ix >= c.src.left && ix < c.src.right && iy >= c.src.top && iy < c.src.bottom && cov > 0) {
          const std::uint8_t* p = pixels + (iy * 7 + ix) * 4;
          want = paintedOver(want, {p[0], p[1], p[2], p[3]}, c.alpha, c.filter ? &swap : nullptr, c.invert, c.mode,
                             std::uint8_t(cov));
        }
        expectNear(px(img, x, y), want, 0, std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));
      }
  }
}

namespace {
// A translucent premultiplied colour made from the device position alone, so that a pixel
// shaded in any band, any number of rows at a time, has one right value.
class PositionShader : public CustomShader {
 public:
  static Rgba8 at(int x, int y) {
    const int a = 96 + ((x * 7 + y * 3) & 127);
    return {std::uint8_t((x * 5) % (a + 1)), std::uint8_t((y * 11) % (a + 1)), std::uint8_t((x + y) % (a + 1)),
            std::uint8_t(a)};
  }
  void shade(const QRect& r, const QTransform&, std::uint8_t* out, int stride) const override {
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) {
        const Rgba8 p = at(r.x() + x, r.y() + y);
        std::memcpy(out + std::size_t(y) * stride + std::size_t(x) * 4, p.data(), 4);
      }
  }
};
}  // namespace

TEST(Canvas, CustomShadersOverManyRowsCompositeEachShadedPixel) {
  // Rectangles of a custom shader wide and tall enough to be shaded and blended in many row
  // bands: every covered pixel is the shader's own pixel at the paint's alpha, through its
  // colour filter, inverted when asked, blended at the clip's coverage; the rest stay as they
  // were.
  constexpr int kW = 1037, kH = 173;
  const ColorFilter swap = ColorFilter::matrix({0, 0, 1, 0, 10, 0, 1, 0, 0, 0, 1, 0, 0, 0, -20, 0, 0, 0, 1, 0});
  struct Case {
    const char* name;
    BlendMode mode;
    int alpha;
    bool filter, invert, roundClip;
    Rect rect;  // device pixels
  };
  const Case cases[] = {
      {"over the whole page", BlendMode::srcOver, 255, false, false, false, Rect::fromLTWH(0, 0, kW, kH)},
      {"plus at 3/4 alpha, filtered, partly off the page", BlendMode::plus, 190, true, false, false,
       Rect::fromLTWH(-5, 17, kW, kH)},
      {"inverted src in a round clip", BlendMode::src, 255, false, true, true, Rect::fromLTWH(3, 2, 1001, 150)},
      {"one column multiply", BlendMode::multiply, 255, false, false, false, Rect::fromLTWH(700, 0, 1, kH)},
      {"wider than the band rows, not whole pixels", BlendMode::srcOver, 255, false, false, false,
       Rect::fromLTWH(10.5, 3.25, 900, 160)},
  };
  const Color ground = Color(0xB0408020);
  for (const Case& c : cases) {
    const auto clipTo = [&](Canvas& canvas) {
      if (c.roundClip) canvas.clipRRect(RRect::fromRectXY(Rect::fromLTWH(20.3, 4.6, 980, 140), 60, 60));
    };
    // The shape's coverage within the clip, as the alpha of white put in its place.
    QImage shape = surface(kW, kH);
    {
      Canvas canvas(shape);
      clipTo(canvas);
      canvas.drawRect(c.rect, fillPaint(kWhite, BlendMode::src));
    }
    QImage img = surface(kW, kH, ground);
    const QImage before = img.copy();
    {
      Canvas canvas(img);
      clipTo(canvas);
      Paint paint(Color::fromARGB(c.alpha, 255, 255, 255));
      paint.shader = Shader::custom(std::make_shared<PositionShader>());
      paint.blendMode = c.mode;
      paint.invertColors = c.invert;
      if (c.filter) paint.colorFilter = swap;
      canvas.drawRect(c.rect, paint);
    }
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        Rgba8 want = px(before, x, y);
        const std::uint8_t cov = px(shape, x, y)[3];
        if (cov > 0)
          want = paintedOver(want, PositionShader::at(x, y), c.alpha, c.filter ? &swap : nullptr, c.invert, c.mode, cov);
        if (px(img, x, y) != want && wrong++ < 3) ADD_FAILURE() << c.name << " at " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(Canvas, RectanglesOnWholePixelsCoverTheirPixelsFully) {
  // Filled rectangles with whole-pixel edges in modes the painter does not draw: each pixel
  // inside is the colour blended at full coverage (at the clip's coverage under a round clip),
  // each pixel outside stays as it was.
  struct Case {
    const char* name;
    BlendMode mode;
    Color color;
    bool roundClip;
    Offset at;
    Rect rect;
  };
  const Case cases[] = {
      {"srcIn", BlendMode::srcIn, Color(0xC0FF8000), false, {2, 1}, Rect::fromLTWH(1, 2, 6, 4)},
      {"multiply", BlendMode::multiply, Color(0x80336699), false, {0, 0}, Rect::fromLTRB(3, 2, 9, 8)},
      {"dstOut partly off the page", BlendMode::dstOut, Color(0x90000000), false, {-4, -3}, Rect::fromLTWH(0, 0, 9, 7)},
      {"srcOver in a round clip", BlendMode::srcOver, Color(0xFF20C040), true, {1, 1}, Rect::fromLTWH(0, 0, 10, 9)},
      {"one pixel src", BlendMode::src, Color(0x40FFFFFF), false, {0, 0}, Rect::fromLTWH(11, 10, 1, 1)},
  };
  for (const Case& c : cases) {
    const auto clipTo = [&](Canvas& canvas) {
      if (c.roundClip) canvas.clipRRect(RRect::fromRectXY(Rect::fromLTWH(1.4, 2.2, 8, 7), 3, 3));
    };
    const QImage coverage = clipCoverage(12, 11, clipTo);
    QImage img = surface(12, 11, Color(0xA0406080));
    const QImage before = img.copy();
    {
      Canvas canvas(img);
      clipTo(canvas);
      canvas.translate(c.at.dx, c.at.dy);
      canvas.drawRect(c.rect, fillPaint(c.color, c.mode));
    }
    const Rect d = Rect::fromLTRB(c.rect.left + c.at.dx, c.rect.top + c.at.dy, c.rect.right + c.at.dx, c.rect.bottom + c.at.dy);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 12; ++x) {
        Rgba8 want = px(before, x, y);
        const std::uint8_t cov = px(coverage, x, y)[3];
        if (x >= d.left && x < d.right && y >= d.top && y < d.bottom && cov > 0)
          blendRow(c.mode, c.color.premultipliedRgba().data(), 0, &cov, want.data(), 1);
        expectNear(px(img, x, y), want, 0, std::string(c.name) + " at " + std::to_string(x) + "," + std::to_string(y));
      }
  }
}

TEST(Canvas, TrianglesSharingEdgesCoverEachPixelOnce) {
  // A 17 x 17 square cut into eight triangles around (8.5, 8.5): its horizontal, vertical and
  // diagonal edges run through rows and columns of pixel centres. Each triangle is its own
  // draw in half-transparent red, so a pixel drawn twice would be darker and one drawn by
  // neither would stay clear.
  const std::vector<Offset> ring{{0, 0}, {8.5, 0}, {17, 0}, {17, 8.5}, {17, 17}, {8.5, 17}, {0, 17}, {0, 8.5}};
  const Offset centre{8.5, 8.5};
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "clockwise" : "counter-clockwise");
    QImage img = surface(17, 17);
    {
      Canvas c(img);
      for (std::size_t i = 0; i < ring.size(); ++i) {
        Vertices v;
        v.positions = {centre, ring[i], ring[(i + 1) % ring.size()]};
        if (reversed) std::swap(v.positions[1], v.positions[2]);
        c.drawVertices(v, BlendMode::srcOver, Paint(Color(0x80FF0000)));
      }
    }
    const Rgba8 once = px(img, 3, 1);
    EXPECT_EQ(once[3], 128);
    for (int y = 0; y < 17; ++y) {
      for (int x = 0; x < 17; ++x) ASSERT_EQ(px(img, x, y), once) << x << "," << y;
    }
  }
}

namespace {
void scene(Canvas& c) {
  c.drawColor(Color(0xFF101820));
  c.save();
  c.translate(5, 3);
  c.rotate(0.2);
  Paint g;
  g.shader = Shader::linear({0, 0}, {40, 30}, {kRed, Color(0x8000FF00), kBlue});
  c.drawRRect(RRect::fromRectXY(Rect::fromLTWH(2, 2, 40, 30), 6, 6), g);
  c.restore();
  Paint layer(Color(0xB0000000));
  layer.blendMode = BlendMode::screen;
  layer.imageFilter = ImageFilter::blur(2, 1);
  c.saveLayer(Rect::fromLTWH(0, 0, 64, 48), layer);
  Path star;
  star.addPolygon({{32, 4}, {40, 40}, {8, 16}, {56, 16}, {24, 40}}, true);
  star.setFillType(PathFillType::evenOdd);
  c.clipPath(star);
  c.drawCircle({32, 24}, 18, fillPaint(Color(0xFFFFC000), BlendMode::colorDodge));
  c.restore();
  Paint s(kWhite);
  s.style = PaintingStyle::stroke;
  s.strokeWidth = 1.5;
  c.drawArc(Rect::fromLTWH(10, 10, 30, 20), 0.3, 2.5, true, s);
}
}  // namespace

TEST(Picture, ReplaysToTheSamePixelsAsDirectDrawing) {
  QImage direct = surface(64, 48);
  {
    Canvas c(direct);
    scene(c);
  }
  PictureRecorder rec;
  Picture pic;
  {
    Canvas c(rec);
    scene(c);
    pic = rec.endRecording();
  }
  const Image replayed = pic.toImageSync(64, 48);
  ASSERT_EQ(replayed.width(), 64);
  const std::uint8_t* r = replayed.premultipliedData();
  int differing = 0;
  for (int y = 0; y < 48; ++y) differing += std::memcmp(direct.constScanLine(y), r + y * 64 * 4, 64 * 4) != 0;
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(pic.opNames(),
            (std::vector<std::string>{"drawPaint", "save", "translate", "rotate", "drawRRect", "restore", "saveLayer",
                                      "clipPath", "drawCircle", "restore", "drawArc"}));

  // A picture drawn into a canvas under a transform, and as a task.
  QImage nested = surface(64, 48);
  {
    Canvas c(nested);
    c.drawPicture(pic);
    EXPECT_EQ(c.getSaveCount(), 1);
  }
  EXPECT_EQ(std::memcmp(nested.constBits(), direct.constBits(), 64 * 48 * 4), 0);
  const Image async = toolkit::testing::await(pic.toImage(64, 48));
  EXPECT_EQ(std::memcmp(async.premultipliedData(), r, 64 * 48 * 4), 0);
}

// A temporary picture rasterised as a task (as the screen and backdrop builders do) lets go
// of its share of the display list exactly once: the copy kept here still replays after
// several such tasks. Under the sanitizers a share let go of twice is a use after free.
TEST(Picture, TemporaryPicturesRasterisedAsTasksLeaveTheKeptCopyItsDisplayList) {
  PictureRecorder rec;
  {
    Canvas c(rec);
    c.drawRect(Rect::fromLTWH(0, 0, 4, 4), Paint(Color(0xFFFF0000)));
  }
  const Picture kept = rec.endRecording();
  auto red = [](const Image& image) {
    const std::uint8_t* px = image.premultipliedData();
    return image.width() == 4 && px && px[0] == 255 && px[1] == 0 && px[2] == 0 && px[3] == 255;
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    EXPECT_TRUE(red(toolkit::testing::await(Picture(kept).toImage(4, 4))));
  }
  EXPECT_EQ(kept.opNames(), std::vector<std::string>{"drawRect"});
  EXPECT_TRUE(red(kept.toImageSync(4, 4)));
}

// A rasterisation reads its token when a worker picks the job up: one cancelled while it
// waits behind a busy pool draws nothing and fails as cancelled; one whose token stays live,
// and one without a token, draw as before.
TEST(Picture, ARasterisationCancelledWhileItWaitsForAWorkerDrawsNothing) {
  auto draws = std::make_shared<std::atomic<int>>(0);
  PictureRecorder rec;
  rec.beginRecording(std::nullopt)->ops.push_back({"count red", [draws](Canvas& c) {
    ++*draws;
    c.drawRect(Rect::fromLTWH(0, 0, 4, 4), Paint(Color(0xFFFF0000)));
  }});
  const Picture picture = rec.endRecording();
  const CancellationToken dropped, wanted;
  QCoro::Task<Image> droppedDrawing, wantedDrawing, untokenedDrawing;
  {
    toolkit::testing::BusyWorkerPool busy;
    droppedDrawing = picture.toImage(4, 4, dropped);
    wantedDrawing = picture.toImage(4, 4, wanted);
    untokenedDrawing = picture.toImage(4, 4);
    dropped.cancel();
  }
  EXPECT_THROW(toolkit::testing::await(std::move(droppedDrawing)), CancelledError);
  const Image drawn = toolkit::testing::await(std::move(wantedDrawing));
  const Image plain = toolkit::testing::await(std::move(untokenedDrawing));
  EXPECT_EQ(draws->load(), 2);  // the wanted one and the one without a token
  ASSERT_EQ(drawn.width(), 4);
  EXPECT_EQ(drawn.straightBytes(), picture.toImageSync(4, 4).straightBytes());
  EXPECT_EQ(plain.straightBytes(), drawn.straightBytes());
  EXPECT_EQ(drawn.straightBytes()[0], 255);
  // A token cancelled before the job is queued: nothing is drawn either.
  const int before = draws->load();
  EXPECT_THROW(toolkit::testing::await(picture.toImage(4, 4, dropped)), CancelledError);
  EXPECT_EQ(draws->load(), before);
}

TEST(Picture, RecorderStopsRecordingAtEnd) {
  PictureRecorder rec;
  Canvas c(rec);
  EXPECT_TRUE(rec.isRecording());
  c.drawRect(Rect::fromLTWH(0, 0, 1, 1), Paint());
  const Picture p = rec.endRecording();
  c.drawRect(Rect::fromLTWH(0, 0, 1, 1), Paint());
  EXPECT_FALSE(rec.isRecording());
  EXPECT_EQ(p.opCount(), 1u);
}

TEST(Canvas, DrawsOnAWorkerThreadLikeOnTheCallingThread) {
  QImage here = surface(64, 48);
  {
    Canvas c(here);
    scene(c);
  }
  QImage there = surface(64, 48);
  std::thread t([&] {
    Canvas c(there);
    scene(c);
  });
  t.join();
  EXPECT_EQ(std::memcmp(here.constBits(), there.constBits(), 64 * 48 * 4), 0);
}

TEST(Canvas, TransformsAndClipBounds) {
  QImage img = surface(20, 20);
  Canvas c(img);
  c.translate(10, 0);
  c.scale(2);
  EXPECT_EQ(c.getTransform().transformPoint({1, 1}), Offset(12, 2));
  c.clipRect(Rect::fromLTWH(0, 0, 2, 3));
  const Rect dev = c.getDestinationClipBounds();
  EXPECT_EQ(dev, Rect::fromLTRB(10, 0, 14, 6));
  const Rect local = c.getLocalClipBounds();
  EXPECT_NEAR(local.right, 2, 1e-9);
  EXPECT_NEAR(local.bottom, 3, 1e-9);
}

TEST(Canvas, EachDrawOfAMovedCanvasStaysInsideTheClip) {
  // Two paths under different translations, one after the other on one painter: the second
  // is cut at the clip, not at the clip moved by the first one's translation.
  QImage img = surface(8, 4);
  {
    Canvas c(img);
    c.clipRect(Rect::fromLTWH(0, 0, 5, 4));
    const auto drawMoved = [&](const Rect& rect, double dx, double dy, Color colour) {
      Path path;
      path.addRect(rect);
      c.save();
      c.translate(dx, dy);
      c.drawPath(path, Paint(colour));
      c.restore();
    };
    drawMoved(Rect::fromLTWH(0, 0, 2, 2), 1, 0, Color(0xFFFF0000));
    drawMoved(Rect::fromLTWH(0, 0, 8, 2), 0, 2, Color(0xFF0000FF));
  }
  EXPECT_EQ(px(img, 1, 0), pm(Color(0xFFFF0000)));
  EXPECT_EQ(px(img, 0, 2), pm(Color(0xFF0000FF)));
  EXPECT_EQ(px(img, 4, 3), pm(Color(0xFF0000FF)));
  EXPECT_EQ(px(img, 5, 2), Rgba8({0, 0, 0, 0}));
  EXPECT_EQ(px(img, 6, 3), Rgba8({0, 0, 0, 0}));
}

TEST(Canvas, ClipIsPixelRectUntilAPathOrAPartPixelCuts) {
  // A raster canvas and a recording answer alike; a restore brings the rectangle back.
  struct Case {
    const char* what;
    std::function<void(Canvas&)> clip;
    bool pixelRect;
  };
  const std::vector<Case> cases = {
      {"none", [](Canvas&) {}, true},
      {"whole pixels", [](Canvas& c) { c.clipRect(Rect::fromLTWH(2, 3, 10, 8)); }, true},
      {"part pixels, not antialiased", [](Canvas& c) { c.clipRect(Rect::fromLTWH(2.5, 3, 10, 8), ClipOp::intersect, false); }, true},
      {"part pixels", [](Canvas& c) { c.clipRect(Rect::fromLTWH(2.5, 3, 10, 8)); }, false},
      {"scaled onto part pixels", [](Canvas& c) { c.scale(1.5); c.clipRect(Rect::fromLTWH(1, 1, 5, 5)); }, false},
      {"a rectangle cut out", [](Canvas& c) { c.clipRect(Rect::fromLTWH(2, 3, 10, 8), ClipOp::difference); }, false},
      {"a round rectangle", [](Canvas& c) { c.clipRRect(RRect::fromRectXY(Rect::fromLTWH(0, 0, 16, 16), 4, 4)); }, false},
      {"a path", [](Canvas& c) { Path p; p.addOval(Rect::fromLTWH(0, 0, 16, 16)); c.clipPath(p); }, false},
  };
  for (const Case& k : cases) {
    QImage img = surface(20, 20);
    Canvas raster(img);
    PictureRecorder recorder;
    Canvas recording(recorder);
    for (Canvas* c : {&raster, &recording}) {
      c->save();
      k.clip(*c);
      EXPECT_EQ(c->clipIsPixelRect(), k.pixelRect) << k.what << (c->isRecording() ? " (recording)" : "");
      c->restore();
      EXPECT_TRUE(c->clipIsPixelRect()) << k.what << " after the restore";
    }
  }
}

TEST(Canvas, ImageShaderTilesPerAxis) {
  // A 2x1 image: red then blue, repeated across x and mirrored ... along y it clamps.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 255, 255};
  const Image image = Image::fromStraight(2, 1, rgba);
  struct Case {
    TileMode tx;
    int x;
    Rgba8 want;
  };
  const Case cases[] = {{TileMode::repeated, 4, pm(kRed)},  {TileMode::repeated, 5, pm(kBlue)},
                        {TileMode::mirror, 2, pm(kBlue)},   {TileMode::mirror, 3, pm(kRed)},
                        {TileMode::clamp, 7, pm(kBlue)},    {TileMode::decal, 3, Rgba8{0, 0, 0, 0}}};
  for (const Case& c : cases) {
    QImage img = surface(8, 4);
    {
      Canvas cv(img);
      Paint p;
      p.shader = Shader::image(image, c.tx, TileMode::clamp, Matrix4(), FilterQuality::none);
      cv.drawRect(Rect::fromLTWH(0, 0, 8, 4), p);
    }
    expectNear(px(img, c.x, 3), c.want, 0, "tile " + std::to_string(int(c.tx)) + " x " + std::to_string(c.x));
  }
}

TEST(Canvas, PointsArcsAndDoubleRoundedRects) {
  QImage img = surface(40, 40);
  {
    Canvas c(img);
    Paint dots(kRed);
    dots.strokeWidth = 4;
    c.drawPoints(PointMode::points, {{5, 5}, {15, 5}}, dots);
    Paint ring(kBlue);
    c.drawDRRect(RRect::fromRectXY(Rect::fromLTWH(0, 20, 20, 20), 2, 2),
                 RRect::fromRectXY(Rect::fromLTWH(5, 25, 10, 10), 2, 2), ring);
    // A quarter pie from 0 to 90 degrees: clockwise on screen, so the lower right quarter.
    c.drawArc(Rect::fromLTWH(20, 20, 20, 20), 0, std::numbers::pi / 2, true, fillPaint(kWhite));
  }
  expectNear(px(img, 4, 4), pm(kRed), 0);
  expectNear(px(img, 16, 6), pm(kRed), 0);
  EXPECT_EQ(px(img, 10, 5)[3], 0);
  expectNear(px(img, 2, 30), pm(kBlue), 0);
  EXPECT_EQ(px(img, 10, 30)[3], 0);
  expectNear(px(img, 33, 33), pm(kWhite), 0);
  EXPECT_EQ(px(img, 26, 26)[3], 0);
  EXPECT_EQ(px(img, 33, 26)[3], 0);
}

TEST(Canvas, FilterSizesFollowTheTransform) {
  // A blur of sigma 2 under scale 3 spreads like sigma 6 on the device.
  auto spread = [](double scale, double sigma) {
    QImage img = surface(80, 10);
    Canvas c(img);
    c.scale(scale, scale);
    Paint p(kRed);
    p.maskFilter = MaskFilter::blur(BlurStyle::normal, sigma);
    c.drawRect(Rect::fromLTWH(40 / scale, 0, 40, 10), p);
    int lit = 0;
    for (int x = 0; x < 40; ++x) lit += px(img, x, 1)[3] > 10;
    return lit;
  };
  EXPECT_NEAR(spread(3, 2), spread(1, 6), 1);
  EXPECT_GE(spread(1, 6), spread(1, 2) * 2);
}

TEST(Canvas, SkewAndRotateMapPoints) {
  QImage img = surface(4, 4);
  Canvas c(img);
  c.skew(0.5, 0);
  EXPECT_EQ(c.getTransform().transformPoint({0, 2}), Offset(1, 2));
  c.rotate(std::numbers::pi / 2);
  const Offset p = c.getTransform().transformPoint({1, 0});  // rotated onto +y, then skewed
  EXPECT_NEAR(p.dx, 0.5, 1e-12);
  EXPECT_NEAR(p.dy, 1, 1e-12);
}

TEST(Canvas, PaintImageFilterAppliesToThatDrawOnly) {
  QImage img = surface(40, 20);
  {
    Canvas c(img);
    Paint blurred(kRed);
    blurred.imageFilter = ImageFilter::blur(2, 2, TileMode::decal);
    c.drawRect(Rect::fromLTWH(5, 5, 10, 10), blurred);
    c.drawRect(Rect::fromLTWH(25, 5, 10, 10), fillPaint(kBlue));  // sharp
  }
  EXPECT_GT(px(img, 3, 10)[3], 20);
  EXPECT_EQ(px(img, 23, 10)[3], 0);
  EXPECT_EQ(px(img, 24, 10)[3], 0);
  expectNear(px(img, 25, 10), pm(kBlue), 0);
}

TEST(Canvas, GradientStopsPlaceColours) {
  QImage img = surface(101, 1);
  {
    Canvas c(img);
    Paint p;
    // Red until 20%, to green at 30%, to blue at 100%.
    p.shader = Shader::linear({0.5, 0}, {100.5, 0}, {kRed, kRed, Color(0xFF00FF00), kBlue}, {0, 0.2, 0.3, 1.0});
    c.drawRect(Rect::fromLTWH(0, 0, 101, 1), p);
  }
  expectNear(px(img, 10, 0), pm(kRed), 1);
  expectNear(px(img, 25, 0), Rgba8{128, 128, 0, 255}, 3);
  expectNear(px(img, 30, 0), pm(Color(0xFF00FF00)), 2);
  expectNear(px(img, 65, 0), Rgba8{0, 128, 128, 255}, 3);
}
