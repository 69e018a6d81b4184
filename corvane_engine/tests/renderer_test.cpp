/*
 * Renders real frames with the engine and checks the pixels read back, along with render target
 * creation and the frame times plug-ins receive. Most tests set up view, scene and renderer on the
 * render thread, draw into a 64 by 64 render target or the swap chain, and compare single pixels.
 * Calls that answer through a callback are awaited on the test thread before their result is used.
 * The plug-in tests share a global registry, which they clear before their local plug-in goes out
 * of scope.
 */
#include <filament/Engine.h>
#include <filament/Texture.h>

#include "engine_test_support.h"
#include "rendering/plugin_registry.h"

using namespace corvane;
using namespace corvane::testing;
using filament::Texture;

namespace {

class RendererTest : public EngineFixture {
 protected:
  // Builds the colour and depth attachments and the target on the render thread. The size of 64
  // has to agree with the row width that expectPixel assumes.
  void makeRenderTarget() {
    onRenderThread([this] {
      color = Texture::Builder()
                  .width(64).height(64).levels(1)
                  .usage(Texture::Usage::COLOR_ATTACHMENT | Texture::Usage::SAMPLEABLE)
                  .format(Texture::InternalFormat::RGBA8)
                  .build(*engine);
      depth = Texture::Builder()
                  .width(64).height(64).levels(1)
                  .usage(Texture::Usage::DEPTH_ATTACHMENT)
                  .format(Texture::InternalFormat::DEPTH24)
                  .build(*engine);
      target = RenderTarget_create(engine, color, depth);
      return 0;
    });
    ASSERT_NE(target, nullptr);
  }

  static void expectPixel(const std::vector<uint8_t>& pixels, int x, int y,
                          std::array<int, 4> rgba) {
    // Rows are 64 pixels wide with 4 bytes per pixel: x 10, y 48 starts at (48 * 64 + 10) * 4 =
    // 12328. The tolerance of 1 below allows for rounding to 8 bits.
    const size_t at = (size_t(y) * 64 + size_t(x)) * 4;
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(pixels[at + c], rgba[c], 1) << "pixel " << x << "," << y << " channel " << c;
    }
  }

  TTexture* color = nullptr;
  TTexture* depth = nullptr;
  TRenderTarget* target = nullptr;
};

TEST_F(RendererTest, ColourSkyboxIntoARenderTargetReadsBackAsItsColour) {
  makeRenderTarget();
  onRenderThread([this] {
    // Post-processing includes colour grading, which would change the values; without it the
    // skybox colour can be compared directly.
    View_setPostProcessing(view, false);
    View_setRenderTarget(view, target);
    Scene_setSkybox(scene, Engine_buildColoredSkybox(engine, 0.0f, 1.0f, 0.0f, 1.0f));
    return 0;
  });
  const auto pixels = renderAndReadPixels(target);
  // Samples the corners, edges and middle, so a partly covered target is noticed.
  for (int y : {0, 31, 63})
    for (int x : {0, 32, 63}) expectPixel(pixels, x, y, {0, 255, 0, 255});
}

// The viewport's origin is the bottom left of the image; the read-back buffer holds
// the top row of the image first (row y of the buffer is image row 63 - y from the
// bottom), for render targets and swap chains alike.
class ReadBackRowOrder : public RendererTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadBackRowOrder, BufferStartsWithTheTopRowOfTheImage) {
  const bool useTarget = GetParam();
  if (useTarget) makeRenderTarget();
  onRenderThread([&] {
    View_setPostProcessing(view, false);
    if (useTarget) View_setRenderTarget(view, target);
    // Image rows 0 to 15 from the bottom are buffer rows 63 down to 48. Buffer row 47 is therefore
    // the last one in the clear colour and row 48 the first one in the skybox colour.
    View_setViewport(view, 64, 16);  // the skybox covers the bottom 16 image rows only
    // Blue fills what the small viewport leaves uncovered, so the boundary between the two colours
    // shows which way up the buffer is.
    Renderer_setClearOptions(renderer, 0.0, 0.0, 1.0, 1.0, 0, true, false);
    Scene_setSkybox(scene, Engine_buildColoredSkybox(engine, 1.0f, 0.0f, 0.0f, 1.0f));
    return 0;
  });
  // Null selects the swap chain as the source, so both instances run the same expectations.
  const auto pixels = renderAndReadPixels(useTarget ? target : nullptr);
  expectPixel(pixels, 10, 0, {0, 0, 255, 255});
  expectPixel(pixels, 10, 47, {0, 0, 255, 255});
  expectPixel(pixels, 10, 48, {255, 0, 0, 255});
  expectPixel(pixels, 10, 63, {255, 0, 0, 255});
}

