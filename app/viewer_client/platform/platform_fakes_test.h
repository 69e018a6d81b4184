/*
 * Replaces the engine, the tick source and the lifecycle source with objects that render nothing.
 * The engine fakes share one Journal by reference, so it must outlive them; note() writes an event
 * first and then throws if that name was planted. Inside a coroutine the exception travels in the
 * returned task and reaches whoever awaits it. Results are stored after the note, so a failed call
 * is recorded but leaves them as they were. Helpers that tick, move or release pump the event loop
 * until idle, so a test can check the effect at once.
 */
#pragma once
// Test doubles for the platform layer: a tick source driven by the test, an application
// lifecycle the test moves, and an engine application whose objects write what happens to
// them into one journal and fail on request.
#include <QCoroTask>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/viewer_client/interface/filament_app.h"
#include "app/viewer_client/platform/app_lifecycle.h"
#include "app/viewer_client/platform/frame_scheduler.h"
#include "toolkit/async/completer.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::viewer::testing {

// Never ticks by itself. tick() does nothing before start() or after stop(), while tickWith()
// takes the entry point from the caller, so a test can keep it and deliver a late tick after
// stop().
class FakeTickSource final : public TickSource {
 public:
  void start(TickCallback listener, int32_t fps) override {
    ++starts;
    lastFps = fps;
    this->listener = listener;
  }
  void stop() override {
    ++stops;
    listener = nullptr;
  }
  // Calls the entry point the scheduler handed over, as the engine's thread would.
  void tickWith(TickCallback entry) {
    entry(123);
    toolkit::testing::pumpUntilIdle();
  }
  void tick() {
    if (listener) tickWith(listener);
  }

  int starts = 0;
  int stops = 0;
  int32_t lastFps = 0;
  TickCallback listener = nullptr;
};

class FakeLifecycleSource final : public AppLifecycleSource {
 public:
  std::optional<AppLifecycleState> current() const override { return state; }
  void setListener(Listener l) override { listener = std::move(l); }
  // The state changes before the listener runs, so a listener that asks current() gets the new
  // value. Without a listener the move is still remembered.
  void move(AppLifecycleState to) {
    state = to;
    if (listener) listener(to);
    toolkit::testing::pumpUntilIdle();
  }
  bool observed() const { return static_cast<bool>(listener); }

  // Empty until a test sets it or calls move(); current() then reports no known state.
  std::optional<AppLifecycleState> state;
  Listener listener;
};

