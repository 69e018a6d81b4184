// The app icon of icon documents made here: which groups and free layers each source keeps
// for each variant and in what order, hidden groups shown and hidden free layers kept hidden,
// the transparent background, the white silhouette and the scale from the pixel size.
#include "app/state/export/appicon_export_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/editor/canvas/page_paint_fixtures_test.h"
#include "app/layers/group/group_layer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace page_test;
using toolkit::testing::await;

// Opaque colours read the same premultiplied or not, so these compare directly with what pixelOf
// returns. The order here is red, green, blue, alpha, while the fills below are written alpha
// first: 0xFF00FFFF is kCyan and 0xFFFFFF00 is kYellow.
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kCyan{0, 255, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};

// The middle dot is part of the name. A group counts as managed by its name, so one spelled
// differently would be a free layer and the dark cases would no longer test the dark groups.
const std::string kBackgroundDark = "Background \u00B7 Dark";
const std::string kForegroundDark = "Foreground \u00B7 Dark";

// Reads four bytes per pixel from rows without padding: in a 32-wide image, (16, 2) starts at byte
// (2 * 32 + 16) * 4 = 320. The values stay premultiplied, so half-transparent white reads 128,
// 128, 128, 128. Nothing checks the range, so callers assert the image size first.
Rgba pixelOf(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + (std::size_t(y) * image.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Passed as the tweak of a group or rectangle, to tell groups, which a render must show again,
// from free layers, which must stay hidden.
auto hidden(LayerCommon& c) { c.isVisible = false; }

EditorLayerPtr group(const std::string& name, std::vector<EditorLayerPtr> children,
                     const std::function<void(LayerCommon&)>& tweak = {}) {
  return groupOf(name, std::move(children), tweak);
}

// The groups of the table, on a 32 x 32 canvas.
EditorLayerPtr background() { return group("Background", {rectLayer("bg-fill", {0, 0, 32, 32}, 0xFFFF0000)}); }
// Blue where the plain background is red, so a single corner pixel tells which of the two was
// kept.
EditorLayerPtr backgroundDark() { return group(kBackgroundDark, {rectLayer("bgd-fill", {0, 0, 32, 32}, 0xFF0000FF)}); }
// The glyph covers 8 to 24 on both axes: (16, 16) shows the foreground and (2, 2) whatever lies
// outside it.
EditorLayerPtr foreground(const std::function<void(LayerCommon&)>& tweak = {}) {
  return group("Foreground", {rectLayer("fg-glyph", {8, 8, 24, 24}, 0xFF00FF00)}, tweak);
}
EditorLayerPtr foregroundDark() { return group(kForegroundDark, {rectLayer("fgd-glyph", {8, 8, 24, 24}, 0xFFFFFFFF)}); }
// Runs the full width over rows 12 to 20, so it sticks out on both sides of the glyph: (4, 16)
// shows whether the tile was kept, (16, 16) whether the glyph lies above it.
EditorLayerPtr tileStrip() { return group("Tile", {rectLayer("tile-strip", {0, 12, 32, 20}, 0xFF00FFFF)}); }

// An icon document whose own background is opaque black: every render must drop it.
EditorDocumentState iconDocument(std::vector<EditorLayerPtr> layers, double width = 32, double height = 32) {
  EditorDocumentState document;
  document.canvasSize = {width, height};
  document.layers = LayerList(std::move(layers));
  document.backgroundFill = std::make_shared<const SolidFill>(Color::fromArgb(0xFF000000u));
  // recordDocument paints the fill only while this flag is false. A render that kept the flag
  // would show opaque black at the probes that expect kClear.
  document.isBackgroundTransparent = false;
  return document;
}

// A pixel of the rendered icon and its expected premultiplied colour.
struct Probe {
  int x, y;
  Rgba expected;
};

struct Case {
  std::string name;
  std::vector<EditorLayerPtr> layers;
  AppIconSource source;
  AppIconVariant variant;
  bool fit;
  std::vector<Probe> probes;
};

TEST(AppIconExportService, EachSourceKeepsItsGroupsAndFreeLayers) {
  const auto light = AppIconVariant::light;
  const auto dark = AppIconVariant::dark;
  const auto composite = AppIconSource::composite;
  // Overlaps make the order visible. In the "between" case, (4, 4) is blue over the red
  // background, (28, 4) is bare red, (4, 16) is the tile over the blue, and (16, 16) is the glyph
  // over the tile. In the monochrome case, a red of alpha 0x80 becomes white of the same alpha,
  // which is 128 in each premultiplied channel.
  const std::vector<Case> cases = {
      {"a dark variant without a dark background renders without one",
       {background(), foreground(), foregroundDark()}, composite, dark, false,
       {{2, 2, kClear}, {16, 16, kWhite}}},
      {"the dark variant takes the dark groups",
       {background(), backgroundDark(), foreground(), foregroundDark()}, composite, dark, false,
       {{2, 2, kBlue}, {16, 16, kWhite}}},
      {"the light variant takes the plain groups",
       {background(), backgroundDark(), foreground(), foregroundDark()}, composite, light, false,
       {{2, 2, kRed}, {16, 16, kGreen}}},
      {"a hidden Foreground renders visible and a hidden free layer stays hidden",
       {background(), foreground(hidden), rectLayer("hidden-free", {24, 24, 32, 32}, 0xFFFFFF00, hidden)},
       composite, light, false,
       {{16, 16, kGreen}, {28, 28, kRed}}},
      {"a free layer between Background and Foreground renders between Background and Tile",
       {background(), rectLayer("between", {0, 0, 16, 32}, 0xFF0000FF), foreground(), tileStrip()}, composite, light,
       false,
       {{4, 4, kBlue}, {28, 4, kRed}, {4, 16, kCyan}, {16, 16, kGreen}}},
      {"a document without managed groups renders its free layers alone",
       {rectLayer("only", {0, 0, 16, 32}, 0xFF0000FF)}, composite, light, false,
       {{4, 4, kBlue}, {28, 4, kClear}}},
      {"an unmanaged group is a free layer",
       {background(), group("Decor", {rectLayer("decor-dot", {0, 0, 4, 4}, 0xFFFFFF00)})}, composite, light, false,
       {{2, 2, kYellow}, {16, 16, kRed}}},
      {"the background keeps the free layers before the foreground",
       {background(), rectLayer("below", {0, 0, 32, 4}, 0xFF0000FF), foreground(),
        rectLayer("above", {0, 28, 32, 32}, 0xFFFFFF00)},
       AppIconSource::background, light, false,
       {{16, 2, kBlue}, {16, 16, kRed}, {16, 30, kRed}}},
      {"the foreground keeps the free layers after it",
       {background(), rectLayer("below", {0, 0, 32, 4}, 0xFF0000FF), foreground(),
        rectLayer("above", {0, 28, 32, 32}, 0xFFFFFF00)},
       AppIconSource::foreground, light, false,
       {{16, 2, kClear}, {16, 16, kGreen}, {16, 30, kYellow}, {2, 16, kClear}}},
      {"without a foreground group every free layer is after it",
       {background(), rectLayer("free", {0, 0, 32, 4}, 0xFF0000FF)}, AppIconSource::foreground, light, false,
       {{16, 2, kBlue}, {16, 16, kClear}}},
      {"without a foreground group no free layer is before it",
       {background(), rectLayer("free", {0, 0, 32, 4}, 0xFF0000FF)}, AppIconSource::background, light, false,
       {{16, 2, kRed}, {16, 16, kRed}}},
      {"the fitted foreground keeps Tile, Border and Badge",
       {background(), tileStrip(), foreground(), group("Border", {rectLayer("ring", {0, 0, 32, 2}, 0xFFFFFFFF)}),
        group("Badge", {rectLayer("badge-dot", {28, 28, 32, 32}, 0xFFFFFF00)})},
       AppIconSource::foreground, light, true,
       {{2, 16, kCyan}, {16, 16, kGreen}, {16, 1, kWhite}, {30, 30, kYellow}, {2, 6, kClear}}},
      {"the unfitted foreground leaves Tile out",
       {background(), tileStrip(), foreground()}, AppIconSource::foreground, light, false,
       {{2, 16, kClear}, {16, 16, kGreen}}},
      {"the monochrome group alone, as a white silhouette",
       {background(), foreground(), group("Monochrome", {rectLayer("mono", {0, 0, 8, 8}, 0x80FF0000)})},
       AppIconSource::monochrome, light, false,
       {{4, 4, {128, 128, 128, 128}}, {16, 16, kClear}, {28, 28, kClear}}},
      {"without a monochrome group the foreground's silhouette",
       {background(), foreground(), rectLayer("after", {0, 28, 32, 32}, 0xFF0000FF)}, AppIconSource::monochrome,
       light, false,
       {{16, 16, kWhite}, {2, 2, kClear}, {16, 30, kWhite}}},
  };
  for (const Case& c : cases) {
    // Size 32 on a 32-wide canvas gives scale 1, so probe coordinates are also page units. No
    // flatten is passed, so the layers go through the real flattenLayers.
    const toolkit::Image icon =
        await(AppIconExportService().render(iconDocument(c.layers), c.source, 32, c.variant, c.fit));
    // A wrong size ends the whole test, later cases included, before a probe can read past the
    // pixel data. A wrong colour below only records a failure and goes on.
    ASSERT_EQ(icon.width(), 32) << c.name;
    ASSERT_EQ(icon.height(), 32) << c.name;
    for (const Probe& p : c.probes) {
      const Rgba got = pixelOf(icon, p.x, p.y);
      EXPECT_TRUE(near(got, p.expected, 3))
          << c.name << ": at (" << p.x << ", " << p.y << ") " << text(got) << " instead of " << text(p.expected);
    }
  }
}

TEST(AppIconExportService, A1024PixelRenderOfA512DocumentIsFlattenedAtScaleTwo) {
  std::vector<double> scales;
  // Stands in for the flatten to note the scale it is given; the empty image it returns is
  // ignored. The coroutine reaches `scales` through the lambda held by `recording`, so both must
  // outlive the awaited render.
  const AppIconExportService recording([&](EditorDocumentState, double scale) -> QCoro::Task<toolkit::Image> {
    scales.push_back(scale);
    co_return toolkit::Image();
  });
  const auto document = iconDocument({group("Background", {rectLayer("bg", {0, 0, 512, 512}, 0xFFFF0000)}),
                                      group("Foreground", {rectLayer("fg", {128, 128, 384, 384}, 0xFF00FF00)})},
                                     512, 512);
  await(recording.render(document, AppIconSource::composite, 1024, AppIconVariant::light));
  // 1024 / 512 = 2, and the single entry also shows that one render flattens once.
  EXPECT_EQ(scales, (std::vector<double>{2.0}));

  const toolkit::Image icon = await(AppIconExportService().render(document, AppIconSource::composite, 1024,
                                                                   AppIconVariant::light));
  ASSERT_EQ(icon.width(), 1024);
  ASSERT_EQ(icon.height(), 1024);
  // At scale 2 the glyph's 128 to 384 becomes 256 to 768, so 260 falls just inside it and 250 just
  // outside. Unscaled it would end at 384, and (500, 500) would miss it.
  EXPECT_TRUE(near(pixelOf(icon, 100, 100), kRed, 2));
  EXPECT_TRUE(near(pixelOf(icon, 500, 500), kGreen, 2));
  EXPECT_TRUE(near(pixelOf(icon, 260, 260), kGreen, 2));
  EXPECT_TRUE(near(pixelOf(icon, 250, 250), kRed, 2));
}

TEST(AppIconExportService, TheHeightFollowsTheCanvasAspect) {
  const auto document = iconDocument({rectLayer("wide", {0, 0, 64, 32}, 0xFF0000FF)}, 64, 32);
  // 128 / 64 gives scale 2, so the height is 32 * 2 = 64.
  const toolkit::Image icon =
      await(AppIconExportService().render(document, AppIconSource::composite, 128, AppIconVariant::light));
  EXPECT_EQ(icon.width(), 128);
  EXPECT_EQ(icon.height(), 64);
}

// A free layer's place depends on how many chosen groups precede it in the document, whichever
// they are: "first" has none, "middle" one and "last" three. In the result they follow that many
// groups of the requested order, so "middle" lands after Background although it stood after
// Foreground.
TEST(AppIconVariantDocument, GroupsComeInTheChosenOrderWithTheFreeLayersInTheirBuckets) {
  const auto document = iconDocument({rectLayer("first", {0, 0, 1, 1}, 0xFF000000), foreground(hidden),
                                      rectLayer("middle", {0, 0, 1, 1}, 0xFF000000, hidden), background(),
                                      rectLayer("dropped", {0, 0, 1, 1}, 0xFF000000), tileStrip(),
                                      rectLayer("last", {0, 0, 1, 1}, 0xFF000000)});
  // "Badge" is requested but absent, and "dropped" is present but not among the ids; neither may
  // appear in the result.
  const EditorDocumentState variant =
      appIconVariantDocument(document, {"Background", "Tile", "Foreground", "Badge"}, {"first", "middle", "last"});
  std::vector<std::string> names;
  // The suffix puts visibility into the same comparison: Foreground went in hidden and must come
  // out without it, while "middle" must keep it.
  for (const EditorLayerPtr& layer : variant.layers) names.push_back(layer->name + (layer->isVisible ? "" : " (hidden)"));
  // Foreground is the first chosen group met, so "middle" follows the first chosen group.
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Background", "middle (hidden)", "Tile", "Foreground", "last"}));
  // Only the flag changes. The fill is carried over, and the flag alone keeps it from being
  // painted.
  EXPECT_TRUE(variant.isBackgroundTransparent);
  EXPECT_EQ(variant.canvasSize, document.canvasSize);
  EXPECT_EQ(variant.backgroundFill, document.backgroundFill);
}

}  // namespace
}  // namespace kestrune