INSTANTIATE_TEST_SUITE_P(Sources, ReadBackRowOrder, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "RenderTarget" : "SwapChain"; });

TEST_F(RendererTest, WithoutARenderTargetTheSwapChainIsRead) {
  onRenderThread([this] {
    View_setPostProcessing(view, false);
    Scene_setSkybox(scene, Engine_buildColoredSkybox(engine, 1.0f, 1.0f, 0.0f, 1.0f));
    return 0;
  });
  const auto pixels = renderAndReadPixels(nullptr);
  expectPixel(pixels, 32, 32, {255, 255, 0, 255});
}

TEST_F(RendererTest, WithoutASkyboxTheClearColourShows) {
  makeRenderTarget();
  onRenderThread([this] {
    View_setPostProcessing(view, false);
    View_setRenderTarget(view, target);
    TSkybox* sky = Engine_buildColoredSkybox(engine, 1.0f, 0.0f, 0.0f, 1.0f);
    Scene_setSkybox(scene, sky);
    // Takes the red skybox out again. If it stayed in the scene, the pixel would be red and not
    // the blue clear colour set next.
    Scene_setSkybox(scene, nullptr);
    Renderer_setClearOptions(renderer, 0.0, 0.0, 1.0, 1.0, 0, true, false);
    return 0;
  });
  const auto pixels = renderAndReadPixels(target);
  expectPixel(pixels, 32, 32, {0, 0, 255, 255});
}

TEST_F(RendererTest, BeginFrameTwinAnswersThroughItsCallback) {
  static Completions* sink;
  Completions done;
  sink = &done;
  Renderer_beginFrameRenderThread(renderer, swapChain, 0, [](bool began) { sink->add(began); });
  ASSERT_TRUE(done.waitFor(1));
  EXPECT_EQ(done.values[0], 1);
  // The twin really opened a frame, so it has to be closed here, and the wait lets the engine
  // finish before the fixture is torn down.
  onRenderThread([this] {
    Renderer_endFrame(renderer);
    Engine_flushAndWait(engine);
    return 0;
  });
}

TEST_F(RendererTest, RenderTargetKeepsItsAttachmentsAndIsDestroyedOnce) {
  makeRenderTarget();
  // The target hands back the same texture pointers it was created from, not wrappers or copies.
  EXPECT_EQ(RenderTarget_getColorTexture(target), color);
  EXPECT_EQ(RenderTarget_getDepthTexture(target), depth);
  onRenderThread([this] {
    EXPECT_TRUE(RenderTarget_destroy(engine, target));
    return 0;
  });
}

struct MissingAttachment {
  bool color;
  bool depth;
};

// Goes by position, so the names must stay in the order of the values listed for the suite: index
// 0 has colour but no depth and is called "NoDepth".
std::string attachmentName(size_t index) {
  const char* names[] = {"NoDepth", "NoColor", "Neither"};
  return names[index];
}

class RenderTargetMissingAttachment : public RendererTest,
                                      public ::testing::WithParamInterface<MissingAttachment> {};

