/*
 * Tests the pixel surfaces that carry rendered frames to a reader. A frame is written to a back
 * buffer between beginWrite and finishWrite, and a blit or swap then brings the newest whole frame
 * to the front, where it is copied or shared. The first tests play the writer by hand, without an
 * engine; the SurfaceRenderTest ones bind a surface to a view through a texture's external image
 * and let the render manager fill it. Two rules recur: a new surface's first blit copies nothing
 * unless its pending mark is cleared, and a destroyed surface stays retired until enough blits
 * have passed.
 */
#include <filament/Engine.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "rendering/render_manager.h"
#include "surface/pixel_surface.h"
#include "surface/pixel_surface_context.h"

using namespace corvane;
using namespace corvane::surface;
using namespace corvane::testing;

namespace {

constexpr uint16_t kColorUsage = 0x1 | 0x10 | 0x40;          // colour attachment, sampleable, blit source
constexpr uint16_t kDepthUsage = 0x2 | 0x4 | 0x10 | 0x40;    // depth and stencil attachment
constexpr int32_t kRgba8 = 30;
constexpr int32_t kDepth24Stencil8 = 37;

std::array<uint8_t, 4> pixelAt(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x,
                               uint32_t y) {
  // Rows are packed with four bytes per pixel and no padding: with width 3, pixel (2, 1) starts at
  // (1 * 3 + 2) * 4 = 20. There is no range check, so x and y must lie inside the image.
  const size_t at = (size_t(y) * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

bool allZero(const std::vector<uint8_t>& bytes) {
  // An empty vector passes too, so check the size separately where missing pixels would matter.
  for (uint8_t b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

// ---- surfaces without an engine ----

TEST(PixelSurfaceContext, SurfacesGetDistinctNonZeroHandlesThatAreNeverReused) {
  PixelSurfaceContext context;
  std::set<void*> seen;
  for (int i = 0; i < 3; ++i) {
    void* surface = context.CreateRenderingSurface(4, 4, 0, 0);
    ASSERT_NE(surface, nullptr);
    // Each surface is destroyed before the next is created, so a handle taken from a reused
    // address would turn up as a duplicate in the set.
    EXPECT_TRUE(seen.insert(surface).second);
    context.DestroyRenderingSurface(surface);
  }
  // Drained surfaces do not give their handles back, not even to another context.
  void* keep = context.CreateRenderingSurface(4, 4, 0, 0);
  context.ClearPendingFirstBlit(keep);
  // No frame was ever written to this surface, yet its blits still count towards the drain: a blit
  // that finds nothing new counts, unlike one that times out.
  for (int i = 0; i < PixelSurfaceContext::kBlitsBeforeDrain; ++i) context.Blit(keep);
  EXPECT_EQ(context.retiredSurfaceCount(), 0u);
  PixelSurfaceContext other;
  void* later = other.CreateRenderingSurface(4, 4, 0, 0);
  EXPECT_EQ(seen.count(later), 0u);
  EXPECT_NE(later, keep);
}

TEST(PixelSurfaceContext, ZeroSizedSurfacesAreRefused) {
  PixelSurfaceContext context;
  ::testing::internal::CaptureStdout();
  // One zero dimension is enough to be refused, and no surface is registered for the null handle.
  EXPECT_EQ(context.CreateRenderingSurface(0, 300, 0, 0), nullptr);
  EXPECT_EQ(context.CreateRenderingSurface(300, 0, 0, 0), nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed to create a 0x300 pixel surface"), std::string::npos) << out;
  EXPECT_EQ(context.liveSurfaceCount(), 0u);
}

TEST(PixelSurfaceContext, ANewSurfaceShowsNothingAndItsFirstBlitCopiesNothing) {
  PixelSurfaceContext context;
  void* surface = context.CreateRenderingSurface(3, 2, 7, 9);
  SurfacePixels before = context.ReadSurfacePixels(surface);
  ASSERT_TRUE(before.found);
  EXPECT_EQ(before.width, 3u);
  EXPECT_EQ(before.height, 2u);
  EXPECT_EQ(before.frames, 0u);
  ASSERT_EQ(before.rgba.size(), 3u * 2u * 4u);
  EXPECT_TRUE(allZero(before.rgba));

  // A frame lands in the back buffer; the pending first blit still copies nothing.
  void* image = context.CreateExternalImageForSurface(surface);
  std::shared_ptr<PixelSurface> pixels = surfaceForExternalImage(image);
  ASSERT_NE(pixels, nullptr);
  std::fill_n(pixels->beginWrite(), pixels->byteCount(), uint8_t(200));
  pixels->finishWrite();
  EXPECT_TRUE(context.isPendingFirstBlit(surface));
  // This blit uses up the pending mark but not the waiting frame, which the next blit brings to
  // the front.
  EXPECT_FALSE(context.Blit(surface));
  EXPECT_FALSE(context.isPendingFirstBlit(surface));
  EXPECT_EQ(context.ReadSurfacePixels(surface).frames, 0u);
  EXPECT_TRUE(context.Blit(surface));
  const SurfacePixels after = context.ReadSurfacePixels(surface);
  EXPECT_EQ(after.frames, 1u);
  // Pixel (2, 1) is the last one of the 3x2 image, so this also shows that the copy reached the
  // end of the buffer.
  EXPECT_EQ(pixelAt(after.rgba, 3, 2, 1), (std::array<uint8_t, 4>{200, 200, 200, 200}));
  // Nothing new since: the front stays.
  EXPECT_FALSE(context.Blit(surface));
  EXPECT_EQ(context.ReadSurfacePixels(surface).frames, 1u);
}

TEST(PixelSurfaceContext, ClearingThePendingMarkLetsTheFirstBlitCopy) {
  PixelSurfaceContext context;
  void* surface = context.CreateRenderingSurface(2, 2, 0, 0);
  std::shared_ptr<PixelSurface> pixels =
      surfaceForExternalImage(context.CreateExternalImageForSurface(surface));
  // Only one byte is written: finishWrite is what makes a frame complete, however much of the
  // buffer was touched.
  pixels->beginWrite()[0] = 9;
  pixels->finishWrite();
  context.ClearPendingFirstBlit(surface);
  EXPECT_TRUE(context.Blit(surface));
  EXPECT_EQ(context.ReadSurfacePixels(surface).rgba[0], 9);
}

TEST(PixelSurfaceContext, AFrameStillLandingIsNeverShownAndDefersTheDrain) {
  PixelSurfaceContext context;
  void* old = context.CreateRenderingSurface(2, 2, 0, 0);
  void* surface = context.CreateRenderingSurface(2, 2, 0, 0);
  context.ClearPendingFirstBlit(surface);
  std::shared_ptr<PixelSurface> pixels =
      surfaceForExternalImage(context.CreateExternalImageForSurface(surface));
  // Gives the graveyard one entry, so that a drain coming too early would show in
  // retiredSurfaceCount.
  context.DestroyRenderingSurface(old);
  ASSERT_EQ(context.retiredSurfaceCount(), 1u);

  uint8_t* back = pixels->beginWrite();  // a read-back that has not landed
  back[0] = 77;
  ::testing::internal::CaptureStderr();
  // One blit more than a drain needs. Each finds only the unfinished write and gives up, so if
  // such blits counted, the old surface would already be gone.
  for (int i = 0; i < PixelSurfaceContext::kBlitsBeforeDrain + 1; ++i) {
    EXPECT_FALSE(context.Blit(surface));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Blit: graveyard drain DEFERRED"), std::string::npos) << err;
  // The half-written frame did not reach the front, and timed-out blits did not count.
  EXPECT_EQ(context.ReadSurfacePixels(surface).frames, 0u);
  EXPECT_EQ(context.ReadSurfacePixels(surface).rgba[0], 0);
  EXPECT_EQ(context.retiredSurfaceCount(), 1u);

  pixels->finishWrite();
  EXPECT_TRUE(context.Blit(surface));
  EXPECT_EQ(context.ReadSurfacePixels(surface).rgba[0], 77);
  // The successful blit above was the first to count; starting at 1 adds the four that bring the
  // total to five.
  for (int i = 1; i < PixelSurfaceContext::kBlitsBeforeDrain; ++i) context.Blit(surface);
  EXPECT_EQ(context.retiredSurfaceCount(), 0u);
}

TEST(PixelSurface, TwoReadBacksOfOneFrameCompleteOnlyWhenBothLanded) {
  PixelSurface surface(1, 1, 1);
  surface.beginWrite()[0] = 1;
  // Called while the first write is still open, this must return the same buffer: the front
  // checked below holds byte 0 from the first call and byte 1 from this one.
  surface.beginWrite()[1] = 2;  // a second view bound to the same surface
  surface.finishWrite();
  EXPECT_TRUE(surface.writing());
  // Open writes are counted, so one finishWrite leaves one outstanding. The swap waits for it no
  // longer than the given millisecond and then reports TimedOut.
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::TimedOut);
  surface.finishWrite();
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped);
  std::vector<uint8_t> front;
  EXPECT_EQ(surface.copyFront(front), 1u);
  EXPECT_EQ(front, (std::vector<uint8_t>{1, 2, 0, 0}));
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::NothingNew);
}

// The live path shows a surface's front without copying it: a front a reader still holds
// must keep its pixels while later frames are read back and moved to the front.
TEST(PixelSurface, AFrontSharedWithAReaderKeepsItsPixelsWhileLaterFramesLand) {
  PixelSurface surface(1, 2, 1);
  // Lands and shows one whole frame. Each call swaps exactly once, so the values 1 to 10 used
  // below also match the surface's frame count.
  const auto frame = [&](uint8_t value) {
    uint8_t* back = surface.beginWrite();
    std::fill(back, back + surface.byteCount(), value);
    surface.finishWrite();
    EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped);
  };
  frame(1);
  uint64_t frames = 0;
  // The shared pointer is the reader's claim on the buffer: while it is held, the writer has to
  // put new frames somewhere else. The frame count comes back through the argument.
  std::shared_ptr<const std::vector<uint8_t>> shown = surface.shareFront(frames);
  EXPECT_EQ(frames, 1u);
  ASSERT_TRUE(shown);
  // Four more frames pass, so a writer cycling through a few buffers would come round to the held
  // one and overwrite its 1s.
  for (uint8_t value = 2; value <= 5; ++value) frame(value);
  EXPECT_EQ(*shown, std::vector<uint8_t>(8, 1)) << "a held front was written again";
  std::vector<uint8_t> front;
  EXPECT_EQ(surface.copyFront(front), 5u);
  EXPECT_EQ(front, std::vector<uint8_t>(8, 5));

  // Two readers at once (the registrar's frame and the one being painted), then let go:
  // frames keep landing in buffers nobody holds.
  std::shared_ptr<const std::vector<uint8_t>> older = surface.shareFront(frames);
  frame(6);
  std::shared_ptr<const std::vector<uint8_t>> newer = surface.shareFront(frames);
  // Three buffers are held at this point, with frames 1, 5 and 6, and frames 7 and 8 must still
  // find room.
  frame(7);
  frame(8);
  EXPECT_EQ(*older, std::vector<uint8_t>(8, 5));
  EXPECT_EQ(*newer, std::vector<uint8_t>(8, 6));
  shown.reset();
  older.reset();
  newer.reset();
  frame(9);
  frame(10);
  EXPECT_EQ(*surface.shareFront(frames), std::vector<uint8_t>(8, 10));
  EXPECT_EQ(frames, 10u);
}

// The next frame may start rendering right after the last one landed, before the blit that
// shows it: that frame must still reach the front whole, and the newest whole frame wins.
TEST(PixelSurface, AFrameStillWaitingForItsBlitIsShownWhenTheNextReadBackHasBegun) {
  PixelSurface surface(1, 1, 1);
  // Lands a frame without swapping it, so that frames can pile up before a blit.
  const auto land = [&](uint8_t value) {
    std::fill_n(surface.beginWrite(), surface.byteCount(), value);
    surface.finishWrite();
  };
  const auto front = [&] {
    std::vector<uint8_t> rgba;
    surface.copyFront(rgba);
    return rgba;
  };
  land(1);
  uint8_t* next = surface.beginWrite();  // frame 2 is being read back
  next[0] = 2;
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped)
      << "the landed frame waits for no read-back";
  EXPECT_EQ(front(), std::vector<uint8_t>(4, 1));
  // The pointer was taken before the swap and must still be the buffer being written: showing
  // frame 1 may not move or recycle the one that frame 2 is landing in.
  std::fill_n(next, surface.byteCount(), uint8_t(2));
  surface.finishWrite();
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped);
  EXPECT_EQ(front(), std::vector<uint8_t>(4, 2));

  // Frames 3 and 4 land with no blit between them and frame 5 has begun: the blit shows 4,
  // and 3 is never shown.
  land(3);
  land(4);
  // Beginning frame 5 sets the complete frame 4 aside as the ready one, replacing 3, so the next
  // swap has something to show although a write is open.
  std::fill_n(surface.beginWrite(), surface.byteCount(), uint8_t(5));
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped);
  EXPECT_EQ(front(), std::vector<uint8_t>(4, 4));
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::TimedOut)
      << "frame 5 is still landing and nothing else is ready";
  surface.finishWrite();
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped);
  EXPECT_EQ(front(), std::vector<uint8_t>(4, 5));

  // A ready frame overtaken by a newer complete one before any blit is dropped for it.
  land(6);
  land(7);  // 6 became the ready frame when 7 began; 7 has landed since
  // Two whole frames are available, the ready 6 and the newer 7. The swap takes 7 and drops 6, so
  // the following swap finds NothingNew instead of going back to an older picture.
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::Swapped);
  EXPECT_EQ(front(), std::vector<uint8_t>(4, 7));
  EXPECT_EQ(surface.swap(std::chrono::milliseconds(1)), PixelSurface::SwapResult::NothingNew);
  std::vector<uint8_t> rgba;
  EXPECT_EQ(surface.copyFront(rgba), 5u) << "frames that reached the front: 1, 2, 4, 5, 7";
}

