// The renderer facade against a recording backend whose operations the test holds and
// releases: the ready gate, the three chains, the paused live view around export frames,
// the cached probe, the live depth-of-field limit, the release counter and disposal.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_renderer.h"
#include "toolkit/async/detach.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Records "name" when an operation starts and "name done" / "name failed" when it ends.
// Operations named in `held` wait until the test releases them; those in `failing` fail.
class RecordingBackend final : public ShowcaseBackend {
 public:
  // Starts and ends of all operations share this one list, so comparing it whole checks the order
  // between different operations, not just within one.
  std::vector<std::string> log;
  // A name stays here after a release, so a later call of the same operation waits on a gate of
  // its own and needs another releaseNext().
  std::set<std::string> held;
  std::map<std::string, int> failing;  // name -> how many of the next calls fail
  // Gates of the held operations in the order they started; releaseNext() opens the oldest.
  std::deque<std::shared_ptr<viewer::OneShot>> waiting;
  // Raised before the step runs, so a probe that is held or fails is counted too. The attach and
  // resize counters below rise only after their step succeeded.
  int probes = 0;
  int attaches = 0;
  int resizes = 0;

  // Takes the gate off the queue before completing it, so a step that runs on from complete()
  // finds the queue already without it. With nothing waiting the test fails here instead of
  // reading an empty deque.
  void releaseNext() {
    ASSERT_FALSE(waiting.empty());
    auto next = waiting.front();
    waiting.pop_front();
    next->complete();
  }
  // Matches whole entries: "attach 640x360" does not count "attach 640x360 done", so a count of a
  // bare name is the number of starts.
  std::size_t count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }

  // The common body of the backend's operations. The name is taken by value because the coroutine
  // still reads it after the gate, when the caller's string may be gone.
  QCoro::Task<void> step(std::string name) {
    log.push_back(name);
    if (held.count(name)) {
      auto gate = std::make_shared<viewer::OneShot>();
      waiting.push_back(gate);
      QCoro::Task<void> w = gate->wait();
      co_await std::move(w);
    }
    // Checked after the gate, so an operation that is both held and failing first waits and then
    // throws on release. The number counts down to 0, from where the same name succeeds again.
    if (auto it = failing.find(name); it != failing.end() && it->second > 0) {
      --it->second;
      log.push_back(name + " failed");
      throw std::runtime_error(name + " broke");
    }
    log.push_back(name + " done");
  }

  // A failure in the step passes straight out of here, so the available answer is given only by a
  // probe that succeeded.
  QCoro::Task<ShowcaseRendererAvailability> probe() override {
    ++probes;
    QCoro::Task<void> s = step("probe");
    co_await std::move(s);
    co_return ShowcaseAvailable{};
  }
  QCoro::Task<void> apply(ShowcaseRenderState) override { return step("apply"); }
  QCoro::Task<void> renderLive() override { return step("renderLive"); }
  // Answers four bytes for each pixel, so the length tells which request a result belongs to: 2x2
  // gives 16 bytes, 2x1 gives 8.
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState, toolkit::Size size,
                                                     ShowcaseQuality) override {
    QCoro::Task<void> s = step("renderFrame");
    co_await std::move(s);
    co_return std::vector<std::uint8_t>(std::size_t(size.width * size.height * 4), 7);
  }
  // The flag picks the logged name, so a test can read pauses and resumes in order and hold or
  // fail just one of the two.
  QCoro::Task<void> setLivePaused(bool paused) override { return step(paused ? "pause" : "unpause"); }
  QCoro::Task<void> setLiveMaxCoc(int maxCoc) override { return step("maxCoc " + std::to_string(maxCoc)); }
  QCoro::Task<void> setLiveRateReduced(bool reduced) override { return step(reduced ? "reduced" : "full rate"); }
  QCoro::Task<void> setIconTexture(toolkit::Image) override { return step("setIconTexture"); }
  QCoro::Task<void> setScreenTexture(toolkit::Image, std::optional<ShowcaseIconSlots>, ShowcaseScreenSlot,
                                     std::optional<toolkit::Image>) override {
    return step("setScreenTexture");
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>>, int, int,
                                    ShowcaseScreenSlot) override {
    return step("setScreenPixels");
  }
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image>) override { return step("setBackdropFill"); }
  QCoro::Task<void> setBackdrop(Color) override { return step("setBackdrop"); }
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>>) override {
    return step("setEnvironmentBackground");
  }
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment) override { return step("setEnvironment"); }
  QCoro::Task<void> setFinish(ShowcaseFinish) override { return step("setFinish"); }
  QCoro::Task<void> setColorGrade(ShowcaseGrade) override { return step("setColorGrade"); }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight>) override { return step("setAccentLights"); }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight) override { return step("setKeyLight"); }
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel>) override { return step("setProps"); }
  // The id is part of the name, so a test can hold "loadDevice a" while "loadDevice b" is free to
  // run.
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset asset) override { return step("loadDevice " + asset.id); }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset asset) override { return step("loadBackdrop " + asset.id); }
  // Logs the size as received, cut to whole numbers. That is the size after the renderer applied
  // the pixel ratio: 320x180 at ratio 2 is logged as "attach 640x360".
  QCoro::Task<int64_t> attachTexture(toolkit::Size size) override {
    QCoro::Task<void> s = step("attach " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
    co_await std::move(s);
    // Attached ids count from 101 and resized ones from 201, so an id alone shows which call
    // produced it.
    co_return 100 + ++attaches;
  }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size size) override {
    QCoro::Task<void> s = step("resize " + std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)));
    co_await std::move(s);
    co_return 200 + ++resizes;
  }
  QCoro::Task<void> detachTexture() override { return step("detach"); }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset) override {
    QCoro::Task<void> s = step("pick");
    co_await std::move(s);
    co_return ShowcasePick{1.5};
  }
  QCoro::Task<void> releaseDocumentResources() override { return step("release"); }
  QCoro::Task<void> dispose() override { return step("dispose"); }
};