TEST_P(RenderTargetMissingAttachment, AnswersNullAndPrintsTheError) {
  // Real attachments are made first, so each case differs from a valid call only in the textures
  // replaced by null.
  makeRenderTarget();
  static Completions* sink;
  Completions done;
  sink = &done;
  TTexture* c = GetParam().color ? color : nullptr;
  TTexture* d = GetParam().depth ? depth : nullptr;
  ::testing::internal::CaptureStdout();
  RenderTarget_createRenderThread(engine, c, d, [](TRenderTarget* rt) {
    sink->add(reinterpret_cast<int64_t>(rt));
  });
  // The callback is also called when creation fails, with null, which is stored as 0.
  ASSERT_TRUE(done.waitFor(1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(done.values[0], 0);
  // The prefix and the rest are searched separately because a directory may stand between them.
  // The second text includes the source position of the message and has to follow when that
  // statement moves.
  EXPECT_NE(out.find("Error: "), std::string::npos);
  EXPECT_NE(out.find("render_target_exports.cpp:27 Color & depth attachments must be provided\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Attachments, RenderTargetMissingAttachment,
                         ::testing::Values(MissingAttachment{true, false},
                                           MissingAttachment{false, true},
                                           MissingAttachment{false, false}),
                         [](const auto& info) { return attachmentName(info.index); });

TEST_F(RendererTest, RenderTargetTwinRegistersTheTargetWithTheEnginesThread) {
  makeRenderTarget();
  static Completions* sink;
  Completions done;
  sink = &done;
  RenderTarget_createRenderThread(engine, color, depth, [](TRenderTarget* rt) {
    sink->add(reinterpret_cast<int64_t>(rt));
  });
  ASSERT_TRUE(done.waitFor(1));
  auto* made = reinterpret_cast<TRenderTarget*>(done.values[0]);
  ASSERT_NE(made, nullptr);
  // Registration ties the new target to the fixture's thread, so later lookups for it lead to the
  // thread that created it.
  EXPECT_EQ(rendering::registeredOwner(made), thread);
}

class CountingPlugin : public plugin::Plugin {
 public:
  void update(uint64_t frameTimeNanos) override { times.push_back(frameTimeNanos); }
  const char* name() const override { return "Counting"; }
  void cleanup() override {}
  std::vector<uint64_t> times;
};

TEST_F(RendererTest, EveryBegunFrameUpdatesThePluginsOnceWithASteadyClockTime) {
  CountingPlugin counting;
  ::testing::internal::CaptureStdout();
  plugin::registerPlugin("Counting", &counting);
  ::testing::internal::GetCapturedStdout();
  // Dividing by one nanosecond turns the clock's duration into a plain count, the unit in which
  // plug-ins get their frame time.
  const uint64_t before = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1));
  renderAndReadPixels(nullptr);
  renderAndReadPixels(nullptr);
  const uint64_t after = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1));
  // Done before the checks, because a failing ASSERT returns at once and would leave the registry
  // pointing at the local plug-in.
  plugin::clearPlugins();
  ASSERT_EQ(counting.times.size(), 2u);
  for (uint64_t t : counting.times) {
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
  }
  // Equal times are allowed, since a steady clock does not go back but may give the same reading
  // twice.
  EXPECT_LE(counting.times[0], counting.times[1]);
}

TEST_F(RendererTest, AFrameWithNoPluginRegisteredUpdatesNone) {
  CountingPlugin counting;
  ::testing::internal::CaptureStdout();
  plugin::registerPlugin("Counting", &counting);
  ::testing::internal::GetCapturedStdout();
  // The plug-in is registered and then cleared, so an empty list shows that clearing really
  // disconnects it and not merely that nothing was added.
  plugin::clearPlugins();
  renderAndReadPixels(nullptr);
  EXPECT_TRUE(counting.times.empty());
}

TEST_F(RendererTest, AnExplicitVsyncTimeIsTheFrameTime) {
  CountingPlugin counting;
  ::testing::internal::CaptureStdout();
  plugin::registerPlugin("Counting", &counting);
  ::testing::internal::GetCapturedStdout();
  const uint64_t vsync = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch() / std::chrono::nanoseconds(1));
  onRenderThread([&] {
    // The frame is ended only if it began. The vsync value passed here must reach the plug-in
    // unchanged, unlike the times above, which are only bounded by two clock readings.
    if (Renderer_beginFrame(renderer, swapChain, vsync)) Renderer_endFrame(renderer);
    Engine_flushAndWait(engine);
    return 0;
  });
  plugin::clearPlugins();
  ASSERT_EQ(counting.times.size(), 1u);
  EXPECT_EQ(counting.times[0], vsync);
}

TEST_F(RendererTest, FrameRateAndClearOptionsAreAccepted) {
  onRenderThread([this] {
    // Nothing reads the frame rate options back; the test shows that a frame still renders after
    // they are set.
    Renderer_setFrameRateOptions(renderer, 0.1f, 0.2f, 0.0, 2);
    View_setPostProcessing(view, false);
    Renderer_setClearOptions(renderer, 0.0, 1.0, 0.0, 1.0, 0, true, false);
    return 0;
  });
  const auto pixels = renderAndReadPixels(nullptr);
  // There is no skybox in this test, so the green clear colour is what ends up in the swap chain.
  expectPixel(pixels, 1, 1, {0, 255, 0, 255});
}

}  // namespace
