#pragma once
// Declarations of the exports the tests call, and helpers that run code on the
// library's render thread and wait for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <filament/Texture.h>

#include "c_api/api_types.h"
#include "rendering/render_thread.h"

using IdCb = IdCallback;

namespace corvane::testing {

inline bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

#define CORVANE_REQUIRE_DISPLAY()                                              \
  do {                                                                         \
    if (!::corvane::testing::haveDisplay()) GTEST_SKIP() << "no X display (DISPLAY is unset)"; \
  } while (0)

// Runs `fn` on the default render thread and waits for its result.
template <class Fn>
auto onRenderThread(Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  std::packaged_task<R()> task(std::move(fn));
  std::future<R> result = task.get_future();
  auto holder = std::make_shared<std::packaged_task<R()>>(std::move(task));
  corvane::rendering::activeOrDefaultThread()->append([holder] { (*holder)(); });
  return result.get();
}

// Waits until every task queued so far on the thread has run.
inline void drain(RenderThread* thread) {
  std::promise<void> done;
  thread->append([&] { done.set_value(); });
  done.get_future().wait();
}

// Collects completion values from callbacks on the render thread.
struct Completions {
  std::mutex lock;
  std::condition_variable signal;
  std::vector<int64_t> values;

  void add(int64_t v) {
    {
      std::lock_guard g(lock);
      values.push_back(v);
    }
    signal.notify_all();
  }
  bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock g(lock);
    return signal.wait_for(g, timeout, [&] { return values.size() >= count; });
  }
};

// An engine on the default render thread with one renderer, 64x64 headless swap
// chain, view, scene and camera; everything is made and destroyed on that thread.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CORVANE_REQUIRE_DISPLAY();
    thread = static_cast<RenderThread*>(RenderThread_create());
    ASSERT_NE(thread, nullptr);
    engine = onRenderThread([] { return Engine_create(1, nullptr, nullptr, 1, false); });
    ASSERT_NE(engine, nullptr);
    corvane::rendering::registerOwner(engine, thread);
    onRenderThread([this] {
      renderer = Engine_createRenderer(engine);
      swapChain = Engine_createHeadlessSwapChain(engine, 64, 64, 0);
      view = Engine_createView(engine);
      scene = Engine_createScene(engine);
      entityManager = Engine_getEntityManager(engine);
      cameraEntity = EntityManager_createEntity(entityManager);
      camera = Engine_createCamera(engine, cameraEntity);
      View_setScene(view, scene);
      View_setCamera(view, camera);
      View_setViewport(view, 64, 64);
      return 0;
    });
  }

  void TearDown() override {
    if (engine) {
      onRenderThread([this] {
        // The engine's shutdown does not free the swap chains left to it.
        if (swapChain) Engine_destroySwapChain(engine, swapChain);
        Engine_destroy(engine);
        return 0;
      });
    }
    if (thread) RenderThread_destroy(thread);
  }

  // Renders one frame of the view (the engine may skip a frame: up to three tries) and
  // reads back width x height RGBA8 pixels of `target` (null: the swap chain), top row
  // first. Unwritten bytes stay 7.
  std::vector<uint8_t> renderAndReadPixels(TRenderTarget* target, uint32_t width = 64,
                                           uint32_t height = 64) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 7);
    const bool rendered = onRenderThread([&] {
      for (int attempt = 0; attempt < 3; ++attempt) {
        if (Renderer_beginFrame(renderer, swapChain, 0)) {
          Renderer_render(renderer, view);
          Renderer_readPixels(renderer, width, height, 0, 0, target, 6, 0, pixels.data(),
                              pixels.size());
          Renderer_endFrame(renderer);
          Engine_flushAndWait(engine);
          return true;
        }
        Engine_flushAndWait(engine);
      }
      return false;
    });
    EXPECT_TRUE(rendered);
    return pixels;
  }

  // An RGBA8 colour target with a depth attachment, size x size; call on the render
  // thread. The textures are handed out for a test that frees them with the target.
  TRenderTarget* makeColorDepthTarget(uint32_t size, TTexture** colorOut = nullptr,
                                      TTexture** depthOut = nullptr) {
    using filament::Texture;
    TTexture* color = Texture::Builder().width(size).height(size).levels(1)
                          .usage(Texture::Usage::COLOR_ATTACHMENT | Texture::Usage::SAMPLEABLE)
                          .format(Texture::InternalFormat::RGBA8).build(*engine);
    TTexture* depth = Texture::Builder().width(size).height(size).levels(1)
                          .usage(Texture::Usage::DEPTH_ATTACHMENT)
                          .format(Texture::InternalFormat::DEPTH24).build(*engine);
    if (colorOut) *colorOut = color;
    if (depthOut) *depthOut = depth;
    return RenderTarget_create(engine, color, depth);
  }

  RenderThread* thread = nullptr;
  TEngine* engine = nullptr;
  TRenderer* renderer = nullptr;
  TSwapChain* swapChain = nullptr;
  TView* view = nullptr;
  TScene* scene = nullptr;
  TCamera* camera = nullptr;
  TEntityManager* entityManager = nullptr;
  EntityId cameraEntity = 0;
};

}  // namespace corvane::testing