// A task started now and checked later.
template <typename T>
struct Started {
  // Stays empty while the task runs and also when it failed, so an empty value has to be read
  // together with `done` and `error`.
  std::optional<T> value;
  std::optional<std::string> error;
  // Set last on both paths; once it is true, `value` or `error` is final.
  bool done = false;
};

// A QCoro task starts running when it is called, so the operation has already gone as far as its
// first wait when the test gets the result object. Calls written one after the other therefore
// reach the renderer in that order.
template <typename T>
std::shared_ptr<Started<T>> start(QCoro::Task<T> task) {
  auto out = std::make_shared<Started<T>>();
  // The lambda captures nothing and gets the task and the result as parameters: parameters live in
  // the coroutine's frame, while captures would die with the closure when start() returns. The
  // shared pointer keeps the result alive even when the test drops its copy.
  auto run = [](QCoro::Task<T> t, std::shared_ptr<Started<T>> o) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
      } else {
        o->value = co_await std::move(t);
      }
    } catch (const std::exception& e) {
      o->error = e.what();
    }
    o->done = true;
  };
  toolkit::detach(run(std::move(task), out), "test task");
  return out;
}
// Started<T> holds a std::optional<T>, which cannot exist for void, so a void task is wrapped into
// one that answers true. An exception passes through the wrapper and ends up in `error`, with
// `value` left empty.
std::shared_ptr<Started<bool>> startVoid(QCoro::Task<void> task) {
  auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
    co_await std::move(t);
    co_return true;
  };
  return start<bool>(wrap(std::move(task)));
}

// Lets the work the renderer started land (the recording backend answers on the loop).
void settle() { ASSERT_TRUE(toolkit::testing::pumpUntilSettled()); }