TEST(PixelSurfaceContext, DestroyedSurfacesRetireAndDrainAfterFiveBlits) {
  PixelSurfaceContext context;
  void* kept = context.CreateRenderingSurface(2, 2, 0, 0);
  void* gone = context.CreateRenderingSurface(2, 2, 0, 0);
  void* image = context.CreateExternalImageForSurface(gone);
  // A weak pointer lets the test see when the surface is really freed without keeping it alive
  // itself.
  std::weak_ptr<PixelSurface> goneSurface = surfaceForExternalImage(image);
  ::testing::internal::CaptureStderr();
  context.DestroyRenderingSurface(gone);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Destroying rendering surface "), std::string::npos);
  EXPECT_EQ(context.liveSurfaceCount(), 1u);
  EXPECT_EQ(context.retiredSurfaceCount(), 1u);
  // The handle stops working as soon as the surface is destroyed, although its memory lives on
  // until the drain.
  EXPECT_FALSE(context.ReadSurfacePixels(gone).found);
  EXPECT_EQ(context.CreateExternalImageForSurface(gone), nullptr);
  EXPECT_FALSE(goneSurface.expired());  // deferred, not freed yet

  context.ClearPendingFirstBlit(kept);
  // Four blits, one short of the drain, so the retired surface must still be there; the fifth
  // comes separately to have its log captured.
  for (int i = 1; i < PixelSurfaceContext::kBlitsBeforeDrain; ++i) context.Blit(kept);
  EXPECT_EQ(context.retiredSurfaceCount(), 1u);
  ::testing::internal::CaptureStderr();
  context.Blit(kept);
  const std::string drain = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(drain.find("Blit: graveyard drain start (size=1, frames=5)"), std::string::npos) << drain;
  EXPECT_EQ(context.retiredSurfaceCount(), 0u);
  EXPECT_TRUE(goneSurface.expired());
  // The old image pointer serves only as a lookup key here. After the drain it must give null and
  // not a dangling surface.
  EXPECT_EQ(surfaceForExternalImage(image), nullptr);
}

