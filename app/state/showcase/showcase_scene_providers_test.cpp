/*
 * Checks what the scene providers hand to a screen, with a fixture catalog overriding the
 * application's. The fixture writes a timeline into the icon studio state and the playhead or
 * pending edits into the workspace, then reads the providers from one container. Expected shots
 * come from calling the evaluator directly on a timeline merged by hand, so a wrong merge shows up
 * as a difference. Other tests count recomputations and publishes, and the last two call the merge
 * functions without a container.
 */
#include "app/state/showcase/showcase_scene_providers.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/state/appicon_studio_state.h"

// The shared fixture catalog lives beside the showcase services' tests.
#undef VELLICOR_TESTDATA_DIR
// Must stand before the include below, because the preprocessor uses the value in force where the
// macro is expanded. The undef above lets it replace a definition given by the build; redefining
// it with another value would otherwise be an error.
#define VELLICOR_TESTDATA_DIR SHOWCASE_FIXTURE_DIR
#include "app/services/showcase/showcase_test_catalog.h"

namespace kestrune {
namespace {

using testing_fixture::fixtureCatalog;
using CatalogValue = toolkit::AsyncValue<ShowcaseAssetCatalog>;

// Only the yaw leaves its default, so two of these keys differ in nothing else.
ShowcaseOrbitKey orbitAt(double yaw) { return ShowcaseOrbitKey{}.copyWith({.yawDeg = yaw}); }

// A phone showcase whose orbit camera swings over 3 s.
ShowcaseTimeline phoneTimeline() {
  ShowcaseTimeline t;
  t.settings.deviceId = "phone";
  t.settings.durationMs = 3000;
  // Yaw runs from -30 to 30, so the camera differs between the start and the end, and a camera
  // that stands still can only come from a pending key.
  t.orbit = {{0, orbitAt(-30)}, {3000, orbitAt(30)}};
  // The f-stop also changes over the video, from 2 to 16, so a held pending lens can be told from
  // the stored track.
  t.lens = {{0, ShowcaseLensKey{}.copyWith({.fStop = 2})}, {3000, ShowcaseLensKey{}.copyWith({.fStop = 16})}};
  return t;
}

class ShowcaseSceneProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override { useCatalog(CatalogValue::data(fixtureCatalog())); }

  // The override returns the member at the time the provider is computed, not the value passed
  // here. A test may therefore still assign catalog_ after SetUp, as long as nothing has read the
  // catalog yet.
  void useCatalog(CatalogValue value) {
    catalog_ = std::move(value);
    container_.overrideWith(showcaseSceneCatalogProvider, [this](toolkit::Ref&) { return catalog_; });
  }
  // Counts how often a provider's value is computed.
  template <typename T>
  void countBuilds(const toolkit::Provider<T>& provider, int& builds) {
    // The wrapper counts and then runs the provider's own create function, so the value and its
    // dependencies stay the real ones. Both references are kept: the counter must live as long as
    // the provider can still recompute. Call it before the provider is first read, or the first
    // build goes uncounted.
    container_.overrideWith(provider, [&provider, &builds](toolkit::Ref& ref) {
      ++builds;
      return provider.create()(ref);
    });
  }
  template <typename P>
  int& countPublishes(const P& provider) {
    // The listener and the caller both keep a reference to this element. A deque leaves references
    // valid on push_back, where a vector could move its elements.
    publishes_.push_back(0);
    int& count = publishes_.back();
    subs_.push_back(container_.listen(provider, [&count](const auto&) { ++count; }));
    return count;
  }
  // Goes through the studio notifier, the same state the timeline provider reads, so a change
  // reaches the scene providers as it would in the application.
  void setShowcase(std::optional<ShowcaseTimeline> t) { container_.notifier(appIconStudioProvider).setShowcase(std::move(t)); }
  ShowcaseWorkspaceNotifier& ws() { return container_.notifier(showcaseWorkspaceProvider); }
  template <typename P>
  auto read(const P& p) {
    return container_.read(p);
  }