// Captures log lines for the test's lifetime.
class LogCapture {
 public:
  // Setting a sink replaces the one before, so two captures cannot work side by side. The lambda
  // holds this, which is why the destructor has to clear the sink before the members go.
  LogCapture() {
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { toolkit::Logger::setSink({}); }
  int count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    // Adds one per line that contains the text, however often it occurs in that line.
    for (const auto& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Guards lines_ against a line logged on another thread while a test reads; mutable because the
  // const readers lock it as well.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Journal {
  std::vector<std::string> events;
  std::multiset<std::string> failures;  // each entry fails one call of that name
  int nextId = 1;

  // The event is listed even when it fails. Two entries of one name in failures fail the first two
  // matching calls, and the third succeeds. Names must match whole: planting createTexture alone
  // would not fail createTexture depth.
  void note(const std::string& event) {
    events.push_back(event);
    if (auto it = failures.find(event); it != failures.end()) {
      // Erasing by iterator removes one entry; erasing by key would drop all equal ones at once.
      failures.erase(it);
      throw std::runtime_error("injected failure of " + event);
    }
  }
  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }
  bool contains(const std::string& event) const { return count(event) > 0; }
};

// Makes a handle that differs per id and is only good for comparing, as no object lies there: id 1
// gives 0x1010, id 2 gives 0x1020.
inline uintptr_t fakeAddress(int id) { return 0x1000u + static_cast<uintptr_t>(id) * 16u; }

class FakeTexture final : public Texture {
 public:
  FakeTexture(Journal& j, std::string name, TextureFormat format) : journal(j), name(std::move(name)), format(format) {}
  TTexture* handle() const override { return reinterpret_cast<TTexture*>(fakeAddress(id)); }
  TextureFormat getFormat() const override { return format; }
  QCoro::Task<void> setImage(int, std::vector<uint8_t>, int, int, PixelDataFormat, PixelDataType) override {
    co_return;
  }
  QCoro::Task<void> generateMipmaps() override { co_return; }
  QCoro::Task<void> destroy() override {
    journal.note("destroy " + name);
    co_return;
  }
  Journal& journal;
  std::string name;
  TextureFormat format;
  // Members are initialised in declaration order, so journal has to stand above id. Textures,
  // targets, views and the app's swap chains draw from the same counter, so their handles do not
  // collide within one journal.
  int id = journal.nextId++;
  intptr_t externalImage = 0;
};

class FakeRenderTarget final : public RenderTarget {
 public:
  FakeRenderTarget(Journal& j, std::string name, std::shared_ptr<Texture> color, std::shared_ptr<Texture> depth,
                   int w, int h)
      : journal(j), name(std::move(name)), color(std::move(color)), depth(std::move(depth)), w(w), h(h) {}
  TRenderTarget* handle() const override { return reinterpret_cast<TRenderTarget*>(fakeAddress(id)); }
  std::shared_ptr<Texture> getColorTexture() const override { return color; }
  std::shared_ptr<Texture> getDepthTexture() const override { return depth; }
  std::optional<Viewport> size() const override { return Viewport{w, h}; }
  // Notes its own end only. The colour and depth textures are left alone, so the caller has to
  // destroy them itself, and the journal shows in which order it did.
  QCoro::Task<void> destroy() override {
    journal.note("destroy " + name);
    co_return;
  }
  Journal& journal;
  std::string name;
  std::shared_ptr<Texture> color, depth;
  int w, h;
  int id = journal.nextId++;
};

class FakeSwapChain final : public SwapChain {
 public:
  explicit FakeSwapChain(int id) : id(id) {}
  TSwapChain* handle() const override { return reinterpret_cast<TSwapChain*>(fakeAddress(id)); }
  int width() const override { return 1; }
  int height() const override { return 1; }
  int id;
};

class FakeView final : public View {
 public:
  FakeView(Journal& j, std::string name) : journal(j), name(std::move(name)) {}
  TView* handle() const override { return reinterpret_cast<TView*>(fakeAddress(id)); }
  QCoro::Task<void> setName(std::string) override { co_return; }
  QCoro::Task<void> setScene(std::shared_ptr<Scene>) override { co_return; }
  std::shared_ptr<Scene> getScene() override { return nullptr; }
  QCoro::Task<void> setCamera(std::shared_ptr<Camera>) override { co_return; }
  // The name is read through the raw pointer before target is moved away; null is written as none.
  // A planted failure throws before the assignment, so the view keeps its earlier target.
  QCoro::Task<void> setRenderTarget(std::shared_ptr<RenderTarget> target) override {
    auto* fake = dynamic_cast<FakeRenderTarget*>(target.get());
    journal.note(name + " setRenderTarget " + (fake ? fake->name : std::string("none")));
    renderTarget = std::move(target);
    co_return;
  }
  std::shared_ptr<RenderTarget> getRenderTarget() const override { return renderTarget; }
  QCoro::Task<void> setViewport(int width, int height) override {
    journal.note(name + " setViewport " + std::to_string(width) + "x" + std::to_string(height));
    viewport = {width, height};
    co_return;
  }
  Viewport getViewport() const override { return viewport; }
  QCoro::Task<void> setFrustumCullingEnabled(bool) override { co_return; }
  QCoro::Task<void> setBloom(bool, double) override { co_return; }
  QCoro::Task<void> setBlendMode(BlendMode) override { co_return; }
  QCoro::Task<void> setShadowsEnabled(bool) override { co_return; }
  QCoro::Task<void> setStencilBufferEnabled(bool) override { co_return; }
  QCoro::Task<void> setAntiAliasing(bool, bool, bool) override { co_return; }
  QCoro::Task<void> setDithering(bool) override { co_return; }
  QCoro::Task<void> setRenderQuality(QualityLevel) override { co_return; }
  QCoro::Task<void> setPostProcessing(bool) override { co_return; }
  QCoro::Task<void> destroy() override { co_return; }