// Builds a new renderer and backend for each test, so logs start empty and texture ids start at
// 101.
class ShowcaseRendererTest : public ::testing::Test {
 public:
  ShowcaseRendererTest() {
    auto owned = std::make_unique<RecordingBackend>();
    // The plain pointer has to be taken before the move, since afterwards the renderer owns the
    // backend.
    backend = owned.get();
    renderer = std::make_unique<ShowcaseRenderer>(std::move(owned));
  }
  // Drops the id, for cases where the texture is only a precondition. With the default ratio of 1
  // the logical size is also the pixel size.
  QCoro::Task<void> attach(double w, double h, double ratio = 1) {
    QCoro::Task<int64_t> t = renderer->attachTexture(toolkit::Size(w, h), ratio);
    co_await std::move(t);
  }

  // Borrowed from the renderer, so it is valid only as long as `renderer` lives.
  RecordingBackend* backend;
  std::unique_ptr<ShowcaseRenderer> renderer;
};

// Only the id is filled in, since it is the one field the recording backend reads.
ShowcaseDeviceAsset device(std::string id) {
  ShowcaseDeviceAsset a;
  a.id = std::move(id);
  return a;
}

// One table row, run as a test of its own. The name becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct EdgeCase {
  const char* name;
  std::function<void(ShowcaseRendererTest&, RecordingBackend&, ShowcaseRenderer&)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class ShowcaseRendererEdges : public ShowcaseRendererTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(ShowcaseRendererEdges, Holds) { GetParam().run(*this, *backend, *renderer); }