TEST(PixelSurfaceContext, UnknownHandlesAreLoggedAndChangeNothing) {
  PixelSurfaceContext context;
  void* surface = context.CreateRenderingSurface(2, 2, 0, 0);
  void* unknown = reinterpret_cast<void*>(uintptr_t(0xdead0000));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(context.Blit(unknown));
  EXPECT_EQ(context.CreateExternalImageForSurface(unknown), nullptr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Texture handle not found"), std::string::npos) << out;
  EXPECT_NE(out.find("Surface not found for handle in CreateExternalImageForSurface"),
            std::string::npos);
  ::testing::internal::CaptureStderr();
  // Destroying logs to stderr while the two calls above log to stdout, hence the second capture.
  context.DestroyRenderingSurface(unknown);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Surface not found for handle"),
            std::string::npos);
  EXPECT_EQ(context.liveSurfaceCount(), 1u);
  EXPECT_EQ(context.retiredSurfaceCount(), 0u);
  // The failed blit must not use up the pending mark of the surface that does exist.
  EXPECT_TRUE(context.isPendingFirstBlit(surface));
}

TEST(PixelSurfaceContext, ReadingPixelsWithoutASurfaceIsAnError) {
  PixelSurfaceContext context;
  // Three 1s act as a marker: a failed read has to leave both the size and the contents of the
  // output as they were.
  std::vector<uint8_t> out(3, 1);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(context.readPixelsFromImage(2, 2, out));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("there is no rendering surface"),
            std::string::npos);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1}));

  void* surface = context.CreateRenderingSurface(2, 1, 0, 0);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(context.readPixelsFromImage(4, 4, out));  // not the surface's size
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), 3u);

  std::shared_ptr<PixelSurface> pixels =
      surfaceForExternalImage(context.CreateExternalImageForSurface(surface));
  uint8_t* back = pixels->beginWrite();
  const uint8_t rgba[] = {10, 20, 30, 40, 50, 60, 70, 80};
  std::copy(std::begin(rgba), std::end(rgba), back);
  pixels->finishWrite();
  context.ClearPendingFirstBlit(surface);
  context.Blit(surface);
  ::testing::internal::CaptureStdout();
  // No handle is passed, and the context has just this one surface. On success the output grows
  // from 3 to 8 bytes, and red and blue change places: 10, 20, 30, 40 becomes 30, 20, 10, 40.
  ASSERT_TRUE(context.readPixelsFromImage(2, 1, out));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Successfully completed readPixelsFromImage"),
            std::string::npos);
  EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));  // blue, green, red, alpha
}

