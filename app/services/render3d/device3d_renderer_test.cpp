/*
 * Checks the renderer from its arithmetic up to a real bake. The size, camera, material and
 * signature functions are tested on plain values, and the ground effects on a synthetic image with
 * a known footprint. The pipeline tests swap the render lanes for a stub that holds each result
 * until the test releases it, which makes the steps between request and landed bake observable.
 * The last test loads a phone model, bakes it for real and looks for features in the painted
 * pixels. The caches are process-wide, so tests that use them clear them before and after.
 */
#include "app/services/render3d/device3d_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/render3d/device3d_image_cache.h"
#include "app/services/render3d/device3d_interaction.h"
#include "app/services/render3d/device3d_scene_cache.h"
#include "app/services/render3d/device3d_screen_cache.h"
#include "app/services/render3d/glb_fixture_test.h"
#include "app/services/render3d/held_completer_test.h"
#include "app/services/render3d/glb_loader.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::render3d {
namespace {

using toolkit::testing::pumpUntil;

AssetBytes device3dRendererBytesOf(std::vector<std::uint8_t> v) { return std::make_shared<const std::vector<std::uint8_t>>(std::move(v)); }

AssetBytes pngOf(int w, int h, toolkit::Rgba colour) {
  toolkit::RgbaImage image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.setPixel(x, y, colour);
  }
  return device3dRendererBytesOf(toolkit::encodePng(image));
}

// Reads premultiplied bytes, so translucent white shows equal colour and alpha, and a black shadow
// shows only in the alpha. The index is computed as size_t, with four bytes a pixel and no padding
// between rows.
std::array<int, 4> pixel(const toolkit::Image& image, int x, int y) {
  const std::uint8_t* p = image.premultipliedData() + 4 * (static_cast<std::size_t>(y) * image.width() + x);
  return {p[0], p[1], p[2], p[3]};
}

// Leftover scenes, textures or images under the same layer id would otherwise let a later test
// paint without loading or baking.
void clearAll() {
  Device3DSceneCache::instance().clear();
  Device3DMaterialSceneCache::instance().clear();
  Device3DScreenCache::instance().clear();
  Device3DImageCache::instance().clear();
}

TEST(Device3DRenderer, BakeSizesDraftsAndDragSizes) {
  struct Full {
    double w, h;
    BakeSize size;
  };
  // Covers each way a side can be decided: kept, halved with its partner (4096 x 1024), raised to
  // 16, scaled by 2048/2049, rounded half up to 301 x 21, and the division by zero of empty
  // bounds.
  for (const Full& c : {Full{100, 50, {100, 50}}, Full{4096, 1024, {2048, 512}}, Full{10, 3, {16, 16}},
                        Full{2049, 2049, {2048, 2048}}, Full{300.5, 20.5, {301, 21}}, Full{0, 0, {16, 16}}}) {
    // The offset of 5 shows that only the extent of the bounds matters, not their position.
    EXPECT_EQ(device3dFullResSize(toolkit::Rect::fromLTWH(5, 5, c.w, c.h)), c.size) << c.w << "x" << c.h;
  }
  struct Drag {
    BakeSize in, out;
  };
  // The sizes 300 x 200 and 384 x 384 already fit and must come back untouched; 2048 x 20 scales
  // to 3.75 rows and is held at 16.
  for (const Drag& c : {Drag{{2048, 512}, {384, 96}}, Drag{{300, 200}, {300, 200}}, Drag{{384, 384}, {384, 384}},
                        Drag{{2048, 20}, {384, 16}}}) {
    EXPECT_EQ(device3dDragBakeSize(c.in), c.out) << c.in.width << "x" << c.in.height;
  }
  const toolkit::Rect bounds = toolkit::Rect::fromLTWH(0, 0, 4096, 1024);
  // The same size is a full bake at rest and a draft during a drag. At rest, one missing row (511)
  // is enough to make it a draft.
  EXPECT_FALSE(device3dLiveBakeIsDraft(bounds, {2048, 512}, false));
  EXPECT_TRUE(device3dLiveBakeIsDraft(bounds, {2048, 512}, true));
  EXPECT_TRUE(device3dLiveBakeIsDraft(bounds, {384, 96}, false));
  EXPECT_TRUE(device3dLiveBakeIsDraft(bounds, {2048, 511}, false));
}