const EdgeCase kEdgeCases[] = {
    {"SceneLoadsRunInCallOrderAfterAFailure",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       // Held so that the queue can be observed while the first load runs, and failing so that its
       // release ends in an error.
       b.held = {"loadDevice a"};
       b.failing["loadDevice a"] = 1;
       auto first = startVoid(r.loadDevice(device("a")));
       auto second = startVoid(r.loadDevice(device("b")));
       settle();
       EXPECT_EQ(b.count("loadDevice b"), 0u) << "the second load started before the first ended";
       b.releaseNext();
       ASSERT_TRUE(pumpUntil([&] { return first->done && second->done; }));
       EXPECT_EQ(first->error, "loadDevice a broke");
       EXPECT_FALSE(second->error);
       // The second load starts only after the failure is logged: a failed load still hands the
       // chain on, and its error reaches only its own caller.
       EXPECT_EQ(b.log, (std::vector<std::string>{"loadDevice a", "loadDevice a failed", "loadDevice b",
                                                  "loadDevice b done"}));
     }},
    {"OtherOperationsDoNotWaitForTheSceneChain",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       b.held = {"loadDevice a"};
       auto load = startVoid(r.loadDevice(device("a")));
       auto key = startVoid(r.setKeyLight(ShowcaseKeyLight::fallback()));
       // Completes while the load is still held. If the key light were queued on the scene chain,
       // this wait could not succeed before the release below.
       ASSERT_TRUE(pumpUntil([&] { return key->done; }));
       EXPECT_FALSE(load->done);
       b.releaseNext();
       ASSERT_TRUE(pumpUntil([&] { return load->done; }));
     }},
    {"AttachWhileAttachedResizesAndAnswersTheResizedId",
     [](ShowcaseRendererTest& t, RecordingBackend& b, ShowcaseRenderer& r) {
       await(t.attach(320, 180, 2));
       EXPECT_EQ(r.liveTextureId(), 101);
       // 100x50 at ratio 1.5 is 150x75 pixels. The texture exists already, so the backend resizes
       // it, and the id from the resize replaces 101 as the live one.
       EXPECT_EQ(await(r.attachTexture(toolkit::Size(100, 50), 1.5)), 201);
       EXPECT_EQ(r.liveTextureId(), 201);
       EXPECT_EQ(b.count("attach 640x360"), 1u);
       EXPECT_EQ(b.count("resize 150x75"), 1u);
       EXPECT_EQ(b.attaches, 1);
     }},
    {"TextureChangesRunOneAtATime",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       b.held = {"attach 10x10"};
       auto attach = start(r.attachTexture(toolkit::Size(10, 10), 1));
       // No texture exists yet when this is called. Whether to attach or resize has to be decided
       // when its turn comes, or the backend would see a second attach.
       auto again = start(r.attachTexture(toolkit::Size(20, 20), 1));
       auto detach = startVoid(r.detachTexture());
       settle();
       // Neither the second attach nor the detach has reached the backend while the first attach
       // is held.
       EXPECT_EQ(b.log, std::vector<std::string>{"attach 10x10"});
       b.releaseNext();
       ASSERT_TRUE(pumpUntil([&] { return detach->done; }));
       EXPECT_EQ(again->value, 201) << "the queued attach found the texture and resized it";
       EXPECT_EQ(b.log, (std::vector<std::string>{"attach 10x10", "attach 10x10 done", "resize 20x20",
                                                  "resize 20x20 done", "detach", "detach done"}));
       EXPECT_FALSE(r.liveTextureId());
     }},
    {"ExportHeightUnchangedOrWithoutTextureCallsNothing",
     [](ShowcaseRendererTest& t, RecordingBackend& b, ShowcaseRenderer& r) {
       // With no texture there is no live height to scale to, so the height is only remembered.
       await(r.setExportFrameHeight(1080));
       EXPECT_TRUE(b.log.empty()) << "no texture yet";
       // 540 × 32 ÷ 1080 = 16, sent as part of the attach.
       await(t.attach(960, 540));  // the stored height applies at the attach
       EXPECT_EQ(b.count("maxCoc 16"), 1u);
       const std::size_t calls = b.log.size();
       await(r.setExportFrameHeight(1080));
       EXPECT_EQ(b.log.size(), calls) << "same height again";
       // 540 × 32 ÷ 2160 = 8: a changed height sends a new limit at once when a texture is
       // attached.
       await(r.setExportFrameHeight(2160));
       EXPECT_EQ(b.count("maxCoc 8"), 1u);
       EXPECT_EQ(b.count("renderLive"), 0u) << "nothing shown yet";
       await(r.show(ShowcaseRenderState{}));
       // 540 × 32 ÷ 4320 = 4. The limit changes again, this time after a show, so a live render
       // has to follow for the picture to match it.
       await(r.setExportFrameHeight(4320));
       EXPECT_EQ(b.log.back(), "renderLive done") << "a shown view renders the new limit";
     }},
    {"ExportHeightOfZeroIsNoHeight",
     [](ShowcaseRendererTest& t, RecordingBackend& b, ShowcaseRenderer& r) {
       await(t.attach(960, 540));
       await(r.setExportFrameHeight(0));
       await(r.setExportFrameHeight(-5));
       // The log ends with the attach: neither zero nor a negative height produces a limit, and
       // the stored one stays empty.
       EXPECT_EQ(b.log, (std::vector<std::string>{"attach 960x540", "attach 960x540 done"}));
       EXPECT_FALSE(r.liveMaxCoc());
     }},
    {"ProbeFailureIsCachedAsGpu",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       // Only the first probe would fail. If the second call asked the backend again it would be
       // answered as available, so getting gpu twice shows that the failure was kept.
       b.failing["probe"] = 1;
       std::vector<std::string> lines;
       toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
       const auto first = await(r.probe());
       const auto second = await(r.probe());
       // The sink refers to the local `lines`, so it has to be removed before that goes out of
       // scope. The other cases that set a sink do the same.
       toolkit::Logger::setSink({});
       const ShowcaseRendererAvailability gpu = ShowcaseUnavailable{ShowcaseUnavailableReason::gpu};
       EXPECT_EQ(first, gpu);
       EXPECT_EQ(second, gpu);
       EXPECT_EQ(b.probes, 1);
       ASSERT_EQ(lines.size(), 1u);
       EXPECT_EQ(lines[0], "[showcase] renderer probe failed - probe broke");
     }},
    {"ConcurrentProbesShareOneRun",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       b.held = {"probe"};
       auto first = start(r.probe());
       auto second = start(r.probe());
       settle();
       // The second caller arrives while the first probe is still held and joins it rather than
       // starting another.
       EXPECT_EQ(b.probes, 1);
       b.releaseNext();
       ASSERT_TRUE(pumpUntil([&] { return first->done && second->done; }));
       EXPECT_EQ(first->value, ShowcaseRendererAvailability(ShowcaseAvailable{}));
       EXPECT_EQ(second->value, ShowcaseRendererAvailability(ShowcaseAvailable{}));
       EXPECT_EQ(b.probes, 1);
     }},
    {"FailedExportFrameUnpausesAndTheNextStillRenders",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       b.held = {"renderFrame"};
       // Fails the first frame only, but both are held, so the case needs two releases.
       b.failing["renderFrame"] = 1;
       auto first = start(r.renderFrame(ShowcaseRenderState{}, toolkit::Size(2, 2), ShowcaseQuality::exportFast));
       auto second = start(r.renderFrame(ShowcaseRenderState{}, toolkit::Size(2, 1), ShowcaseQuality::exportQuality));
       settle();
       // The second frame has not even asked for its pause yet: the whole sequence of pause,
       // render and unpause is queued, not just the render.
       EXPECT_EQ(b.log, (std::vector<std::string>{"pause", "pause done", "renderFrame"}));
       b.releaseNext();
       // The second frame reaches its gate only after the first has failed, unpaused and handed
       // the chain on; releasing earlier would find no gate.
       ASSERT_TRUE(pumpUntil([&] { return !b.waiting.empty(); }));
       b.releaseNext();
       ASSERT_TRUE(pumpUntil([&] { return first->done && second->done; }));
       EXPECT_EQ(first->error, "renderFrame broke");
       ASSERT_TRUE(second->value);
       EXPECT_EQ(second->value->size(), 8u);
       // The failed frame is followed by its own unpause before the next pause, so a failure does
       // not leave the live view stopped.
       EXPECT_EQ(b.log, (std::vector<std::string>{"pause", "pause done", "renderFrame", "renderFrame failed",
                                                  "unpause", "unpause done", "pause", "pause done", "renderFrame",
                                                  "renderFrame done", "unpause", "unpause done"}));
     }},
    {"AfterDisposalShowFailsAndDetachDoesNothing",
     [](ShowcaseRendererTest& t, RecordingBackend& b, ShowcaseRenderer& r) {
       // Gives the detach below a texture it could have detached, so its silence comes from the
       // disposal and not from having nothing to do.
       await(t.attach(10, 10));
       await(r.disposeNow());
       EXPECT_EQ(b.log.back(), "dispose done");
       // An operation started after disposal fails with std::logic_error. The calls further down
       // return quietly instead.
       try {
         await(r.show(ShowcaseRenderState{}));
         ADD_FAILURE() << "show after disposal";
       } catch (const std::logic_error& e) {
         EXPECT_STREQ(e.what(), "Showcase renderer is not available here");
       }
       const std::size_t calls = b.log.size();
       await(r.detachTexture());
       await(r.setExportFrameHeight(720));
       r.releaseDocumentResourcesNow();
       // The release is fire and forget, so any call it made could land late; the loop has to
       // settle before the log is compared.
       settle();
       EXPECT_EQ(b.log.size(), calls);
     }},
    {"DisposalWaitsForOperationsInFlightAndInChains",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       b.held = {"loadDevice a", "pick"};
       auto load = startVoid(r.loadDevice(device("a")));
       // Waits in the scene chain behind the held load, so at disposal it has been accepted but
       // has not reached the backend.
       auto queued = startVoid(r.loadDevice(device("b")));
       auto picking = start(r.pick(toolkit::Offset(1, 1)));
       auto first = startVoid(r.disposeNow());
       auto second = startVoid(r.disposeNow());
       settle();
       EXPECT_EQ(b.count("dispose"), 0u);
       // Gates open in the order the operations started, so the load comes first although the pick
       // does not depend on it. Load "b" is not held and needs no release.
       b.releaseNext();  // loadDevice a
       b.releaseNext();  // pick
       ASSERT_TRUE(pumpUntil([&] { return first->done && second->done; }));
       // The queued load ran to its end instead of being dropped when disposal was asked for.
       EXPECT_TRUE(queued->done);
       EXPECT_EQ(picking->value, std::optional<ShowcasePick>(ShowcasePick{1.5}));
       EXPECT_EQ(b.count("dispose"), 1u);
       EXPECT_EQ(b.log.back(), "dispose done");
     }},
    {"FailedDisposalIsLoggedAndCompletes",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       b.failing["dispose"] = 1;
       std::vector<std::string> lines;
       toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
       // Returns normally although the backend's dispose throws; the error goes to the log, so a
       // caller that waits at quit is not interrupted.
       await(r.disposeNow());
       toolkit::Logger::setSink({});
       ASSERT_EQ(lines.size(), 1u);
       EXPECT_EQ(lines[0], "[showcase] dispose at quit failed - dispose broke");
     }},
    {"ReleasesCountAfterSuccessAndAfterALoggedFailure",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       std::vector<int> heard;
       // The listener gets the new count. `heard` is captured by reference and outlives the
       // releases because the case waits for both.
       r.releases.addListener([&](int v) { heard.push_back(v); });
       // Only the first release fails, yet the counter goes to 1 and then 2: listeners hear of a
       // failed release as well.
       b.failing["release"] = 1;
       std::vector<std::string> lines;
       toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& l) { lines.push_back(l); });
       r.releaseDocumentResourcesNow();
       r.releaseDocumentResourcesNow();
       ASSERT_TRUE(pumpUntil([&] { return heard.size() == 2; }));
       toolkit::Logger::setSink({});
       EXPECT_EQ(heard, (std::vector<int>{1, 2}));
       EXPECT_EQ(lines, std::vector<std::string>{"[showcase] releasing document resources failed - release broke"});
     }},
    {"TheLiveRateIsToldOnlyWhenItChangesAndNotOnceDisposed",
     [](ShowcaseRendererTest&, RecordingBackend& b, ShowcaseRenderer& r) {
       EXPECT_FALSE(r.isLiveRateReduced());
       // The live view starts at its full rate, so this asks for what already holds and the
       // backend is not called.
       await(r.setLiveRateReduced(false));
       await(r.setLiveRateReduced(true));
       await(r.setLiveRateReduced(true));
       EXPECT_TRUE(r.isLiveRateReduced());
       await(r.setLiveRateReduced(false));
       // Four requests lead to two backend calls, one for each real change.
       EXPECT_EQ(b.log, (std::vector<std::string>{"reduced", "reduced done", "full rate", "full rate done"}));
       await(r.disposeNow());
       const std::size_t calls = b.log.size();
       await(r.setLiveRateReduced(true));
       EXPECT_EQ(b.log.size(), calls);
     }},
    {"ShowRendersOnlyWithATexture",
     [](ShowcaseRendererTest& t, RecordingBackend& b, ShowcaseRenderer& r) {
       await(r.show(ShowcaseRenderState{}));
       EXPECT_EQ(b.count("renderLive"), 0u);
       await(t.attach(4, 4));
       await(r.show(ShowcaseRenderState{}));
       // Exactly one in total: the first show had nothing to draw into, and the attach in between
       // drew no frame by itself.
       EXPECT_EQ(b.count("renderLive"), 1u);
     }},
};