  Journal& journal;
  std::string name;
  int id = journal.nextId++;
  std::shared_ptr<RenderTarget> renderTarget;
  Viewport viewport;
};

class FakeRenderManager final : public RenderManager {
 public:
  explicit FakeRenderManager(Journal& j) : journal(j) {}
  QCoro::Task<void> render() override { co_return; }
  // Notes the pairing and keeps nothing, so getAttachedSwapChains() returns an empty list even
  // after an attach. A null argument shows up in the event as ? or -1 instead of crashing.
  QCoro::Task<void> attach(std::shared_ptr<View> view, std::shared_ptr<SwapChain> swapChain) override {
    auto* v = dynamic_cast<FakeView*>(view.get());
    auto* s = dynamic_cast<FakeSwapChain*>(swapChain.get());
    journal.note("attach " + (v ? v->name : std::string("?")) + " to swapchain " + std::to_string(s ? s->id : -1));
    co_return;
  }
  QCoro::Task<void> detach(std::shared_ptr<View>) override { co_return; }
  QCoro::Task<void> setRenderable(std::shared_ptr<View>, bool) override { co_return; }
  QCoro::Task<void> detachAll(std::shared_ptr<SwapChain>) override { co_return; }
  std::vector<std::shared_ptr<SwapChain>> getAttachedSwapChains(const View&) const override { return {}; }
  void destroy() override {}
  Journal& journal;
};

// An engine application that only does what the platform layer asks of it. `render` waits
// for the test when `holdFrames` is set.
class FakeFilamentApp final : public FilamentApp {
 public:
  explicit FakeFilamentApp(Journal& j) : journal(j), manager(j) {}

