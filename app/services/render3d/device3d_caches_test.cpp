/*
 * Tests the caches between a device layer and its finished picture: derived materials, parsed
 * scenes, decoded screens, baked images and pose thumbnails. Scene loads and renders are replaced
 * by fakes that hold each request on a completer, so a test decides when and in which order work
 * finishes and can put a newer request, a remove or a clear in between. After an answer the event
 * loop is pumped until it settles, and only then are results and listener counts read. The caches
 * are singletons, so tests clear them and put replaced loaders and pools back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/render3d/device3d_image_cache.h"
#include "app/services/render3d/device3d_material_overrides.h"
#include "app/services/render3d/device3d_pose_thumbnail_cache.h"
#include "app/services/render3d/device3d_scene_cache.h"
#include "app/services/render3d/device3d_screen_cache.h"
#include "app/services/render3d/glb_fixture_test.h"
#include "app/services/render3d/held_completer_test.h"
#include "app/services/render3d/glb_loader.h"
#include "toolkit/async/completer.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/captured_log.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::render3d {
namespace {

using toolkit::testing::pumpUntil;

// Each call makes a new shared object. The scene cache tells models apart by that object and not
// by content, so a test that means the same bytes has to reuse the pointer.
AssetBytes bytesOf(std::vector<std::uint8_t> v) { return std::make_shared<const std::vector<std::uint8_t>>(std::move(v)); }

// ---- material overrides --------------------------------------------------------------------

// Materials named as given, one mesh per material (its index as the mesh's material).
std::shared_ptr<const Scene3D> sceneOfMaterials(const std::vector<std::string>& names) {
  auto scene = std::make_shared<Scene3D>();
  for (std::size_t i = 0; i < names.size(); ++i) {
    Material3D m;
    m.name = names[i];
    // Values set here let a later test tell a property that was kept from one that an override
    // replaced.
    m.metallic = 0.1;
    m.roughness = 0.7;
    scene->materials.push_back(m);
    auto mesh = std::make_shared<Mesh3D>();
    mesh->materialIndex = static_cast<int>(i);
    scene->meshes.push_back(mesh);
  }
  scene->bounds.max = {1, 2, 3};
  return scene;
}

TEST(Device3DMaterials, TheMaterialKeyNamesOverridesThenHiddenNames) {
  const Device3DMaterialOverride red{0xFFFF0000, std::nullopt, std::nullopt};
  struct Case {
    MaterialOverrides overrides;
    HiddenMaterials hidden;
    std::string key;
  };
  // Colours print as decimal ARGB, so 0xFFFF0000 is 4294901760. Roughness and metallic follow,
  // with null for a value not given and 1 written as 1.0. Names come out in sorted order on both
  // sides of the bar, and with no changes at all the key is empty, without the bar.
  const std::vector<Case> cases = {
      {{}, {}, ""},
      {{{"Body", red}}, {"Glass", "Back"}, "Body=4294901760/null/null|Back,Glass"},
      {{{"b", {0xFF000000, 0.4, 1}}, {"a", red}}, {}, "a=4294901760/null/null,b=4278190080/0.4/1.0|"},
      {{}, {"Lens"}, "|Lens"},
  };
  for (const Case& c : cases) EXPECT_EQ(device3dMaterialKey(c.overrides, c.hidden), c.key);
}

TEST(Device3DMaterials, OverridesRecolourAndHiddenNamesDropEveryMeshOfThem) {
  const auto scene = sceneOfMaterials({"Body", "Glass", "Screen", "Glass"});
  // With nothing to change the same scene object comes back, not an equal copy.
  EXPECT_EQ(sceneWithMaterials(scene, {}, {}), scene);
  const auto changed = sceneWithMaterials(scene, {{"Body", {0x80FF8000, 0.25, std::nullopt}}}, {"Glass"});
  ASSERT_NE(changed, scene);
  ASSERT_EQ(changed->materials.size(), 4u);
  const Material3D& body = changed->materials[0];
  EXPECT_EQ(body.name, "Body");
  // 0x80FF8000 splits into alpha 128, red 255, green 128 and blue 0. Each is divided by 255 with
  // no gamma step, so green and alpha become about 0.502.
  EXPECT_NEAR(body.baseR, 1, 1e-12);
  EXPECT_NEAR(body.baseG, 128 / 255.0, 1e-12);
  EXPECT_NEAR(body.baseB, 0, 1e-12);
  EXPECT_NEAR(body.baseA, 128 / 255.0, 1e-12);
  EXPECT_EQ(body.roughness, 0.25);
  EXPECT_EQ(body.metallic, 0.1);  // kept where the override has none
  ASSERT_EQ(changed->meshes.size(), 2u);  // both Glass meshes went
  // Hiding drops meshes but leaves the material list at its full length, so the remaining meshes
  // keep indices 0 and 2 and need no renumbering.
  EXPECT_EQ(changed->meshes[0]->materialIndex, 0);
  EXPECT_EQ(changed->meshes[1]->materialIndex, 2);
  EXPECT_EQ(changed->bounds.max, scene->bounds.max);
}

TEST(Device3DMaterials, TheSceneCacheDerivesOncePerSceneAndChanges) {
  Device3DMaterialSceneCache& cache = Device3DMaterialSceneCache::instance();
  cache.clear();
  const auto scene = sceneOfMaterials({"Body"});
  const MaterialOverrides overrides{{"Body", {0xFF00FF00, std::nullopt, std::nullopt}}};
  const auto first = cache.apply("l", scene, overrides, {});
  EXPECT_NE(first, scene);
  // A copy of the overrides hits the cache because they are compared by value, while the scene is
  // compared by identity.
  EXPECT_EQ(cache.apply("l", scene, MaterialOverrides(overrides), {}), first);  // equal values, same result
  EXPECT_NE(cache.apply("l", scene, overrides, {"Body"}), first);
  EXPECT_NE(cache.apply("l", sceneOfMaterials({"Body"}), overrides, {"Body"}), first);  // another scene object
  EXPECT_EQ(cache.apply("l", scene, {}, {}), scene);
  cache.clear();
}

// ---- the scene cache ---------------------------------------------------------------------

// Loads held by the test: each waits for its completer; the first byte names the model.
struct HeldLoads {
  // Entry i of both lists belongs to the i-th load started, and that is the index settle() takes.
  std::vector<toolkit::Completer<Scene3D>> pending;
  std::vector<int> models;
  Device3DSceneCache::Loader loader() {
    return [this](std::vector<std::uint8_t> bytes) -> QCoro::Task<Scene3D> {
      // Recorded before the first suspension. QCoro tasks start running when called, so a test can
      // read the models right after ensureLoaded() without pumping.
      models.push_back(bytes.empty() ? -1 : bytes[0]);
      QCoro::Task<Scene3D> waiting =
          heldFuture<Scene3D>("held load", [this](const toolkit::Completer<Scene3D>& done) { pending.push_back(done); });
      co_return co_await std::move(waiting);
    };
  }
  // A scene whose bounds tell the model apart.
  static Scene3D model(double size) {
    Scene3D s;
    s.materials.push_back(Material3D::defaultMaterial());
    s.bounds.max = {size, size, size};
    return s;
  }
};

struct Device3DSceneCacheTest : ::testing::Test {
  Device3DSceneCache& cache = Device3DSceneCache::instance();
  HeldLoads held;
  int heard = 0;
  std::size_t listener = 0;
  void SetUp() override {
    cache.clear();
    cache.setLoaderForTesting(held.loader());
    // Counts change notices. Tests use the count to prove that a dropped result stays silent as
    // well as unstored.
    listener = cache.listeners().addListener([this] { ++heard; });
  }
  void TearDown() override {
    // Removed first, so that the loads broken off below no longer reach the counter.
    cache.listeners().removeListener(listener);
    // The loads this test left unanswered break and land now, not in the next test.
    held.pending.clear();
    EXPECT_TRUE(toolkit::testing::pumpUntilSettled());
    // The held loader points into this fixture, so it has to be replaced before the fixture is
    // destroyed.
    cache.setLoaderForTesting({});
    cache.clear();
  }
  void settle(std::size_t index, Scene3D scene) {
    // Completing only hands over the value; the waiting coroutine and the cache's own follow-up
    // run while the loop is pumped.
    held.pending.at(index).complete(std::move(scene));
    ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  }
};

TEST_F(Device3DSceneCacheTest, ANewerModelOvertakesALoadInFlight) {
  const AssetBytes a = bytesOf({1}), b = bytesOf({2});
  cache.ensureLoaded("l", a);
  cache.ensureLoaded("l", a);  // the same bytes loading: nothing new
  cache.ensureLoaded("l", b);
  EXPECT_EQ(held.models, (std::vector<int>{1, 2}));
  // isFor() answers for the newest bytes asked for, even while their load is still running.
  EXPECT_TRUE(cache.isFor("l", b));
  EXPECT_FALSE(cache.isFor("l", a));
  settle(0, HeldLoads::model(1));
  EXPECT_EQ(cache.get("l"), nullptr);  // A arrived late and went
  EXPECT_TRUE(cache.isLoading("l"));
  settle(1, HeldLoads::model(2));
  ASSERT_NE(cache.get("l"), nullptr);
  EXPECT_EQ(cache.get("l")->bounds.max[0], 2);
  EXPECT_FALSE(cache.isLoading("l"));
  // One notice for B alone: the overtaken load of A changed nothing that a painter could see.
  EXPECT_EQ(heard, 1);
  cache.ensureLoaded("l", b);  // loaded from these bytes: nothing new
  EXPECT_EQ(held.models.size(), 2u);
  // The same content in a new bytes object is new.
  cache.ensureLoaded("l", bytesOf({2}));
  EXPECT_EQ(held.models.size(), 3u);
}

TEST_F(Device3DSceneCacheTest, ARemoveDuringALoadStoresNothing) {
  cache.ensureLoaded("l", bytesOf({1}));
  cache.remove("l");
  settle(0, HeldLoads::model(1));
  EXPECT_EQ(cache.get("l"), nullptr);
  // The remove ends the loading state too, and the late result neither stores a scene nor sends a
  // notice.
  EXPECT_FALSE(cache.isLoading("l"));
  EXPECT_EQ(heard, 0);
}

TEST_F(Device3DSceneCacheTest, AModelThatFailedIsNotLoadedAgainUntilItsBytesChange) {
  toolkit::testing::CapturedLog log;
  const AssetBytes broken = bytesOf({7});
  cache.ensureLoaded("l", broken);
  held.pending[0].completeError(std::make_exception_ptr(Glb3DException("bad magic")));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(heard, 1);  // the failure is told, so painters can look again
  EXPECT_EQ(log.count("Device3D: failed to load model for l: Glb3DException: bad magic"), 1);
  EXPECT_TRUE(cache.failedFor("l", broken));
  // Stands for repeated paints, each of which asks for the model again. The remembered failure
  // stops them from starting a load and a further notice each time.
  for (int paint = 0; paint < 3; ++paint) cache.ensureLoaded("l", broken);
  EXPECT_EQ(held.models.size(), 1u);  // no load (and no notice) at every paint
  EXPECT_EQ(heard, 1);
  cache.ensureLoaded("l", bytesOf({8}));  // new bytes load
  EXPECT_EQ(held.models.size(), 2u);
  cache.remove("l");
  cache.ensureLoaded("l", broken);  // a remove forgets the failure
  EXPECT_EQ(held.models.size(), 3u);
}

// ---- the screen cache ---------------------------------------------------------------------

AssetBytes redPng(int w, int h) {
  toolkit::RgbaImage image(w, h);
  for (int y = 0; y < h; ++y) {
    // Opaque red, so a red channel of 0 in the decoded texture can only come from the painted
    // cut-out.
    for (int x = 0; x < w; ++x) image.setPixel(x, y, {255, 0, 0, 255});
  }
  return bytesOf(toolkit::encodePng(image));
}

const std::uint8_t* texel(const TexturePixels& t, int x, int y) {
  // Rows are stored top to bottom with 4 bytes a pixel. The cast makes the offset a size_t
  // calculation, which a large texture could otherwise overflow as int.
  return t.rgba.data() + 4 * (static_cast<std::size_t>(y) * t.width + x);
}

TEST(Device3DScreenCache, DecodesOncePerBytesAndCutOutAndPaintsTheCutOutBlack) {
  Device3DScreenCache& cache = Device3DScreenCache::instance();
  cache.clear();
  int heard = 0;
  const auto listener = cache.listeners().addListener([&] { ++heard; });
  const AssetBytes png = redPng(400, 800);
  cache.ensure("s", png, ScreenCutout::island);
  EXPECT_TRUE(cache.isDecoding("s"));
  // This request is ignored while the first decode runs, which is why the texture below measures
  // 400 x 800 and not 10 x 10.
  cache.ensure("s", redPng(10, 10), ScreenCutout::none);  // not queued behind the decode
  ASSERT_TRUE(pumpUntil([&] { return !cache.isDecoding("s"); }));
  EXPECT_EQ(heard, 1);
  const auto texture = cache.get("s");
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->width, 400);
  EXPECT_EQ(texture->height, 800);
  EXPECT_EQ(texel(*texture, 200, 30)[0], 0);  // inside the island
  EXPECT_EQ(texel(*texture, 200, 30)[3], 255);
  EXPECT_EQ(texel(*texture, 200, 400)[0], 255);  // the picture elsewhere
  // On the same row as the black texel but near the left edge, which shows that the cut-out is a
  // limited shape and not a band across the screen.
  EXPECT_EQ(texel(*texture, 20, 30)[0], 255);
  EXPECT_TRUE(cache.isCurrent("s", png, ScreenCutout::island));
  cache.ensure("s", png, ScreenCutout::island);
  EXPECT_FALSE(cache.isDecoding("s"));
  // The same bytes with another cut-out decode again; the old texture stays meanwhile.
  cache.ensure("s", png, ScreenCutout::none);
  EXPECT_TRUE(cache.isDecoding("s"));
  // The pointer is unchanged while the second decode runs, so painters keep a picture to show in
  // the meantime.
  EXPECT_EQ(cache.get("s"), texture);
  ASSERT_TRUE(pumpUntil([&] { return !cache.isDecoding("s"); }));
  EXPECT_EQ(texel(*cache.get("s"), 200, 30)[0], 255);
  // Null bytes mean that there is no screen picture: the stored texture goes at once, without a
  // decode.
  cache.ensure("s", nullptr, ScreenCutout::none);
  EXPECT_FALSE(cache.get("s"));
  cache.listeners().removeListener(listener);
  cache.clear();
}

TEST(Device3DScreenCache, RefusesPicturesThatDoNotDecodeOrAreTooLarge) {
  Device3DScreenCache& cache = Device3DScreenCache::instance();
  cache.clear();
  toolkit::testing::CapturedLog log;
  std::vector<std::uint8_t> huge = toolkit::encodePng(toolkit::RgbaImage(1, 1));
  for (int at : {16, 20}) {  // a header that claims 20000 x 20000 pixels
    // A PNG has 8 signature bytes, then 4 of length and 4 of chunk type, so the width starts at
    // byte 16 and the height at 20. Both are big-endian: 20000 is written as 0, 0, 0x4E, 0x20.
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<std::uint8_t>(20000u >> (24 - 8 * i));
  }
  const AssetBytes claimed = bytesOf(huge);
  cache.ensure("big", claimed, ScreenCutout::none);
  ASSERT_TRUE(pumpUntil([&] { return !cache.isDecoding("big"); }));
  EXPECT_FALSE(cache.get("big"));
  EXPECT_TRUE(cache.failedFor("big", claimed, ScreenCutout::none));
  EXPECT_EQ(log.count("Device3D screen decode failed for big: "), 1);
  // A remove during a decode drops its texture.
  cache.ensure("gone", redPng(4, 4), ScreenCutout::none);
  // The decode has already started, so its result still arrives while the loop is pumped and must
  // find no place to be stored.
  cache.remove("gone");
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_FALSE(cache.get("gone"));
  cache.clear();
}

// ---- the image cache and its bake loop -----------------------------------------------------

// Lanes held by the test: every render waits for the test to answer it.
struct FakePool {
  struct Call {
    int width, height;
    double ssaa;
    toolkit::Completer<Device3DRenderResult> done;
  };
  // Indexed by start order over the whole test, across layer ids, so answer(2) means the third
  // render begun.
  std::vector<Call> renders;
  std::vector<std::string> uploads;
  std::vector<std::string> dropped;
  int shutdowns = 0;

  Device3DBakePool pool() {
    Device3DBakePool p;
    // Uploads finish at once and only renders are held, so a bake gets as far as its first render
    // without any answer from the test. The lambdas capture this, so the pool must not be used
    // after the fake is gone.
    p.ensureUploaded = [this](std::string, std::string signature, std::shared_ptr<const RenderScene>,
                              std::shared_ptr<const TexturePixels>,
                              std::shared_ptr<const EnvMapData>) -> QCoro::Task<void> {
      uploads.push_back(signature);
      co_return;
    };
    p.render = [this](std::string, std::array<double, 8>, int width, int height, bool, std::optional<int>, double,
                      double, double ssaa) -> QCoro::Task<Device3DRenderResult> {
      QCoro::Task<Device3DRenderResult> waiting = heldFuture<Device3DRenderResult>(
          "held render", [&](const toolkit::Completer<Device3DRenderResult>& done) {
            renders.push_back({width, height, ssaa, done});
          });
      co_return co_await std::move(waiting);
    };
    p.drop = [this](const std::string& key) { dropped.push_back(key); };
    p.shutdown = [this] { ++shutdowns; };
    return p;
  }
  // Answers render `i` with an opaque frame of its size and a silhouette.
  void answer(std::size_t i, bool pixels = true) {
    Device3DRenderResult r;
    // Without pixels both the frame and the silhouette stay empty, as in the result of a pool that
    // has shut down.
    if (pixels) {
      r.rgba = std::vector<std::uint8_t>(static_cast<std::size_t>(renders[i].width) * renders[i].height * 4, 255);
      // The first value depends on the height, so a test can tell which render a stored silhouette
      // came from: 1195 belongs to a frame 1200 high.
      r.silhouette = std::array<int, 3>{renders[i].height - 5, 2, 9};
    }
    renders.at(i).done.complete(std::move(r));
    ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  }
};

struct Device3DImageCacheTest : ::testing::Test {
  Device3DImageCache& cache = Device3DImageCache::instance();
  FakePool lanes;
  std::shared_ptr<const Scene3D> scene = sceneOfMaterials({"Body"});
  int heard = 0;
  std::size_t listener = 0;
  void SetUp() override {
    // The fake goes in before the clear, so the shutdown that clear() causes is counted here. Each
    // test therefore starts with one shutdown on record.
    cache.setPoolForTesting(lanes.pool());
    cache.clear();
    listener = cache.listeners().addListener([this] { ++heard; });
  }
  void TearDown() override {
    cache.listeners().removeListener(listener);
    // Cleared while the fake is still installed, and only then is the pool that points into this
    // fixture taken out.
    cache.clear();
    cache.setPoolForTesting(std::nullopt);
  }
  _BakeRequest request(const std::string& signature, int w, int h, bool draft = false) {
    _BakeRequest r;
    r.signature = signature;
    r.scene = scene;
    r.width = w;
    r.height = h;
    r.draft = draft;
    return r;
  }
};

TEST_F(Device3DImageCacheTest, LargeBakesArePreviewedThenSupersampledToFit3072) {
  EXPECT_FALSE(cache.imageFor("l", request("big", 1600, 1200)));
  ASSERT_EQ(lanes.renders.size(), 1u);
  // The longer side is brought down to 1024 and the other keeps the proportion: 1200 x 1024 / 1600
  // = 768.
  EXPECT_EQ(lanes.renders[0].width, 1024);
  EXPECT_EQ(lanes.renders[0].height, 768);
  EXPECT_EQ(lanes.renders[0].ssaa, 1);
  EXPECT_EQ(lanes.uploads[0], std::to_string(scene->serial) + "|0|0");
  lanes.answer(0);
  ASSERT_TRUE(cache.get("l"));
  EXPECT_EQ(cache.get("l")->width(), 1024);  // the preview shows meanwhile
  // A preview does not count as baked; the signature appears only once the full-size image is
  // stored.
  EXPECT_FALSE(cache.bakedSignature("l"));
  EXPECT_EQ(heard, 1);
  ASSERT_EQ(lanes.renders.size(), 2u);
  EXPECT_EQ(lanes.renders[1].width, 1600);
  EXPECT_EQ(lanes.renders[1].height, 1200);
  // The supersampling factor brings the longer side to 3072: 3072 / 1600 = 1.92.
  EXPECT_DOUBLE_EQ(lanes.renders[1].ssaa, 1.92);
  lanes.answer(1);
  EXPECT_EQ(cache.get("l")->width(), 1600);
  EXPECT_EQ(cache.bakedSignature("l"), "big");
  EXPECT_EQ(cache.silhouetteFor("l"), (std::array<int, 3>{1195, 2, 9}));
  EXPECT_FALSE(cache.isBaking("l"));
  // The same request again bakes nothing.
  EXPECT_TRUE(cache.imageFor("l", request("big", 1600, 1200)));
  EXPECT_EQ(lanes.renders.size(), 2u);
}

TEST_F(Device3DImageCacheTest, SmallAndDraftBakesSkipThePreview) {
  struct Case {
    int w, h;
    bool draft;
    double ssaa;
  };
  // At 1200 the factor would be 3072 / 1200 = 2.56 but is capped at 2. Drafts stay at 1 whatever
  // their size, and 3000 gives 3072 / 3000 = 1.024. Only the last case gets a preview.
  for (const Case& c : {Case{1200, 800, false, 2.0}, Case{384, 96, true, 1.0}, Case{2048, 512, true, 1.0},
                        Case{3000, 100, false, 1.024}}) {
    const std::string id = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::size_t before = lanes.renders.size();
    cache.imageFor(id, request(id, c.w, c.h, c.draft));
    if (c.w > 1200 && !c.draft) lanes.answer(before);  // the preview of the large one
    // The bool adds 1 where a preview came before the full render.
    ASSERT_EQ(lanes.renders.size(), before + 1 + (c.w > 1200 && !c.draft)) << id;
    const FakePool::Call& full = lanes.renders.back();
    EXPECT_EQ(full.width, c.w) << id;
    EXPECT_DOUBLE_EQ(full.ssaa, c.ssaa) << id;
    lanes.answer(lanes.renders.size() - 1);
    EXPECT_EQ(cache.bakedSignature(id), id);
  }
}

TEST_F(Device3DImageCacheTest, APreviewOvertakenByANewerRequestIsDropped) {
  cache.imageFor("l", request("first", 1600, 1200));
  cache.imageFor("l", request("second", 2400, 1200));  // while the first preview renders
  // Requests for one layer share one loop. The newer request replaces the waiting one, and the
  // loop sees this when its render returns.
  EXPECT_EQ(lanes.renders.size(), 1u);  // one loop: the newer request waits for its turn
  lanes.answer(0);
  EXPECT_FALSE(cache.get("l"));  // the first preview was dropped
  EXPECT_EQ(heard, 0);
  ASSERT_EQ(lanes.renders.size(), 2u);
  EXPECT_EQ(lanes.renders[1].width, 1024);  // the second one's preview
  EXPECT_EQ(lanes.renders[1].height, 512);
  lanes.answer(1);
  // Render 1 is the preview of the second request and render 2 its full 2400 x 1200 image.
  lanes.answer(2);
  EXPECT_EQ(cache.bakedSignature("l"), "second");
  // A repaint with the request in flight keeps its preview.
  cache.imageFor("l", request("third", 1600, 1200));
  cache.imageFor("l", request("third", 1600, 1200));
  lanes.answer(3);
  // The repeated request carries the same signature, so it does not count as newer and the preview
  // is stored, replacing the 2400 wide image.
  EXPECT_EQ(cache.get("l")->width(), 1024);
}

TEST_F(Device3DImageCacheTest, RemoveAndClearDropWhatIsInFlight) {
  cache.imageFor("l", request("a", 800, 600));
  cache.remove("l");
  // The pool is told as well, so that it can let go of what it holds under this layer's key.
  EXPECT_EQ(lanes.dropped, (std::vector<std::string>{"l"}));
  lanes.answer(0);
  EXPECT_FALSE(cache.get("l"));  // a render of a removed layer is not stored
  EXPECT_FALSE(cache.isBaking("l"));
  EXPECT_EQ(heard, 0);

  cache.imageFor("m", request("a", 800, 600));
  cache.clear();
  EXPECT_EQ(lanes.shutdowns, 2);  // the fixture's clear and this one
  lanes.answer(1, false);  // the pool shut down: no pixels
  EXPECT_FALSE(cache.get("m"));
  // A render without pixels ends the loop and leaves the request pending.
  cache.imageFor("n", request("a", 800, 600));
  lanes.answer(2, false);
  // Ending the loop matters here: if it tried again at once with a pool that gives no pixels, it
  // would never stop.
  EXPECT_FALSE(cache.isBaking("n"));
  EXPECT_FALSE(cache.get("n"));
}

TEST_F(Device3DImageCacheTest, AFailingBakeIsLoggedAndEndsTheLoop) {
  toolkit::testing::CapturedLog log;
  Device3DBakePool failing = lanes.pool();
  failing.ensureUploaded = [](std::string, std::string, std::shared_ptr<const RenderScene>,
                              std::shared_ptr<const TexturePixels>, std::shared_ptr<const EnvMapData>) -> QCoro::Task<void> {
    // The co_return after the throw makes this lambda a coroutine, so the exception travels in the
    // task and surfaces where the bake awaits it, not at the call.
    throw std::runtime_error("lane gone");
    co_return;
  };
  cache.setPoolForTesting(failing);
  cache.imageFor("f", request("a", 100, 100));
  ASSERT_TRUE(pumpUntil([&] { return !cache.isBaking("f"); }));
  EXPECT_EQ(log.count("Device3D bake failed for f: lane gone"), 1);
  EXPECT_FALSE(cache.get("f"));
}

// The request is passed by value so that the coroutine frame owns it across suspensions. The two
// pointers lead to locals of the test, which must outlive the task.
QCoro::Task<void> bakeInto(Device3DImageCache* cache, _BakeRequest request, std::optional<toolkit::Image>* out,
                           bool* done) {
  *out = co_await cache->bakeNow("w", std::move(request));
  *done = true;
}

TEST_F(Device3DImageCacheTest, BakeNowWaitsForTheFinalImageWithoutAPreview) {
  std::optional<toolkit::Image> baked;
  bool done = false;
  QCoro::Task<void> waiting = bakeInto(&cache, request("final", 1600, 1200), &baked, &done);
  // The first render already has the full size, although imageFor() would start with a 1024 wide
  // preview for the same request.
  ASSERT_EQ(lanes.renders.size(), 1u);
  EXPECT_EQ(lanes.renders[0].width, 1600);
  EXPECT_DOUBLE_EQ(lanes.renders[0].ssaa, 1.92);
  EXPECT_FALSE(done);
  lanes.answer(0);
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_TRUE(baked);
  EXPECT_EQ(baked->width(), 1600);
}

TEST(Device3DPoseThumbnailCache, InvalidatesTheKeysOfOneLayer) {
  Device3DPoseThumbnailCache& cache = Device3DPoseThumbnailCache::instance();
  cache.clear();
  const toolkit::Image px = toolkit::Image::fromPremultiplied(1, 1, {1, 2, 3, 255});
  // The layer id is the part before the first bar. "ab|front" shares only a letter with layer a,
  // and "b|a|x" has the a further in, so both must survive the invalidation.
  for (const char* key : {"a|front", "a|side", "ab|front", "b|a|x"}) cache.put(key, px);
  cache.invalidateLayer("a");
  EXPECT_EQ(cache.get("a|front"), nullptr);
  EXPECT_EQ(cache.get("a|side"), nullptr);
  EXPECT_NE(cache.get("ab|front"), nullptr);
  EXPECT_NE(cache.get("b|a|x"), nullptr);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace kestrune::render3d