// Names each test after its row, such as
// Cases/ShowcaseRendererEdges.Holds/ConcurrentProbesShareOneRun, so a single case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ShowcaseRendererEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows cover both ends of the clamp: 100 × 32 ÷ 4320 is about 0.74 and rounds to 1, 2000 × 32
// ÷ 1080 is about 59 and is cut to 32, and a live height of 0 gives 0, which is raised to 1.
TEST(ShowcaseLiveMaxCoc, ScalesTheExportLimitToTheLiveHeight) {
  struct Case {
    double exportHeight, liveHeight;
    int expected;
  } cases[] = {
      {1080, 540, 16}, {4320, 100, 1}, {1080, 2000, 32}, {1080, 0, 1},
      {0, 540, 32},  // no export height: the full limit, not an undefined conversion
      {1080, 50.625, 2},  // 1.5 rounds away from zero
  };
  for (const Case& c : cases) {
    EXPECT_EQ(showcaseLiveMaxCoc(c.exportHeight, c.liveHeight), c.expected) << c.exportHeight << " " << c.liveHeight;
  }
}

// Runs the three ways in which the wait can end, each with a renderer of its own, because the
// completion happens once and stays.
TEST(ShowcaseRendererFirstLiveFrame, TheWaitEndsWhenTheFrameIsShownOrNoneCanCome) {
  enum class End { shown, probeFails, disposed };
  for (End end : {End::shown, End::probeFails, End::disposed}) {
    SCOPED_TRACE(int(end));
    auto owned = std::make_unique<RecordingBackend>();
    RecordingBackend& backend = *owned;
    ShowcaseRenderer renderer(std::move(owned));
    auto waiting = startVoid(renderer.firstLiveFrameShown());
    if (end == End::probeFails) backend.failing["probe"] = 1;
    // The probe runs in all three rounds. It has to report the backend as available except in the
    // round where it was made to fail.
    EXPECT_TRUE(std::holds_alternative<ShowcaseAvailable>(await(renderer.probe())) == (end != End::probeFails));
    settle();
    EXPECT_EQ(waiting->done, end == End::probeFails) << "a working renderer's probe is no live frame";
    if (end == End::shown) renderer.noteFirstLiveFrameShown();
    if (end == End::disposed) await(renderer.disposeNow());
    ASSERT_TRUE(pumpUntil([&] { return waiting->done; }));
    // Disposal and a failed probe end the wait normally, so a caller cannot tell from the wait
    // alone that a frame was shown.
    EXPECT_FALSE(waiting->error);
    // Later waits end at once.
    auto later = startVoid(renderer.firstLiveFrameShown());
    // Checked without running the loop: once the event has happened, the wait passes straight
    // through and the task finishes inside startVoid().
    EXPECT_TRUE(later->done);
  }
}

