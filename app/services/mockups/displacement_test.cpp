/*
 * Checks the displacement map cache on its own and then the painter on top of it. The cache tests
 * swap in decoders they control, so they can finish, overtake or fail a decode at a chosen moment.
 * The painter tests use real PNG bytes and compare pixels of a two-coloured body before and after
 * the map and program arrive. Cache and program are process-wide singletons, so the fixtures reset
 * them around each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/mockups/displacement_map_cache.h"
#include "app/services/mockups/displacement_renderer.h"
#include "app/services/mockups/mockup_displace_shader.h"
#include "toolkit/async/completer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

AssetBytes pngOf(int w, int h, toolkit::Rgba colour) {
  toolkit::RgbaImage image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.setPixel(x, y, colour);
  }
  return std::make_shared<const std::vector<std::uint8_t>>(toolkit::encodePng(image));
}

// Each call makes a new bytes object, so two calls give maps of different identity despite equal
// content.
AssetBytes garbage() { return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}); }

// The box matches the default bounds in smartWith, so the map covers the whole layer.
DisplacementSpec specOf(AssetBytes bytes, double strength = 10) {
  return DisplacementSpec(std::move(bytes), Rect{0, 0, 40, 20}, strength);
}

// Decodes held by the test: each decode waits for its completer.
struct HeldDecodes {
  // In order of start: pending[0] belongs to the first decode, and the tests complete them by
  // index.
  std::vector<toolkit::Completer<toolkit::Image>> pending;
  int started = 0;
  DisplacementMapCache::Decoder decoder() {
    // The decoder points back at this object, which must still exist whenever the cache starts a
    // decode.
    return [this](AssetBytes) -> QCoro::Task<toolkit::Image> {
      // A QCoro task runs at once up to its first wait, so the count is already right when ensure
      // returns.
      ++started;
      toolkit::Completer<toolkit::Image> done("held decode");
      pending.push_back(done);
      QCoro::Task<toolkit::Image> waiting = done.future();
      co_return co_await std::move(waiting);
    };
  }
  // The width serves as a mark: a test gives each decode its own width and sees from it which
  // image came through.
  toolkit::Image image(int w = 3) {
    return toolkit::Image::fromPremultiplied(w, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * 4, 255));
  }
};

struct DisplacementMapCacheTest : ::testing::Test {
  DisplacementMapCache& cache = DisplacementMapCache::instance();
  int heard = 0;
  std::size_t listener = 0;
  void SetUp() override {
    // Cleared before the listener is added, so heard counts only what the test itself causes.
    cache.clear();
    listener = cache.listeners().addListener([this] { ++heard; });
  }
  void TearDown() override {
    // The listener captures the fixture and must be gone before the fixture is destroyed.
    cache.listeners().removeListener(listener);
    // A test's decoder refers to its local variables, which no longer exist here, so the cache
    // must not keep it.
    cache.setDecoderForTesting({});
    cache.clear();
  }
};

TEST_F(DisplacementMapCacheTest, OneSharedDecodePerBytesObject) {
  HeldDecodes held;
  cache.setDecoderForTesting(held.decoder());
  const DisplacementSpec spec = specOf(garbage());
  auto first = cache.ensure("a", spec);
  auto second = cache.ensure("a", spec);
  EXPECT_EQ(held.started, 1);
  EXPECT_TRUE(cache.inFlight("a", spec));
  EXPECT_FALSE(cache.peek("a", spec));
  held.pending[0].complete(held.image(5));
  EXPECT_EQ(await(std::move(first))->width(), 5);
  EXPECT_EQ(await(std::move(second))->width(), 5);
  // Two callers, one stored map, one notification.
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(cache.inFlight("a", spec));
  EXPECT_EQ(cache.peek("a", spec)->width(), 5);
  // The spec moved onto another box shares the map's identity and is served without a decode;
  // new bytes of the same content are not.
  EXPECT_EQ(await(cache.ensure("a", spec.mapped(Rect{0, 0, 40, 20}, Rect{0, 0, 80, 40})))->width(), 5);
  EXPECT_EQ(held.started, 1);
  const DisplacementSpec copy = specOf(std::make_shared<const std::vector<std::uint8_t>>(*spec.mapBytes()));
  EXPECT_FALSE(cache.peek("a", copy));
  auto third = cache.ensure("a", copy);
  // Equal content is not enough: the copy is another bytes object, so it starts a second decode.
  EXPECT_EQ(held.started, 2);
  // The old map stays stored while the new one decodes, but is not offered for the new bytes.
  EXPECT_TRUE(cache.peek("a", spec));
  held.pending[1].complete(held.image(7));
  EXPECT_EQ(await(std::move(third))->width(), 7);
  // The new map took the layer's only place, so the old bytes are no longer served.
  EXPECT_FALSE(cache.peek("a", spec));
}

TEST_F(DisplacementMapCacheTest, BytesThatDoNotDecodeAreNotTriedAgainUntilClear) {
  toolkit::testing::CapturedLog log;
  const DisplacementSpec bad = specOf(garbage());
  EXPECT_FALSE(await(cache.ensure("m", bad)));  // the real codec refuses three bytes
  EXPECT_EQ(log.count("DisplacementMapCache: map for m did not decode - "), 1);
  int decodes = 0;
  // This decoder would succeed, so an empty answer with a count of 0 shows that the failure was
  // remembered and no decode was tried.
  cache.setDecoderForTesting([&](AssetBytes) -> QCoro::Task<toolkit::Image> {
    ++decodes;
    co_return toolkit::Image::fromPremultiplied(1, 1, {9, 9, 9, 255});
  });
  EXPECT_FALSE(await(cache.ensure("m", bad)));
  // Another layer with the same bytes is refused as well, since failures belong to the bytes.
  EXPECT_FALSE(await(cache.ensure("other", bad)));
  EXPECT_EQ(decodes, 0);
  cache.clear();
  EXPECT_TRUE(await(cache.ensure("m", bad)));
  EXPECT_EQ(decodes, 1);
}

TEST_F(DisplacementMapCacheTest, RemoveOrClearDuringADecodeDropsItsImage) {
  HeldDecodes held;
  cache.setDecoderForTesting(held.decoder());
  const DisplacementSpec spec = specOf(garbage());
  auto removed = cache.ensure("r", spec);
  // Raises the layer's generation from 1 to 2, so the held decode no longer matches when it
  // completes.
  cache.remove("r");
  held.pending[0].complete(held.image());
  EXPECT_FALSE(await(std::move(removed)));
  EXPECT_FALSE(cache.peek("r", spec));

  auto cleared = cache.ensure("c", spec);
  cache.clear();
  // A decode of the same bytes after the clear is a new one, not the overtaken one.
  auto again = cache.ensure("c", spec);
  // One start for "r" and two for "c": the clear emptied the list of running decodes, so the
  // second request could not join the first.
  ASSERT_EQ(held.started, 3);
  // The overtaken decode finishes first, while the new one still runs. Both are generation 1 of
  // "c", so only the epoch keeps the old image out.
  held.pending[1].complete(held.image(2));
  EXPECT_FALSE(await(std::move(cleared)));
  EXPECT_FALSE(cache.peek("c", spec));
  held.pending[2].complete(held.image(4));
  EXPECT_EQ(await(std::move(again))->width(), 4);
  // Only the last of the three decodes was stored, so the listener heard one change.
  EXPECT_EQ(heard, 1);
}

TEST_F(DisplacementMapCacheTest, RefusesMapsAboveThePixelBoundBeforeDecoding) {
  // A PNG header claiming 100000 x 100000 pixels: refused by the bound, remembered as failed.
  toolkit::RgbaImage tiny(1, 1);
  std::vector<std::uint8_t> png = toolkit::encodePng(tiny);
  // Writes big-endian, as PNG does: 100000 becomes the bytes 0, 1, 134, 160.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The 8-byte signature and the header chunk's length and type come first, which puts the width
  // at byte 16 and the height at byte 20. The claimed 10,000,000,000 pixels are far above the
  // bound of 67,108,864.
  put32(16, 100000);
  put32(20, 100000);
  const DisplacementSpec huge = specOf(std::make_shared<const std::vector<std::uint8_t>>(png));
  toolkit::testing::CapturedLog log;
  EXPECT_FALSE(await(cache.ensure("h", huge)));
  EXPECT_EQ(log.count("DisplacementMapCache: map for h did not decode - "), 1);
}

// ---- the painter ------------------------------------------------------------------------

std::shared_ptr<const SmartObjectLayer> smartWith(std::shared_ptr<const DisplacementSpec> displacement,
                                                  Rect bounds = {0, 0, 40, 20}) {
  // The id "s" is the key under which the painter tests look for the map in the cache. A null
  // displacement makes a plain layer.
  return std::make_shared<const SmartObjectLayer>(
      LayerCommon{.id = "s", .bounds = bounds},
      SmartObjectFields{.source = SmartObjectSource::create({40, 20}, {}), .sourceId = "src",
                        .displacement = std::move(displacement)});
}

// The body: red on the left half, blue on the right half of the 40 x 20 box.
void body(toolkit::Canvas& canvas) {
  // The hard edge at x = 20 turns a sideways shift into a change of colour that single pixels can
  // show.
  canvas.drawRect(toolkit::Rect::fromLTWH(0, 0, 20, 20), toolkit::Paint(toolkit::Color(0xFFFF0000)));
  canvas.drawRect(toolkit::Rect::fromLTWH(20, 0, 20, 20), toolkit::Paint(toolkit::Color(0xFF0000FF)));
}

// Painting has a side effect the tests rely on: it starts the loads that are still lacking.
toolkit::Image painted(const EditorLayer& layer) {
  return toolkit::drawToImageSync(40, 20, [&](toolkit::Canvas& canvas) { DisplacementRenderer::paint(canvas, layer, body); });
}

// Reads premultiplied bytes; the colours tested are opaque, so they equal the plain RGBA values.
std::array<int, 4> pixel(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + 4 * (static_cast<std::size_t>(y) * image.width() + x);
  return {p[0], p[1], p[2], p[3]};
}

struct DisplacementRendererTest : DisplacementMapCacheTest {
  void SetUp() override {
    DisplacementMapCacheTest::SetUp();
    // Puts the program back to not loaded, so an earlier test's load cannot hide the undisplaced
    // first paint.
    MockupDisplaceShader::instance().resetForTesting();
  }
  void TearDown() override {
    MockupDisplaceShader::instance().resetForTesting();
    DisplacementMapCacheTest::TearDown();
  }
};

TEST_F(DisplacementRendererTest, PaintsUndisplacedUntilMapAndProgramAreThereThenDisplaced) {
  // Full red: every pixel reads 10 layer units to its right.
  const auto spec = std::make_shared<const DisplacementSpec>(specOf(pngOf(4, 4, {255, 128, 0, 255}), 10));
  const auto layer = smartWith(spec);
  const toolkit::Image first = painted(*layer);
  EXPECT_EQ(pixel(first, 15, 10), (std::array<int, 4>{255, 0, 0, 255}));  // the body as it is
  // The first paint only started the decode; the event loop has to run before the map can arrive.
  ASSERT_TRUE(pumpUntil([&] { return cache.peek("s", *spec).has_value(); }));
  ASSERT_TRUE(MockupDisplaceShader::instance().isLoaded());
  const toolkit::Image displaced = painted(*layer);
  // Red 255 is almost the full shift: (255 - 128) / 127.5 x 10 is about 9.96 units. Column 15
  // reads near 25, beyond the edge at 20, and column 5 reads near 15, still red. Green 128 leaves
  // rows in place.
  EXPECT_EQ(pixel(displaced, 15, 10)[2], 255);  // the blue half moved over column 15
  EXPECT_EQ(pixel(displaced, 15, 10)[0], 0);
  EXPECT_EQ(pixel(displaced, 5, 10)[0], 255);  // still red 10 units further left

  // A mid-grey map paints the body unchanged.
  const auto grey = std::make_shared<const DisplacementSpec>(specOf(pngOf(4, 4, {128, 128, 128, 255}), 10));
  const auto flat = smartWith(grey);
  (void)painted(*flat);
  // The layer id is the same as before, so the grey map has to be decoded and replace the red one
  // first.
  ASSERT_TRUE(pumpUntil([&] { return cache.peek("s", *grey).has_value(); }));
  const toolkit::Image same = painted(*flat);
  // Columns 19 and 20 lie on either side of the edge, where even a small shift would show; the
  // others sample the flat areas.
  for (int x : {1, 15, 19, 20, 25, 38}) {
    EXPECT_EQ(pixel(same, x, 10), pixel(toolkit::drawToImageSync(40, 20, body), x, 10)) << x;
  }
}

TEST_F(DisplacementRendererTest, LayersWithoutADisplacementOrAProgramPaintTheirBody) {
  const toolkit::Image plain = toolkit::drawToImageSync(40, 20, body);
  // Compares whole images, so one differing byte anywhere fails the test.
  EXPECT_EQ(painted(*smartWith(nullptr)).premultipliedBytes(), plain.premultipliedBytes());

  // A program that does not load: layers stay undisplaced and preload ends at once after.
  MockupDisplaceShader::instance().resetForTesting(
      [](const std::string&) -> toolkit::FragmentProgram { throw std::runtime_error("no program"); });
  EXPECT_THROW(await(MockupDisplaceShader::instance().preload()), std::runtime_error);
  EXPECT_TRUE(MockupDisplaceShader::instance().loadFailed());
  await(MockupDisplaceShader::instance().preload());  // completes at once, without error
  const auto spec = std::make_shared<const DisplacementSpec>(specOf(pngOf(4, 4, {255, 128, 0, 255}), 10));
  const auto layer = smartWith(spec);
  (void)painted(*layer);
  // With the map in the cache, the absent program is the only thing left that can keep the layer
  // undisplaced.
  ASSERT_TRUE(pumpUntil([&] { return cache.peek("s", *spec).has_value(); }));
  EXPECT_EQ(painted(*layer).premultipliedBytes(), plain.premultipliedBytes());
  EXPECT_FALSE(MockupDisplaceShader::instance().isLoaded());
}

TEST_F(DisplacementRendererTest, RenderRefusesWhatItCannotDisplace) {
  // Loaded first, so the refusals below come from the arguments and not from an absent program.
  await(MockupDisplaceShader::instance().preload());
  const toolkit::Image src = toolkit::drawToImageSync(8, 8, body);
  const toolkit::Image map = toolkit::Image::fromPremultiplied(1, 1, {255, 128, 0, 255});
  EXPECT_FALSE(MockupDisplaceShader::instance().render(toolkit::Image(), map, Rect{0, 0, 4, 4}, 2));
  // Left and right are both 2, so the map's box has no width.
  EXPECT_FALSE(MockupDisplaceShader::instance().render(src, map, Rect{2, 2, 2, 9}, 2));
  // A box reaching beyond the 8 x 8 image on all sides is accepted.
  EXPECT_TRUE(MockupDisplaceShader::instance().render(src, map, Rect{-4, -4, 20, 20}, 2));
}

}  // namespace
}  // namespace kestrune
