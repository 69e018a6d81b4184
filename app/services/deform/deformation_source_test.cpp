/*
 * Checks the source rectangle, the scale, the rasteriser, the breadcrumb and the mesh draw against
 * numbers worked out by hand. The rectangle and scale tests run tables of cases that call one
 * function each, while the raster and mesh tests paint real pixels and read them back. Two kinds
 * of process-wide state are touched, the smart-object hooks and the crash report with its
 * environment variable, and the tests that set them put them back. The noise and checkerboard
 * images are built so that a doubly blended edge or a skipped average shows in the result.
 */
#include "app/services/deform/deformation_source.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/core/native_crash_report.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_test_recipe_test.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/deform/deform_test_layer_test.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {
namespace {

using testing::DeformTestLayer;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DeformationSourceRect, FirstDeformationThatAppliesGrowsTheBounds) {
  const Rect box{0, 0, 100, 50};
  // In the 100 x 50 box this corner lies at (120, -5), so a result reaching 120 or -5 shows that
  // the quad was used.
  DistortQuad moved;
  moved.topRight = {1.2, -0.1};
  const PerspectiveWarpSpec planes({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{-0.5, 0}, {1, 0}, {1, 1.5}, {0, 1}},
                                   {PwPlane{0, 1, 2, 3}});
  // The vertex is moved far outside the box, so the rectangle would grow visibly if a warp without
  // planes were taken into account.
  const PerspectiveWarpSpec noPlanes({{0, 0}}, {{3, 3}}, {});

  struct Case {
    const char* name;
    std::optional<Rect> mesh;
    std::optional<PerspectiveWarpSpec> perspective;
    std::optional<DistortQuad> quad;
    Rect expected;
  };
  const Case cases[] = {
      {"plain", {}, {}, {}, box},
      {"surface mesh wins", Rect{-5, -6, 7, 8}, planes, moved, Rect{-5, -6, 7, 8}},
      {"perspective with planes before the quad", {}, planes, moved, Rect{-50, 0, 100, 75}},
      {"perspective without planes leaves it to the quad", {}, noPlanes, moved, Rect{0, -5, 120, 50}},
      {"identity quad", {}, {}, DistortQuad{}, box},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeformTestLayer layer("shape", "a", box);
    layer.meshEnvelope = c.mesh;
    layer.perspective = c.perspective;
    layer.quad = c.quad;
    EXPECT_EQ(deformationSourceRect(layer), c.expected);
  }
}