TEST(ShowcaseRendererInstance, DisposeIfStartedNeverMakesTheRendererAndSharesOneDisposal) {
  int made = 0;
  RecordingBackend* backend = nullptr;
  // The factory refers to locals of this test, so it is replaced with an empty one at the end,
  // before they go out of scope.
  ShowcaseRenderer::setBackendFactoryForTesting([&] {
    ++made;
    auto owned = std::make_unique<RecordingBackend>();
    backend = owned.get();
    return owned;
  });
  // With no renderer made, both static calls have nothing to act on and must not create one just
  // to dispose or release it.
  await(ShowcaseRenderer::disposeIfStarted());
  ShowcaseRenderer::releaseDocumentResources();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(ShowcaseRenderer::existing(), nullptr);

  ShowcaseRenderer::instance();
  ASSERT_EQ(made, 1);
  // Keeps the first disposal running, so the second call meets it halfway instead of finding it
  // finished.
  backend->held = {"dispose"};
  auto first = startVoid(ShowcaseRenderer::disposeIfStarted());
  auto second = startVoid(ShowcaseRenderer::disposeIfStarted());
  settle();
  EXPECT_FALSE(first->done);
  backend->releaseNext();
  ASSERT_TRUE(pumpUntil([&] { return first->done && second->done; }));
  EXPECT_EQ(backend->count("dispose"), 1u);
  // Forgets the process-wide renderer, so that a later test does not get this disposed one from
  // instance().
  ShowcaseRenderer::resetForTesting();
  ShowcaseRenderer::setBackendFactoryForTesting({});
}

}  // namespace
}  // namespace kestrune
