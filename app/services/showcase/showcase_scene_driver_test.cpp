// The scene driver against a recording backend behind the real renderer facade and an
// asset fetch over files of a temporary folder: what it sends for each shot, what it
// leaves out because it did not change, its status, the present loop and its lifecycle.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_scene_driver.h"
#include "app/viewer_client/viewer/one_shot.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/core/logger.h"
#include "toolkit/testing/busy_worker_pool.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

// Records each operation ("loadDevice phone_a", "setEnvironment env_a 0.5", ...). Operations
// whose name (the first word) is in `held` wait for the test; those in `failing` fail once.
class SceneBackend final : public ShowcaseBackend {
 public:
  // Entries are added on arrival, before the wait or the failure in `step`, so an operation that
  // is held or that throws is in the log as well.
  std::vector<std::string> log;
  std::set<std::string> held;
  // The number says how many more calls of that operation throw. Each failure takes one off, so a
  // value of 1 breaks the next call and lets the retry through.
  std::map<std::string, int> failing;
  // Gates of the operations held right now, oldest first. Tests poll its size to learn that the
  // driver has reached a held operation and stands still there.
  std::deque<std::shared_ptr<viewer::OneShot>> waiting;
  // The full lists given to `setProps`, for checks on tints and list lengths that the log entry,
  // with just ids and finishes, can't answer.
  std::vector<std::vector<ShowcasePropModel>> props;
  std::vector<ShowcaseDeviceAsset> devices;
  std::vector<std::optional<toolkit::Image>> fills;
  // States given to `apply`, recorded before the show is held or fails, so the last element may
  // belong to a show that did not succeed.
  std::vector<ShowcaseRenderState> applied;

  // Matches from the start of an entry, so a short prefix takes in longer operation names:
  // "setEnvironment" also counts "setEnvironmentBackground ...", and "setBackdrop" also counts
  // "setBackdropFill ...". Add the argument or a space where that matters.
  std::size_t count(const std::string& prefix) const {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Lets the oldest held operation go on. The gate leaves the queue before it completes, so a
  // further operation that arrives as a result finds the queue already up to date. With nothing
  // waiting, the assertion records a failure and returns from this helper, not from the test.
  void releaseNext() {
    ASSERT_FALSE(waiting.empty());
    auto next = waiting.front();
    waiting.pop_front();
    next->complete();
  }

  // The common path of the logged operations: log, then wait if held, then fail if asked to. The
  // entry is taken by value because callers pass temporaries, and the coroutine still needs the
  // text after it has been suspended.
  QCoro::Task<void> step(std::string entry) {
    log.push_back(entry);
    // "loadDevice phone_a" gives "loadDevice". An entry without a space, such as "setColorGrade",
    // gives npos and therefore the whole text.
    const std::string name = entry.substr(0, entry.find(' '));
    // Read once, on arrival. Clearing `held` later lets new operations pass but does not free one
    // that already waits; that one still needs `releaseNext`.
    if (held.count(name)) {
      auto gate = std::make_shared<viewer::OneShot>();
      waiting.push_back(gate);
      QCoro::Task<void> w = gate->wait();
      co_await std::move(w);
    }
    // Looked up after the wait, so a test can still decide that a held operation fails before it
    // releases it. Using find keeps the lookup from adding entries, and a count that has run down
    // to 0 lets the call pass.
    if (auto it = failing.find(name); it != failing.end() && it->second > 0) {
      --it->second;
      // Thrown inside the coroutine, so it reaches the driver when the task is awaited. Tests
      // search the driver's log line for this exact text, such as "setColorGrade broke".
      throw std::runtime_error(name + " broke");
    }
  }

  QCoro::Task<ShowcaseRendererAvailability> probe() override { co_return ShowcaseAvailable{}; }
  // `shot` puts its tag into the keyboard backlight, so the entry tells which shot was shown: tag
  // 3 is logged as "show 3".
  QCoro::Task<void> apply(ShowcaseRenderState state) override {
    applied.push_back(state);
    return step("show " + std::to_string(int(state.keyboardBacklight)));
  }
  // Leaves no entry, so live frames can't disturb the tests that compare the whole log.
  QCoro::Task<void> renderLive() override { co_return; }
  QCoro::Task<std::vector<std::uint8_t>> renderFrame(ShowcaseRenderState, toolkit::Size, ShowcaseQuality) override {
    co_return std::vector<std::uint8_t>{};
  }
  QCoro::Task<void> setLivePaused(bool) override { co_return; }
  QCoro::Task<void> setLiveMaxCoc(int) override { co_return; }
  QCoro::Task<void> setLiveRateReduced(bool) override { co_return; }
  QCoro::Task<void> setIconTexture(toolkit::Image) override { return step("setIconTexture"); }
  QCoro::Task<void> setScreenTexture(toolkit::Image, std::optional<ShowcaseIconSlots>, ShowcaseScreenSlot,
                                     std::optional<toolkit::Image>) override {
    return step("setScreenTexture");
  }
  QCoro::Task<void> setScreenPixels(std::shared_ptr<const std::vector<std::uint8_t>>, int, int,
                                    ShowcaseScreenSlot) override {
    return step("setScreenPixels");
  }
  // The image is kept beside the entry because the log says just whether there was one; the size
  // check on the gradient reads it from `fills`.
  QCoro::Task<void> setBackdropFill(std::optional<toolkit::Image> image) override {
    fills.push_back(image);
    return step(std::string("setBackdropFill ") + (image ? "image" : "none"));
  }
  // The colour is written as a decimal number: 0xFF203040 appears as 4280299584. Expected values
  // therefore go through std::to_string of an unsigned literal.
  QCoro::Task<void> setBackdrop(Color color) override { return step("setBackdrop " + std::to_string(color.toArgb())); }
  // Writing the bytes out as text works because the fixture's files and skies hold plain words.
  // The entry then shows which source was used, "bytes of env_a" for the environment's own file or
  // "sky of env_b" for a fetched sky; null means the background was taken away.
  QCoro::Task<void> setEnvironmentBackground(std::shared_ptr<const std::vector<std::uint8_t>> ktx) override {
    return step("setEnvironmentBackground " + (ktx ? std::string(ktx->begin(), ktx->end()) : std::string("none")));
  }
  // std::to_string gives six decimals, so no rotation reads "0.000000" and a quarter turn begins
  // with "1.57".
  QCoro::Task<void> setEnvironment(ShowcaseEnvironment e) override {
    return step("setEnvironment " + e.id + " " + std::to_string(e.rotation));
  }
  QCoro::Task<void> setFinish(ShowcaseFinish f) override { return step("setFinish " + f.id); }
  QCoro::Task<void> setColorGrade(ShowcaseGrade) override { return step("setColorGrade"); }
  QCoro::Task<void> setAccentLights(std::vector<ShowcaseAccentLight> l) override {
    return step("setAccentLights " + std::to_string(l.size()));
  }
  QCoro::Task<void> setKeyLight(ShowcaseKeyLight l) override {
    return step("setKeyLight " + std::to_string(int(l.intensity)));
  }
  // Each model adds a space, its id and, with a finish, a colon and the finish id: rock in moss
  // followed by a plain cube becomes "setProps rock:moss cube". An empty list is written as
  // "none", which sets a removal apart from no call.
  QCoro::Task<void> setProps(std::vector<ShowcasePropModel> p) override {
    props.push_back(p);
    std::string ids;
    for (const auto& m : p) ids += " " + m.id + (m.finish ? ":" + m.finish->id : "");
    return step("setProps" + (ids.empty() ? std::string(" none") : ids));
  }
  // The asset is recorded before the step, so a load that then fails also has its place in
  // `devices`.
  QCoro::Task<void> loadDevice(ShowcaseDeviceAsset asset) override {
    devices.push_back(asset);
    return step("loadDevice " + asset.id);
  }
  QCoro::Task<void> loadBackdrop(ShowcaseBackdropAsset asset) override {
    return step("loadBackdrop " + asset.id + " " + asset.tintNode);
  }
  QCoro::Task<int64_t> attachTexture(toolkit::Size) override { co_return 1; }
  QCoro::Task<int64_t> resizeTexture(toolkit::Size) override { co_return 1; }
  QCoro::Task<void> detachTexture() override { co_return; }
  QCoro::Task<std::optional<ShowcasePick>> pick(toolkit::Offset) override { co_return std::nullopt; }
  QCoro::Task<void> releaseDocumentResources() override { co_return; }
  QCoro::Task<void> dispose() override { co_return; }
};

// One asset for each shape of entry the tests need: a device with two finishes and one with none,
// a foldable with two screens and a hinge, a laptop with a lid rig, two environments and two
// props. The ids matter, since the files' contents and the expected log entries are built from
// them.
constexpr const char* kCatalog = R"({"assets": {
  "studio": {"kind": "backdrop", "format": "glb"},
  "phone_a": {"kind": "device", "format": "glb", "scene": "iphone",
              "finishes": {"black": {"Body": ["#111111", 0.3, 0]}, "silver": {"Body": ["#cccccc", 0.2, 1]}}},
  "phone_b": {"kind": "device", "format": "glb", "scene": "android"},
  "duo": {"kind": "device", "format": "glb", "scene": "duo",
          "screen": {"center": [0, 0, 0.01], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0.07, "height": 0.15},
          "innerScreen": {"center": [0, 0, -0.01], "normal": [0, 0, -1], "up": [0, 1, 0], "width": 0.14, "height": 0.15},
          "hinge": {"point": [0, 0, 0], "axis": [0, 1, 0]}},
  "laptop_x": {"kind": "device", "format": "glb", "scene": "mac",
               "screen": {"center": [0, 0.1, 0], "normal": [0, 0, 1], "up": [0, 1, 0], "width": 0.3, "height": 0.2},
               "lidRig": {"pivot": [0, 0, 0], "restAngle": 110, "maxAngle": 130}},
  "env_a": {"kind": "environment", "format": "ktx", "intensity": 20000},
  "env_b": {"kind": "environment", "format": "ktx"},
  "rock": {"kind": "prop", "format": "glb", "family": "rocks", "restsOn": "floor",
           "finishes": {"moss": {"Body": ["#336633", 0.8, 0]}}},
  "cube": {"kind": "prop", "format": "glb", "family": "shapes", "restsOn": "any"}
}})";

