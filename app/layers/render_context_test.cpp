/*
 * Checks the scale arithmetic on tables of inputs, then the scopes that change the process-wide
 * context, and last the light fallback of the per-paint context. Because the context and the
 * current light outlive a single test, the tests leave both as they found them. The scope tests
 * rely on this too, as they begin by expecting the defaults.
 */
#include "app/layers/render_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace kestrune {
namespace {

TEST(RenderContexts, QuantizeOffscreenScale) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The pairs sit on and just beside the step borders: 2 stays while 2.0001 jumps to 2.5, and 3.75
  // rounds up to 4. Infinity gives 1, not the cap of 4, because the finite check comes first.
  const std::pair<double, double> cases[] = {
      {1.01, 1.25}, {1.25, 1.25}, {1.9, 2.0}, {2, 2},   {2.0001, 2.5}, {2.1, 2.5}, {3.75, 4.0},
      {10, 4},      {0.4, 1},     {1, 1},     {-3, 1},  {nan, 1},      {inf, 1},   {-inf, 1},
      {1.5, 1.5},   {2.5, 2.5},   {3.01, 3.5}, {4, 4},
  };
  for (const auto& [scale, quantized] : cases) EXPECT_EQ(quantizeOffscreenScale(scale), quantized) << scale;
}

TEST(RenderContexts, DeviceScaleIsTheLongerTransformedUnitVector) {
  const CanvasRenderContext& context = CanvasRenderContext::instance();
  toolkit::Matrix4 rotated = toolkit::Matrix4::diagonal3Values(3, 3);
  // Rotation keeps the length of the unit vectors at 3, whereas the diagonal element alone would
  // be 3 * cos(30°), about 2.6.
  rotated.rotateZ(std::numbers::pi / 6);
  // The offset must not count: only the scale of 0.5 reaches the result.
  toolkit::Matrix4 shifted = toolkit::Matrix4::translationValues(40, -7);
  shifted.scale(0.5, 0.5);
  toolkit::Matrix4 broken;
  broken.at(1, 0) = std::numeric_limits<double>::quiet_NaN();
  const std::pair<toolkit::Matrix4, double> cases[] = {
      {toolkit::Matrix4::identity(), 1},
      {rotated, 3},
      {toolkit::Matrix4::diagonal3Values(2, 5), 5},
      {toolkit::Matrix4::diagonal3Values(-4, 1), 4},
      {shifted, 0.5},
  };
  for (const auto& [transform, scale] : cases) EXPECT_NEAR(context.deviceScaleOf(transform), scale, 1e-12);
  // NaN equals nothing, itself included, so it needs its own check outside the table.
  EXPECT_TRUE(std::isnan(context.deviceScaleOf(broken)));
}

TEST(RenderContexts, TheExportScaleLastsForOnePaintAndComesBackAfterAFailure) {
  CanvasRenderContext& context = CanvasRenderContext::instance();
  EXPECT_EQ(context.exportScale(), 1.0);
  {
    CanvasRenderContext::ExportScaleScope flatten(2.5);
    EXPECT_EQ(context.exportScale(), 2.5);
    {
      CanvasRenderContext::ExportScaleScope nested(4);
      EXPECT_EQ(context.exportScale(), 4);
    }
    // Back to 2.5 and not to 1: the inner scope saved the outer one's value, not the default.
    EXPECT_EQ(context.exportScale(), 2.5);
  }
  EXPECT_EQ(context.exportScale(), 1.0);
  const auto paintThatFails = [&] {
    CanvasRenderContext::ExportScaleScope flatten(3);
    EXPECT_EQ(context.exportScale(), 3);
    // Unwinding destroys the scope before EXPECT_THROW catches the exception, so the old scale is
    // back by the next check.
    throw std::runtime_error("the paint failed");
  };
  EXPECT_THROW(paintThatFails(), std::runtime_error);
  EXPECT_EQ(context.exportScale(), 1.0);
}

TEST(RenderContexts, ThePageSizeLastsForOnePaintAndComesBackAfterAFailure) {
  CanvasRenderContext& context = CanvasRenderContext::instance();
  EXPECT_FALSE(context.pageSize());
  {
    CanvasRenderContext::PageSizeScope page(toolkit::Size(1024, 768));
    EXPECT_EQ(context.pageSize(), toolkit::Size(1024, 768));
    {
      CanvasRenderContext::PageSizeScope nested(toolkit::Size(64, 64));
      EXPECT_EQ(context.pageSize(), toolkit::Size(64, 64));
    }
    EXPECT_EQ(context.pageSize(), toolkit::Size(1024, 768));
  }
  // The outer scope saved an absent size, so absence is what returns, not a size of zero.
  EXPECT_FALSE(context.pageSize());
  const auto paintThatFails = [&] {
    CanvasRenderContext::PageSizeScope page(toolkit::Size(10, 20));
    throw std::runtime_error("the paint failed");
  };
  EXPECT_THROW(paintThatFails(), std::runtime_error);
  EXPECT_FALSE(context.pageSize());
}

TEST(RenderContexts, TheSpatialContextsLightFallsBackToTheCurrentDocuments) {
  // The current light is shared by the whole process; it is saved here and put back in the last
  // line.
  const GlobalLight saved = GlobalLightScope::current();
  GlobalLightScope::setCurrent(GlobalLight{45, 60});
  const SpatialRenderContext none;
  EXPECT_FALSE(none.globalLight);
  EXPECT_FALSE(none.playbackTimeMs);
  EXPECT_FALSE(none.exportFrames);
  EXPECT_EQ(none.light(), (GlobalLight{45, 60}));
  GlobalLightScope::setCurrent(GlobalLight{-10, 5});
  // The same object now gives another light, as light() looks up the fallback at each call and
  // stores nothing.
  EXPECT_EQ(none.light(), (GlobalLight{-10, 5}));

  auto frames = std::make_shared<AnimatedExportFramesHolder>();
  const SpatialRenderContext playing{.playbackTimeMs = 1200, .exportFrames = frames};
  const SpatialRenderContext lit = playing.withGlobalLight(GlobalLight{90, 20});
  EXPECT_EQ(lit.light(), (GlobalLight{90, 20}));
  EXPECT_EQ(lit.playbackTimeMs, 1200);
  // The copy points to the same holder, so a frame advanced through one context shows in the
  // other.
  EXPECT_EQ(lit.exportFrames, frames);
  EXPECT_FALSE(playing.globalLight);  // the original is unchanged
  GlobalLightScope::setCurrent(saved);
}

}  // namespace
}  // namespace kestrune
