/*
 * Keeps the list of views for each swap chain and sends these lists to the engine library.
 * attach(), detach() and setRenderable() each queue an operation that first changes state_ and
 * then resends the active list of every swap chain through syncViews(). detachAll() works in the
 * other order: the engine drops the swap chain first, then state_ does. render() asks for one
 * frame without going through the queue.
 */
#include "app/viewer_client/implementation/ffi_render_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/viewer_client/bindings/completion_bridge.h"
#include "app/viewer_client/bindings/engine_exports.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"

namespace kestrune::viewer {

namespace {

// Goes by equals() rather than by pointer value, so different wrapper objects can stand for one
// view. An empty pointer matches nothing.
bool sameView(const std::shared_ptr<View>& a, const View& b) { return a && a->equals(&b); }

std::string ffiRenderManagerAddress(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace

void RenderAttachmentState::attach(std::shared_ptr<View> view, std::shared_ptr<SwapChain> swapChain) {
  auto it = std::find_if(attachments_.begin(), attachments_.end(),
                         [&](const SwapChainViews& s) { return s.swapChain->equals(swapChain.get()); });
  if (it == attachments_.end()) {
    attachments_.push_back({std::move(swapChain), {}});
    // push_back may have moved the vector's storage, so the iterator is taken afresh.
    it = std::prev(attachments_.end());
  }
  auto& entries = it->entries;
  // Has to run before the next line moves from view. Removing the old entry keeps a view at most
  // once per swap chain.
  std::erase_if(entries, [&](const Entry& e) { return sameView(e.view, *view); });
  entries.push_back({0, std::move(view)});
  // attach() gives every entry order 0, so stability is what keeps the views in attachment order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
}

void RenderAttachmentState::detach(const View& view) {
  // A swap chain left without views stays in attachments_, so the next sync sends it an empty list
  // in place of the one sent before.
  for (auto& s : attachments_) std::erase_if(s.entries, [&](const Entry& e) { return sameView(e.view, view); });
  std::erase_if(renderable_, [&](const auto& r) { return sameView(r.first, view); });
}

void RenderAttachmentState::setRenderable(std::shared_ptr<View> view, bool renderable) {
  for (auto& r : renderable_) {
    if (sameView(r.first, *view)) {
      r.second = renderable;
      return;
    }
  }
  renderable_.emplace_back(std::move(view), renderable);
}

void RenderAttachmentState::removeSwapChain(const SwapChain& swapChain) {
  std::erase_if(attachments_, [&](const SwapChainViews& s) { return s.swapChain->equals(&swapChain); });
}

bool RenderAttachmentState::isRenderable(const View& view) const {
  for (const auto& r : renderable_) {
    if (sameView(r.first, view)) return r.second;
  }
  return true;  // a view without an entry renders
}

std::vector<RenderAttachmentState::SwapChainViews> RenderAttachmentState::activeSnapshot() const {
  std::vector<SwapChainViews> out;
  out.reserve(attachments_.size());
  for (const auto& s : attachments_) {
    SwapChainViews active{s.swapChain, {}};
    for (const auto& e : s.entries) {
      if (isRenderable(*e.view)) active.entries.push_back(e);
    }
    out.push_back(std::move(active));
  }
  return out;
}

// Ignores the renderable flag. The results are new wrappers around the stored handles, so compare
// them by handle and not by shared pointer.
std::vector<std::shared_ptr<SwapChain>> RenderAttachmentState::getAttachedSwapChains(const View& view) const {
  std::vector<std::shared_ptr<SwapChain>> out;
  for (const auto& s : attachments_) {
    const bool holds =
        std::any_of(s.entries.begin(), s.entries.end(), [&](const Entry& e) { return sameView(e.view, view); });
    if (holds) out.push_back(std::make_shared<FFISwapChain>(s.swapChain->handle(), s.swapChain->width(),
                                                            s.swapChain->height()));
  }
  return out;
}

void RenderAttachmentState::clear() {
  attachments_.clear();
  renderable_.clear();
}

FFIRenderManager::FFIRenderManager(TRenderManager* handle) : handle_(handle) {}

// Allocated once and never deleted, so no destructor runs on it at process exit.
SerialQueue& FFIRenderManager::opChain() {
  static SerialQueue* queue = new SerialQueue();
  return *queue;
}

QCoro::Task<void> FFIRenderManager::serialize(std::function<QCoro::Task<void>()> operation) {
  QCoro::Task<void> run = opChain().run<void>(std::move(operation));
  co_await std::move(run);
}

QCoro::Task<void> FFIRenderManager::render() {
  using namespace std::chrono;
  // Whole microseconds scaled to nanoseconds: 5 microseconds become 5000.
  const uint64_t frameTimeNanos =
      static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) * 1000;
  TRenderManager* manager = handle_;
  QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) {
    ex().RenderManager_renderRenderThread(manager, frameTimeNanos, id, cb);
  });
  co_await std::move(done);
}