// Wires a driver to the real renderer facade, with the recording backend below it and maps below
// the fetches that a test can edit between shots. The members are public because the parameterised
// cases are free lambdas that get the fixture by reference.
class ShowcaseSceneDriverTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    catalog = *ShowcaseAssetCatalog::parse(kCatalog);
    for (const auto& e : catalog.entries()) {
      // Each file is named after its id and format and holds "bytes of " plus the id, so a test
      // can tell from the bytes that arrive which asset they came from.
      const fs::path file = fs::path(tmp.path().toStdString()) / (e.id + "." + e.format);
      std::ofstream(file, std::ios::binary) << "bytes of " << e.id;
      // Every catalog entry starts out available. A test erases its result to have it not found,
      // or overwrites it to make it unreachable or point at another file.
      results[e.id] = ShowcaseAssetReady{file, e};
    }
    // The renderer takes ownership, and the raw pointer is kept for inspection. It is valid for as
    // long as `renderer` lives.
    auto owned = std::make_unique<SceneBackend>();
    backend = owned.get();
    renderer = std::make_unique<ShowcaseRenderer>(std::move(owned));
    driver = makeDriver(catalog);
    // The driver reports props it leaves out and renderer failures at the fine level, and several
    // tests look for those lines, so the threshold has to let them through.
    toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
    toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& l : lines) std::cerr << "log: " << l << "\n";
    }
    // The logger is shared by the whole process and the sink captures `this`, so it must be taken
    // away before the fixture is destroyed.
    toolkit::Logger::setSink({});
    toolkit::Logger::setThreshold(toolkit::LogLevel::info);
  }

  // Its builder returns empty images. That is enough for the tests that use it, which set no icon
  // and so get no home screen painted.
  std::shared_ptr<ShowcaseSceneDriver> makeDriver(ShowcaseAssetCatalog c) {
    auto d = std::make_shared<ShowcaseSceneDriver>(
        [](ShowcaseCatalogEntry, toolkit::Image, ShowcaseScreenLook,
           toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
          co_return ShowcaseScreenImages{};
        },
        std::move(c), fetch(), sky(), *renderer);
    // The listener holds a raw pointer on purpose. The driver stores its listeners, so a shared
    // pointer here would make it own itself, and the test that expects it to go with its last
    // holder would fail.
    d->addListener([this, raw = d.get()] { statuses.push_back(raw->status()); });
    return d;
  }
  // The returned fetch does not suspend: it reads `results` at the moment the driver asks, so an
  // edit of the map takes effect from the next fetch on. An id without a result counts as not
  // found.
  ShowcaseSceneDriver::AssetFetch fetch() {
    return [this](std::string id) -> QCoro::Task<ShowcaseAssetResult> {
      ++fetches[id];
      // The result is copied out of the map, so later fetches of the same id still find it intact.
      if (auto it = results.find(id); it != results.end()) co_return ShowcaseAssetResult(it->second);
      co_return ShowcaseAssetNotFound{};
    };
  }
  // An id without an entry in `skies` gives null bytes, which makes the driver fall back to the
  // environment's own file.
  ShowcaseSceneDriver::SkyFetch sky() {
    return [this](std::string id, std::optional<ShowcaseCatalogEntry>) -> QCoro::Task<ShowcaseSceneDriver::Bytes> {
      ++skyAsks[id];
      if (auto it = skies.find(id); it != skies.end()) {
        co_return std::make_shared<const std::vector<std::uint8_t>>(it->second.begin(), it->second.end());
      }
      co_return ShowcaseSceneDriver::Bytes{};
    };
  }

  // The base shot that tests vary. The tag travels in the keyboard backlight and comes back in the
  // "show" entry; finish, props and fill are left at their defaults.
  static ShowcaseShot shot(const std::string& device = "phone_a", int tag = 0) {
    ShowcaseShot s;
    s.deviceId = device;
    s.environmentId = "env_a";
    s.backdropColor = 0xFF203040;
    s.renderState.keyboardBacklight = tag;
    return s;
  }
  // Fills the shot's props and the render state's transforms side by side, since the driver
  // matches them by index. Element 12 of each matrix holds the prop's position counted from 1, so
  // with rock and cube the rock's transform carries 1 and the cube's 2.
  static ShowcaseShot withProps(ShowcaseShot s, std::vector<ShowcasePropInstance> props) {
    s.props = props;
    s.renderState.props.clear();
    for (std::size_t i = 0; i < props.size(); ++i) {
      toolkit::Matrix4 m;
      m.m[12] = double(i + 1);
      s.renderState.props.push_back(m);
    }
    return s;
  }

  // Brings the scene up to date without the final show, and gives the driver's answer whether
  // everything needed is in place.
  bool apply(const ShowcaseShot& s) { return await(driver->applyScene(s)); }
  void present(const ShowcaseShot& s) { await(driver->present(s)); }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != std::string::npos; });
  }
  // Empties the log while handing it over, so the next comparison covers just what was sent since.
  std::vector<std::string> takeLog() { return std::exchange(backend->log, {}); }

  QTemporaryDir tmp;
  ShowcaseAssetCatalog catalog;
  // What the asset fetch answers for each id; the driver's own copies of bytes are not affected by
  // changes here.
  std::map<std::string, ShowcaseAssetResult> results;
  std::map<std::string, int> fetches;
  std::map<std::string, std::string> skies;
  std::map<std::string, int> skyAsks;
  SceneBackend* backend = nullptr;
  std::unique_ptr<ShowcaseRenderer> renderer;
  // Declared after `renderer` because the driver works with it by reference. Members are destroyed
  // in reverse order, so this holder lets go of the driver before the renderer goes.
  std::shared_ptr<ShowcaseSceneDriver> driver;
  // Filled by the listener from `makeDriver`, so it holds changes and not the starting `idle`. A
  // status that stays the same adds nothing.
  std::vector<ShowcaseSceneStatus> statuses;
  std::vector<std::string> lines;
};