  QCoro::Task<void> destroy() override { co_return; }
  // The event marks the start of a frame, not its end. With holdFrames set, the task stays
  // suspended until releaseFrame() completes the gate that was put in frameGates.
  QCoro::Task<void> render() override {
    journal.note("render");
    if (holdFrames) {
      toolkit::Completer<void> gate("frame gate");
      QCoro::Task<void> wait = gate.future();
      frameGates.push_back(gate);
      co_await std::move(wait);
    }
  }
  // Lets the oldest held frame go on; at least one must be waiting. The gate leaves the list
  // before it completes, since the resumed code may start another frame and add a gate.
  void releaseFrame() {
    auto gate = frameGates.front();
    frameGates.erase(frameGates.begin());
    gate.complete();
    toolkit::testing::pumpUntilIdle();
  }
  QCoro::Task<void> registerRequestFrameHook(RequestFrameHook) override { co_return; }
  QCoro::Task<void> unregisterRequestFrameHook(RequestFrameHook) override { co_return; }
  QCoro::Task<void> drainRequestFrameHooks() override {
    journal.note("drainRequestFrameHooks");
    co_return;
  }
  QCoro::Task<void> flush() override {
    journal.note("flush");
    co_return;
  }
  // The chain stays in swapChains from here on: destroySwapChain() does not remove it, so
  // getSwapChains() keeps returning it.
  QCoro::Task<std::shared_ptr<SwapChain>> createHeadlessSwapChain(int w, int h, bool stencil) override {
    journal.note("createHeadlessSwapChain " + std::to_string(w) + "x" + std::to_string(h) +
                 (stencil ? " stencil" : ""));
    auto chain = std::make_shared<FakeSwapChain>(journal.nextId++);
    swapChains.push_back(chain);
    co_return chain;
  }
  QCoro::Task<void> destroySwapChain(std::shared_ptr<SwapChain>) override { co_return; }
  std::vector<std::shared_ptr<SwapChain>> getSwapChains() const override { return swapChains; }
  // Without a co_ keyword this is an ordinary function, so the exception leaves the call itself
  // and is thrown even if nobody awaits the result.
  QCoro::Task<std::shared_ptr<View>> createView(bool) override { throw std::logic_error("not used"); }
  std::shared_ptr<Scene> createScene() override { throw std::logic_error("not used"); }
  QCoro::Task<std::shared_ptr<Camera>> createCamera() override { throw std::logic_error("not used"); }
  QCoro::Task<EntityId> createEntity() override { throw std::logic_error("not used"); }
  QCoro::Task<void> destroyView(std::shared_ptr<View>) override { co_return; }
  QCoro::Task<void> destroyScene(std::shared_ptr<Scene>) override { co_return; }
  QCoro::Task<void> destroyEntity(EntityId) override { co_return; }
  QCoro::Task<std::shared_ptr<Texture>> createTexture(int width, int height, std::set<TextureUsage> usages,
                                                      TextureFormat format, int64_t imported, int,
                                                      TextureSamplerType) override {
    const bool color = usages.count(TextureUsage::TEXTURE_USAGE_COLOR_ATTACHMENT) > 0;
    // The number is taken before the note, so a failed call uses one up: after color1 and depth2,
    // a resize that makes color3 and fails on its depth texture is followed by color5.
    const std::string name = std::string(color ? "color" : "depth") + std::to_string(++textures);
    journal.note("createTexture " + std::string(color ? "color" : "depth"));
    lastTextureSizes.push_back({width, height});
    // Depth textures leave this field alone, so it still holds the colour value after a full set
    // was made.
    if (color) lastColorImported = imported;
    co_return std::make_shared<FakeTexture>(journal, name, format);
  }
  QCoro::Task<std::shared_ptr<RenderTarget>> createRenderTarget(int width, int height,
                                                                std::shared_ptr<Texture> color,
                                                                std::shared_ptr<Texture> depth) override {
    journal.note("createRenderTarget");
    // Here the number is taken after the note, so a failed call uses none and target names have no
    // gaps.
    co_return std::make_shared<FakeRenderTarget>(journal, "target" + std::to_string(++targets), color, depth,
                                                 width, height);
  }
  EntityId createDirectLight(const DirectLight&) override { throw std::logic_error("not used"); }
  QCoro::Task<std::shared_ptr<Skybox>> buildSkybox(std::shared_ptr<Texture>) override {
    throw std::logic_error("not used");
  }
  QCoro::Task<void> setExternalImage(std::shared_ptr<Texture> texture, intptr_t image) override {
    journal.note("setExternalImage " + std::to_string(image));
    // The cast relies on the texture being one that createTexture() of this fake returned; it must
    // not be null.
    static_cast<FakeTexture*>(texture.get())->externalImage = image;
    co_return;
  }
  void setClearOptions(const ClearOptions&) override {}
  QCoro::Task<std::vector<uint8_t>> loadResource(std::string) override { throw std::logic_error("not used"); }
  QCoro::Task<std::shared_ptr<Asset>> loadGltfFromBuffer(std::vector<uint8_t>) override {
    throw std::logic_error("not used");
  }
  QCoro::Task<void> destroyAsset(std::shared_ptr<Asset>) override { co_return; }
  QCoro::Task<std::vector<CapturedView>> capture(std::shared_ptr<SwapChain>, bool, PixelDataType,
                                                 std::shared_ptr<View>) override {
    throw std::logic_error("not used");
  }
  RenderManager& renderManager() override { return manager; }
  QCoro::Task<std::shared_ptr<Material>> createMaterial(std::vector<uint8_t>) override {
    throw std::logic_error("not used");
  }
  std::shared_ptr<TextureSampler> createTextureSampler(TextureMagFilter, TextureMinFilter) override {
    throw std::logic_error("not used");
  }
  void setTransform(EntityId, const Matrix4&) override {}

  Journal& journal;
  FakeRenderManager manager;
  std::vector<std::shared_ptr<SwapChain>> swapChains;
  bool holdFrames = false;
  std::vector<toolkit::Completer<void>> frameGates;
  int textures = 0;
  int targets = 0;
  int64_t lastColorImported = 0;
  std::vector<Viewport> lastTextureSizes;
};

}  // namespace kestrune::viewer::testing
