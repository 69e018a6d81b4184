// The backend's export path on the real viewer client (under the test X server): which
// renders each quality makes and at what size (counted by a capture hook that stands in
// for the GPU read-back where the frames are large), the jittered projections, the linear
// light resolve, the export view's reuse and teardown, the capture retry, and the live
// scene put back after every frame and after a failure. Small frames render for real.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/corvane_showcase_backend.h"
#include "app/services/showcase/showcase_backend_fixture_test.h"
#include "app/services/showcase/showcase_export_pixels.h"
#include "toolkit/core/logger.h"

namespace kestrune {
namespace {

using namespace backend_testing;

// Leaves dofScale alone, so the lens does not blur unless a test sets it.
ShowcaseRenderState lookingAt(ShowcaseVector3 position, ShowcaseVector3 target) {
  ShowcaseRenderState s;
  s.camera.position = position;
  s.camera.target = target;
  s.camera.focalLengthMm = 50;
  s.lens.fStop = 4;
  s.lens.focusDistanceM = 0.4;
  s.icon.opacity = 0;
  return s;
}

QCoro::Task<std::vector<std::uint8_t>> ready(std::vector<std::uint8_t> pixels) { co_return pixels; }
// The co_return is never reached, but it makes this a coroutine: the error is stored in the task
// and surfaces where the task is awaited, as a failed capture's would.
QCoro::Task<std::vector<std::uint8_t>> failing(std::string text) {
  throw std::runtime_error(text);
  co_return std::vector<std::uint8_t>{};
}
// Takes real by value, which keeps the closure in this coroutine's frame while its task runs.
// Returning real() straight from a hook would let the closure go too early.
QCoro::Task<std::vector<std::uint8_t>> relay(std::function<QCoro::Task<std::vector<std::uint8_t>>()> real) {
  QCoro::Task<std::vector<std::uint8_t>> reading = real();
  co_return co_await std::move(reading);
}

// One capture as the hook saw it: the viewport size and the export camera's projection at that
// moment.
struct Render {
  int width = 0, height = 0;
  toolkit::Matrix4 projection;
};

class ShowcaseExportOnViewer : public ShowcaseBackendOnViewer {
 protected:
  // The backend has to be probed before renderFrame(), which otherwise throws.
  void start() { ASSERT_EQ(await(backend->probe()), ShowcaseRendererAvailability(ShowcaseAvailable{})); }