TEST_F(ShowcaseSceneDriverTest, FirstShotSendsTheWholeSceneInOrderThenOnlyChanges) {
  present(shot());
  // Models go first, then what lights and colours them, and the show comes last. A fresh driver
  // remembers nothing, so it sends even an empty list of accent lights and the grade. Props,
  // backdrop fill and environment background are absent because there was nothing to show and
  // nothing to take away.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"loadBackdrop studio Cyclorama", "loadDevice phone_a",
                                                 "setEnvironment env_a 0.000000", "setKeyLight 60000",
                                                 "setAccentLights 0", "setColorGrade", "setFinish black",
                                                 "setBackdrop " + std::to_string(0xFF203040u), "show 0"}));
  EXPECT_EQ(driver->status(), ShowcaseSceneStatus::ready);
  EXPECT_EQ(statuses, (std::vector<ShowcaseSceneStatus>{ShowcaseSceneStatus::loading, ShowcaseSceneStatus::ready}));

  // The same shot again: nothing but the show; models and environment bytes were read once.
  present(shot());
  // The show is sent for each presented shot, also when the scene itself needs no change.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"show 0"}));
  EXPECT_EQ(fetches["phone_a"], 1);
  EXPECT_EQ(fetches["env_a"], 1);
}

// The edge cases of the driver, each from a fresh driver.
struct DriverCase {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores, as the test framework requires.
  const char* name;
  std::function<void(ShowcaseSceneDriverTest&)> run;
};

class ShowcaseSceneDriverEdges : public ShowcaseSceneDriverTest, public ::testing::WithParamInterface<DriverCase> {};