TEST(PixelSurfaceContext, TheEngineSharesNoGpuContextAndGetsAnOpenGlPlatform) {
  PixelSurfaceContext context;
  EXPECT_EQ(context.GetSharedContext(), nullptr);
  EXPECT_NE(context.GetPlatform(), nullptr);
}

// ---- surfaces bound to engine views ----

class SurfaceRenderTest : public EngineFixture {
 protected:
  // Plain handles without ownership: dropping a Target destroys nothing, so tests can ignore what
  // bindSurface returns.
  struct Target {
    TTexture* color = nullptr;
    TTexture* depth = nullptr;
    TRenderTarget* renderTarget = nullptr;
  };

  void SetUp() override {
    EngineFixture::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so it has to be
    // checked before the engine is used. The manager then stays null, which TearDown allows for.
    if (HasFatalFailure() || IsSkipped()) return;
    manager = RenderManager_create(engine, renderer);
    onRenderThread([this] {
      // Without post-processing there is no tone mapping, so a pure sky colour can be compared as
      // exact bytes, such as 0, 255, 0, 255 for green.
      View_setPostProcessing(view, false);
      View_setViewport(view, 32, 16);
      TView* views[] = {view};
      RenderManager_setRenderable(manager, swapChain, views, 1);
      return 0;
    });
  }