  // Records each render; answers synthetic pixels instead of reading the GPU back: sample i
  // is black when i is even and white when odd, columns alternating when `columns`.
  void recordOnly(bool columns = false) {
    captureHook = [this, columns](std::shared_ptr<viewer::View> view,
                                  std::function<QCoro::Task<std::vector<std::uint8_t>>()>) {
      const viewer::Viewport vp = view->getViewport();
      // Recorded before the pixels are filled, so renders.size() counts from 1: the first sample
      // sees 1, which is odd, and comes out black, the second sees 2 and comes out white.
      renders.push_back({int(vp.width), int(vp.height), backend->exportCamera()->getProjectionMatrix()});
      std::vector<std::uint8_t> px(std::size_t(vp.width) * vp.height * 4, 0);
      for (std::size_t i = 0; i < px.size(); i += 4) {
        const std::size_t x = (i / 4) % std::size_t(vp.width);
        const bool white = columns ? x % 2 == 1 : renders.size() % 2 == 0;
        px[i] = px[i + 1] = px[i + 2] = white ? 255 : 0;
        px[i + 3] = 255;
      }
      return ready(std::move(px));
    };
  }
  std::vector<Render> renders;
};

// Checks how many captures a request makes, at which size, and what they resolve to. Synthetic
// pixels make the result predictable without reading large frames back.
TEST_F(ShowcaseExportOnViewer, EachQualityRendersAsItsTableSays) {
  start();
  struct Case {
    ShowcaseQuality quality;
    bool dof;
    int w, h;
    std::size_t renders;
    int rw, rh;
  };
  // The sizes sit on both sides of each limit: 2048 and 2049 for supersampling, 1920 and 1921 for
  // 8 or 4 samples. The last row has to stay a jittered 64 x 36, because the fast frame after the
  // loop relies on it.
  const Case cases[] = {
      {ShowcaseQuality::exportFast, false, 64, 36, 1, 64, 36},
      {ShowcaseQuality::exportFast, true, 64, 36, 1, 64, 36},
      {ShowcaseQuality::exportQuality, false, 64, 36, 1, 128, 72},
      {ShowcaseQuality::exportQuality, false, 1920, 1080, 1, 3840, 2160},
      {ShowcaseQuality::exportQuality, false, 2048, 1152, 1, 4096, 2304},
      {ShowcaseQuality::exportQuality, false, 2049, 1152, 4, 2049, 1152},
      {ShowcaseQuality::exportQuality, true, 1920, 1080, 8, 1920, 1080},
      {ShowcaseQuality::exportQuality, true, 1921, 1080, 4, 1921, 1080},
      {ShowcaseQuality::exportQuality, true, 64, 36, 8, 64, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toString(c.quality) + (c.dof ? " dof " : " ") + std::to_string(c.w) + "x" + std::to_string(c.h));
    renders.clear();
    // A single capture at twice the width marks the supersampled rows. They need alternating
    // columns, since one plain capture would be black throughout and would not show the filter
    // averaging.
    const bool supersampled = c.renders == 1 && c.rw == 2 * c.w;
    recordOnly(supersampled);
    ShowcaseRenderState state = lookingAt({0, 0, 0.4}, {0, 0, 0});
    state.lens.dofScale = c.dof ? 1.5 : 0;
    const auto pixels = await(backend->renderFrame(state, toolkit::Size(c.w, c.h), c.quality));
    ASSERT_EQ(renders.size(), c.renders);
    for (const Render& r : renders) {
      EXPECT_EQ(r.width, c.rw);
      EXPECT_EQ(r.height, c.rh);
    }
    ASSERT_EQ(pixels.size(), std::size_t(c.w) * c.h * 4);
    // Half black, half white in light (samples or columns) resolves to sRGB 188, never 128.
    const std::uint8_t expected = c.renders == 1 && !supersampled ? 0 : 188;
    EXPECT_EQ(pixels[0], expected);
    // Half the byte count is a multiple of 4 for these sizes, so adding 1 lands on a green byte in
    // the middle of the frame.
    EXPECT_EQ(pixels[pixels.size() / 2 + 1], expected);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(backend->exportSize(), std::make_pair(c.rw, c.rh));
    // The depth-of-field passes run only for a lens that blurs.
    EXPECT_EQ(backend->dofEnabled(false), std::optional<bool>(c.dof));
    if (c.renders > 1) {
      // Each sample's projection is the first one's shifted by the pattern's offsets.
      const auto& pattern8 = kShowcaseJitter8;
      const auto& pattern4 = kShowcaseJitter4;
      // Compared with sample 0, which is itself shifted, so the test needs no unjittered matrix.
      for (std::size_t i = 1; i < renders.size(); ++i) {
        const auto offset = c.renders == 8 ? pattern8[i] : pattern4[i];
        // Clip space is 2 wide, so one pixel is 2 / w. At 1920 wide, offsets half a pixel apart
        // differ by 2 * 0.5 / 1920 = 0.00052, far above the 1e-5 tolerance.
        const auto first = c.renders == 8 ? pattern8[0] : pattern4[0];
        // Perspective: clip w is -z, so the shift shows in the third column with a minus.
        EXPECT_NEAR(renders[i].projection(0, 2) - renders[0].projection(0, 2), -2 * (offset.first - first.first) / c.w, 1e-5);
        EXPECT_NEAR(renders[i].projection(1, 2) - renders[0].projection(1, 2), -2 * (offset.second - first.second) / c.h, 1e-5);
      }
    }
  }
  // A fast frame after jittered ones starts from a fresh lens projection.
  renders.clear();
  recordOnly();
  // Same 64 x 36 size as the last case, so the view and camera are reused with the last jitter
  // still set. The zeros below hold only if renderFrame() sets the camera's projection again.
  await(backend->renderFrame(lookingAt({0, 0, 0.4}, {0, 0, 0}), toolkit::Size(64, 36), ShowcaseQuality::exportFast));
  ASSERT_EQ(renders.size(), 1u);
  EXPECT_NEAR(renders[0].projection(0, 2), 0, 1e-9);
  EXPECT_NEAR(renders[0].projection(1, 2), 0, 1e-9);
}

// Renders for real, with no capture hook, and follows the export objects through reuse, a size
// change and release.
TEST_F(ShowcaseExportOnViewer, TheExportViewIsKeptWhileTheSizeStaysAndTornDownOnRelease) {
  EXPECT_THROW(
      {
        try {
          await(backend->renderFrame(ShowcaseRenderState{}, toolkit::Size(64, 36), ShowcaseQuality::exportFast));
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "Showcase backend not started");
          // Thrown again so that the surrounding EXPECT_THROW sees it; the inner catch is only
          // there to compare the message.
          throw;
        }
      },
      std::logic_error);
  start();
  await(backend->loadDevice(ShowcaseDeviceAsset{"phone_island", [] {
                                                  const std::string t = rootAssetBundle()->loadString(
                                                      "assets/appicon_showcase/phone_island.glb");
                                                  return std::make_shared<const std::vector<std::uint8_t>>(t.begin(), t.end());
                                                }()}));
  await(backend->setBackdrop(Color{1, 0.1, 0.2, 0.9}));
  ShowcaseRenderState state = lookingAt({0, 0, 0.4}, {0, 0, 0});
  const auto a = await(backend->renderFrame(state, toolkit::Size(64, 36), ShowcaseQuality::exportFast));
  ASSERT_EQ(a.size(), 64u * 36 * 4);
  const auto view = backend->exportView();
  const auto chain = backend->exportSwapChain();
  ASSERT_TRUE(view);
  ASSERT_TRUE(chain);
  EXPECT_EQ(backend->lastExportDof(), (ShowcaseDofOptions{0, 0, false})) << "the export flavour: the lens's scale";
  // The phone fills the middle, the backdrop the corners.
  auto at = [&](const std::vector<std::uint8_t>& px, int x, int y) { return &px[std::size_t(y * 64 + x) * 4]; };
  // Pixels are 4 bytes each in rows of 64, so (32, 18) starts at byte (18 * 64 + 32) * 4 = 4736,
  // and index 2 is blue.
  EXPECT_GT(at(a, 1, 1)[2], 150) << "backdrop blue in the corner";
  EXPECT_LT(at(a, 32, 18)[2], 150) << "the phone in the middle";