// The single body for the whole table. Each case runs in its own fixture, so files, results, log
// and driver start afresh and no case depends on another.
TEST_P(ShowcaseSceneDriverEdges, Behaves) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseSceneDriverEdges,
    ::testing::Values(
        DriverCase{"CatalogWithoutBackdrop",
                   [](ShowcaseSceneDriverTest& t) {
                     std::vector<ShowcaseCatalogEntry> rows;
                     for (const auto& e : t.catalog.entries()) {
                       if (e.kind != ShowcaseAssetKind::backdrop) rows.push_back(e);
                     }
                     // Replaces the driver from SetUp, since the catalog without a backdrop has to
                     // be there from the first shot on.
                     t.driver = t.makeDriver(ShowcaseAssetCatalog(rows));
                     t.present(t.shot());
                     EXPECT_EQ(t.backend->count("loadBackdrop"), 0u);
                     EXPECT_EQ(t.backend->count("loadDevice phone_a"), 1u);
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);
                   }},
        DriverCase{"DeviceMissingKeepsTheOldDevice",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.shot("phone_a"));
                     // phone_b stays in the catalog but the fetch no longer finds it, which gives
                     // `missing` and not `failed`.
                     t.results.erase("phone_b");
                     t.takeLog();
                     t.present(t.shot("phone_b", 1));
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::missing);
                     EXPECT_EQ(t.takeLog(), std::vector<std::string>{});  // nothing loaded, nothing shown
                     // The fetch is settled before the backend is asked for anything, so the old
                     // model is still in the scene and still the one remembered.
                     EXPECT_EQ(t.driver->loadedDeviceId(), "phone_a");
                     EXPECT_FALSE(t.apply(t.shot("phone_b")));
                   }},
        DriverCase{"UnreachableAssetIsOffline",
                   [](ShowcaseSceneDriverTest& t) {
                     t.results["env_a"] = ShowcaseAssetUnreachable{};
                     EXPECT_FALSE(t.apply(t.shot()));
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::offline);
                     EXPECT_EQ(t.backend->count("setEnvironment"), 0u);
                     // Nothing remembers the failure: the next shot asks again.
                     t.results["env_a"] = ShowcaseAssetReady{t.tmp.path().toStdString() + "/env_a.ktx",
                                                             *t.catalog["env_a"]};
                     t.present(t.shot());
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);
                     // One fetch for the failed try and one for the good one. An environment whose
                     // bytes did arrive is not fetched again.
                     EXPECT_EQ(t.fetches["env_a"], 2);
                   }},
        DriverCase{"DeviceSwitchWhileReadyStaysReady",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.shot("phone_a"));
                     // Drops `loading` and `ready` from the first shot, so the empty list below
                     // speaks of the switch alone: the driver doesn't go back to `loading` for a
                     // new device while it is ready.
                     t.statuses.clear();
                     t.present(t.shot("phone_b"));
                     EXPECT_EQ(t.statuses, std::vector<ShowcaseSceneStatus>{});
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);
                     EXPECT_EQ(t.backend->count("loadDevice phone_b"), 1u);
                   }},
        DriverCase{"OnlyTheRotationChanged",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.shot());
                     t.takeLog();
                     auto s = t.shot();
                     s.environmentRotationDeg = 90;
                     t.present(s);
                     const auto log = t.takeLog();
                     // A changed environment value takes the key light and the backdrop colour
                     // with it, while accent lights, grade and finish stay unsent. The size is
                     // asserted first because the lines below index into the log.
                     ASSERT_EQ(log.size(), 4u);
                     // The shot gives 90 degrees and the backend gets radians: 90 degrees is about
                     // 1.5708. Only the leading digits are compared, so rounding doesn't matter.
                     EXPECT_EQ(log[0].rfind("setEnvironment env_a 1.57", 0), 0u) << log[0];
                     EXPECT_EQ(log[1], "setKeyLight 60000");
                     EXPECT_EQ(log[2], "setBackdrop " + std::to_string(0xFF203040u));
                     EXPECT_EQ(log[3], "show 0");
                     EXPECT_EQ(t.fetches["env_a"], 1);  // the bytes are kept
                   }},
        DriverCase{"PropsAllUnavailable",
                   [](ShowcaseSceneDriverTest& t) {
                     t.results.erase("rock");
                     t.results["cube"] = ShowcaseAssetUnreachable{};
                     auto s = t.withProps(t.shot(), {{"rock", std::nullopt, std::nullopt, {}},
                                                     {"cube", std::nullopt, std::nullopt, {}}});
                     t.present(s);
                     ASSERT_EQ(t.backend->props.size(), 1u);
                     // The shot asked for props, so the list is sent although nothing in it could
                     // be loaded. A shot without props as the first one sends no list at all.
                     EXPECT_TRUE(t.backend->props[0].empty());
                     // The transforms must shrink with the models. If the two from the shot
                     // stayed, the renderer would get transforms for props it doesn't have.
                     EXPECT_TRUE(t.driver->stateFor(s).props.empty());
                     EXPECT_TRUE(t.backend->applied.back().props.empty());
                     EXPECT_TRUE(t.logged("[showcase] fine: prop rock not available - left out"));
                     // A prop that can't be had does not count as something needed, so neither the
                     // missing nor the unreachable one shows in the status.
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);
                   }},
        DriverCase{"AnUnreadablePropIsLeftOutAndTriedAgainOnTheNextChange",
                   [](ShowcaseSceneDriverTest& t) {
                     // The fetch says ready, but no file of that name was written, so the failure
                     // comes at the read. That is a different path from an asset that isn't found.
                     t.results["rock"] = ShowcaseAssetReady{t.tmp.path().toStdString() + "/gone.glb", *t.catalog["rock"]};
                     auto s = t.withProps(t.shot(), {{"rock", std::nullopt, std::nullopt, {}},
                                                     {"cube", std::nullopt, std::nullopt, {}}});
                     t.present(s);
                     EXPECT_TRUE(t.logged("[showcase] fine: prop rock could not be read - "));
                     EXPECT_EQ(t.backend->count("setProps cube"), 1u);
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);
                     t.present(s);  // the same props: not tried again
                     EXPECT_EQ(t.fetches["rock"], 1);
                     t.results["rock"] = ShowcaseAssetReady{t.tmp.path().toStdString() + "/rock.glb", *t.catalog["rock"]};
                     // Dropping the cube changes the props signature, and that is what makes the
                     // driver load props again. The failed read left no bytes behind, so rock is
                     // fetched a second time.
                     t.present(t.withProps(t.shot(), {{"rock", std::nullopt, std::nullopt, {}}}));
                     EXPECT_EQ(t.backend->count("setProps rock"), 1u);
                     EXPECT_EQ(t.fetches["rock"], 2);
                   }},
        DriverCase{"TransformsFollowTheLoadedProps",
                   [](ShowcaseSceneDriverTest& t) {
                     t.results.erase("rock");
                     auto s = t.withProps(t.shot(), {{"rock", std::nullopt, std::nullopt, {}},
                                                     {"cube", std::nullopt, 0xFFFF0000u, {}}});
                     t.present(s);
                     const auto state = t.driver->stateFor(s);
                     ASSERT_EQ(state.props.size(), 1u);
                     // The rock was left out, so the cube is the first loaded prop but the second
                     // in the shot. Its transform is picked by the shot's index, giving 2; picking
                     // by place among the loaded ones would give the rock's 1.
                     EXPECT_EQ(state.props[0].m[12], 2.0);  // the cube's transform
                     ASSERT_EQ(t.backend->props.back().size(), 1u);
                     EXPECT_EQ(t.backend->props.back()[0].tint->toArgb(), 0xFFFF0000u);
                   }},
        DriverCase{"PropsRemovedOnceThenQuiet",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.withProps(t.shot(), {{"rock", std::string("moss"), std::nullopt, {}}}));
                     EXPECT_EQ(t.backend->count("setProps rock:moss"), 1u);
                     // The first shot without props clears those in the scene, and the second
                     // finds nothing left to clear.
                     t.present(t.shot());
                     t.present(t.shot());
                     EXPECT_EQ(t.backend->count("setProps none"), 1u);
                     EXPECT_EQ(t.backend->count("setProps"), 2u);
                   }},
        DriverCase{"NoPropsFromTheStartSendsNothing",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.shot());
                     t.present(t.shot());
                     EXPECT_EQ(t.backend->count("setProps"), 0u);
                   }},
        DriverCase{"UnknownFinishFallsBackToTheFirst",
                   [](ShowcaseSceneDriverTest& t) {
                     auto s = t.shot();
                     // phone_a has no finish of this id, so the driver takes the device's first
                     // one, black, and the shot still goes through.
                     s.finishId = "gold";
                     t.present(s);
                     EXPECT_EQ(t.backend->count("setFinish black"), 1u);
                     s.finishId = "silver";
                     t.present(s);
                     EXPECT_EQ(t.backend->count("setFinish silver"), 1u);
                     t.present(s);
                     // Black and silver make two; presenting silver again adds none, because the
                     // finish's key is unchanged.
                     EXPECT_EQ(t.backend->count("setFinish"), 2u);
                   }},
        DriverCase{"EnvironmentBackgroundFromTheSkyOrTheKtxOnce",
                   [](ShowcaseSceneDriverTest& t) {
                     auto s = t.shot();
                     s.backdropMode = ShowcaseBackdropMode::environment;
                     t.present(s);  // no sky: the environment's own bytes
                     EXPECT_EQ(t.backend->count("setEnvironmentBackground bytes of env_a"), 1u);
                     t.present(s);
                     // The sky is asked for once over two shots, also when the answer was that
                     // there is none.
                     EXPECT_EQ(t.skyAsks["env_a"], 1);
                     t.skies["env_b"] = "sky of env_b";
                     s.environmentId = "env_b";
                     t.present(s);
                     EXPECT_EQ(t.backend->count("setEnvironmentBackground sky of env_b"), 1u);
                     // Leaving environment mode has to clear the background once. The second
                     // studio shot knows it is gone and stays quiet.
                     s.backdropMode = ShowcaseBackdropMode::studio;
                     t.present(s);
                     t.present(s);
                     EXPECT_EQ(t.backend->count("setEnvironmentBackground none"), 1u);
                   }},
        DriverCase{"BackdropFillOnlyWhenThereIsOne",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.shot());
                     t.present(t.shot());
                     EXPECT_EQ(t.backend->count("setBackdropFill"), 0u);
                     auto s = t.shot();
                     // Both shots below share this one gradient object, so the fill counts as
                     // unchanged the second time and isn't sent again.
                     s.backdropGradient = std::make_shared<GradientFill>(
                         GradientType::linear,
                         std::vector<GradientStop>{{Color::fromArgb(0xFF000000), 0}, {Color::fromArgb(0xFFFFFFFF), 1}});
                     t.present(s);
                     t.present(s);
                     EXPECT_EQ(t.backend->count("setBackdropFill image"), 1u);
                     ASSERT_TRUE(t.backend->fills.back());
                     // The longer side of the painted fill is fixed at 1536 pixels. Taking the
                     // larger of the two keeps the check free of the shot's proportions.
                     EXPECT_EQ(std::max(t.backend->fills.back()->width(), t.backend->fills.back()->height()), 1536);
                     t.present(t.shot());
                     t.present(t.shot());
                     EXPECT_EQ(t.backend->count("setBackdropFill none"), 1u);
                   }},
        DriverCase{"FoldableAndLaptopAssets",
                   [](ShowcaseSceneDriverTest& t) {
                     // The presentation order sets the indices into `devices` used below: 0 is the
                     // foldable, 1 the laptop and 2 the phone.
                     t.present(t.shot("duo"));
                     t.present(t.shot("laptop_x"));
                     t.present(t.shot("phone_b"));
                     ASSERT_EQ(t.backend->devices.size(), 3u);
                     const auto& duo = t.backend->devices[0];
                     EXPECT_EQ(duo.innerScreenNodes, (std::vector<std::string>{"ScreenInnerL", "ScreenInnerR"}));
                     EXPECT_EQ(duo.outerScreenNode, "ScreenOuter");
                     EXPECT_EQ(duo.pivotNode, "LeafFront");
                     EXPECT_EQ(duo.spineNode, "Spine");
                     // The hinge and both screen planes come from the geometry in the catalog
                     // entry. A foldable has no lid and no deck plane, as the next line checks.
                     EXPECT_TRUE(duo.hinge && duo.innerUiPlane && duo.screenUiPlane);
                     EXPECT_FALSE(duo.lid || duo.deckUiPlane);
                     const auto& laptop = t.backend->devices[1];
                     EXPECT_EQ(laptop.pivotNode, "LidPivot");
                     EXPECT_TRUE(laptop.lid && laptop.deckUiPlane);
                     EXPECT_TRUE(laptop.innerScreenNodes.empty());
                     EXPECT_FALSE(laptop.outerScreenNode || laptop.hinge || laptop.spineNode);
                     // Loaded last, after both devices with moving parts, so it also shows that
                     // neither pivot, lid nor inner screen is carried over from the one before.
                     const auto& phone = t.backend->devices[2];
                     EXPECT_FALSE(phone.pivotNode || phone.lid || phone.innerUiPlane);
                     EXPECT_EQ(phone.screenNode, "Screen");
                     EXPECT_EQ(*phone.glb, std::vector<std::uint8_t>({'b', 'y', 't', 'e', 's', ' ', 'o', 'f', ' ',
                                                                      'p', 'h', 'o', 'n', 'e', '_', 'b'}));
                   }},
        DriverCase{"ARendererFailureIsFailedAndOnlyTheRestIsSentAgain",
                   [](ShowcaseSceneDriverTest& t) {
                     t.backend->failing["setColorGrade"] = 1;
                     t.present(t.shot());
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::failed);
                     EXPECT_TRUE(t.logged("[showcase] fine: scene driver: setColorGrade broke"));
                     EXPECT_EQ(t.backend->count("show"), 0u);
                     t.takeLog();
                     t.present(t.shot());
                     // Each part is remembered once the renderer has taken it. The models,
                     // environment and lights sent before the failure are therefore left out, and
                     // the retry starts with the grade that broke.
                     EXPECT_EQ(t.takeLog(), (std::vector<std::string>{"setColorGrade", "setFinish black",
                                                                      "setBackdrop " + std::to_string(0xFF203040u),
                                                                      "show 0"}));
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);
                   }},
        DriverCase{"AFailedShowIsFailed",
                   [](ShowcaseSceneDriverTest& t) {
                     // Here the scene itself is complete and just the last call breaks, so a
                     // successful apply alone is not enough for `ready`.
                     t.backend->failing["show"] = 1;
                     t.present(t.shot());
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::failed);
                     EXPECT_TRUE(t.logged("[showcase] fine: scene driver: show broke"));
                   }},
        DriverCase{"ExportApplyNeverSetsReady",
                   [](ShowcaseSceneDriverTest& t) {
                     EXPECT_TRUE(await(t.driver->applyScene(t.shot(), true)));
                     // The answer is true and yet the status stays at `loading`: an export fills
                     // the scene but shows nothing in the live view, so it doesn't declare that
                     // view ready.
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::loading);
                     EXPECT_EQ(t.backend->count("show"), 0u);
                   }},
        DriverCase{"ResetSendsEverythingAgainFromTheKeptBytes",
                   [](ShowcaseSceneDriverTest& t) {
                     t.present(t.withProps(t.shot(), {{"cube", std::nullopt, std::nullopt, {}}}));
                     const auto first = t.takeLog();
                     t.driver->reset();
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::ready);  // kept
                     t.present(t.withProps(t.shot(), {{"cube", std::nullopt, std::nullopt, {}}}));
                     // The whole sequence is sent again, the props included. The fetch counts
                     // below stay at 1 because reset forgets what was applied, not the bytes of
                     // environments and props.
                     EXPECT_EQ(t.takeLog(), first);
                     EXPECT_EQ(t.fetches["env_a"], 1);
                     EXPECT_EQ(t.fetches["cube"], 1);
                   }},
        DriverCase{"PresentAfterDisposeDoesNothing",
                   [](ShowcaseSceneDriverTest& t) {
                     t.driver->dispose();
                     t.present(t.shot());
                     EXPECT_TRUE(t.backend->log.empty());
                     EXPECT_EQ(t.driver->status(), ShowcaseSceneStatus::idle);
                     EXPECT_TRUE(t.statuses.empty());
                   }}),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

