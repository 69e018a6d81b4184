/*
 * Checks that switching camera modes keeps the picture at every key. The parameterised tests build
 * a timeline whose device moves and folds, convert its camera track, and run both timelines
 * through the full evaluator at each key time. Comparing evaluated cameras, not key values, brings
 * in the pose, the podium and the framing together. The remaining tests call orbitOf() and
 * freeOf() directly for anchor choice, degenerate cameras and the framing arithmetic.
 */
#include "app/services/showcase/showcase_camera_mode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using namespace kestrune::showcase_space;
using testing_fixture::fixtureCatalog;
using testing_fixture::fixtureEntry;

namespace {

// The tolerance applies to each axis separately, not to the distance between the points.
void expectNear(const ShowcaseVector3& a, const ShowcaseVector3& b, double eps, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

ShowcaseStage catalogStage(const std::string& id) {
  return showcaseStageInCatalog(fixtureCatalog(), fixtureEntry(id), {});
}

// Goes through the whole evaluator, so a conversion that used another pose or framing than the
// evaluator does would show up here.
ShowcaseCamera cameraAt(const ShowcaseTimeline& tl, std::int64_t t, const ShowcaseStage& stage) {
  return evaluateShowcase(tl, static_cast<double>(t), stage).renderState.camera;
}

const ShowcaseEasing kLinear = ShowcaseEasing::linear();

struct Device {
  const char* id;
  ShowcaseAspect aspect;
  bool podium;
};
// Found by GoogleTest through argument-dependent lookup, so it has to stay in the same namespace
// as Device.
void PrintTo(const Device& d, std::ostream* os) { *os << d.id << (d.podium ? " on a podium" : ""); }

// Leaves both camera tracks empty for the test to fill. The pose changes until 3000 ms and the
// fold until 2500 ms, so the middle camera keys of both tests fall while the device is moving, and
// a conversion that sampled the pose at a wrong time would fail.
ShowcaseTimeline movingTimeline(const Device& d) {
  ShowcaseTimeline tl;
  tl.settings.deviceId = d.id;
  tl.settings.aspect = d.aspect;
  tl.settings.durationMs = 4000;
  tl.device = {{0, ShowcasePoseKey{}.copyWith({.y = -0.19})},
               {3000, ShowcasePoseKey{}.copyWith({.yawDeg = 40, .pitchDeg = -10, .x = 0.05, .y = -0.15})}};
  tl.fold = {{0, ShowcaseFoldKey(30)}, {2500, ShowcaseFoldKey(120)}};
  // With a podium the conversion has to account for its lift as well as the keyed pose.
  if (d.podium) {
    ShowcaseProps props;
    props.podium = "podium_round";
    tl.settings.props = props;
  }
  tl.lens = {{0, ShowcaseLensKey{}}};
  return tl;
}

class CameraModeSwitch : public ::testing::TestWithParam<Device> {};

}  // namespace

TEST(CameraModeSwitchBasics, SameModeAndEmptyTrack) {
  ShowcaseTimeline tl;
  tl.orbit = {{500, ShowcaseOrbitKey{}}};
  tl.icon = {{0, ShowcaseIconKey{}}};
  auto stage = catalogStage("phone");
  // Asking for the mode already set must change nothing, so whole timelines are compared.
  EXPECT_EQ(ShowcaseCameraModeSwitch::withCameraMode(tl, ShowcaseCameraMode::orbit, stage), tl);

  ShowcaseTimeline empty;
  empty.free = {{100, ShowcaseFreeKey{}}};  // held by the track that becomes active: dropped
  // The orbit track being converted is empty, so the result has no keys in either track.
  auto switched = ShowcaseCameraModeSwitch::withCameraMode(empty, ShowcaseCameraMode::free, stage);
  EXPECT_EQ(switched.settings.cameraMode, ShowcaseCameraMode::free);
  EXPECT_TRUE(switched.free.empty());
  EXPECT_TRUE(switched.orbit.empty());

  auto converted = ShowcaseCameraModeSwitch::withCameraMode(tl, ShowcaseCameraMode::free, stage);
  EXPECT_EQ(converted.icon, tl.icon);
  EXPECT_TRUE(converted.orbit.empty());
  ASSERT_EQ(converted.free.size(), 1u);
  // Puts the mode back on a copy and compares all settings at once, which shows that the mode is
  // the only setting that changed.
  auto settings = converted.settings;
  settings.cameraMode = ShowcaseCameraMode::orbit;
  EXPECT_EQ(settings, tl.settings);
}

// The keys cover different anchors, pan, roll, focal lengths and a yaw beyond 180 degrees.
TEST_P(CameraModeSwitch, OrbitToFreeKeepsEveryKeyedCamera) {
  auto stage = catalogStage(GetParam().id);
  auto tl = movingTimeline(GetParam());
  tl.orbit = {
      {0, ShowcaseOrbitKey{}.copyWith({.anchor = ShowcaseAnchor::iconDock, .yawDeg = -30, .pitchDeg = 15})},
      {1200, ShowcaseOrbitKey{}.copyWith({.yawDeg = 60, .rollDeg = 12, .distanceM = 0.6, .panX = 0.3, .panY = -0.2,
                                          .focalMm = 85}),
       kLinear},
      {2600, ShowcaseOrbitKey{}.copyWith({.anchor = ShowcaseAnchor::deviceScreen, .pitchDeg = -60, .distanceM = 1.2})},
      {4000, ShowcaseOrbitKey{}.copyWith({.anchor = ShowcaseAnchor::iconGrid, .yawDeg = 200, .focalMm = 24})}};
  auto switched = ShowcaseCameraModeSwitch::withCameraMode(tl, ShowcaseCameraMode::free, stage);
  ASSERT_EQ(switched.free.size(), tl.orbit.size());
  EXPECT_TRUE(switched.orbit.empty());
  for (std::size_t i = 0; i < tl.orbit.size(); ++i) {
    const auto& key = switched.free[i];
    EXPECT_EQ(key.tMs, tl.orbit[i].tMs);
    EXPECT_EQ(key.easing, tl.orbit[i].easing);
    auto before = cameraAt(tl, key.tMs, stage);
    auto after = cameraAt(switched, key.tMs, stage);
    std::string what = std::string(GetParam().id) + " @" + std::to_string(key.tMs);
    expectNear(after.position, before.position, 1e-12, what);
    // The target can be compared directly here, because a free key stores the camera's target as
    // it is.
    expectNear(after.target, before.target, 1e-12, what);
    EXPECT_NEAR(after.roll, before.roll, 1e-15) << what;
    // Exact equality holds because the focal length is copied, while the roll passes through
    // degrees and needs a tolerance.
    EXPECT_EQ(after.focalLengthMm, before.focalLengthMm) << what;
  }
}

// Targets are not compared, because orbitOf() may move the target along the view to the depth of
// the chosen anchor. Position, forward and up together fix the same view without it.
TEST_P(CameraModeSwitch, FreeToOrbitKeepsPositionViewRollAndFocal) {
  auto stage = catalogStage(GetParam().id);
  auto tl = movingTimeline(GetParam());
  tl.settings.cameraMode = ShowcaseCameraMode::free;
  tl.free = {{0, ShowcaseFreeKey{{0.1, 0.1, 0.5}, {0, 0, 0}, 0, 50}},
             {900, ShowcaseFreeKey{{-0.3, 0.4, 0.2}, {0.02, -0.1, -0.05}, -20, 35}, kLinear},
             {2000, ShowcaseFreeKey{{0.6, -0.1, -0.7}, {0.1, 0.0, 0.0}, 5, 120}},
             {4000, ShowcaseFreeKey{{0.01, 1.5, 0.02}, {0, 0, 0}, 0, 50}}};  // nearly straight down
  auto switched = ShowcaseCameraModeSwitch::withCameraMode(tl, ShowcaseCameraMode::orbit, stage);
  ASSERT_EQ(switched.orbit.size(), tl.free.size());
  EXPECT_TRUE(switched.free.empty());
  EXPECT_EQ(switched.settings.cameraMode, ShowcaseCameraMode::orbit);
  for (std::size_t i = 0; i < tl.free.size(); ++i) {
    const auto& key = switched.orbit[i];
    EXPECT_EQ(key.tMs, tl.free[i].tMs);
    EXPECT_EQ(key.easing, tl.free[i].easing);
    auto before = cameraAt(tl, key.tMs, stage);
    auto after = cameraAt(switched, key.tMs, stage);
    std::string what = std::string(GetParam().id) + " @" + std::to_string(key.tMs);
    // Looser than in the other direction, since the position is rebuilt from angles, distance and
    // pan.
    expectNear(after.position, before.position, 1e-9, what);
    auto bb = showcaseCameraBasis(before), ba = showcaseCameraBasis(after);
    expectNear(ba.forward, bb.forward, 1e-9, what);
    expectNear(ba.up, bb.up, 1e-9, what);
    EXPECT_NEAR(after.roll, before.roll, 1e-12) << what;
    EXPECT_EQ(after.focalLengthMm, before.focalLengthMm) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, CameraModeSwitch,
                         ::testing::Values(Device{"phone", ShowcaseAspect::portrait9x16, false},
                                           Device{"phone", ShowcaseAspect::square, true},
                                           Device{"fold", ShowcaseAspect::portrait4x5, false},
                                           Device{"macbook_pro", ShowcaseAspect::landscape16x9, false}),
                         [](const auto& info) {
                           // The index keeps the names unique, as GoogleTest requires: "phone"
                           // appears twice and becomes phone_0 and phone_1.
                           return std::string(info.param.id) + "_" + std::to_string(info.index);
                         });

TEST(CameraModeOrbitOf, AnchorChoice) {
  auto stage = catalogStage("phone");
  // The grid and dock anchors are only told apart meaningfully when the stage has both slots.
  ASSERT_TRUE(stage.gridRect && stage.dockRect);
  ShowcasePoseKey pose;
  ShowcaseVector3 grid = stage.anchorWorld(ShowcaseAnchor::iconGrid, pose);
  ShowcaseVector3 dock = stage.anchorWorld(ShowcaseAnchor::iconDock, pose);

  // Aiming at a slot picks that slot's anchor; the target moves to the anchor's depth.
  ShowcaseCamera atGrid{add(grid, {0.05, 0.02, 0.4}), add(grid, {0, 0, 0.001}), 0, 50};
  // A framing of 1 leaves the distance unscaled, so the key can be fed straight to
  // showcaseOrbitCamera() below.
  auto k = orbitOf(atGrid, stage, pose, 0.5625, 1);
  EXPECT_EQ(k.anchor, ShowcaseAnchor::iconGrid);
  auto rebuilt = showcaseOrbitCamera(grid, k, 0.5625);
  expectNear(rebuilt.position, atGrid.position, 1e-12, "grid");
  ShowcaseCamera atDock{add(dock, {0, 0, 0.3}), dock, 0, 50};
  EXPECT_EQ(orbitOf(atDock, stage, pose, 0.5625, 1).anchor, ShowcaseAnchor::iconDock);

  // Every anchor behind the camera: the device centre, at the least distance.
  ShowcaseCamera away{{0, 0, 0.5}, {0, 0, 1.5}, 0, 50};
  // The depth is negative, so the floor applies: 0.03 * 0.5625 = 0.016875, and dividing by the
  // framing gives a stored distance of 0.03.
  auto fallback = orbitOf(away, stage, pose, 1.0, 0.5625);
  EXPECT_EQ(fallback.anchor, ShowcaseAnchor::deviceCenter);
  EXPECT_NEAR(fallback.distanceM, 0.03, 1e-12);
  // Looking along +z gives atan2 of a zero and -1, which is 180 or -180 depending on the sign of
  // the zero, hence the absolute value.
  EXPECT_NEAR(std::abs(fallback.yawDeg), 180, 1e-12);

  // A camera within 3 cm of the screen skips the screen anchors.
  ShowcaseCamera close{add(grid, {0, 0, 0.02}), grid, 0, 50};
  // The grid is the target itself and would win on distance, but its depth of 0.02 is under the
  // 0.03 limit.
  auto near = orbitOf(close, stage, pose, 0.5625, 1);
  EXPECT_NE(near.anchor, ShowcaseAnchor::iconGrid);
  EXPECT_TRUE(std::isfinite(near.panX) && std::isfinite(near.panY));

  // Without a view direction the key is still finite.
  ShowcaseCamera flat{{0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}, 0, 50};
  auto f = orbitOf(flat, stage, pose, 0.5625, 1);
  // Roll and focal length are left out because they come straight from the camera and do not
  // depend on the view direction.
  for (double v : {f.yawDeg, f.pitchDeg, f.distanceM, f.panX, f.panY}) EXPECT_TRUE(std::isfinite(v));
}

TEST(CameraModeFreeOf, UndoesFraming) {
  ShowcaseCamera c{{0.2, 0.3, 0.4}, {0, 0.1, 0}, 0.25, 60};
  // The offset from the target is (0.2, 0.2, 0.4). Dividing by 0.5 doubles it to (0.4, 0.4, 0.8),
  // and adding the target (0, 0.1, 0) gives the expected position.
  auto k = freeOf(c, 0.5);
  expectNear(k.position, {0.4, 0.5, 0.8}, 1e-12, "position");
  EXPECT_EQ(k.target, c.target);
  EXPECT_NEAR(k.rollDeg, 0.25 * 180 / M_PI, 1e-12);
  EXPECT_EQ(k.focalMm, 60);
}
