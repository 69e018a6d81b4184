#include "app/services/image/tone_curve_lut_cache.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <deque>
#include <memory>

#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

// Master curves that lift black to `lift` / 255.
ToneCurves lifted(int lift) {
  ToneCurves curves;
  curves.rgb = ToneCurve{{Point{0, lift / 255.0}, Point{1, 1}}};
  return curves;
}

// Runs the event loop for a fixed number of turns: every resumption posted by then has run.
void settle() {
  for (int turn = 0; turn < 50; ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
  }
}

int firstRed(const toolkit::Image& image) { return image.premultipliedData()[0]; }

struct HeldBuild {
  ToneCurves curves;
  toolkit::Completer<toolkit::Image> done{"held tone curve texture"};
};

struct ToneCurveLutCacheTest : ::testing::Test {
  ToneCurveLutCache& cache = ToneCurveLutCache::instance();
  std::deque<std::shared_ptr<HeldBuild>> builds;
  int told = 0;
  std::size_t listener = 0;

  void SetUp() override {
    cache.clear();
    cache.setBuilderForTesting([this](ToneCurves curves) {
      auto build = std::make_shared<HeldBuild>();
      build->curves = curves;
      builds.push_back(build);
      return build->done.future();
    });
    listener = cache.addListener([this] { ++told; });
  }
  void TearDown() override {
    // Builds a test left running land now, not in the next test.
    for (const auto& build : builds) build->done.complete(ToneCurveLutCache::textureFor(build->curves));
    settle();
    cache.removeListener(listener);
    cache.setBuilderForTesting({});
    cache.clear();
  }
  void finish(std::size_t i) {
    builds[i]->done.complete(ToneCurveLutCache::textureFor(builds[i]->curves));
    settle();
  }
};

TEST(ToneCurveTexture, HoldsTheCombinedTableAsOneOpaqueRow) {
  ToneCurves curves = lifted(51);
  curves.b = ToneCurve{{Point{0, 1}, Point{1, 0}}};  // blue inverted after the master curve
  const toolkit::Image texture = ToneCurveLutCache::textureFor(curves);
  ASSERT_EQ(texture.width(), 256);
  ASSERT_EQ(texture.height(), 1);
  const std::uint8_t* black = texture.premultipliedData();
  EXPECT_EQ(black[0], 51);
  EXPECT_EQ(black[1], 51);
  EXPECT_NEAR(black[2], 204, 1);
  EXPECT_EQ(black[3], 255);
  const std::uint8_t* white = black + 255 * 4;
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[2], 0);
}

TEST_F(ToneCurveLutCacheTest, RequestsDuringABuildCollapseIntoTheNewest) {
  cache.request("L", lifted(10));
  cache.request("L", lifted(20));
  cache.request("L", lifted(30));
  ASSERT_EQ(builds.size(), 1u);  // A builds, B and C wait, C in place of B
  finish(0);
  EXPECT_EQ(firstRed(*cache.get("L")), 10);
  EXPECT_EQ(told, 1);
  ASSERT_EQ(builds.size(), 2u);
  EXPECT_EQ(builds[1]->curves, lifted(30));
  // While C builds the key still reads A's texture.
  EXPECT_EQ(firstRed(*cache.get("L")), 10);
  finish(1);
  EXPECT_EQ(firstRed(*cache.get("L")), 30);
  EXPECT_EQ(told, 2);
  EXPECT_EQ(builds.size(), 2u);  // B never built
}

TEST_F(ToneCurveLutCacheTest, TheHeldCurvesStartNothingAndOtherKeysBuildApart) {
  cache.request("L", lifted(10));
  finish(0);
  cache.request("L", lifted(10));
  EXPECT_EQ(builds.size(), 1u);
  EXPECT_EQ(told, 1);
  cache.request("M", lifted(40));
  EXPECT_EQ(builds.size(), 2u);
  EXPECT_TRUE(cache.isBuilding("M"));
  EXPECT_FALSE(cache.isBuilding("L"));
}

TEST_F(ToneCurveLutCacheTest, EnsureAnswersTheHeldTextureOrBuildsAndStoresItsOwn) {
  auto first = cache.ensure("L", lifted(60));
  ASSERT_EQ(builds.size(), 1u);
  builds[0]->done.complete(ToneCurveLutCache::textureFor(builds[0]->curves));
  EXPECT_EQ(firstRed(toolkit::testing::await(std::move(first))), 60);
  EXPECT_EQ(told, 1);
  // Every hit answers the held texture, and the cache keeps it for the next caller.
  for (int hit = 0; hit < 2; ++hit) {
    const toolkit::Image held = toolkit::testing::await(cache.ensure("L", lifted(60)));
    ASSERT_NE(held.premultipliedData(), nullptr) << "hit " << hit;
    EXPECT_EQ(firstRed(held), 60) << "hit " << hit;
  }
  EXPECT_EQ(builds.size(), 1u);  // held: nothing built again
  const std::optional<toolkit::Image> kept = cache.get("L");
  ASSERT_TRUE(kept);
  ASSERT_NE(kept->premultipliedData(), nullptr);
  EXPECT_EQ(firstRed(*kept), 60);
}

TEST_F(ToneCurveLutCacheTest, RemoveAndClearDropTexturesAndWaitingCurvesWithoutTelling) {
  cache.request("L", lifted(10));
  finish(0);
  cache.request("L", lifted(20));
  cache.request("L", lifted(30));  // waits behind the build of 20
  cache.remove("L");
  EXPECT_FALSE(cache.get("L"));
  EXPECT_EQ(told, 1);
  // The running build still lands, and nothing waits behind it any more.
  finish(1);
  EXPECT_EQ(firstRed(*cache.get("L")), 20);
  EXPECT_EQ(builds.size(), 2u);
  cache.clear();
  EXPECT_FALSE(cache.get("L"));
  EXPECT_EQ(told, 2);
}

TEST_F(ToneCurveLutCacheTest, AFailedBuildKeepsThePreviousTextureAndStartsTheWaitingCurves) {
  cache.request("L", lifted(10));
  finish(0);
  cache.request("L", lifted(20));
  cache.request("L", lifted(30));
  builds[1]->done.completeError(std::make_exception_ptr(std::runtime_error("no memory")));
  settle();
  EXPECT_EQ(firstRed(*cache.get("L")), 10);
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(builds[2]->curves, lifted(30));
}

TEST(ToneCurveLutCacheWorker, BuildsOnAWorkerByDefault) {
  ToneCurveLutCache& cache = ToneCurveLutCache::instance();
  cache.clear();
  const toolkit::Image texture = toolkit::testing::await(cache.ensure("W", lifted(80)));
  EXPECT_EQ(firstRed(texture), 80);
  EXPECT_EQ(cache.curvesFor("W"), lifted(80));
  cache.clear();
}

}  // namespace
}  // namespace kestrune