TEST_F(ShowcaseSceneDriverTest, ShotsPresentedDuringARunCollapseIntoTheNewest) {
  // Holding the show keeps a run in progress for as long as the test needs, with the shot already
  // fully applied.
  backend->held = {"show"};
  std::vector<int> done;
  auto presentTagged = [this, &done](int tag) {
    // A lambda without captures whose coroutine gets what it needs as parameters. The closure is
    // gone when `presentTagged` returns, while the coroutine goes on; captures would then be read
    // from a dead object, whereas parameters live in its own frame.
    auto run = [](std::shared_ptr<ShowcaseSceneDriver> d, ShowcaseShot s, std::vector<int>* out,
                  int tag) -> QCoro::Task<void> {
      auto presenting = d->present(std::move(s));
      co_await std::move(presenting);
      out->push_back(tag);
    };
    toolkit::detach(run(driver, shot("phone_a", tag), &done, tag), "present");
  };
  presentTagged(1);
  ASSERT_TRUE(pumpUntil([this] { return backend->waiting.size() == 1; }));
  // Shot 1 still stands at its show, so shot 2 becomes the waiting one and shot 3 takes its place
  // before the loop can pick it up.
  presentTagged(2);
  presentTagged(3);
  backend->releaseNext();  // shot 1 shown; the loop takes shot 3
  ASSERT_TRUE(pumpUntil([this] { return backend->waiting.size() == 1; }));
  EXPECT_TRUE(done.empty());  // one completion for the whole run
  backend->releaseNext();
  // The caller of shot 2 completes as well, although its shot was replaced and not shown.
  // Completion means that the run has ended, not that this very shot was on screen. Waiting for
  // three also keeps `done` alive until the detached work is through with it.
  ASSERT_TRUE(pumpUntil([&done] { return done.size() == 3; }));
  EXPECT_EQ(backend->count("show 1"), 1u);
  EXPECT_EQ(backend->count("show 2"), 0u);
  EXPECT_EQ(backend->count("show 3"), 1u);
  // A later shot starts a new run.
  backend->held.clear();
  present(shot("phone_a", 4));
  EXPECT_EQ(backend->count("show 4"), 1u);
}

