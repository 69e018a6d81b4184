#pragma once
// The client side of the engine library's render manager: which views are attached to
// which swap chains and which of them are renderable, pushed to the engine library after
// every change, and rendering one frame on request.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/core/log.h"
#include "app/viewer_client/interface/render_manager.h"
#include "app/viewer_client/implementation/serial_queue.h"

namespace kestrune::viewer {

class RenderAttachmentState {
 public:
  struct Entry {
    int order = 0;
    std::shared_ptr<View> view;
  };
  struct SwapChainViews {
    std::shared_ptr<SwapChain> swapChain;
    std::vector<Entry> entries;
  };

  // Appends the view to the swap chain's list (moving it to the end when already there).
  void attach(std::shared_ptr<View> view, std::shared_ptr<SwapChain> swapChain);
  // Takes the view out of every list and forgets its renderable flag.
  void detach(const View& view);
  void setRenderable(std::shared_ptr<View> view, bool renderable);
  void removeSwapChain(const SwapChain& swapChain);
  // Every swap chain in attachment order, each with its renderable views only.
  std::vector<SwapChainViews> activeSnapshot() const;
  std::vector<std::shared_ptr<SwapChain>> getAttachedSwapChains(const View& view) const;
  void clear();

 private:
  bool isRenderable(const View& view) const;

  std::vector<SwapChainViews> attachments_;  // in the order swap chains were first attached
  std::vector<std::pair<std::shared_ptr<View>, bool>> renderable_;
};

class FFIRenderManager final : public RenderManager {
 public:
  explicit FFIRenderManager(TRenderManager* handle);

  QCoro::Task<void> render() override;
  QCoro::Task<void> attach(std::shared_ptr<View> view, std::shared_ptr<SwapChain> swapChain) override;
  QCoro::Task<void> detach(std::shared_ptr<View> view) override;
  QCoro::Task<void> setRenderable(std::shared_ptr<View> view, bool renderable) override;
  QCoro::Task<void> detachAll(std::shared_ptr<SwapChain> swapChain) override;
  std::vector<std::shared_ptr<SwapChain>> getAttachedSwapChains(const View& view) const override;
  void destroy() override;

  TRenderManager* handle() const { return handle_; }
  const RenderAttachmentState& state() const { return state_; }

 private:
  // One queue for every render manager of the process: attachment changes reach the
  // engine library one at a time, in call order.
  static SerialQueue& opChain();
  QCoro::Task<void> serialize(std::function<QCoro::Task<void>()> operation);
  QCoro::Task<void> syncViews();
  QCoro::Task<void> removeSwapChain(std::shared_ptr<SwapChain> swapChain);

  TRenderManager* handle_;
  RenderAttachmentState state_;
  Log log_{"FFIRenderManager"};
};

}  // namespace kestrune::viewer
