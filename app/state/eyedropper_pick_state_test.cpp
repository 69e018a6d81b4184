/*
 * Checks the life of a colour pick from arming to its end: by the same owner, by another one, by
 * complete(), by destroying the notifier and by a delivered colour. Each case starts a pick
 * through a small coroutine that writes the outcome into a shared Result. The notifier's own state
 * is checked right after a call, while futures are checked only after settle() has let the event
 * loop resume the coroutine.
 */
#include "app/state/eyedropper_pick_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {


// Records what the notifier hands out, and holds the pick until told.
struct Result {
  bool done = false;
  std::optional<Color> color;
};

// Both parameters are taken by value, so the coroutine's frame owns them: the Result stays valid
// although the caller drops the returned task. done is set last and tells a pick that ended
// without a colour from one still waiting, as color is empty in both.
QCoro::Task<void> collect(QCoro::Task<std::optional<Color>> task, std::shared_ptr<Result> out) {
  out->color = co_await std::move(task);
  out->done = true;
}

std::shared_ptr<Result> start(EyedropperPickNotifier& n, const void* owner) {
  auto r = std::make_shared<Result>();
  (void)collect(n.arm({}, owner), r);
  return r;
}

// A few turns of the event loop: completions resume their awaiting coroutines from it.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TEST(EyedropperPick, StateTable) {
  // Only the addresses serve, as two distinct owners; the equal values play no part.
  const int o = 0, p = 0;
  {
    SCOPED_TRACE("idle, arm by O: armed by O");
    EyedropperPickNotifier n;
    auto a = start(n, &o);
    EXPECT_TRUE(n.state());
    EXPECT_TRUE(n.isArmedBy(&o));
    EXPECT_FALSE(n.isArmedBy(&p));
    settle();
    // Still waiting after the event loop has run, so arming alone doesn't complete the future.
    EXPECT_FALSE(a->done);
  }
  {
    SCOPED_TRACE("armed by O, arm by O: idle, both futures none");
    EyedropperPickNotifier n;
    auto a = start(n, &o);
    auto b = start(n, &o);
    EXPECT_FALSE(n.state());
    EXPECT_FALSE(n.isArmedBy(&o));
    settle();
    EXPECT_TRUE(a->done && !a->color);
    EXPECT_TRUE(b->done && !b->color);
  }
  {
    SCOPED_TRACE("armed by O, arm by P: armed by P, O's future none");
    EyedropperPickNotifier n;
    auto a = start(n, &o);
    auto b = start(n, &p);
    EXPECT_TRUE(n.state());
    EXPECT_TRUE(n.isArmedBy(&p));
    settle();
    EXPECT_TRUE(a->done && !a->color);
    EXPECT_FALSE(b->done);
  }
  {
    SCOPED_TRACE("armed by O, complete: idle, O's future none");
    EyedropperPickNotifier n;
    auto a = start(n, &o);
    n.complete();
    EXPECT_FALSE(n.state());
    settle();
    EXPECT_TRUE(a->done && !a->color);
  }
  {
    SCOPED_TRACE("armed by O, notifier disposed: O's future none");
    // Held by pointer so that the notifier can be destroyed in mid-test while the Result lives on
    // to be checked.
    auto n = std::make_unique<EyedropperPickNotifier>();
    auto a = start(*n, &o);
    n.reset();
    settle();
    EXPECT_TRUE(a->done && !a->color);
  }
}

// A stand-in for the canvas sampler: sees each armed pick and completes it with a colour.
struct FakeSampler : CanvasPickCompleter {
  int armed = 0;
  void pickArmed(EyedropperPickNotifier&, const EditorDocumentState&) override { ++armed; }
};

// The test calls deliver() itself, in the place of a sampler; the installed one only makes
// hasCompleter() true, since refreshSampler() isn't called here.
TEST(EyedropperPick, AnInstalledCompleterDeliversAColourAndPreviews) {
  EyedropperPickNotifier n;
  EXPECT_FALSE(n.hasCompleter());
  auto sampler = std::make_shared<FakeSampler>();
  n.installCompleter(sampler);
  EXPECT_TRUE(n.hasCompleter());
  const int o = 0;
  std::vector<std::uint32_t> previews;
  auto r = std::make_shared<Result>();
  (void)collect(n.arm([&](const Color& c) { previews.push_back(c.toArgb()); }, &o), r);
  n.preview(Color::fromArgb(0xFF102030));
  EXPECT_TRUE(n.deliver(Color::fromArgb(0xFFAABBCC)));
  EXPECT_FALSE(n.state());
  EXPECT_FALSE(n.deliver(Color::fromArgb(0xFF000000)));  // nothing pending any more
  n.preview(Color::fromArgb(0xFF000000));                // nor a preview callback
  settle();
  ASSERT_TRUE(r->done && r->color);
  EXPECT_EQ(r->color->toArgb(), 0xFFAABBCCu);
  // One entry only: delivering 0xFFAABBCC doesn't pass through the preview callback, and the later
  // preview finds it already cleared.
  EXPECT_EQ(previews, (std::vector<std::uint32_t>{0xFF102030u}));
}

}  // namespace
}  // namespace kestrune