QCoro::Task<void> FFIRenderManager::syncViews() {
  // The snapshot is a copy whose shared pointers keep the views and swap chains alive across the
  // waits below.
  for (const auto& s : state_.activeSnapshot()) {
    const std::size_t n = s.entries.size();
    // The render thread reads the array when its task runs; it lives in this frame until then.
    std::vector<TView*> views(n, nullptr);
    for (std::size_t i = 0; i < n; ++i) views[i] = s.entries[i].view->handle();
    TRenderManager* manager = handle_;
    TSwapChain* swapChain = s.swapChain->handle();
    TView** array = views.empty() ? nullptr : views.data();
    // The count is one byte. With 300 views 255 are sent, where a bare cast would give 300 - 256 =
    // 44.
    const auto count = static_cast<uint8_t>(std::min<std::size_t>(n, 255));
    QCoro::Task<void> done = withVoidCallback([=](uint32_t id, IdCallback cb) {
      ex().RenderManager_setRenderableRenderThread(manager, swapChain, array, count, id, cb);
    });
    co_await std::move(done);
    log_.debug("Synced " + std::to_string(n) + " views for swapchain " + ffiRenderManagerAddress(swapChain));
  }
}

QCoro::Task<void> FFIRenderManager::attach(std::shared_ptr<View> view, std::shared_ptr<SwapChain> swapChain) {
  // The state changes when the operation's turn comes, which may be later than the call to
  // attach(). The shared pointers are captured by value to last until then.
  QCoro::Task<void> run = serialize([this, view, swapChain]() -> QCoro::Task<void> {
    state_.attach(view, swapChain);
    return syncViews();
  });
  co_await std::move(run);
}

QCoro::Task<void> FFIRenderManager::detach(std::shared_ptr<View> view) {
  QCoro::Task<void> run = serialize([this, view]() -> QCoro::Task<void> {
    state_.detach(*view);
    return syncViews();
  });
  co_await std::move(run);
}

QCoro::Task<void> FFIRenderManager::setRenderable(std::shared_ptr<View> view, bool renderable) {
  QCoro::Task<void> run = serialize([this, view, renderable]() -> QCoro::Task<void> {
    state_.setRenderable(view, renderable);
    return syncViews();
  });
  co_await std::move(run);
}

QCoro::Task<void> FFIRenderManager::removeSwapChain(std::shared_ptr<SwapChain> swapChain) {
  TRenderManager* manager = handle_;
  TSwapChain* handle = swapChain->handle();
  QCoro::Task<void> removed = withVoidCallback(
      [=](uint32_t id, IdCallback cb) { ex().RenderManager_removeSwapChainRenderThread(manager, handle, id, cb); });
  co_await std::move(removed);
  // Forgotten here only once the engine library no longer renders into it.
  state_.removeSwapChain(*swapChain);
}

QCoro::Task<void> FFIRenderManager::detachAll(std::shared_ptr<SwapChain> swapChain) {
  // removeSwapChain() does not queue itself, because it already runs inside a queued operation;
  // queueing again would wait for a turn that comes only after this operation has finished.
  QCoro::Task<void> run = serialize([this, swapChain] { return removeSwapChain(swapChain); });
  co_await std::move(run);
}

std::vector<std::shared_ptr<SwapChain>> FFIRenderManager::getAttachedSwapChains(const View& view) const {
  return state_.getAttachedSwapChains(view);
}

void FFIRenderManager::destroy() {
  state_.clear();
  ex().RenderManager_destroy(handle_);
}

}  // namespace kestrune::viewer