  void TearDown() override {
    // The manager was created from the engine and renderer, so it goes before the base class tears
    // those down.
    if (manager) RenderManager_destroy(manager);
    EngineFixture::TearDown();
  }

  // The colour texture, external image and render target that the viewer builds for
  // a surface, bound to the view.
  Target bindSurface(void* surface, uint32_t width, uint32_t height) {
    void* image = context.CreateExternalImageForSurface(surface);
    EXPECT_NE(image, nullptr);
    return onRenderThread([&] {
      Target t;
      t.color = Texture_build(engine, width, height, 1, 1, kColorUsage, -1, 0, kRgba8);
      // This ties the texture to the surface. The render target below uses the same texture for
      // colour, which is how the view's frames find their way to the surface.
      Texture_setExternalImage(engine, t.color, image);
      t.depth = Texture_build(engine, width, height, 1, 1, kDepthUsage, 0, 0, kDepth24Stencil8);
      t.renderTarget = RenderTarget_create(engine, t.color, t.depth);
      // The viewport follows the surface size so that the view fills the whole image, also after a
      // resize.
      View_setViewport(view, width, height);
      View_setRenderTarget(view, t.renderTarget);
      return t;
    });
  }

  void setSky(float r, float g, float b) {
    onRenderThread([&] {
      // A sky of one solid colour covers the empty view, so every pixel has a known value.
      Scene_setSkybox(scene, Engine_buildColoredSkybox(engine, r, g, b, 1.0f));
      return 0;
    });
  }

