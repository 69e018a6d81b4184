/*
 * Checks the raster pool against frames rendered directly on the calling thread, and the
 * downsampling and silhouette scan against worked values. Tests that need a pool build their own
 * with a chosen processor count, upload a scene under a key and signature, then render and look at
 * the pixels. They also go through dropped keys, a shutdown during a start, a failed start and
 * failed requests. blockingWait sees each coroutine to its end, so steps follow one another unless
 * a test holds a task on purpose.
 */
#include "app/services/render3d/device3d_raster_worker.h"

#include <gtest/gtest.h>

#include <numbers>
#include <stdexcept>

#include "app/core/asset_bundle.h"
#include "app/services/render3d/glb_fixture_test.h"
#include "app/services/render3d/glb_loader.h"
#include "app/services/render3d/resample.h"
#include "app/services/render3d/software_renderer.h"
#include "toolkit/async/blocking_wait.h"

namespace kestrune::render3d {
namespace {

using toolkit::blockingWait;

// Looks at the origin from a distance of 9, turned a little in yaw and pitch, with no roll and a
// 35 degree field of view.
const std::array<double, 8> kCamera = {0, 0, 0, 9, 0.4, 0.25, 0, 35};

// Parsed once and shared by the tests, which works because the scene is const.
std::shared_ptr<const RenderScene> boxScene() {
  static const auto scene =
      std::make_shared<const RenderScene>(RenderScene::fromScene(GlbLoader::parse(testing::boxAndScreenGlb())));
  return scene;
}

// A scene of one triangle covering the middle of the frame, for telling scenes apart.
std::shared_ptr<const RenderScene> triangleScene() {
  auto m = std::make_shared<Mesh3D>();
  m->positions = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  m->indices = {0, 1, 2};
  auto s = std::make_shared<RenderScene>();
  s->meshes = {m};
  s->materials = {RenderMaterial{}};
  s->minX = s->minY = -1;
  s->maxX = s->maxY = 1;
  return s;
}

// The reference frame, rendered without lanes or bands. Its camera, flat shading, screen material
// index 1 and missing texture must stay in step with renderOn, or the byte comparisons lose their
// meaning.
std::vector<std::uint8_t> direct(const RenderScene& scene, int w, int h) {
  EnvironmentMap env = EnvironmentMap::procedural();
  return SoftwareRenderer::rasterize(cameraFromNumbers(kCamera), env, false, h, scene, 1, nullptr, w);
}

// Environment intensity 1 and rotation 0, together with the null environment of the uploads, have
// to give the same light as the procedural map in direct.
Device3DRenderResult renderOn(Device3DRasterWorker& pool, const std::string& key, int w, int h, double ssaa = 1) {
  return blockingWait(pool.render(key, kCamera, w, h, false, 1, 1, 0, ssaa));
}

TEST(Device3DRasterWorker, LaneCountsAndBands) {
  struct Lanes {
    unsigned processors;
    int lanes;
  };
  // The 0 matters because hardware_concurrency may return 0 when the count is not known; there
  // must still be one lane.
  for (Lanes c : {Lanes{0, 1}, Lanes{1, 1}, Lanes{2, 1}, Lanes{3, 2}, Lanes{8, 4}, Lanes{64, 4}}) {
    EXPECT_EQ(Device3DRasterWorker::laneCountFor(c.processors), c.lanes) << c.processors;
  }
  using Bands = std::vector<std::pair<int, int>>;
  struct Case {
    int height, lanes;
    Bands bands;
  };
  // 95 rows are one short of two bands of 48. For 145 rows in three bands the bounds round down,
  // 145 / 3 to 48 and 290 / 3 to 96, so the odd row falls to the last band.
  const Case cases[] = {
      {95, 4, {{0, 95}}},
      {96, 4, {{0, 48}, {48, 96}}},
      {100, 4, {{0, 50}, {50, 100}}},
      {1000, 4, {{0, 250}, {250, 500}, {500, 750}, {750, 1000}}},
      {1000, 1, {{0, 1000}}},
      {145, 3, {{0, 48}, {48, 96}, {96, 145}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Device3DRasterWorker::bandRows(c.height, c.lanes), c.bands) << c.height;
}

TEST(Device3DRasterWorker, BandedFramesEqualTheWholeFrameByteForByte) {
  for (unsigned processors : {2u, 3u, 5u}) {  // 1, 2 and 4 lanes
    Device3DRasterWorker pool([processors] { return processors; });
    blockingWait(pool.ensureUploaded("box", "s1", boxScene(), nullptr, nullptr));
    EXPECT_EQ(pool.laneCount(), Device3DRasterWorker::laneCountFor(processors));
    // 95 rows stay whole on any pool, 96 split in two as soon as there are two lanes, and 1000 use
    // every lane.
    for (int h : {95, 96, 1000}) {
      const int w = 40;
      const auto want = direct(*boxScene(), w, h);
      const auto got = renderOn(pool, "box", w, h);
      ASSERT_TRUE(got.rgba) << processors << " " << h;
      EXPECT_EQ(*got.rgba, want) << processors << " lanes-processors, height " << h;
      // A split frame is scanned after joining and a whole one inside its lane; both must give the
      // same result as a scan of the reference.
      EXPECT_EQ(got.silhouette, scanSilhouette(want, w, h));
      ASSERT_TRUE(got.silhouette);
    }
  }
}

TEST(Device3DRasterWorker, SupersampledFramesAreScaledDownInTheLane) {
  Device3DRasterWorker pool([] { return 5u; });
  blockingWait(pool.ensureUploaded("box", "s1", boxScene(), nullptr, nullptr));
  // With ssaa 1.5 the frame goes whole to one lane although the pool has four: 400 x 300 becomes
  // 600 x 450 and is then scaled down.
  const auto got = renderOn(pool, "box", 400, 300, 1.5);
  ASSERT_TRUE(got.rgba);
  const auto want = downsampleRgba(direct(*boxScene(), 600, 450), 600, 450, 400, 300);
  EXPECT_EQ(*got.rgba, want);
  EXPECT_EQ(got.silhouette, scanSilhouette(want, 400, 300));
}

// The signature alone decides whether anything is sent; the scene objects are not compared. The
// two scenes give different pixels, so a frame shows which one a lane holds.
TEST(Device3DRasterWorker, UploadsOncePerSignature) {
  Device3DRasterWorker pool([] { return 3u; });
  const auto box = boxScene();
  const auto tri = triangleScene();
  blockingWait(pool.ensureUploaded("k", "box", box, nullptr, nullptr));
  // The same signature sends nothing, so the lanes keep the box.
  blockingWait(pool.ensureUploaded("k", "box", tri, nullptr, nullptr));
  EXPECT_EQ(*renderOn(pool, "k", 60, 120).rgba, direct(*box, 60, 120));
  // A new signature replaces it in every lane (two bands here).
  blockingWait(pool.ensureUploaded("k", "tri", tri, nullptr, nullptr));
  // Rows 0 to 60 and 60 to 120 come from different lanes, so a lane that still held the box would
  // spoil its half.
  EXPECT_EQ(*renderOn(pool, "k", 60, 120).rgba, direct(*tri, 60, 120));
}

TEST(Device3DRasterWorker, UnknownAndDroppedKeysAnswerNothing) {
  Device3DRasterWorker pool([] { return 3u; });
  // Rendering starts the lanes by itself, without an upload. Both bands come back without pixels,
  // and so does the joined result.
  auto none = renderOn(pool, "nobody", 50, 100);
  EXPECT_FALSE(none.rgba);
  EXPECT_FALSE(none.silhouette);
  blockingWait(pool.ensureUploaded("a", "1", boxScene(), nullptr, nullptr));
  blockingWait(pool.ensureUploaded("b", "1", boxScene(), nullptr, nullptr));
  // The key "b" is still uploaded, so the two lanes keep running.
  pool.drop("a");
  EXPECT_EQ(pool.laneCount(), 2);
  EXPECT_FALSE(renderOn(pool, "a", 50, 100).rgba);
  EXPECT_TRUE(renderOn(pool, "b", 50, 100).rgba);
  // Dropping the last key shuts the lanes down; the next render starts new, empty lanes.
  pool.drop("b");
  EXPECT_EQ(pool.laneCount(), 0);
  // The new lanes start with empty maps, so "b" is as unknown to them as "nobody" was.
  EXPECT_FALSE(renderOn(pool, "b", 50, 100).rgba);
  EXPECT_EQ(pool.laneCount(), 2);
  // The signature is the same as before, yet the scene is sent again, because the shutdown also
  // cleared the record of uploads.
  blockingWait(pool.ensureUploaded("b", "1", boxScene(), nullptr, nullptr));
  EXPECT_TRUE(renderOn(pool, "b", 50, 100).rgba);
}

TEST(Device3DRasterWorker, AShutdownDuringTheStartAnswersNoPixels) {
  Device3DRasterWorker pool([] { return 5u; });
  blockingWait(pool.ensureUploaded("box", "1", boxScene(), nullptr, nullptr));
  pool.shutdown();
  // The render waits for a new start; the shutdown overtakes it.
  QCoro::Task<Device3DRenderResult> pending = pool.render("box", kCamera, 40, 200, false, 1, 1, 0);
  // Tasks run up to their first wait when created, so the first render has already begun a start
  // and this one joins it.
  QCoro::Task<Device3DRenderResult> second = pool.render("box", kCamera, 40, 200, false, 1, 1, 0);
  // The two renders are not yet awaited, so this overtakes them: the start finds a newer
  // generation and stops its lanes instead of handing them over.
  pool.shutdown();
  EXPECT_FALSE(blockingWait(std::move(pending)).rgba);
  EXPECT_FALSE(blockingWait(std::move(second)).rgba);
  EXPECT_EQ(pool.laneCount(), 0);
  // The next call starts lanes again.
  blockingWait(pool.ensureUploaded("box", "1", boxScene(), nullptr, nullptr));
  EXPECT_EQ(pool.laneCount(), 4);
  EXPECT_TRUE(renderOn(pool, "box", 40, 200).rgba);
}

TEST(Device3DRasterWorker, AFailedStartIsNotKept) {
  int calls = 0;
  // Throws on the first call only. The exception is raised inside the start and reaches the caller
  // through the shared future.
  Device3DRasterWorker pool([&calls]() -> unsigned {
    if (++calls == 1) throw std::runtime_error("no processors today");
    return 3;
  });
  EXPECT_THROW(blockingWait(pool.render("k", kCamera, 40, 40, false, 1, 1, 0)), std::runtime_error);
  // Had the failed start been kept, this call would get the same exception again; instead the
  // processor count is asked for a second time and gives two lanes.
  blockingWait(pool.ensureUploaded("k", "1", boxScene(), nullptr, nullptr));
  EXPECT_EQ(pool.laneCount(), 2);
  EXPECT_TRUE(renderOn(pool, "k", 40, 40).rgba);
}

TEST(Device3DRasterWorker, ARequestThatFailsInsideALaneAnswersNoPixels) {
  for (unsigned processors : {2u, 3u}) {  // one whole frame, or two bands
    Device3DRasterWorker pool([processors] { return processors; });
    blockingWait(pool.ensureUploaded("k", "1", boxScene(), nullptr, nullptr));
    // The frame would take 20000 x 20000 x 4 = 1.6 billion bytes. With one lane the whole request
    // fails, with two lanes each band of 10000 rows does.
    const auto failed = renderOn(pool, "k", 20000, 20000);  // refused by the rasterizer
    EXPECT_FALSE(failed.rgba) << processors;
    EXPECT_FALSE(failed.silhouette) << processors;
    // With two lanes, 100 rows make two bands, so both lanes have to be working still.
    EXPECT_TRUE(renderOn(pool, "k", 30, 100).rgba) << processors;  // the lanes go on
  }
}

TEST(Device3DRasterWorker, RendersTheBuiltInPhoneWithItsScreenPicture) {
  const std::string glb = rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb");
  Scene3D scene = blockingWait(GlbLoader::load(std::vector<std::uint8_t>(glb.begin(), glb.end())));
  // Also covers the guess of the screen material: the index it gives is the one the picture is
  // shown on below.
  const auto screenIndex = scene.guessScreenMaterialIndex();
  ASSERT_TRUE(screenIndex);
  EXPECT_EQ(scene.materials[static_cast<std::size_t>(*screenIndex)].name, "Screen");
  auto picture = std::make_shared<TexturePixels>();
  picture->width = picture->height = 4;
  for (int i = 0; i < 16; ++i) picture->rgba.insert(picture->rgba.end(), {255, 0, 255, 255});  // magenta
  const auto rs = std::make_shared<const RenderScene>(RenderScene::fromScene(scene));
  Device3DRasterWorker pool([] { return 5u; });
  blockingWait(pool.ensureUploaded("phone", "p", rs, picture, nullptr));
  const auto c = scene.center();
  const double r = scene.boundingRadius();
  const int w = 160, h = 240;
  // Aimed at the middle of the model from 3.2 times its bounding radius, straight on, with no yaw,
  // pitch or roll.
  const auto out = blockingWait(pool.render("phone", {c[0], c[1], c[2], r * 3.2, 0, 0, 0, 35}, w, h, false,
                                            screenIndex, 1, 0));
  ASSERT_TRUE(out.rgba);
  ASSERT_TRUE(out.silhouette);
  // The pixel at column 80 of row 120. With 240 rows on four lanes the bands are 60 rows each, so
  // this is the first row of the third band and also checks where bands are joined.
  const std::uint8_t* mid = out.rgba->data() + 4 * (static_cast<std::size_t>(h / 2) * w + w / 2);
  EXPECT_EQ(mid[3], 255);
  // Compared with green by a margin, not with an exact 255, so shading may change the values.
  EXPECT_GT(mid[0], mid[1] + 80);  // the magenta picture shows in the middle of the screen
  EXPECT_GT(mid[2], mid[1] + 80);
  EXPECT_EQ(out.rgba->at(3), 0);  // the corner stays clear
  // The silhouette's bottom row lies in the lower half of the frame.
  EXPECT_GT((*out.silhouette)[0], h / 2);
}

TEST(Resample, DownsampleAveragesByArea) {
  // 4 x 4 -> 2 x 2: each 2 x 2 block averaged.
  std::vector<std::uint8_t> src(4 * 4 * 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = src.data() + 4 * (y * 4 + x);
      // Red rises by 10 for each column and by 100 from the upper two rows to the lower two, so
      // each output pixel has its own expected value.
      p[0] = static_cast<std::uint8_t>(10 * x + 100 * (y / 2));
      p[1] = static_cast<std::uint8_t>(x == 0 && y == 0 ? 255 : 0);
      p[2] = 7;
      p[3] = static_cast<std::uint8_t>(x < 2 ? 255 : 0);
    }
  }
  const auto out = downsampleRgba(src, 4, 4, 2, 2);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(out[0], 5);     // (0 + 10) / 2
  // The right half has alpha 0 and still averages to 25: colour is not weighted by alpha.
  EXPECT_EQ(out[4], 25);    // (20 + 30) / 2
  EXPECT_EQ(out[8], 105);
  EXPECT_EQ(out[1], 64);    // 255 / 4 rounded
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[7], 0);

  // 3 x 3 -> 2 x 2: the centre pixel gives a quarter of its area to each output pixel.
  std::vector<std::uint8_t> centre(3 * 3 * 4, 0);
  centre[4 * 4 + 3] = 225;
  const auto c = downsampleRgba(centre, 3, 3, 2, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[4 * i + 3], 25) << i;  // 225 x 0.25 / 2.25

  // Equal sizes hand the input back untouched.
  EXPECT_EQ(downsampleRgba(centre, 3, 3, 3, 3), centre);
}

// The area-weighted mean of destination pixel (j, i), straight from its definition.
std::array<int, 4> areaMean(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh, int j, int i) {
  // The source span of the pixel. Going from 50 to 16 columns, j = 1 covers 3.125 to 6.25.
  const double x0 = double(sw) / dw * j, x1 = double(sw) / dw * (j + 1);
  const double y0 = double(sh) / dh * i, y1 = double(sh) / dh * (i + 1);
  double sum[4] = {}, weight = 0;
  // Source pixels outside [x0, x1) x [y0, y1) weigh nothing; the loops skip them.
  for (int k = std::max(0, int(y0) - 1); k < std::min(sh, int(y1) + 2); ++k) {
    for (int l = std::max(0, int(x0) - 1); l < std::min(sw, int(x1) + 2); ++l) {
      // Overlap of source pixel and span, width times height, with a floor of 0 for no overlap. In
      // the span 3.125 to 6.25 column 3 counts 0.875, columns 4 and 5 count 1 and column 6 counts
      // 0.25.
      const double w = std::max(0.0, std::min(l + 1.0, x1) - std::max(double(l), x0)) *
                       std::max(0.0, std::min(k + 1.0, y1) - std::max(double(k), y0));
      weight += w;
      for (int ch = 0; ch < 4; ++ch) sum[ch] += w * src[4 * (k * sw + l) + ch];
    }
  }
  std::array<int, 4> out{};
  for (int ch = 0; ch < 4; ++ch) out[ch] = static_cast<int>(std::lround(sum[ch] / weight));
  return out;
}

TEST(Resample, DownsampleMatchesTheAreaMeanForWholeAndFractionalFactors) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // The last two are tall enough to run in bands on the thread pool (halving and thirds).
  for (Case c : {Case{64, 48, 32, 24}, Case{60, 45, 20, 15}, Case{50, 37, 16, 11}, Case{40, 40, 40, 13},
                 Case{258, 400, 129, 200}, Case{99, 600, 33, 200}}) {
    std::vector<std::uint8_t> src(static_cast<std::size_t>(c.sw) * c.sh * 4);
    // Scattered byte values that are the same on every run, so a failure can be repeated.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const auto out = downsampleRgba(src, c.sw, c.sh, c.dw, c.dh);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.dw) * c.dh * 4);
    // Counted rather than checked one by one, so a faulty case gives one message and not
    // thousands.
    int mismatches = 0;
    for (int i = 0; i < c.dh; ++i) {
      for (int j = 0; j < c.dw; ++j) {
        const auto want = areaMean(src, c.sw, c.sh, c.dw, c.dh, j, i);
        for (int ch = 0; ch < 4; ++ch) mismatches += out[4 * (i * c.dw + j) + ch] != want[ch];
      }
    }
    EXPECT_EQ(mismatches, 0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

TEST(Resample, SilhouetteCountsAlphaAboveEight) {
  std::vector<std::uint8_t> img(20 * 50 * 4, 0);
  auto alpha = [&](int x, int y) -> std::uint8_t& { return img[4 * (static_cast<std::size_t>(y) * 20 + x) + 3]; };
  EXPECT_EQ(scanSilhouette(img, 20, 50), std::nullopt);
  alpha(7, 10) = 255;
  EXPECT_EQ(scanSilhouette(img, 20, 50), (std::array<int, 3>{10, 7, 7}));
  alpha(3, 40) = 8;  // does not count
  EXPECT_EQ(scanSilhouette(img, 20, 50), (std::array<int, 3>{10, 7, 7}));
  // One above the limit, so the bottom row moves from 10 to 40.
  alpha(3, 40) = 9;
  alpha(15, 38) = 200;  // two rows up: inside round(50 x 0.04) = 2
  alpha(19, 37) = 200;  // three rows up: outside
  // The columns come from rows 38 to 40 only: 3 from row 40 and 15 from row 38, while the pixel at
  // column 19 lies in row 37.
  EXPECT_EQ(scanSilhouette(img, 20, 50), (std::array<int, 3>{40, 3, 15}));
}

}  // namespace
}  // namespace kestrune::render3d