TEST(RasterScaleFor, ImageLayersTakeTheirVisibleSourceWithinTheRasterLimit) {
  struct Case {
    const char* name;
    std::int64_t sourceWidth;
    std::optional<Rect> crop;
    Rect rect;
    double expected;
  };
  // The limited case has 12000 / 1000 = 12 and is cut to 4092 / 1000. The crop is 600 wide over
  // 200 units, hence 3. An empty source, a NaN crop and an empty rectangle fail the above-0 test
  // and get 2, while an infinite crop passes it and ends at 1.
  const Case cases[] = {
      {"source resolution", 3000, {}, {0, 0, 1000, 800}, 3},
      {"source resolution below the default", 3000, {}, {0, 0, 6000, 800}, 0.5},
      {"limited to 4096 pixels with the margins", 12000, {}, {0, 0, 1000, 500}, 4.092},
      {"the crop, not the whole source", 3000, Rect{100, 0, 700, 50}, {0, 0, 200, 100}, 3},
      {"empty source", 0, {}, {0, 0, 100, 40}, 2},
      {"NaN crop", 3000, Rect{0, 0, kNaN, 10}, {0, 0, 100, 40}, 2},
      {"infinite crop", 3000, Rect{0, 0, kInf, 10}, {0, 0, 100, 40}, 1},
      {"empty rectangle", 3000, {}, {5, 0, 5, 40}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLayerFields fields;
    fields.cropRect = c.crop;
    const auto layer = testing::imageLayer("a", c.rect, c.sourceWidth, 100, fields);
    EXPECT_NEAR(rasterScaleFor(*layer, c.rect), c.expected, 1e-12);
  }
}

TEST(RasterScaleFor, SmartObjectsTakeTheirCurrentRasterByItsPlacement) {
  const Rect box{0, 0, 400, 400};
  SmartObjectFields fields;
  fields.fit = SmartObjectFit::stretch;
  const SmartObjectLayer layer(LayerCommon{.id = "so", .name = "smart", .bounds = box}, fields);
  const toolkit::Image raster = testing::noiseImage(1200, 600);
  std::vector<bool> requests;
  // Each hook keeps its own copy of the answer but records into the shared `requests`, so the
  // flags from all the cases can be checked together at the end.
  auto rasterFor = [&](std::optional<toolkit::Image> answer) {
    return [&requests, answer](const SmartObjectLayer&, bool request) {
      requests.push_back(request);
      return answer;
    };
  };
  struct Case {
    const char* name;
    SmartObjectRasterHooks hooks;
    double expected;
  };
  // The first case gives 300 / 600 from the placement, though the raster is 1200 wide; the second
  // stretches the 1200 pixels over the 400 unit box. The last case has no hook to call, which is
  // why four requests are expected from five cases.
  const Case cases[] = {
      {"placement source over its bounds",
       {rasterFor(raster), [](const SmartObjectLayer&, const toolkit::Image&) {
          return SmartObjectPlacement{Rect{0, 0, 300, 300}, Rect{0, 0, 600, 600}};
        }, {}},
       0.5},
      {"the box and fit without a placement hook", {rasterFor(raster), {}, {}}, 3},
      {"an empty placement", {rasterFor(raster), [](const SmartObjectLayer&, const toolkit::Image&) {
         return SmartObjectPlacement{Rect{0, 0, 0, 0}, Rect{0, 0, 600, 600}};
       }, {}}, 2},
      {"nothing baked yet", {rasterFor(std::nullopt), {}, {}}, 2},
      {"no smart-object services", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setSmartObjectRasterHooks(c.hooks);
    EXPECT_NEAR(rasterScaleFor(layer, box), c.expected, 1e-12);
  }
  // The hooks outlive the test otherwise, and they hold a reference to the local `requests`.
  setSmartObjectRasterHooks({});
  // The raster is only looked up: no bake is asked for.
  EXPECT_EQ(requests, std::vector<bool>(4, false));
}

TEST(RasterScaleFor, GeneratorLayersTakeTheirRasterWidth) {
  using GeneratorRule = GeneratorSizeRule::Kind;
  struct Case {
    const char* name;
    GeneratorSizeRule rule;
    Rect box;
    Rect rect;
    double expected;
  };
  // The grown rectangle is 1250 wide, so 1000 / 1250 = 0.8, and a chart's 1200 pixels over 600
  // units give 2. For the 8000 wide box the side limit decides, not the generator's raster: 4092 /
  // 8000.
  const Case cases[] = {
      {"a generator's raster is the box", {}, {0, 0, 1000, 500}, {0, 0, 1000, 500}, 1},
      {"over a grown source rectangle", {}, {0, 0, 1000, 500}, {-250, 0, 1000, 500}, 0.8},
      {"a raster at its cap, within the margins", {}, {0, 0, 8000, 2000}, {0, 0, 8000, 2000}, 4092.0 / 8000},
      {"a rectangle narrower than the raster", {}, {0, 0, 3000, 100}, {0, 0, 1500, 100}, 2},
      {"a chart at twice the box", {GeneratorRule::chart}, {0, 0, 600, 400}, {0, 0, 600, 400}, 2},
      {"a QR code at three times its span", {GeneratorRule::code, 33}, {0, 0, 200, 200}, {0, 0, 200, 200}, 3},
      {"an empty rectangle", {}, {0, 0, 100, 40}, {5, 0, 5, 40}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratorFields fields;
    fields.recipe = std::make_shared<const testing::TestRecipe>("gen", 0, c.rule);
    const GeneratorLayer layer(LayerCommon{.id = "g", .name = "generator", .bounds = c.box}, fields);
    EXPECT_NEAR(rasterScaleFor(layer, c.rect), c.expected, 1e-12);
  }
}

TEST(RasterScaleFor, OtherKindsTakeTwoPixelsAUnit) {
  EXPECT_EQ(rasterScaleFor(DeformTestLayer("text", "t", {0, 0, 100, 40}), {0, 0, 100, 40}), 2);
  // A layer of the image kind's name that is no image layer has no source to read.
  EXPECT_EQ(rasterScaleFor(DeformTestLayer("image", "i", {0, 0, 100, 40}), {0, 0, 100, 40}), 2);
  // The side limit alone would give about 0.00004 here, so the floor of 0.001 decides. In the next
  // line the limit, about 1.36, is below the default 2 and wins.
  EXPECT_EQ(rasterScaleFor(DeformTestLayer("shape", "s", {0, 0, 1e8, 10}), {0, 0, 1e8, 10}), 0.001);
  EXPECT_EQ(rasterScaleFor(DeformTestLayer("shape", "s", {0, 0, 3000, 10}), {0, 0, 3000, 10}), 4092.0 / 3000);
}

TEST(CheckedRasterExtent, RoundsHalfAwayAndRefusesWhatIsNoSize) {
  EXPECT_EQ(checkedRasterExtent(100.25, 2), 201);  // 200.5 rounds away from zero
  EXPECT_EQ(checkedRasterExtent(0.2, 2), 0);
  EXPECT_EQ(checkedRasterExtent(kNaN, 2), std::nullopt);
  EXPECT_EQ(checkedRasterExtent(kInf, 0.001), std::nullopt);
  EXPECT_EQ(checkedRasterExtent(-10, 2), std::nullopt);
  // The product is finite but far above 2^30, so it has to be refused before the cast to int.
  EXPECT_EQ(checkedRasterExtent(1e300, 1), std::nullopt);
}

// Fills the rectangle in opaque red and marks a 10 x 10 square at (20, 10) in blue.
void markedBody(toolkit::Canvas& canvas, const Rect& r) {
  canvas.drawRect(toolkit::Rect::fromLTRB(r.left, r.top, r.right, r.bottom), toolkit::Paint(toolkit::Color(0xFFFF0000)));
  // The square stays at fixed layer coordinates whatever `r` is, so its place in the raster shows
  // both the scale and the shift.
  canvas.drawRect(toolkit::Rect::fromLTWH(20, 10, 10, 10), toolkit::Paint(toolkit::Color(0xFF0000FF)));
}

std::uint32_t rgbaAt(const toolkit::Image& image, int x, int y) {
  std::uint32_t v;
  // Copying the bytes avoids an unaligned or aliased read. On a little-endian machine R ends up in
  // the lowest byte, as the constants below expect.
  std::memcpy(&v, image.premultipliedData() + (std::size_t(y) * image.width() + x) * 4, 4);
  return v;
}
constexpr std::uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000;  // as R, G, B, A bytes

TEST(RasterizeDeformationSource, PaintsTheBodyLinearlyInsideATwoPixelMargin) {
  const Rect rect{0, 0, 100, 40};
  const DeformTestLayer text("text", "t", rect);
  int calls = 0;
  const std::optional<toolkit::Image> raster = rasterizeDeformationSource(text, rect, [&](toolkit::Canvas& c) {
    ++calls;
    markedBody(c, rect);
  });
  ASSERT_TRUE(raster);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(raster->width(), 204);
  EXPECT_EQ(raster->height(), 84);
  EXPECT_EQ(rasterInnerRect(*raster), (Rect{2, 2, 202, 82}));
  EXPECT_EQ(rgbaAt(*raster, 0, 0), 0u);
  EXPECT_EQ(rgbaAt(*raster, 1, 40), 0u);
  EXPECT_EQ(rgbaAt(*raster, 2, 2), kRed);
  // The body covers pixels 2 to 201 across and 2 to 81 down, so this is its last pixel and 202 is
  // margin again.
  EXPECT_EQ(rgbaAt(*raster, 201, 81), kRed);
  EXPECT_EQ(rgbaAt(*raster, 202, 40), 0u);
  // Layer point (20, 10) lands at (2 + 40, 2 + 20); the blue square covers 20 x 20 pixels.
  EXPECT_EQ(rgbaAt(*raster, 42, 22), kBlue);
  EXPECT_EQ(rgbaAt(*raster, 61, 41), kBlue);
  EXPECT_EQ(rgbaAt(*raster, 62, 42), kRed);

  // An offset, non-integral rectangle fills its rounded size exactly.
  const Rect odd{10, 5, 60.3, 30};
  const std::optional<toolkit::Image> shifted =
      rasterizeDeformationSource(text, odd, [&](toolkit::Canvas& c) { markedBody(c, odd); });
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->width(), 101 + 4);  // round(100.6)
  EXPECT_EQ(shifted->height(), 50 + 4);
  EXPECT_EQ(rgbaAt(*shifted, 2, 2), kRed);
  // The body is 101 x 50 pixels, so its last pixel is (2 + 100, 2 + 49). Full red here shows that
  // the body was stretched to the rounded size; at a plain scale of 2 the last column would be
  // only partly covered.
  EXPECT_EQ(rgbaAt(*shifted, 102, 51), kRed);
  EXPECT_EQ(rgbaAt(*shifted, 103, 52), 0u);
}

TEST(RasterizeDeformationSource, GivesNoneForWhatCannotBeRasterised) {
  const DeformTestLayer text("text", "t", {0, 0, 100, 40});
  struct Case {
    const char* name;
    Rect rect;
  };
  // A width of 0.2 at scale 2 is 0.4 and rounds to 0, and the inverted one gives -20, so both fail
  // the size checks. NaN and infinity are stopped earlier by the finite test.
  const Case cases[] = {
      {"0.2 units wide", {0, 0, 0.2, 40}},
      {"inverted", {10, 0, 0, 40}},
      {"NaN", {0, 0, kNaN, 40}},
      {"infinite", {0, 0, kInf, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool called = false;
    EXPECT_FALSE(rasterizeDeformationSource(text, c.rect, [&](toolkit::Canvas&) { called = true; }));
    EXPECT_FALSE(called);
  }
}

TEST(RasterizeDeformationSource, PainterFailurePropagates) {
  const DeformTestLayer text("text", "t", {0, 0, 10, 10});
  EXPECT_THROW(rasterizeDeformationSource(text, {0, 0, 10, 10},
                                          [](toolkit::Canvas&) { throw std::runtime_error("body failed"); }),
               std::runtime_error);
}

TEST(LayerTypeName, NamesTheKindsType) {
  const std::pair<const char*, const char*> cases[] = {
      {"image", "ImageLayer"},         {"text", "TextLayer"},
      {"smartObject", "SmartObjectLayer"}, {"vector_icon", "VectorIconLayer"},
      {"kept:chart", "KeptLayerRecord"},
  };
  // The prefix decides for "kept:chart": what follows the colon does not appear in the name.
  for (const auto& [kind, name] : cases) EXPECT_EQ(layerTypeName(DeformTestLayer(kind, "a", {})), name);
}

// Points LOCALAPPDATA at a temporary folder for each test, so that breadcrumbs land there and not
// in the user's own folder. The crash report is reset after each change of the variable, on the
// way in and on the way out.
class Breadcrumbs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    const char* old = std::getenv("LOCALAPPDATA");
    if (old) saved_ = old;
    setenv("LOCALAPPDATA", folder_.path().toStdString().c_str(), 1);
    NativeCrashReport::resetForTesting();
  }
  void TearDown() override {
    if (saved_) setenv("LOCALAPPDATA", saved_->c_str(), 1);
    else unsetenv("LOCALAPPDATA");
    NativeCrashReport::resetForTesting();
  }
  std::filesystem::path file() const { return *NativeCrashReport::diagnosticsFolder() / "breadcrumb.txt"; }
  std::optional<std::string> read() const {
    std::ifstream in(file());
    // A missing file gives none, which a test can tell apart from an empty note.
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  QTemporaryDir folder_;
  // Stays empty when the variable was not set before, so TearDown removes it instead of leaving an
  // empty value.
  std::optional<std::string> saved_;
};

TEST_F(Breadcrumbs, NamesTheDeformationsOncePerKey) {
  DeformTestLayer image("image", "img", {0, 0, 100, 40});
  WarpSpec arc;
  arc.style = WarpStyle::arc;
  arc.bend = 0.5;
  image.warpSpec = arc;
  DistortQuad moved;
  moved.topLeft = {0.1, 0.1};
  image.quad = moved;
  // This spec is named in the breadcrumb because it is present, yet the raster stays at 2 * 100 +
  // 4 by 2 * 40 + 4. The quad's moved corner lies inside the box and does not grow it either.
  image.perspective = PerspectiveWarpSpec();
  const Rect rect = deformationSourceRect(image);
  auto paint = [](toolkit::Canvas&) {};

  ASSERT_TRUE(rasterizeDeformationSource(image, rect, paint));
  EXPECT_EQ(read(), "deform warp:arc+distort+perspective-warp on ImageLayer raster=204x84");
  // With the file gone, a second note under the same key would have to create it again, so its
  // absence proves that nothing was written.
  std::filesystem::remove(file());
  ASSERT_TRUE(rasterizeDeformationSource(image, rect, paint));
  EXPECT_EQ(read(), std::nullopt);  // same key: not written again

  DeformTestLayer plain("text", "txt", {0, 0, 10, 10});
  ASSERT_TRUE(rasterizeDeformationSource(plain, {0, 0, 10, 10}, paint));
  // Without deformations the kinds are empty, which leaves two spaces in the text. The layer is
  // still noted, under its own id.
  EXPECT_EQ(read(), "deform  on TextLayer raster=24x24");
  EXPECT_EQ(deformationKinds(plain), "");
}

TEST(IdentityShaderMatrix, IsOneSharedIdentity) {
  EXPECT_TRUE(identityShaderMatrix().isIdentity());
  EXPECT_EQ(&identityShaderMatrix(), &identityShaderMatrix());
}

toolkit::Image noise(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> px(std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    const std::uint8_t a = static_cast<std::uint8_t>(random() % 256);
    px[i + 3] = a;
    // Premultiplied colour must not exceed its alpha, so each channel is drawn from 0 to `a`. The
    // fixed seed makes the image the same on every run.
    for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(a ? random() % (a + 1) : 0);
  }
  return toolkit::Image::fromPremultiplied(width, height, std::move(px));
}

TEST(DrawTexturedMesh, IdentityMeshReproducesItsRasterExactly) {
  // A grid over the whole raster with texture coordinates at the vertices' own places, split
  // into cells of uneven size so the shared edges fall between and through pixel centres.
  struct Case {
    int width, height, columns, rows;
  };
  // 32 x 32 in one cell: the diagonal x + y = 32 runs through a row of pixel centres.
  for (const Case& c : {Case{53, 37, 2, 2}, Case{53, 37, 7, 5}, Case{53, 37, 24, 24}, Case{32, 32, 2, 2},
                        Case{96, 96, 9, 9}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " in " << c.columns << "x" << c.rows);
    const toolkit::Image raster = noise(c.width, c.height, 3);
    const std::vector<float> positions = gridRestPositions(Rect{0, 0, double(c.width), double(c.height)}, c.columns, c.rows);
    // Drawing over a transparent target leaves the raster's own values. A pixel on a shared edge
    // that was drawn by both triangles would blend twice and differ, since most noise pixels are
    // translucent.
    QImage target = testing::transparentImage(c.width, c.height);
    {
      toolkit::Canvas canvas(target);
      // Equal positions and texture coordinates give a shrink of 1, so the raster itself is
      // sampled and not a reduced copy.
      drawTexturedMesh(canvas, raster, positions, positions, *gridTriangleIndices(c.columns, c.rows));
    }
    const std::vector<std::uint8_t> want = raster.premultipliedBytes();
    int differing = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (std::memcmp(target.constScanLine(y) + 4 * x, want.data() + (std::size_t(y) * c.width + x) * 4, 4) != 0) {
          ++differing;
        }
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

TEST(DrawTexturedMesh, RefusesMismatchedVertexLists) {
  const toolkit::Image raster = noise(4, 4, 1);
  QImage target = testing::transparentImage(4, 4);
  toolkit::Canvas canvas(target);
  const std::vector<std::uint16_t> triangle{0, 1, 2};
  // Both lists have five values here, so only the check for pairs can throw; the next line has six
  // against four and reaches the length check.
  EXPECT_THROW(drawTexturedMesh(canvas, raster, {0, 0, 4, 0, 0}, {0, 0, 4, 0, 0}, triangle), std::invalid_argument);
  EXPECT_THROW(drawTexturedMesh(canvas, raster, {0, 0, 4, 0, 0, 4}, {0, 0, 4, 0}, triangle), std::invalid_argument);
}

TEST(DrawTexturedMesh, StrongMinificationAveragesInsteadOfAliasing) {
  // One-pixel black and white checks drawn 8 times smaller: every pixel is the average grey,
  // where point-sampled bilinear would pick whole checks.
  std::vector<std::uint8_t> px(64 * 64 * 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t v = (x + y) % 2 ? 255 : 0;
      std::uint8_t* p = &px[(std::size_t(y) * 64 + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  const toolkit::Image checks = toolkit::Image::fromPremultiplied(64, 64, std::move(px));
  const std::vector<float> positions{0, 0, 8, 0, 0, 8, 8, 8};
  const std::vector<float> tex{0, 0, 64, 0, 0, 64, 64, 64};
  QImage target = testing::transparentImage(8, 8);
  {
    toolkit::Canvas canvas(target);
    // The raster is reduced by 8, and each 8 x 8 block holds 32 white pixels: (32 * 255 + 32) / 64
    // = 128. The copy is 8 x 8 like the target, so each of its pixels lands on one target pixel.
    drawTexturedMesh(canvas, checks, positions, tex, {0, 1, 2, 2, 1, 3});
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int red = static_cast<int>(testing::pixelAt(target, x, y) & 0xff);
      EXPECT_NEAR(red, 128, 4) << x << "," << y;
    }
  }
}

TEST(BoxReduced, AveragesBlocksAndPartialEdges) {
  // 3 x 2 pixels, factor 2: a full 2 x 2 block and a 1 x 2 block at the right edge.
  std::vector<std::uint8_t> px{10, 0, 0, 255, 20, 0, 0, 255, 100, 0, 0, 255,
                               30, 0, 0, 255, 41, 0, 0, 255, 200, 0, 0, 255};
  const toolkit::Image reduced = boxReduced(toolkit::Image::fromPremultiplied(3, 2, px), 2);
  ASSERT_EQ(reduced.width(), 2);
  ASSERT_EQ(reduced.height(), 1);
  // The full block sums to 101 and rounds to 25; the edge block holds two pixels, so 300 / 2 =
  // 150. Dividing by 4 there would halve its colour and alpha.
  EXPECT_EQ(reduced.premultipliedBytes(), (std::vector<std::uint8_t>{25, 0, 0, 255, 150, 0, 0, 255}));
}

}  // namespace
}  // namespace kestrune
