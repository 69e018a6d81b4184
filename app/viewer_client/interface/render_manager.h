#pragma once
// Which views render into which swap chains, and rendering them once per frame.
#include <QCoroTask>

#include <memory>
#include <vector>

#include "app/viewer_client/interface/engine_objects.h"

namespace kestrune::viewer {

class RenderManager {
 public:
  virtual ~RenderManager() = default;

  // Renders every renderable view into its swap chains, once.
  virtual QCoro::Task<void> render() = 0;
  virtual QCoro::Task<void> attach(std::shared_ptr<View> view, std::shared_ptr<SwapChain> swapChain) = 0;
  virtual QCoro::Task<void> detach(std::shared_ptr<View> view) = 0;
  virtual QCoro::Task<void> setRenderable(std::shared_ptr<View> view, bool renderable) = 0;
  // Forgets every view of the swap chain, on the engine side first.
  virtual QCoro::Task<void> detachAll(std::shared_ptr<SwapChain> swapChain) = 0;
  virtual std::vector<std::shared_ptr<SwapChain>> getAttachedSwapChains(const View& view) const = 0;
  virtual void destroy() = 0;
};

}  // namespace kestrune::viewer