  // Members are destroyed in reverse order, so the subscriptions go before the counters their
  // callbacks write to, and before the container they listen on.
  CatalogValue catalog_ = CatalogValue::loading();
  toolkit::ProviderContainer container_;
  std::deque<int> publishes_;
  std::vector<toolkit::Subscription> subs_;
};

// The catalog is loaded here, so the missing timeline alone causes these results.
TEST_F(ShowcaseSceneProvidersTest, WithoutAShowcaseEverythingIsNoneAndFalse) {
  EXPECT_FALSE(read(showcaseTimelineProvider));
  EXPECT_FALSE(read(showcaseStageProvider));
  EXPECT_FALSE(read(showcaseShotProvider));
  EXPECT_FALSE(read(showcaseFocusMarkProvider));
  EXPECT_FALSE(read(showcaseRegionBlurProvider));
  EXPECT_FALSE(read(showcaseFoldsProvider));
  EXPECT_FALSE(read(showcaseHasCoverScreenProvider));
}

struct DeviceCase {
  const char* name;
  const char* deviceId;
  // What the stage, fold and cover-screen providers must give for the device.
  bool stage, folds, cover;
};

class ShowcaseDeviceTest : public ShowcaseSceneProvidersTest, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(ShowcaseDeviceTest, StageFoldsAndCoverScreenComeFromTheDevice) {
  const DeviceCase& c = GetParam();
  ShowcaseTimeline t = phoneTimeline();
  // Only the device id changes between the cases; the camera and lens tracks stay the same.
  t.settings.deviceId = c.deviceId;
  setShowcase(t);
  EXPECT_TRUE(read(showcaseTimelineProvider));
  EXPECT_EQ(read(showcaseStageProvider).has_value(), c.stage);
  EXPECT_EQ(read(showcaseShotProvider).has_value(), c.stage);  // no stage, no shot
  EXPECT_EQ(read(showcaseFocusMarkProvider).has_value(), c.stage);
  EXPECT_EQ(read(showcaseFoldsProvider), c.folds);
  EXPECT_EQ(read(showcaseHasCoverScreenProvider), c.cover);
}

// Folding and having a cover screen are separate facts: the laptop and the bare foldable fold
// without a cover. For the unknown device the timeline is still there, but without a stage both
// flags fall back to false.
INSTANTIATE_TEST_SUITE_P(Devices, ShowcaseDeviceTest,
                         ::testing::Values(DeviceCase{"phone", "phone", true, false, false},
                                           DeviceCase{"dualScreenFoldable", "fold", true, true, true},
                                           DeviceCase{"foldableWithoutCover", "fold_bare", true, true, false},
                                           DeviceCase{"laptop", "macbook_pro", true, true, false},
                                           DeviceCase{"unknownDevice", "no_such_device", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CatalogCase {
  const char* name;
  // A function rather than a value, so the fixture catalog is built inside the test body and not
  // while the cases are being listed.
  std::function<CatalogValue()> value;
  bool stage;
};

class ShowcaseCatalogStateTest : public ShowcaseSceneProvidersTest,
                                 public ::testing::WithParamInterface<CatalogCase> {};

TEST_P(ShowcaseCatalogStateTest, TheStageWaitsForASettledCatalog) {
  // Replaces what SetUp stored without a second override; this works because no provider has been
  // read so far.
  catalog_ = GetParam().value();
  setShowcase(phoneTimeline());
  EXPECT_EQ(read(showcaseStageProvider).has_value(), GetParam().stage);
  EXPECT_EQ(read(showcaseShotProvider).has_value(), GetParam().stage);
}

// The reloading case starts from loaded data and still gives no stage: earlier data does not count
// while a new load is running.
INSTANTIATE_TEST_SUITE_P(
    Catalogs, ShowcaseCatalogStateTest,
    ::testing::Values(CatalogCase{"loading", [] { return CatalogValue::loading(); }, false},
                      CatalogCase{"failed", [] { return CatalogValue::failure("offline"); }, false},
                      CatalogCase{"reloading", [] { return CatalogValue::data(fixtureCatalog()).reloading(); }, false},
                      CatalogCase{"loaded", [] { return CatalogValue::data(fixtureCatalog()); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowcaseSceneProvidersTest, APendingFreeCameraOnAnOrbitTimelineIsEvaluatedInFreeModeAtEveryTime) {
  const ShowcaseTimeline stored = phoneTimeline();
  setShowcase(stored);
  // Copied out once, so the expected shots below are evaluated on the same stage the provider
  // uses.
  const ShowcaseStage stage = *read(showcaseStageProvider);
  const ShowcaseFreeKey pending = ShowcaseFreeKey{}.copyWith({.position = ShowcaseVector3{0.1, 0.05, 0.4}});
  ws().setPendingCamera(ShowcaseCameraKey(pending));

  // The expected merge written out by hand: free mode and a single key at 0 ms. The orbit track
  // stays in the timeline but is not sampled in this mode.
  ShowcaseTimeline freeMode = stored;
  freeMode.settings.cameraMode = ShowcaseCameraMode::free;
  freeMode.free = {{0, pending, ShowcaseEasing::ease()}};
  std::optional<ShowcaseCamera> first;
  // Includes both ends and the middle of the 3000 ms video, where the stored orbit camera would
  // stand in different places.
  for (std::int64_t t : {0, 1000, 1500, 3000}) {
    ws().advanceTo(t);
    const auto shot = read(showcaseShotProvider);
    ASSERT_TRUE(shot);
    EXPECT_EQ(*shot, evaluateShowcase(freeMode, static_cast<double>(t), stage)) << t;
    if (!first) first = shot->renderState.camera;
    EXPECT_EQ(shot->renderState.camera, *first) << "the one free key holds over the whole video";
  }
  // The merge affects only the evaluated shot; the stored document keeps its orbit mode and its
  // tracks.
  const auto kept = read(showcaseTimelineProvider);
  EXPECT_EQ(kept->settings.cameraMode, ShowcaseCameraMode::orbit);
  EXPECT_EQ(*kept, stored);
  // Without the pending camera the orbit swings again.
  ws().clearPendingCamera();
  // The playhead is still at 3000, where the orbit stands at yaw 30.
  EXPECT_NE(read(showcaseShotProvider)->renderState.camera, *first);
}

TEST_F(ShowcaseSceneProvidersTest, APendingLensWithFocusBlurDrivesTheDepthOfFieldOverTheWholeVideo) {
  ShowcaseTimeline t = phoneTimeline();
  // The pending lens is tested in focus mode, where the blur of the shot follows from the lens
  // key.
  t.settings.blurMode = ShowcaseBlurMode::focus;
  setShowcase(t);
  const ShowcaseStage stage = *read(showcaseStageProvider);
  const ShowcaseLensKey pending = ShowcaseLensKey{}.copyWith({.fStop = 1.4, .focusOffsetM = 0.05});
  ws().setPendingLens(pending);
  ShowcaseTimeline merged = t;
  // One key at 0 ms replaces both stored lens keys.
  merged.lens = {{0, pending}};
  for (std::int64_t at : {0, 2000, 3000}) {
    ws().advanceTo(at);
    const auto shot = read(showcaseShotProvider);
    EXPECT_EQ(shot->renderState.lens, evaluateShowcase(merged, static_cast<double>(at), stage).renderState.lens);
    // Guards against a pass by accident: the stored f-stop goes from 2 to 16 and never reaches the
    // pending 1.4, so the two lenses must differ at these times.
    EXPECT_NE(shot->renderState.lens, evaluateShowcase(t, static_cast<double>(at), stage).renderState.lens);
  }
  // The mark carries the lens key itself, here the pending one, unchanged by the playhead.
  EXPECT_EQ(read(showcaseFocusMarkProvider)->lens, pending);
}

struct BlurCase {
  const char* name;
  ShowcaseBlurMode mode;
  // Whether a blur edit of radius 0.5 is pending when the provider is read.
  bool pending;
  std::optional<double> radius;  // of the key in effect
};

class ShowcaseRegionBlurTest : public ShowcaseSceneProvidersTest, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(ShowcaseRegionBlurTest, RegionBlurIsGivenOnlyInRegionMode) {
  const BlurCase& c = GetParam();
  ShowcaseTimeline t = phoneTimeline();
  t.settings.blurMode = c.mode;
  // The radii 0.1, 0.3 and the pending 0.5 are all different, so the value read tells which source
  // was used.
  t.blur = {{0, ShowcaseBlurKey{}.copyWith({.radius = 0.1})}, {3000, ShowcaseBlurKey{}.copyWith({.radius = 0.3})}};
  setShowcase(t);
  ws().advanceTo(9000);  // past the end: the blur track is read at the end
  if (c.pending) ws().setPendingBlur(ShowcaseBlurKey{}.copyWith({.radius = 0.5}));
  const auto key = read(showcaseRegionBlurProvider);
  ASSERT_EQ(key.has_value(), c.radius.has_value());
  if (key) {
    EXPECT_DOUBLE_EQ(key->radius(), *c.radius);
  }
}

// A pending edit alone is not enough: with blur off or in focus mode the provider gives none. In
// region mode the pending 0.5 wins over the track; without it, a playhead at 9000 is read at 3000
// and gives 0.3.
INSTANTIATE_TEST_SUITE_P(Modes, ShowcaseRegionBlurTest,
                         ::testing::Values(BlurCase{"offWithPending", ShowcaseBlurMode::off, true, std::nullopt},
                                           BlurCase{"focusWithPending", ShowcaseBlurMode::focus, true, std::nullopt},
                                           BlurCase{"regionPending", ShowcaseBlurMode::region, true, 0.5},
                                           BlurCase{"regionTrack", ShowcaseBlurMode::region, false, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowcaseSceneProvidersTest, APlayheadPastTheEndUsesTheDuration) {
  ShowcaseTimeline t = phoneTimeline();
  t.settings.blurMode = ShowcaseBlurMode::region;
  t.blur = {{0, ShowcaseBlurKey{}.copyWith({.radius = 0.1})}, {3000, ShowcaseBlurKey{}.copyWith({.radius = 0.3})}};
  setShowcase(t);
  ws().advanceTo(3000);
  const auto shotAtEnd = read(showcaseShotProvider);
  const auto markAtEnd = read(showcaseFocusMarkProvider);
  const auto blurAtEnd = read(showcaseRegionBlurProvider);
  // Counting starts after the shot at 3000 has been computed, so that first value is not included.
  int& shotPublishes = countPublishes(showcaseShotProvider);
  ws().advanceTo(5000);
  EXPECT_EQ(read(showcaseShotProvider), shotAtEnd);
  EXPECT_EQ(read(showcaseFocusMarkProvider), markAtEnd);
  EXPECT_EQ(read(showcaseRegionBlurProvider), blurAtEnd);
  EXPECT_EQ(shotPublishes, 0);  // an equal shot reaches no listener
  ws().advanceTo(1000);
  // 1000 lies inside the video, so the shot really changes. The listener is told without a read in
  // between.
  EXPECT_EQ(shotPublishes, 1);
}

TEST_F(ShowcaseSceneProvidersTest, TheShotRecomputesOnlyFromItsOwnWorkspaceFields) {
  int builds = 0;
  // Must come before listening, since the first build happens there and afterFirst has to include
  // it.
  countBuilds(showcaseShotProvider, builds);
  setShowcase(phoneTimeline());
  int& publishes = countPublishes(showcaseShotProvider);
  const int afterFirst = builds;
  // Each of these four calls publishes a new workspace state, because that state has no equality.
  // The build count stays put only if the shot watches its own fields and not the whole state.
  ws().setZoom(4);
  ws().select({ShowcaseTrackId::camera, 0});
  ws().setLoop(false);
  ws().setFocusRulerHovered(true);
  // Makes a postponed recomputation happen now, so it would show in the count.
  read(showcaseShotProvider);
  EXPECT_EQ(builds, afterFirst);
  EXPECT_EQ(publishes, 0);
  ws().advanceTo(1500);
  read(showcaseShotProvider);
  EXPECT_EQ(builds, afterFirst + 1);
  EXPECT_EQ(publishes, 1);
  // No read follows: with a listener attached, the new lens alone must bring one build and one
  // publish.
  ws().setPendingLens(ShowcaseLensKey{}.copyWith({.fStop = 8}));
  EXPECT_EQ(builds, afterFirst + 2);
  EXPECT_EQ(publishes, 2);
}

TEST_F(ShowcaseSceneProvidersTest, TheStageRecomputesOnlyForCatalogDeviceAndIconPlacement) {
  int builds = 0;
  countBuilds(showcaseStageProvider, builds);
  ShowcaseTimeline t = phoneTimeline();
  setShowcase(t);
  // Keeps the stage listened to, so the later counts rise on a change without a read.
  auto sub = container_.listen(showcaseStageProvider, [](const auto&) {});
  const int first = builds;
  // Duration and orbit keys change the timeline but not what the stage is made from, so the equal
  // device and icon placement must hold back a rebuild.
  t.settings.durationMs = 5000;
  t.orbit.push_back({5000, orbitAt(90)});
  setShowcase(t);
  read(showcaseStageProvider);
  EXPECT_EQ(builds, first);
  t.settings.iconPlacement.dock = ShowcaseSide::left;
  setShowcase(t);
  EXPECT_EQ(builds, first + 1);
  t.settings.deviceId = "fold";
  setShowcase(t);
  // One build for the icon placement and one for the device, each from a single setShowcase call.
  EXPECT_EQ(builds, first + 2);
  EXPECT_TRUE(read(showcaseHasCoverScreenProvider));
}

TEST_F(ShowcaseSceneProvidersTest, TheFocusMarkHasNoPodiumLiftAndFollowsTheFocusPoint) {
  ShowcaseTimeline t = phoneTimeline();
  ShowcaseProps props;
  // A podium raises the device in the shot, which gives the shot and the focus mark different
  // heights to compare.
  props.podium = "podium_round";
  t.settings.props = props;
  // A pose away from the default, so a mark that ignored the device track would fail.
  const ShowcasePoseKey pose = ShowcasePoseKey{}.copyWith({.y = -0.19});
  t.device = {{0, pose}};
  setShowcase(t);
  ws().advanceTo(1200);
  const ShowcaseStage stage = *read(showcaseStageProvider);
  const auto mark = read(showcaseFocusMarkProvider);
  const auto shot = read(showcaseShotProvider);
  ASSERT_TRUE(mark && shot);
  // The mark's pose is the plain matrix of the pose key, without the podium's height.
  EXPECT_EQ(mark->pose, showcasePoseMatrix(pose));
  EXPECT_GT(shot->renderState.devicePose(1, 3), mark->pose(1, 3));  // the shot stands on the podium
  // Computed straight from the timeline at the same time and pose, to compare with the mark's
  // camera and its point.
  const ShowcaseCameraAim aim = showcaseCameraAt(t, 1200, stage, pose);
  EXPECT_EQ(mark->camera, aim.camera);
  EXPECT_EQ(mark->worldPoint, aim.aim);  // no focus point: the look-at point

  // A point given relative to the device: the expected world point is this one carried through the
  // pose matrix, so it moves with the device.
  const ShowcaseVector3 local{0.01, 0.02, 0.0};
  ws().setPendingLens(ShowcaseLensKey{}.copyWith({.focusPoint = local}));
  EXPECT_EQ(read(showcaseFocusMarkProvider)->worldPoint, showcaseFocusWorld(showcasePoseMatrix(pose), local));
}

TEST(ShowcaseMergeTest, PendingKeysReplaceTheirLaneByOneKeyAtZero) {
  const ShowcaseTimeline t = phoneTimeline();
  const ShowcaseFreeKey free = ShowcaseFreeKey{}.copyWith({.rollDeg = 5});
  const ShowcaseOrbitKey orbit = orbitAt(77);
  const ShowcaseLensKey lens = ShowcaseLensKey{}.copyWith({.fStop = 11});
  const ShowcaseBlurKey blur = ShowcaseBlurKey{}.copyWith({.radius = 0.2});

  const ShowcaseTimeline f = showcaseWithPendingCamera(t, ShowcaseCameraKey(free));
  EXPECT_EQ(f.settings.cameraMode, ShowcaseCameraMode::free);
  EXPECT_EQ(f.free, (ShowcaseTrack<ShowcaseFreeKey>{{0, free, ShowcaseEasing::ease()}}));
  // The lane of the other camera kind is left alone, so dropping the edit loses nothing.
  EXPECT_EQ(f.orbit, t.orbit);
  // Starts in free mode, because from the default orbit timeline the switch back to orbit could
  // not be seen.
  ShowcaseTimeline freeTimeline = t;
  freeTimeline.settings.cameraMode = ShowcaseCameraMode::free;
  const ShowcaseTimeline o = showcaseWithPendingCamera(freeTimeline, ShowcaseCameraKey(orbit));
  EXPECT_EQ(o.settings.cameraMode, ShowcaseCameraMode::orbit);
  EXPECT_EQ(o.orbit, (ShowcaseTrack<ShowcaseOrbitKey>{{0, orbit, ShowcaseEasing::ease()}}));
  EXPECT_EQ(showcaseWithPendingCamera(t, std::nullopt), t);

  EXPECT_EQ(showcaseWithPendingLens(t, lens).lens, (ShowcaseTrack<ShowcaseLensKey>{{0, lens}}));
  EXPECT_EQ(showcaseWithPendingLens(t, std::nullopt), t);
  EXPECT_EQ(showcaseWithPendingBlur(t, blur).blur, (ShowcaseTrack<ShowcaseBlurKey>{{0, blur}}));
  EXPECT_EQ(showcaseWithPendingBlur(t, std::nullopt), t);
  EXPECT_EQ(t, phoneTimeline());  // the input stays as it was

  ShowcaseWorkspaceState ws;
  ws.pendingCamera = ShowcaseCameraKey(free);
  ws.pendingLens = lens;
  ws.pendingBlur = blur;
  // The combined merge must equal the three single ones applied in turn. The plain free key
  // converts to the camera variant and then to the optional.
  EXPECT_EQ(showcaseViewTimeline(t, ws),
            showcaseWithPendingBlur(showcaseWithPendingLens(showcaseWithPendingCamera(t, free), lens), blur));
  EXPECT_EQ(showcaseViewTimeline(t, ShowcaseWorkspaceState{}), t);
}

TEST(ShowcaseMergeTest, CameraKeyAtSamplesTheTrackOfTheCameraMode) {
  ShowcaseTimeline t = phoneTimeline();
  // The variant comparison checks the kind of key as well as its values.
  EXPECT_EQ(showcaseCameraKeyAt(t, 1500), ShowcaseCameraKey(ShowcaseOrbitKey::sample(t.orbit, 1500)));
  // The orbit track keeps its keys, so this shows that the mode picks the track and not which
  // track is filled.
  t.settings.cameraMode = ShowcaseCameraMode::free;
  t.free = {{0, ShowcaseFreeKey{}.copyWith({.rollDeg = 3})}};
  EXPECT_EQ(showcaseCameraKeyAt(t, 1500), ShowcaseCameraKey(ShowcaseFreeKey::sample(t.free, 1500)));
}

}  // namespace
}  // namespace kestrune
