/*
 * Checks the bookkeeping of attached views and renderable flags without an engine. Made-up
 * addresses become views and swap chains, the tests change a RenderAttachmentState, and lists()
 * turns its active snapshot back into addresses to compare. view() and chain() build a new wrapper
 * on each call, so the tests also need equality to go by engine address and not by object.
 */
#include "app/viewer_client/implementation/ffi_render_manager.h"

#include <gtest/gtest.h>

#include "app/viewer_client/implementation/ffi_engine_objects.h"

using namespace kestrune::viewer;

namespace {

// A view identified by a made-up engine address; nothing here reaches the engine library.
class TestView final : public View {
 public:
  // The stub stores the address and never dereferences it, so values such as 1 or 0x10 will do.
  explicit TestView(uintptr_t address) : handle_(reinterpret_cast<TView*>(address)) {}
  TView* handle() const override { return handle_; }
  QCoro::Task<void> setName(std::string) override { co_return; }
  QCoro::Task<void> setScene(std::shared_ptr<Scene>) override { co_return; }
  std::shared_ptr<Scene> getScene() override { return nullptr; }
  QCoro::Task<void> setCamera(std::shared_ptr<Camera>) override { co_return; }
  QCoro::Task<void> setRenderTarget(std::shared_ptr<RenderTarget>) override { co_return; }
  std::shared_ptr<RenderTarget> getRenderTarget() const override { return nullptr; }
  QCoro::Task<void> setViewport(int, int) override { co_return; }
  Viewport getViewport() const override { return {}; }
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

 private:
  TView* handle_;
};

std::shared_ptr<View> view(uintptr_t address) { return std::make_shared<TestView>(address); }
std::shared_ptr<SwapChain> chain(uintptr_t address) {
  // The 1 by 1 size is a filler; no test checks it.
  return std::make_shared<FFISwapChain>(reinterpret_cast<TSwapChain*>(address), 1, 1);
}

// The snapshot as addresses: one list of view addresses per swap chain, in order.
std::vector<std::pair<uintptr_t, std::vector<uintptr_t>>> lists(const RenderAttachmentState& state) {
  std::vector<std::pair<uintptr_t, std::vector<uintptr_t>>> out;
  for (const auto& s : state.activeSnapshot()) {
    std::vector<uintptr_t> views;
    for (const auto& e : s.entries) views.push_back(reinterpret_cast<uintptr_t>(e.view->handle()));
    // A swap chain without active views is kept as a pair with an empty list, which lets the tests
    // tell it from a removed one.
    out.emplace_back(reinterpret_cast<uintptr_t>(s.swapChain->handle()), views);
  }
  return out;
}

using Lists = std::vector<std::pair<uintptr_t, std::vector<uintptr_t>>>;

}  // namespace

TEST(RenderAttachmentState, OneViewOnTwoSwapChainsIsInBothUntilDetached) {
  RenderAttachmentState state;
  state.attach(view(0x10), chain(0xa));
  state.attach(view(0x10), chain(0xb));
  EXPECT_EQ(lists(state), (Lists{{0xa, {0x10}}, {0xb, {0x10}}}));
  // The results come in attachment order, 0xa and then 0xb.
  auto attached = state.getAttachedSwapChains(TestView(0x10));
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[0]->getNativeHandle(), reinterpret_cast<void*>(0xa));
  EXPECT_EQ(attached[1]->getNativeHandle(), reinterpret_cast<void*>(0xb));

  state.detach(TestView(0x10));  // another wrapper of the same engine view
  EXPECT_EQ(lists(state), (Lists{{0xa, {}}, {0xb, {}}}));  // both lists are sent, now empty
  EXPECT_TRUE(state.getAttachedSwapChains(TestView(0x10)).empty());
}

TEST(RenderAttachmentState, RenderableFlagHidesAViewAndRestoresItInItsPlace) {
  RenderAttachmentState state;
  state.attach(view(1), chain(0xa));
  state.attach(view(2), chain(0xa));
  state.attach(view(3), chain(0xa));
  state.setRenderable(view(2), false);
  // View 2 is filtered from the snapshot but keeps its place between 1 and 3, which the last check
  // relies on.
  EXPECT_EQ(lists(state), (Lists{{0xa, {1, 3}}}));
  EXPECT_EQ(state.getAttachedSwapChains(TestView(2)).size(), 1u);  // attached though not renderable
  state.setRenderable(view(2), true);
  EXPECT_EQ(lists(state), (Lists{{0xa, {1, 2, 3}}}));
}

// The list goes from {1} to {1, 2}; attaching 1 again takes it out, leaving {2}, and appends it,
// giving {2, 1}.
TEST(RenderAttachmentState, ReattachingMovesTheViewToTheEnd) {
  RenderAttachmentState state;
  state.attach(view(1), chain(0xa));
  state.attach(view(2), chain(0xa));
  state.attach(view(1), chain(0xa));
  EXPECT_EQ(lists(state), (Lists{{0xa, {2, 1}}}));
}

TEST(RenderAttachmentState, DetachForgetsTheRenderableFlag) {
  RenderAttachmentState state;
  state.attach(view(1), chain(0xa));
  state.setRenderable(view(1), false);
  state.detach(TestView(1));
  state.attach(view(1), chain(0xa));
  // Had the false flag outlived the detach, this would be {0xa, {}}; with no flag stored, a view
  // counts as renderable.
  EXPECT_EQ(lists(state), (Lists{{0xa, {1}}}));
}

TEST(RenderAttachmentState, ARemovedSwapChainIsNoLongerSent) {
  RenderAttachmentState state;
  state.attach(view(1), chain(0xa));
  state.attach(view(2), chain(0xb));
  // A fresh wrapper with the same address is enough to find the stored swap chain. View 1 was
  // attached to 0xa alone, so it drops out with it.
  state.removeSwapChain(*chain(0xa));
  EXPECT_EQ(lists(state), (Lists{{0xb, {2}}}));
  // clear() drops 0xb itself and not just its view, so no pair is left.
  state.clear();
  EXPECT_TRUE(lists(state).empty());
}