  await(backend->renderFrame(state, toolkit::Size(64, 36), ShowcaseQuality::exportFast));
  EXPECT_EQ(backend->exportView(), view) << "the same size made a new view";
  EXPECT_EQ(backend->exportSwapChain(), chain);
  await(backend->renderFrame(state, toolkit::Size(32, 18), ShowcaseQuality::exportFast));
  // The test still holds the old view, so its address cannot have been reused and the comparison
  // is reliable.
  EXPECT_NE(backend->exportView(), view);
  EXPECT_EQ(backend->exportSize(), std::make_pair(32, 18));

  // Has to clear every export object and record, so that a later frame starts from nothing.
  await(backend->releaseDocumentResources());
  EXPECT_FALSE(backend->exportView());
  EXPECT_FALSE(backend->exportCamera());
  EXPECT_FALSE(backend->exportTarget());
  EXPECT_FALSE(backend->exportSwapChain());
  EXPECT_FALSE(backend->exportSize());
  EXPECT_FALSE(backend->lastExportDof());
}

// The live pose moves along x and the shot's along y, so each check can tell which of the two
// poses the device has.
TEST_F(ShowcaseExportOnViewer, TheLiveDeviceIsPutBackAfterAFrameAndAfterAFailure) {
  start();
  const std::string glb = rootAssetBundle()->loadString("assets/appicon_showcase/phone_island.glb");
  await(backend->loadDevice(
      ShowcaseDeviceAsset{"phone_island", std::make_shared<const std::vector<std::uint8_t>>(glb.begin(), glb.end())}));
  ShowcaseRenderState live = lookingAt({0, 0, 0.4}, {0, 0, 0});
  live.devicePose = toolkit::Matrix4::translationValues(0.01, 0, 0);
  // Gives the backend a live state; without one there would be nothing to restore after the
  // export.
  await(backend->apply(live));
  ShowcaseRenderState shot = live;
  shot.devicePose = toolkit::Matrix4::translationValues(0, 0.02, 0);
  toolkit::Matrix4 seen;
  // Reads the device's transform in the middle of the capture, then fails with a message that does
  // not count as busy, so the hook runs just once.
  captureHook = [&](std::shared_ptr<viewer::View>, std::function<QCoro::Task<std::vector<std::uint8_t>>()>) {
    seen = backend->deviceAsset()->getLocalTransform(backend->deviceAsset()->getEntity());
    return failing("device lost");
  };
  EXPECT_THROW(await(backend->renderFrame(shot, toolkit::Size(64, 36), ShowcaseQuality::exportFast)), std::runtime_error);
  EXPECT_NEAR(seen(1, 3), 0.02, 1e-6) << "the frame was rendered with the shot's pose";
  // Read after the exception has reached the test, so the restore must already have run. Column 3
  // holds the translation: x is back at 0.01 and the shot's y is gone.
  const auto after = backend->deviceAsset()->getLocalTransform(backend->deviceAsset()->getEntity());
  EXPECT_NEAR(after(0, 3), 0.01, 1e-6);
  EXPECT_NEAR(after(1, 3), 0, 1e-6);
}

// Covers the three ways the retry can end: success after some busy answers, giving up, and an
// error that is not retried.
TEST_F(ShowcaseExportOnViewer, ABusyGpuIsAskedAgainWithGrowingWaits) {
  start();
  std::vector<std::string> lines;
  // The sink refers to the local lines, so it has to be replaced before the test returns.
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  int failuresLeft = 3;
  int calls = 0;
  captureHook = [&](std::shared_ptr<viewer::View>, std::function<QCoro::Task<std::vector<std::uint8_t>>()> real) {
    ++calls;
    // Reads the counter before lowering it: 3, 2 and 1 fail, and the fourth call sees 0 and
    // captures for real.
    if (failuresLeft-- > 0) return failing("Failed to begin frame");
    return relay(std::move(real));
  };
  const auto px = await(backend->renderFrame(lookingAt({0, 0, 0.4}, {0, 0, 0}), toolkit::Size(16, 16),
                                             ShowcaseQuality::exportFast));
  EXPECT_EQ(px.size(), 16u * 16 * 4);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{8ms, 16ms, 24ms}));
  auto logged = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_EQ(logged("[showcase] capture: GPU busy, retry 1"), 1);
  EXPECT_EQ(logged("[showcase] capture: GPU busy, retry 3"), 1);
  // The fourth attempt succeeds, so only three retries are announced.
  EXPECT_EQ(logged("[showcase] capture: GPU busy, retry 4"), 0);

  // Always busy: 20 attempts, 19 waits of 8 to 152 ms (1,520 ms), then the failure.
  calls = 0;
  sleeps.clear();
  // More failures than there are attempts, so the limit ends the loop and not a success.
  failuresLeft = 1000;
  EXPECT_THROW(await(backend->renderFrame(lookingAt({0, 0, 0.4}, {0, 0, 0}), toolkit::Size(16, 16),
                                          ShowcaseQuality::exportFast)),
               std::runtime_error);
  EXPECT_EQ(calls, 20);
  ASSERT_EQ(sleeps.size(), 19u);
  EXPECT_EQ(sleeps.back(), 152ms);
  // The waits are 8 ms times 1 to 19, and 8 * (19 * 20 / 2) = 1520.
  EXPECT_EQ(std::accumulate(sleeps.begin(), sleeps.end(), 0ms), 1520ms);

  // Another failure is not retried.
  calls = 0;
  sleeps.clear();
  captureHook = [&](std::shared_ptr<viewer::View>, std::function<QCoro::Task<std::vector<std::uint8_t>>()>) {
    ++calls;
    return failing("Invalid viewport : 0x0");
  };
  EXPECT_THROW(await(backend->renderFrame(lookingAt({0, 0, 0.4}, {0, 0, 0}), toolkit::Size(16, 16),
                                          ShowcaseQuality::exportFast)),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sleeps.empty());
  toolkit::Logger::setSink({});
}

}  // namespace
}  // namespace kestrune