// The backend lets go of the old model before it loads a new one, so after a failed load
// no device is in the scene: a shot of the earlier device must load it again.
TEST_F(ShowcaseSceneDriverTest, AfterAFailedDeviceLoadTheEarlierDeviceIsLoadedAgain) {
  present(shot("phone_a"));
  // Set after the first shot, so phone_a loads normally and the load of phone_b is the one that
  // breaks.
  backend->failing["loadDevice"] = 1;
  present(shot("phone_b"));
  EXPECT_EQ(driver->status(), ShowcaseSceneStatus::failed);
  EXPECT_EQ(driver->loadedDeviceId(), std::nullopt);
  present(shot("phone_a"));
  // If the driver still took phone_a for loaded, this shot would skip the load and be drawn
  // without a device. The two loads are the first one and the one after the failure.
  EXPECT_EQ(backend->count("loadDevice phone_a"), 2u);
  EXPECT_EQ(driver->loadedDeviceId(), "phone_a");
  EXPECT_EQ(driver->status(), ShowcaseSceneStatus::ready);
  present(shot("phone_b"));
  // The failed try is one of the two, since an entry is logged before it fails.
  EXPECT_EQ(backend->count("loadDevice phone_b"), 2u);
  EXPECT_EQ(driver->loadedDeviceId(), "phone_b");
}