  // One frame of the render manager; the engine may skip a frame, so up to three tries.
  void renderFrame() {
    // The result is returned and asserted outside the lambda, because ASSERT_TRUE needs a function
    // that returns void.
    const bool rendered = onRenderThread([this] {
      for (int attempt = 0; attempt < 3; ++attempt) {
        // Time advances by about a sixtieth of a second, in nanoseconds, on skipped attempts too,
        // so no two attempts share a timestamp.
        frameTime += 16'666'666;
        if (RenderManager_render(manager, frameTime)) return true;
        // Lets the queued work finish before the next try, so that a frame skipped because the
        // engine was behind can succeed.
        Engine_flushAndWait(engine);
      }
      return false;
    });
    ASSERT_TRUE(rendered);
  }

  // As a member it is destroyed only after TearDown has run, so its surfaces outlive the render
  // manager.
  PixelSurfaceContext context;
  RenderManager* manager = nullptr;
  uint64_t frameTime = 1'000'000'000;
};

TEST_F(SurfaceRenderTest, ARenderedViewReachesItsSurfaceAtTheSecondBlit) {
  void* surface = context.CreateRenderingSurface(32, 16, 0, 0);
  bindSurface(surface, 32, 16);
  setSky(0.0f, 1.0f, 0.0f);
  renderFrame();
  // The read-back has landed when the frame returns: no waiting on the blit side.
  EXPECT_FALSE(context.Blit(surface));  // the first blit of a new surface copies nothing
  EXPECT_EQ(context.ReadSurfacePixels(surface).frames, 0u);
  EXPECT_TRUE(context.Blit(surface));
  const SurfacePixels shown = context.ReadSurfacePixels(surface);
  EXPECT_EQ(shown.frames, 1u);
  // Checks the four corners, which would expose a viewport or copy that misses the last row or
  // column.
  for (uint32_t y : {0u, 15u}) {
    for (uint32_t x : {0u, 31u}) {
      EXPECT_EQ(pixelAt(shown.rgba, 32, x, y), (std::array<uint8_t, 4>{0, 255, 0, 255}))
          << x << "," << y;
    }
  }
}