TEST(Device3DRenderer, TheCameraFramesTheScene) {
  Scene3D scene;
  // Half the extents are 1, 2 and 2, and sqrt(1 + 4 + 4) = 3 gives a whole radius to calculate
  // with.
  scene.bounds.min = {-1, -2, -2};
  scene.bounds.max = {1, 2, 2};  // radius 3, centre 0
  const Camera3D c = device3dCameraFor(scene, 35, 0.2, 0.1, 0.5, 2);
  // Zoom 2 appears as the final division, so zooming in brings the camera nearer and leaves the
  // field of view alone.
  EXPECT_NEAR(c.distance, 3 / std::sin(35 * std::numbers::pi / 360) * 1.15 / 2, 1e-12);
  EXPECT_EQ(c.target, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(c.yaw, 0.5);
  EXPECT_EQ(c.pitch, 0.2);
  EXPECT_EQ(c.roll, 0.1);
  EXPECT_EQ(c.fovDegrees, 35);
  Scene3D point;  // radius 0 frames a unit sphere
  point.bounds.min = point.bounds.max = {4, 5, 6};
  const Camera3D p = device3dCameraFor(point, 60, 0, 0, 0, 1);
  // Half of 60 degrees has a sine of 0.5, so the expected distance is 2.3. The target must still
  // be the point itself and not the origin.
  EXPECT_NEAR(p.distance, 1 / 0.5 * 1.15, 1e-12);
  EXPECT_EQ(p.target, (std::array<double, 3>{4, 5, 6}));
}

TEST(Device3DRenderer, ScreenMaterialsByNameElseTheScenesGuess) {
  const Scene3D scene = GlbLoader::parse(testing::boxAndScreenGlb());
  // Material 0 is not the one the scene guesses, so this result can only come from the name match.
  EXPECT_EQ(device3dResolveScreenMaterialIndex(scene, std::string("Body")), 0);
  EXPECT_EQ(device3dResolveScreenMaterialIndex(scene, std::string("body")), 1);  // not that name: the guess
  EXPECT_EQ(device3dResolveScreenMaterialIndex(scene, std::nullopt), 1);
}

TEST(Device3DRenderer, SignaturesNameEveryInput) {
  struct Case {
    std::string signature, expected;
  };
  // The first case has each optional part absent. The second has a pending screen, an exponent and
  // a material key with its own separators. The third has material index 0, which must print as
  // "0" and not as "null", and a texture identity.
  const std::vector<Case> cases = {
      {device3dBakeSignature(0.5, 0.2, 0, 35, 1, 512, 256, false, std::nullopt, {}, false, std::nullopt, 1, 0, ""),
       "0.5|0.2|0.0|35.0|1.0|512|256|false|null|none|false|none|1.0|0.0"},
      {device3dBakeSignature(-0.25, 1e-7, 3, 40.5, 2, 16, 16, true, 3, {ScreenTagKind::pending, 0}, true,
                             std::string("studio"), 1.5, 0.25, "Body=4294901760/null/null|"),
       "-0.25|1e-7|3.0|40.5|2.0|16|16|true|3|pending|true|studio|1.5|0.25|m:Body=4294901760/null/null|"},
      {device3dBakeSignature(0, 0, 0, 35, 1, 20, 30, false, 0, {ScreenTagKind::texture, 987}, false, std::nullopt, 1,
                             0, "|Glass"),
       "0.0|0.0|0.0|35.0|1.0|20|30|false|0|987|false|none|1.0|0.0|m:|Glass"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.signature, c.expected);
}

// ---- ground effects -------------------------------------------------------------------------

// A 100 x 100 image with an opaque white model over rows 10..59 and columns 20..79.
toolkit::Image model() {
  // Starts fully transparent. Opaque white is 255 in all four premultiplied channels, so one fill
  // per pixel is enough.
  std::vector<std::uint8_t> px(100 * 100 * 4, 0);
  for (int y = 10; y < 60; ++y) {
    for (int x = 20; x < 80; ++x) std::fill_n(px.begin() + 4 * (y * 100 + x), 4, 255);
  }
  return toolkit::Image::fromPremultiplied(100, 100, std::move(px));
}

// Draws only the effects and leaves out the model itself, so any alpha in the result comes from
// the reflection or the shadow.
toolkit::Image effects(std::array<int, 3> silhouette, bool reflection, bool shadow, double boundsHeight = 100) {
  const toolkit::Image image = model();
  return toolkit::drawToImageSync(100, 100, [&](toolkit::Canvas& canvas) {
    drawGroundEffects(canvas, toolkit::Rect::fromLTWH(0, 0, 100, boundsHeight), image, silhouette, reflection, shadow);
  });
}

TEST(Device3DRenderer, TheReflectionFadesFrom22PercentBelowTheBase) {
  const toolkit::Image out = effects({59, 20, 79}, true, false);
  EXPECT_EQ(pixel(out, 50, 59)[3], 0);  // nothing above the base
  // The base is at 60 and the band is 12 high. The centre of row 60 lies 0.5 into it, so the
  // expected alpha is 56 * (1 - 0.5 / 12), about 53.7.
  EXPECT_NEAR(pixel(out, 50, 60)[3], 0x38 * (1 - 0.5 / 12), 4);  // the mirrored model at 22 %
  EXPECT_EQ(pixel(out, 50, 60)[0], pixel(out, 50, 60)[3]);           // white
  // Row 71 is the last of the band, 11.5 of 12 units down, where the fade leaves an alpha of about
  // 2.
  EXPECT_LT(pixel(out, 50, 71)[3], 6);
  EXPECT_EQ(pixel(out, 50, 75)[3], 0);  // below the 12-unit band
  EXPECT_EQ(pixel(out, 10, 62)[3], 0);  // beside the model
}

TEST(Device3DRenderer, TheShadowIsA35PercentOvalUnderTheModel) {
  const toolkit::Image out = effects({59, 20, 79}, false, true);
  // cx 49.5, cy 60 + 0.6 ry, rx 30 x 1.06, ry 0.16 rx: 35 % black fading out along the oval.
  const double rx = 31.8, ry = 0.16 * rx, cx = 49.5, cy = 60 + 0.6 * ry;
  // Stretches the vertical distance by rx / ry to undo the squeeze, then fades linearly from the
  // centre to the edge. For pixel (49, 63) that is 0.447 * 6.25 / 31.8, about 0.088, so the alpha
  // should be near 81.
  auto expected = [&](int x, int y) {
    const double t = std::hypot(x + 0.5 - cx, (y + 0.5 - cy) * rx / ry) / rx;
    return t >= 1 ? 0.0 : 0x59 * (1 - t);
  };
  // The points lie at the centre, towards the right end, between the two, and left of the centre,
  // so a shift or a wrong squeeze shows up in at least one of them.
  for (const auto& [x, y] : {std::pair{49, 63}, std::pair{74, 63}, std::pair{60, 62}, std::pair{30, 64}}) {
    EXPECT_NEAR(pixel(out, x, y)[3], expected(x, y), 3) << x << "," << y;
    EXPECT_EQ(pixel(out, x, y)[0], 0);
  }
  EXPECT_EQ(pixel(out, 49, 70)[3], 0);  // outside the oval
  EXPECT_EQ(pixel(out, 49, 50)[3], 0);
}

TEST(Device3DRenderer, GroundEffectsNeedRoomAndAWideEnoughFootprint) {
  // Looks at the alpha bytes only, since the colour channels of a black shadow are zero even where
  // it is visible.
  const auto blank = [](const toolkit::Image& image) {
    for (std::size_t i = 3; i < image.byteCount(); i += 4) {
      if (image.premultipliedData()[i]) return false;
    }
    return true;
  };
  // Row 99 is the last of the 100, so the model leaves no ground to draw on and both effects are
  // off.
  EXPECT_TRUE(blank(effects({99, 20, 79}, true, true)));  // the model touches the bottom
  EXPECT_TRUE(blank(effects({59, 20, 23}, true, true)));  // a footprint three columns wide
  // One column more than the case above: 24 - 20 = 4 passes the limit that 3 fails.
  EXPECT_FALSE(blank(effects({59, 20, 24}, true, true)));
  // Five units below the base: too little for a reflection, the shadow still shows.
  const toolkit::Image low = effects({94, 20, 79}, true, false);
  EXPECT_TRUE(blank(low));
  // The base is at 95 and the oval is about 5 high on each side, so its centre is moved up from 98
  // to about 95 to keep it within the bounds.
  const toolkit::Image lowShadow = effects({94, 20, 79}, false, true);
  EXPECT_FALSE(blank(lowShadow));
}

// ---- the paint pipeline --------------------------------------------------------------------

// Lanes that answer every render with opaque white frames when the test says so.
struct AnsweringPool {
  std::vector<std::pair<int, int>> sizes;
  std::vector<toolkit::Completer<Device3DRenderResult>> pending;
  Device3DBakePool pool() {
    Device3DBakePool p;
    // Uploads finish at once, which leaves the render call as the only point where a bake can be
    // held up.
    p.ensureUploaded = [](std::string, std::string, std::shared_ptr<const RenderScene>,
                          std::shared_ptr<const TexturePixels>, std::shared_ptr<const EnvMapData>) -> QCoro::Task<void> {
      co_return;
    };
    p.render = [this](std::string, std::array<double, 8>, int w, int h, bool, std::optional<int>, double, double,
                      double) -> QCoro::Task<Device3DRenderResult> {
      sizes.emplace_back(w, h);
      // The bake stays suspended here until the test completes the stored completer, so a paint
      // made in between sees a bake under way.
      QCoro::Task<Device3DRenderResult> waiting = heldFuture<Device3DRenderResult>(
          "held render", [this](const toolkit::Completer<Device3DRenderResult>& done) { pending.push_back(done); });
      co_return co_await std::move(waiting);
    };
    p.drop = [](const std::string&) {};
    p.shutdown = [] {};
    return p;
  }
  // Needs a render that is still waiting. Entries are not removed, so it may be called once for
  // each new render and no more.
  void answerLast() {
    const auto [w, h] = sizes.back();
    Device3DRenderResult r;
    r.rgba = std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 255);
    // The reported bottom row is h - 2, which leaves one row free below the model.
    r.silhouette = std::array<int, 3>{h - 2, 0, w - 1};
    pending.back().complete(std::move(r));
    // Pumping until settled lets the result reach the image cache and lets a queued follow-up bake
    // start, so `sizes` may have grown when this returns.
    ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  }
};

struct Device3DPipelineTest : ::testing::Test {
  AnsweringPool lanes;
  void SetUp() override {
    Device3DImageCache::instance().setPoolForTesting(lanes.pool());
    clearAll();
  }
  void TearDown() override {
    // The stub lanes refer to this fixture and must not outlive it, and a leftover draft id would
    // turn later bakes of that layer into drafts.
    clearAll();
    Device3DImageCache::instance().setPoolForTesting(std::nullopt);
    Device3DInteraction::draftLayerIds().clear();
  }
  // Canvas and bounds have the same size, so pixels match one to one. Painting also starts loads
  // and bakes, which is why some calls ignore the image.
  toolkit::Image paint(const Device3DInputs& in) {
    return toolkit::drawToImageSync(50, 100, [&](toolkit::Canvas& canvas) {
      renderDevice3D(canvas, toolkit::Rect::fromLTWH(0, 0, 50, 100), in);
    });
  }
};

TEST_F(Device3DPipelineTest, PaintsNothingUntilTheBakeLandsAndBakesAgainWhenAnInputChanges) {
  Device3DInputs in;
  in.layerId = "p";
  in.modelBytes = device3dRendererBytesOf(testing::boxAndScreenGlb());
  EXPECT_EQ(pixel(paint(in), 25, 50)[3], 0);  // the model is loading
  ASSERT_TRUE(pumpUntil([] { return Device3DSceneCache::instance().get("p") != nullptr; }));
  EXPECT_EQ(pixel(paint(in), 25, 50)[3], 0);  // the first bake is queued
  // Only the second paint could ask for a bake, because the first one found no scene and stopped
  // before the image cache.
  ASSERT_EQ(lanes.sizes.size(), 1u);
  EXPECT_EQ(lanes.sizes[0], (std::pair<int, int>{50, 100}));
  EXPECT_FALSE(Device3DImageCache::instance().bakedSignature("p").has_value());
  lanes.answerLast();
  EXPECT_EQ(pixel(paint(in), 25, 50), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(Device3DImageCache::instance().bakedSignature("p"),
            "0.5|0.2|0.0|35.0|1.0|50|100|false|null|none|false|none|1.0|0.0");
  (void)paint(in);
  EXPECT_EQ(lanes.sizes.size(), 1u);  // the same inputs bake nothing

  // A screen picture given after the first bake: baked while it decodes ("pending"), and again
  // once its texture is there, while the old image keeps showing.
  in.screenImageBytes = pngOf(8, 8, {255, 0, 0, 255});
  // Full alpha while the new bake is still held shows that the earlier image stays on screen.
  EXPECT_EQ(pixel(paint(in), 25, 50)[3], 255);
  ASSERT_EQ(lanes.sizes.size(), 2u);
  // Waits for the texture so that the next paint carries its serial instead of "pending".
  ASSERT_TRUE(pumpUntil([] { return Device3DScreenCache::instance().get("p") != nullptr; }));
  (void)paint(in);
  lanes.answerLast();  // the "pending" bake lands; the loop goes on with the newest request
  // The paint made during the second bake did not start one of its own; its request waited and was
  // taken up when that bake landed.
  ASSERT_EQ(lanes.sizes.size(), 3u);
  lanes.answerLast();
  const std::string tag = std::to_string(Device3DScreenCache::instance().get("p")->serial);
  // The screen index is now 1 instead of "null", since it is resolved only when the layer has a
  // picture.
  EXPECT_EQ(Device3DImageCache::instance().bakedSignature("p"),
            "0.5|0.2|0.0|35.0|1.0|50|100|false|1|" + tag + "|false|none|1.0|0.0");

  // A layer being manipulated bakes small drafts.
  Device3DInteraction::draftLayerIds().insert("p");
  in.yaw = 1;
  (void)paint(in);
  ASSERT_EQ(lanes.sizes.size(), 4u);
  lanes.answerLast();
  // The size is still 50 x 100 because it already fits the drag limit of 384. Only the yaw and the
  // draft flag differ from the signature before.
  EXPECT_EQ(Device3DImageCache::instance().bakedSignature("p"),
            "1.0|0.2|0.0|35.0|1.0|50|100|true|1|" + tag + "|false|none|1.0|0.0");
}

TEST_F(Device3DPipelineTest, ABrokenModelIsNotLoadedAtEveryPaint) {
  Device3DInputs in;
  in.layerId = "broken";
  // Four bytes are fewer than the 12-byte header of a GLB file, so parsing has to fail.
  in.modelBytes = device3dRendererBytesOf({1, 2, 3, 4});
  int heard = 0;
  const auto listener = Device3DSceneCache::instance().listeners().addListener([&] { ++heard; });
  (void)paint(in);
  // The failed load notifies once, and that is the signal that it is over and the repeated paints
  // can begin.
  ASSERT_TRUE(pumpUntil([&] { return heard == 1; }));
  // Each paint still finds no scene and calls ensureLoaded again. A second load would end in a
  // second notification, so the count has to stay at 1.
  for (int i = 0; i < 5; ++i) (void)paint(in);
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(Device3DSceneCache::instance().isLoading("broken"));
  // The listener captures the local counter by reference and has to go before the counter does.
  Device3DSceneCache::instance().listeners().removeListener(listener);
}

// ---- a real bake ----------------------------------------------------------------------------

TEST(Device3DRealBake, ThePhoneShowsItsScreenPictureWithTheIslandAShadowAndAReflection) {
  clearAll();
  const std::string glb = rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb");
  Device3DFields fields;
  fields.modelBytes = device3dRendererBytesOf(std::vector<std::uint8_t>(glb.begin(), glb.end()));
  // With no yaw or pitch the phone faces the camera squarely, so the pixel columns below run
  // straight down its screen.
  fields.yaw = 0;
  fields.pitch = 0;
  fields.screenImageBytes = pngOf(64, 128, {255, 0, 0, 255});
  fields.catalogId = "phone_island";
  fields.groundShadow = true;
  fields.floorReflection = true;
  const auto layer = std::make_shared<const Device3DLayer>(LayerCommon{.id = "phone", .bounds = {0, 0, 300, 600}},
                                                           std::move(fields));
  // A single paint does not wait for loads, so the scene, the picture and the bake must be
  // complete before the one render below.
  toolkit::blockingWait(warmDevice3DLayer(layer));
  const auto silhouette = Device3DImageCache::instance().silhouetteFor("phone");
  ASSERT_TRUE(silhouette);
  // layer->render() reaches the renderer through this hook. It is process-wide, so it is emptied
  // again after the paint.
  installDevice3DRenderHook();
  const toolkit::Image out =
      toolkit::drawToImageSync(300, 600, [&](toolkit::Canvas& canvas) { layer->render(canvas, {300, 600}); });
  setDevice3DRenderHook({});

  // The middle of the screen shows the red picture.
  const auto mid = pixel(out, 150, 300);
  EXPECT_EQ(mid[3], 255);
  // Compares red with the other channels by a margin instead of asking for pure red, which leaves
  // room for lighting and filtering.
  EXPECT_GT(mid[0], mid[1] + 100);
  EXPECT_GT(mid[0], mid[2] + 100);
  // Down the centre column from the top: the red screen starts, then the black island, then red.
  auto isRed = [](std::array<int, 4> p) { return p[3] == 255 && p[0] > p[1] + 100 && p[0] > p[2] + 100; };
  auto isBlack = [](std::array<int, 4> p) { return p[3] == 255 && p[0] < 40 && p[1] < 40 && p[2] < 40; };
  // Walks down column 150 in stages, each loop ending where the colour changes. The limit of 300
  // keeps the search in the upper half and stops it if a colour never appears.
  int y = 0;
  while (y < 300 && !isRed(pixel(out, 150, y))) ++y;
  ASSERT_LT(y, 300);
  const int screenTop = y;
  while (y < 300 && !isBlack(pixel(out, 150, y))) ++y;
  EXPECT_LT(y - screenTop, 20) << "the island lies near the top of the screen";
  const int islandTop = y;
  while (y < 300 && isBlack(pixel(out, 150, y))) ++y;
  EXPECT_GT(y - islandTop, 3);
  // Looks two rows further down to get past the blended pixels at the edge of the island.
  EXPECT_TRUE(isRed(pixel(out, 150, y + 2)));
  // A column well away from the centre has no island.
  int blackRun = 0;
  // Covers 40 rows from the top of the screen. The island starts within the first 20 of them, so a
  // black band across the full width would be caught here.
  for (int yy = screenTop; yy < screenTop + 40; ++yy) blackRun += isBlack(pixel(out, 100, yy));
  EXPECT_EQ(blackRun, 0);

  // Under the phone: the shadow (translucent black) and the reflection.
  const double baseY = ((*silhouette)[0] + 1) * 600.0 / Device3DImageCache::instance().get("phone")->height();
  // Two units below the base both effects are present, and each is translucent, so the alpha must
  // lie strictly between 0 and 255.
  const auto below = pixel(out, 150, static_cast<int>(baseY) + 2);
  EXPECT_GT(below[3], 0);
  EXPECT_LT(below[3], 255);
  EXPECT_EQ(pixel(out, 5, static_cast<int>(baseY) + 30)[3], 0);  // far to the side: nothing
  clearAll();
}

}  // namespace
}  // namespace kestrune::render3d