TEST_F(ShowcaseSceneDriverTest, DisposeWhileAModelIsFetchedSendsNothingMore) {
  std::shared_ptr<viewer::OneShot> gate = std::make_shared<viewer::OneShot>();
  // A fetch that stands still until the gate opens and then succeeds. The false answer at the end
  // can thus come just from the disposal, not from a missing asset.
  driver->updateCatalog(catalog, [this, gate](std::string id) -> QCoro::Task<ShowcaseAssetResult> {
    auto waiting = gate->wait();
    co_await std::move(waiting);
    // A copy: what co_return is given is moved from.
    co_return ShowcaseAssetResult(results.at(id));
  });
  // Empty until `applyScene` returns, which tells "not finished yet" from a finished false.
  std::optional<bool> answer;
  auto run = [](std::shared_ptr<ShowcaseSceneDriver> d, ShowcaseShot s, std::optional<bool>* out) -> QCoro::Task<void> {
    auto applying = d->applyScene(std::move(s));
    *out = co_await std::move(applying);
  };
  toolkit::detach(run(driver, shot(), &answer), "apply");
  driver->dispose();
  std::weak_ptr<ShowcaseSceneDriver> weak = driver;
  driver.reset();  // the running work keeps the driver alive
  gate->complete();
  ASSERT_TRUE(pumpUntil([&answer] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  EXPECT_TRUE(backend->log.empty());
  // With the work finished, no reference to the driver is left: neither the listener nor the ended
  // coroutine holds it back.
  EXPECT_TRUE(weak.expired());
}

TEST_F(ShowcaseSceneDriverTest, KeysOfFinishesAndProps) {
  ShowcaseFinish finish{"matte", {{"Body", {Color::fromArgb(0xFF102030), 0.5, 0}}, {"Rim", {Color::fromArgb(0x80FFFFFF), 0.25, 1}}}};
  // The colour goes in as decimal ARGB with its alpha, so two finishes that differ just in
  // transparency get different keys. The factors are in short form, 0.5 and not 0.500000.
  EXPECT_EQ(ShowcaseSceneDriver::keyOf(finish),
            "matte|Body " + std::to_string(0xFF102030u) + " 0.5 0|Rim " + std::to_string(0x80FFFFFFu) + " 0.25 1");
  // A prop without a finish or tint gets the word null in that place, so each prop has three
  // fields and a missing one can't shift the others.
  EXPECT_EQ(ShowcaseSceneDriver::propsSignature({{"rock", std::string("moss"), 0xFF00FF00u, {}},
                                                  {"cube", std::nullopt, std::nullopt, {}}}),
            "rock moss " + std::to_string(0xFF00FF00u) + "|cube null null");
  EXPECT_EQ(ShowcaseSceneDriver::propsSignature({}), "");
  EXPECT_EQ(toString(ShowcaseSceneStatus::offline), "ShowcaseSceneStatus.offline");
}

// The home screen paints while the models load and is painted once, also when the icon
// comes only while they load; an invalidation while they load (an edit of what the home
// screen shows) has it painted again at the screen step.
TEST_F(ShowcaseSceneDriverTest, TheHomeScreenPaintsWhileTheModelsLoad) {
  struct Case {
    const char* name;
    bool iconWhileLoading;
    bool editedMeanwhile;
  };
  for (const Case& c : {Case{"no edit", false, false}, Case{"edited while the device loads", false, true},
                        Case{"the icon comes while the device loads", true, false}}) {
    SCOPED_TRACE(c.name);
    const toolkit::Image pixel = toolkit::Image::fromPremultiplied(1, 1, {10, 20, 30, 255});
    // Two by two pixels of four bytes each make the 16 bytes.
    const toolkit::Image icon = toolkit::Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(16, 255));
    auto d = std::make_shared<ShowcaseSceneDriver>(
        [this, pixel](ShowcaseCatalogEntry entry, toolkit::Image, ShowcaseScreenLook,
                      toolkit::CancellationToken) -> QCoro::Task<ShowcaseScreenImages> {
          // Paints go into the backend's log, which puts them in one order with the model loads
          // and lets the test compare the two.
          backend->log.push_back("paint " + entry.id);
          co_return ShowcaseScreenImages{pixel, pixel};
        },
        catalog, fetch(), sky(), *renderer);
    // A home screen that waits for its icon is announced, so its pictures can decode meanwhile.
    d->setScreenPrefetch([this](const ShowcaseCatalogEntry& entry, const ShowcaseScreenLook&) {
      backend->log.push_back("prefetch " + entry.id);
    });
    if (!c.iconWhileLoading) d->setIcon(icon);
    // Drops what setting the icon and the earlier cases left behind, so the exact comparisons
    // below start from an empty log.
    backend->log.clear();
    // The device load is the window in which the icon arrives or the edit happens; while it is
    // held, the screen step can't begin.
    backend->held = {"loadDevice"};
    QCoro::Task<void> presenting = d->present(shot());
    ASSERT_TRUE(pumpUntil([&] { return backend->waiting.size() == 1; }));
    if (c.iconWhileLoading) {
      EXPECT_EQ(backend->log,
                (std::vector<std::string>{"prefetch phone_a", "loadBackdrop studio Cyclorama", "loadDevice phone_a"}));
      d->setIcon(icon);
      EXPECT_EQ(backend->log.back(), "paint phone_a");  // before the device is in
    } else {
      EXPECT_EQ(backend->log, (std::vector<std::string>{"paint phone_a", "loadBackdrop studio Cyclorama", "loadDevice phone_a"}));
    }
    // The paint made ahead has seen fewer invalidations than the driver now counts, so the screen
    // step turns it down and paints again.
    if (c.editedMeanwhile) d->invalidateScreens();
    backend->held.clear();
    backend->releaseNext();
    await(std::move(presenting));
    const std::vector<std::string> log = takeLog();
    // Position of the first matching entry, or the log's size when there is none.
    const auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    EXPECT_EQ(std::count(log.begin(), log.end(), "paint phone_a"), c.editedMeanwhile ? 2 : 1);
    if (c.editedMeanwhile) {
      // Finds the last paint by searching backwards. The base of a reverse iterator is one place
      // behind its element, hence the minus one: for a paint at index 5 the base is 6. This second
      // paint has to come after the device load, as it belongs to the screen step.
      EXPECT_GT(std::find(log.rbegin(), log.rend(), "paint phone_a").base() - log.begin() - 1, at("loadDevice phone_a"));
    }
    EXPECT_GT(at("setScreenTexture"), at("loadDevice phone_a"));
    // An absent entry would have the log's size as its position and so pass the check above; this
    // line rules that out.
    EXPECT_LT(at("setScreenTexture"), std::ptrdiff_t(log.size()));
    EXPECT_EQ(d->status(), ShowcaseSceneStatus::ready);
    d->dispose();
  }
}

// Home screens painted while every worker is busy, as behind the paints of other screens. The
// builder's paint is a real rasterisation on the worker pool whose one recorded call notes, on
// the worker, the width of the icon it paints for. A home screen the shot still shows paints
// once and is shown; one given up before a worker takes it up paints nothing: the shot's own
// when a newer icon came while the device loaded, and every one of a driver disposed while
// the device loads or while the screen step waits for the paint (the driver then goes with
// its last holder). A home that an icon started after the screen step, kept for the shot that
// waits, is not given up.
TEST_F(ShowcaseSceneDriverTest, AHomeScreenNobodyWillShowIsGivenUpBeforeAWorkerPaintsIt) {
  enum class Meanwhile { nothing, newerIcon, disposedWhileLoading, disposedAtTheScreenStep, iconForTheNextShot };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    // The first icon is 2 pixels wide and the newer one 3, so a width names the icon whose paint
    // really ran.
    std::vector<int> drawn;  // icon widths of the paints that ran, in increasing order
    int gaveUp;
    std::size_t shown;  // screen textures set
  };
  const toolkit::Image first = toolkit::Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(16, 255));
  const toolkit::Image newer = toolkit::Image::fromPremultiplied(3, 3, std::vector<std::uint8_t>(36, 255));
  // Giving up is nothing a person is told of.
  std::vector<std::string> warnings;
  // Takes over from the fixture's sink for this test, still filling `lines` and collecting
  // warnings and worse on the side. It refers to a local vector, which is why the fixture's
  // version is put back at the end.
  toolkit::Logger::setSink([this, &warnings](toolkit::LogLevel level, const std::string& line) {
    lines.push_back(line);
    if (level >= toolkit::LogLevel::warning) warnings.push_back(line);
  });
  // The values after the moment are the widths drawn, the paints given up and the textures set.
  // With a newer icon that is {3}, 1 and 1: the paint for width 2 is cancelled, the one for width
  // 3 runs and is shown.
  for (const Case& c : {Case{"still wanted", Meanwhile::nothing, {2}, 0, 1},
                        Case{"a newer icon while the device loads", Meanwhile::newerIcon, {3}, 1, 1},
                        Case{"disposed while the device loads", Meanwhile::disposedWhileLoading, {}, 1, 0},
                        Case{"disposed at the screen step", Meanwhile::disposedAtTheScreenStep, {}, 1, 0},
                        Case{"an icon for the shot that waits", Meanwhile::iconForTheNextShot, {2, 3}, 0, 2}}) {
    SCOPED_TRACE(c.name);
    // The worker threads write the widths while the test's thread reads them, hence the mutex. It
    // is shared so that a recorded call still has it, whenever a worker gets to it.
    struct Drawn {
      std::mutex mutex;
      std::vector<int> widths;
    };
    auto drawn = std::make_shared<Drawn>();
    // The builder adds one token per call, so the size is the number of paints started, and index
    // 0 is the shot's own home, started first.
    std::vector<toolkit::CancellationToken> tokens;
    int gaveUp = 0;
    // The paint's coroutine holds what it uses as its own parameters: the driver owns the
    // builder and destroys it with itself, also while a paint it started still waits, so a
    // coroutine lambda's captures would be read from a freed closure once the paint resumes.
    const auto paint = [](std::shared_ptr<Drawn> drawn, int width, toolkit::CancellationToken cancel,
                          int* gaveUp) -> QCoro::Task<ShowcaseScreenImages> {
      toolkit::PictureRecorder recorder;
      // The note is an operation in the picture, so it runs when a worker rasterises the picture
      // and not while it is recorded. A paint given up beforehand leaves no width.
      recorder.beginRecording(std::nullopt)->ops.push_back({"note", [drawn, width](toolkit::Canvas&) {
        std::lock_guard lock(drawn->mutex);
        drawn->widths.push_back(width);
      }});
      const toolkit::Picture picture = recorder.endRecording();
      try {
        QCoro::Task<toolkit::Image> drawing = picture.toImage(1, 1, cancel);
        const toolkit::Image image = co_await std::move(drawing);
        co_return ShowcaseScreenImages{image, image};
      } catch (const toolkit::CancelledError&) {
        ++*gaveUp;
        // Passed on after counting, because the driver has to see that this paint ended without
        // images.
        throw;
      }
    };
    // This builder is a plain function: it stores the token, reads the icon's width and hands
    // values to `paint`, all before it returns. Nothing of its closure is needed once the paint is
    // waiting.
    auto d = std::make_shared<ShowcaseSceneDriver>(
        [drawn, &tokens, &gaveUp, paint](ShowcaseCatalogEntry, toolkit::Image icon, ShowcaseScreenLook,
                                         toolkit::CancellationToken cancel) {
          tokens.push_back(cancel);
          return paint(drawn, icon.width(), cancel, &gaveUp);
        },
        catalog, fetch(), sky(), *renderer);
    std::weak_ptr<ShowcaseSceneDriver> weak = d;
    warnings.clear();
    d->setIcon(first);
    backend->log.clear();
    backend->held = {"loadDevice"};
    std::optional<toolkit::testing::BusyWorkerPool> busy;
    // The workers are occupied before the shot is presented, so its paint has to queue and can
    // still be cancelled unpainted.
    busy.emplace();
    QCoro::Task<void> presenting = d->present(shot());
    ASSERT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return backend->waiting.size() == 1; }));
    ASSERT_EQ(tokens.size(), 1u);  // the shot's home, queued behind the busy workers
    const auto disposeNow = [&] {
      d->dispose();
      d.reset();  // the running present keeps the driver alive
      // Disposing cancels the paint at once, while it is still in the queue and before any worker
      // has been freed.
      EXPECT_TRUE(tokens[0].isCancelled());
    };
    if (c.meanwhile == Meanwhile::newerIcon) {
      // The device load is still held, so this icon starts a second paint beside the first. Both
      // are queued until the screen step chooses between them.
      d->setIcon(newer);
      ASSERT_EQ(tokens.size(), 2u);
    }
    if (c.meanwhile == Meanwhile::disposedWhileLoading) disposeNow();
    backend->held.clear();
    backend->releaseNext();
    if (c.meanwhile == Meanwhile::newerIcon) {
      // The screen step takes the newer home and lets go of the shot's own.
      ASSERT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return tokens[0].isCancelled(); }));
      EXPECT_FALSE(tokens[1].isCancelled());
    }
    std::optional<QCoro::Task<void>> presentingNext;
    if (c.meanwhile == Meanwhile::disposedAtTheScreenStep || c.meanwhile == Meanwhile::iconForTheNextShot) {
      // The screen step has taken the shot's home and waits for its paint.
      ASSERT_TRUE(toolkit::testing::pumpUntilCpuSpent([&] { return d->mainScreen().appliedLook.has_value(); }));
      // The taken paint is no longer tied to its record, so letting go of the record at the screen
      // step must not cancel it.
      EXPECT_FALSE(tokens[0].isCancelled());
    }
    if (c.meanwhile == Meanwhile::disposedAtTheScreenStep) disposeNow();
    if (c.meanwhile == Meanwhile::iconForTheNextShot) {
      // The icon that comes now is painted for the next shot, which waits.
      d->setIcon(newer);
      ASSERT_EQ(tokens.size(), 2u);
      presentingNext = d->present(shot());
    }
    // Frees the workers. From here on each queued paint either draws or finds its token cancelled,
    // so what has to be cancelled must be so by now.
    busy.reset();
    await(std::move(presenting));
    if (presentingNext) await(std::move(*presentingNext));
    // Every paint has drawn or given up once the workers took it up.
    const auto widths = [&] {
      std::lock_guard lock(drawn->mutex);
      std::vector<int> sorted = drawn->widths;
      // Two workers may note their widths in either order, so they are sorted to be comparable
      // with the case's list.
      std::sort(sorted.begin(), sorted.end());
      return sorted;
    };
    // Paints that were let go of are not awaited by the present and may end after it. Waiting
    // until each token is accounted for, as drawn or given up, makes the counts final, and no
    // paint is left that could write to this round's `gaveUp`.
    ASSERT_TRUE(toolkit::testing::pumpUntilCpuSpent(
        [&] { return std::size_t(gaveUp) + widths().size() == tokens.size(); }));
    EXPECT_EQ(widths(), c.drawn);
    EXPECT_EQ(gaveUp, c.gaveUp);
    EXPECT_EQ(tokens.size(), c.drawn.size() + std::size_t(c.gaveUp));
    // Two for the icon that came for the waiting shot: the first home is still shown, then the
    // next shot shows the newer one. A disposed driver sets none.
    EXPECT_EQ(backend->count("setScreenTexture"), c.shown);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    if (d) {
      EXPECT_EQ(d->status(), ShowcaseSceneStatus::ready);
      d->dispose();
    } else {
      // `d` was let go of in `disposeNow`, so the present held the driver from then on. With it
      // finished, the driver must be gone and not held by a paint that was given up.
      EXPECT_TRUE(weak.expired());
    }
    takeLog();
  }
  toolkit::Logger::setSink([this](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
}

}  // namespace
}  // namespace kestrune