TEST_F(SurfaceRenderTest, ResizeShowsTheOldFrameAtTheFirstMarkAndSwitchesAtTheSecond) {
  void* first = context.CreateRenderingSurface(32, 16, 0, 0);
  bindSurface(first, 32, 16);
  setSky(0.0f, 1.0f, 0.0f);
  renderFrame();
  // The first blit only uses up the pending mark; the second one shows the green frame.
  context.Blit(first);
  context.Blit(first);
  ASSERT_EQ(context.ReadSurfacePixels(first).frames, 1u);

  // The resize: a new surface of the new size; the view renders into it from now on.
  void* second = context.CreateRenderingSurface(16, 8, 0, 0);
  bindSurface(second, 16, 8);
  setSky(1.0f, 0.0f, 0.0f);
  renderFrame();

  // First mark: the old surface is blitted and still shows its last complete frame.
  EXPECT_FALSE(context.Blit(first));
  const SurfacePixels oldShown = context.ReadSurfacePixels(first);
  EXPECT_EQ(oldShown.frames, 1u);
  EXPECT_EQ(pixelAt(oldShown.rgba, 32, 5, 5), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(context.ReadSurfacePixels(second).frames, 0u);

  // Second mark: the new surface gets its whole frame before anyone is pointed at it.
  renderFrame();
  // Without this, the blit would copy nothing and readers would be sent to an empty surface once
  // the old one is destroyed.
  context.ClearPendingFirstBlit(second);
  EXPECT_TRUE(context.Blit(second));
  context.DestroyRenderingSurface(first);
  const SurfacePixels newShown = context.ReadSurfacePixels(second);
  EXPECT_EQ(newShown.width, 16u);
  EXPECT_EQ(newShown.height, 8u);
  EXPECT_EQ(pixelAt(newShown.rgba, 16, 15, 7), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_FALSE(context.ReadSurfacePixels(first).found);

  // The retired surface is freed after five blits while the view keeps rendering.
  for (int i = 0; i < PixelSurfaceContext::kBlitsBeforeDrain; ++i) {
    renderFrame();
    context.Blit(second);
  }
  EXPECT_EQ(context.retiredSurfaceCount(), 0u);
  // One frame from the switch plus five from the loop. The red frame rendered before the first
  // mark was overtaken by the next one before any blit, so it does not count.
  EXPECT_EQ(context.ReadSurfacePixels(second).frames, 6u);
}

TEST_F(SurfaceRenderTest, AViewWithoutASurfaceBindingWritesNoSurface) {
  void* surface = context.CreateRenderingSurface(32, 16, 0, 0);
  int stray = 0;  // not an external image of any surface
  ::testing::internal::CaptureStdout();
  onRenderThread([&] {
    TTexture* color = Texture_build(engine, 32, 16, 1, 1, kColorUsage, -1, 0, kRgba8);
    Texture_setExternalImage(engine, color, &stray);
    TTexture* depth = Texture_build(engine, 32, 16, 1, 1, kDepthUsage, 0, 0, kDepth24Stencil8);
    View_setRenderTarget(view, RenderTarget_create(engine, color, depth));
    return 0;
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("is not a live rendering surface"), std::string::npos) << out;
  setSky(0.0f, 0.0f, 1.0f);
  renderFrame();
  // With the mark cleared, a false result below can only mean that no frame arrived, not that the
  // first blit was held back.
  context.ClearPendingFirstBlit(surface);
  EXPECT_FALSE(context.Blit(surface));
  EXPECT_TRUE(allZero(context.ReadSurfacePixels(surface).rgba));
}

TEST_F(SurfaceRenderTest, DestroyingATextureDropsItsSurfaceBinding) {
  void* surface = context.CreateRenderingSurface(8, 8, 0, 0);
  void* image = context.CreateExternalImageForSurface(surface);
  const bool boundBefore = onRenderThread([&] {
    TTexture* color = Texture_build(engine, 8, 8, 1, 1, kColorUsage, -1, 0, kRgba8);
    Texture_setExternalImage(engine, color, image);
    // Looked up before the destroy, so that the null found afterwards is known to come from
    // destroying the texture and not from a binding that never worked.
    const bool bound = surfaceForTexture(color) != nullptr;
    Engine_destroyTexture(engine, color);
    // A texture made later at the same address must not find the old surface.
    EXPECT_EQ(surfaceForTexture(color), nullptr);
    return bound;
  });
  EXPECT_TRUE(boundBefore);
}

TEST_F(SurfaceRenderTest, ASurfaceDestroyedAndDrainedNoLongerReceivesFrames) {
  void* surface = context.CreateRenderingSurface(32, 16, 0, 0);
  void* image = context.CreateExternalImageForSurface(surface);
  std::weak_ptr<PixelSurface> pixels = surfaceForExternalImage(image);
  bindSurface(surface, 32, 16);
  // A destroyed surface can no longer be blitted, so a second one is needed to supply the blits
  // that drive the drain.
  void* other = context.CreateRenderingSurface(2, 2, 0, 0);
  context.ClearPendingFirstBlit(other);
  context.DestroyRenderingSurface(surface);
  for (int i = 0; i < PixelSurfaceContext::kBlitsBeforeDrain; ++i) context.Blit(other);
  EXPECT_TRUE(pixels.expired());
  setSky(0.0f, 1.0f, 0.0f);
  renderFrame();  // the view still renders; there is just no surface to fill
  EXPECT_TRUE(pixels.expired());
}

}  // namespace

namespace {

TEST_F(SurfaceRenderTest, AnEngineRunsOnTheContextsPlatformAndSharedContext) {
  const bool drew = onRenderThread([this] {
    // A second engine next to the fixture's, started with the platform and the null shared context
    // that this context hands out.
    TEngine* own = Engine_create(1, context.GetPlatform(), context.GetSharedContext(), 1, false);
    if (!own) return false;
    TRenderer* ownRenderer = Engine_createRenderer(own);
    TSwapChain* ownSwapChain = Engine_createHeadlessSwapChain(own, 8, 8, 0);
    bool began = false;
    for (int attempt = 0; attempt < 3 && !began; ++attempt) {
      began = Renderer_beginFrame(ownRenderer, ownSwapChain, 0);
      // endFrame may only follow a beginFrame that returned true; a declined frame is flushed and
      // tried again, at most three times.
      if (began) Renderer_endFrame(ownRenderer);
      Engine_flushAndWait(own);
    }
    Engine_destroy(own);
    return began;
  });
  EXPECT_TRUE(drew);
}

}  // namespace
