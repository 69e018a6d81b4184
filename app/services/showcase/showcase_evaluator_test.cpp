/*
 * Checks the evaluator by feeding it small timelines with known answers and comparing the
 * resulting shot with figures that can be worked out by hand. Most cases build a timeline,
 * evaluate it at one instant on a stage, and read the camera, lens, fold levels, lights or props
 * back from the shot. Two kinds of stage are used: a bare one, where distances follow from the
 * keys alone, and catalog ones, which bring a floor, a lid, a cover screen or a prop pool. The
 * remaining cases call the camera, light, colour and JSON helpers directly, so that a wrong figure
 * can be traced to one conversion. No state is shared between cases beyond the fixture catalog.
 */
#include "app/services/showcase/showcase_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/services/showcase/showcase_scene_records.h"
#include "app/services/showcase/showcase_space.h"
#include "app/services/showcase/showcase_test_catalog.h"

using namespace kestrune;
using testing_fixture::fixtureCatalog;
using testing_fixture::fixtureEntry;
using Json = nlohmann::ordered_json;

namespace {

// Compares component by component, so a failure names the axis that is off. The tolerance absorbs
// rounding from trigonometry and normalisation; results that are copied or clamped are compared
// exactly instead.
void showcaseEvaluatorExpectNear(const ShowcaseVector3& a, const ShowcaseVector3& b, double eps = 1e-12) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// A NaN would slip through a plain inequality check, so the degenerate camera case asks for
// finiteness explicitly.
bool finite(const ShowcaseVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A stage made from an entry with only an id. It has no floor to lift the camera and no prop pool,
// and the device centre sits at the origin, which keeps the expected positions simple.
ShowcaseStage bareStage() { return ShowcaseStage::forDevice(ShowcaseCatalogEntry{.id = "bare"}, {}, {}, {}); }

// A stage built from the fixture catalog, for cases that need real device data such as the floor
// height, the lid's rest angle or the cover screen.
ShowcaseStage showcaseEvaluatorCatalogStage(const std::string& id) {
  return showcaseStageInCatalog(fixtureCatalog(), fixtureEntry(id), {});
}

// Blur defaults to focus here because the lens reports a depth-of-field scale of 0 in the other
// modes, which would hide mistakes in it.
ShowcaseTimeline timelineWith(ShowcaseAspect aspect, ShowcaseBlurMode blur = ShowcaseBlurMode::focus) {
  ShowcaseTimeline t;
  t.settings.aspect = aspect;
  t.settings.blurMode = blur;
  return t;
}

}  // namespace

// With no keys on any track the evaluator has to fall back to default keys: an orbit 0.36 m in
// front of the device centre with a 50 mm lens. The focus distance equals the orbit distance
// because the camera looks straight at the centre.
TEST(ShowcaseEvaluator, EmptyPortraitOrbitShot) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  auto shot = evaluateShowcase(tl, 0, bareStage());
  const auto& c = shot.renderState.camera;
  EXPECT_EQ(c.target, (ShowcaseVector3{0, 0, 0}));
  showcaseEvaluatorExpectNear(c.position, {0, 0, 0.36});
  EXPECT_EQ(c.roll, 0);
  EXPECT_EQ(c.focalLengthMm, 50);
  EXPECT_NEAR(shot.renderState.lens.focusDistanceM, 0.36, 1e-12);
  EXPECT_EQ(shot.renderState.lens.fStop, 4);
  EXPECT_EQ(shot.renderState.lens.dofScale, 1);  // x = 1.24
  auto aim = showcaseCameraAt(tl, 0, bareStage(), {});
  EXPECT_EQ(aim.aim, (ShowcaseVector3{0, 0, 0}));
}

TEST(ShowcaseEvaluator, OrbitDistanceFollowsAspect) {
  struct Case {
    ShowcaseAspect aspect;
    double distance;
  };
  for (const auto& c : {Case{ShowcaseAspect::portrait9x16, 0.36}, Case{ShowcaseAspect::portrait4x5, 0.36 * 0.703125},
                        Case{ShowcaseAspect::square, 0.2025}, Case{ShowcaseAspect::landscape16x9, 0.2025}}) {
    auto shot = evaluateShowcase(timelineWith(c.aspect), 0, bareStage());
    EXPECT_NEAR(shot.renderState.camera.position.z, c.distance, 1e-12) << showcaseEnumName(c.aspect);
    EXPECT_NEAR(shot.renderState.lens.focusDistanceM, c.distance, 1e-12);
  }
  // These two are exact on purpose: both quotients are reproduced without rounding error, so no
  // tolerance is needed.
  EXPECT_EQ(showcaseFramingFactor(1.0), 0.5625);
  EXPECT_EQ(showcaseFramingFactor(0.8), 0.703125);
}

TEST(ShowcaseEvaluator, DepthOfFieldScale) {
  struct Case {
    ShowcaseBlurMode mode;
    double focal;
    double dof;
  };
  // The first two rows differ only in focal length, which shows that the lens changes the scale at
  // an unchanged distance. The last two show that the blur mode decides first: outside focus mode
  // the scale is 0.
  for (const auto& c : {Case{ShowcaseBlurMode::focus, 100, 0.2704}, Case{ShowcaseBlurMode::focus, 50, 1},
                        Case{ShowcaseBlurMode::off, 100, 0}, Case{ShowcaseBlurMode::region, 50, 0}}) {
    auto tl = timelineWith(ShowcaseAspect::portrait9x16, c.mode);
    tl.orbit = {{0, ShowcaseOrbitKey{}.copyWith({.focalMm = c.focal})}};
    auto shot = evaluateShowcase(tl, 0, bareStage());
    EXPECT_NEAR(shot.renderState.lens.dofScale, c.dof, 1e-12) << c.focal;
  }
}

TEST(ShowcaseEvaluator, FocusDistanceFromPointOffsetAndFloor) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  // Focus point in device space, moved by the device pose.
  tl.device = {{0, ShowcasePoseKey{}.copyWith({.x = 0.1})}};
  // The point is given relative to the device, so it must go through the device pose before it is
  // measured. If the pose were skipped the point would stay at x = 0, while the camera has
  // followed the device to x = 0.1.
  tl.lens = {{0, ShowcaseLensKey{}.copyWith({.focusOffsetM = 0.01, .focusPoint = ShowcaseVector3{0, 0, 0.06}})}};
  auto shot = evaluateShowcase(tl, 0, bareStage());
  // Camera at (0.1, 0, 0.36) orbiting the device centre; focus point at (0.1, 0, 0.06).
  EXPECT_NEAR(shot.renderState.lens.focusDistanceM, 0.30 + 0.01, 1e-12);

  // Without a focus point the distance is the orbit's 0.36. Adding -0.31 leaves 0.05, just under
  // the 0.055 minimum, so the first offset tests the limit closely; the larger ones would make the
  // distance negative.
  for (double offset : {-0.31, -1.0, -100.0}) {
    tl.lens = {{0, ShowcaseLensKey{}.copyWith({.focusOffsetM = offset})}};
    EXPECT_NEAR(evaluateShowcase(tl, 0, bareStage()).renderState.lens.focusDistanceM, 0.055, 1e-12) << offset;
  }
}

// A pan of 1 is half a frame at the orbit distance. Half the height is 0.36 * 12 / 50 = 0.0864,
// and half the width is that times the 0.5625 ratio, 0.0486. Position and target move together, so
// the view shifts without turning.
TEST(ShowcaseEvaluator, PanShiftsAlongRight) {
  ShowcaseOrbitKey key = ShowcaseOrbitKey{}.copyWith({.panX = 1});
  auto c = showcaseOrbitCamera({0, 0, 0}, key, 0.5625);
  showcaseEvaluatorExpectNear(c.position, {0.0486, 0, 0.36});
  showcaseEvaluatorExpectNear(c.target, {0.0486, 0, 0});
  auto up = showcaseOrbitCamera({0, 0, 0}, ShowcaseOrbitKey{}.copyWith({.panY = -1}), 0.5625);
  showcaseEvaluatorExpectNear(up.target, {0, -0.0864, 0});
}

// The camera is kept at least 0.02 above the floor by changing its height alone; target, roll and
// focal length pass through, so the view tilts to keep its aim.
TEST(ShowcaseEvaluator, FloorClamp) {
  ShowcaseCamera c{{0.1, -0.5, 0.3}, {0, 0, 0}, 0.2, 35};
  auto lifted = showcaseAboveFloor(c, -0.2);
  EXPECT_EQ(lifted.position, (ShowcaseVector3{0.1, -0.2 + 0.02, 0.3}));
  EXPECT_EQ(lifted.target, c.target);
  EXPECT_EQ(lifted.roll, 0.2);
  EXPECT_EQ(lifted.focalLengthMm, 35);
  EXPECT_EQ(showcaseAboveFloor(c, std::nullopt), c);
  // The boundary case: a floor at -0.52 puts the lowest allowed height at -0.5, exactly where the
  // camera already is, so nothing changes.
  EXPECT_EQ(showcaseAboveFloor(c, -0.52), c);

  // Through the evaluator: an orbit camera looking from below is kept above the catalog floor.
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.orbit = {{0, ShowcaseOrbitKey{}.copyWith({.pitchDeg = -80, .distanceM = 1})}};
  auto stage = showcaseEvaluatorCatalogStage("phone");
  ASSERT_TRUE(stage.floorY.has_value());
  EXPECT_EQ(evaluateShowcase(tl, 0, stage).renderState.camera.position.y, *stage.floorY + 0.02);
  // The counterpart without a floor. It proves that this orbit really would dip below the catalog
  // floor, so the check before it cannot pass by accident.
  EXPECT_LT(evaluateShowcase(tl, 0, bareStage()).renderState.camera.position.y, *stage.floorY);
}

// Backlight and through-glass are set on purpose: they belong to the project settings and can
// outlive a change of device, so the evaluator must ignore them for a phone and keep their keys
// out of the JSON.
TEST(ShowcaseEvaluator, PhoneHasNoFoldState) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.settings.keyboardBacklight = 0.7;
  tl.settings.foldThroughGlass = true;
  auto rs = evaluateShowcase(tl, 0, showcaseEvaluatorCatalogStage("phone")).renderState;
  EXPECT_FALSE(rs.foldAngle.has_value());
  EXPECT_EQ(rs.outerOn, 0);
  EXPECT_EQ(rs.outerBlur, 0);
  EXPECT_EQ(rs.innerOn, 1);
  EXPECT_EQ(rs.innerBlur, 0);
  EXPECT_FALSE(rs.throughGlass);
  EXPECT_EQ(rs.outerIconOpacity, 0);
  EXPECT_EQ(rs.keyboardBacklight, 0);
  Json j = rs.toJson();
  EXPECT_FALSE(j.contains("fold"));
  EXPECT_FALSE(j.contains("keyboardBacklight"));
  EXPECT_FALSE(j.contains("props"));
}

// Opening the lid brings the screen up linearly over the first 6 degrees: 3 degrees gives 3 / 6 =
// 0.5, and wider angles stay at 1. The keyboard backlight does not follow the lid and keeps its
// setting even at 0 degrees.
TEST(ShowcaseEvaluator, LaptopLidBrightnessAndBacklight) {
  auto stage = showcaseEvaluatorCatalogStage("macbook_pro");
  ASSERT_TRUE(stage.lid.has_value());
  auto tl = timelineWith(ShowcaseAspect::landscape16x9);
  tl.settings.deviceId = "macbook_pro";
  tl.settings.keyboardBacklight = 0.6;
  struct Case {
    double angle, innerOn;
  };
  for (const auto& c : {Case{0, 0}, Case{3, 0.5}, Case{6, 1}, Case{90, 1}}) {
    tl.fold = {{0, ShowcaseFoldKey(c.angle)}};
    auto rs = evaluateShowcase(tl, 0, stage).renderState;
    ASSERT_TRUE(rs.foldAngle.has_value());
    EXPECT_EQ(*rs.foldAngle, c.angle);
    EXPECT_NEAR(rs.innerOn, c.innerOn, 1e-12) << c.angle;
    EXPECT_EQ(rs.keyboardBacklight, 0.6);
    EXPECT_EQ(rs.outerOn, 0);
    Json j = rs.toJson();
    EXPECT_EQ(j["fold"]["angle"], c.angle);
    EXPECT_EQ(j["keyboardBacklight"], 0.6);
  }
  tl.fold.clear();  // no key: the rig's rest angle
  EXPECT_EQ(evaluateShowcase(tl, 0, stage).renderState.foldAngle, 90);
}

// At 45 degrees both screens are partly in play: the cover is fully on but blurred, while the
// inner screen is dimmed and fully blurred. The expected inner level is exactly half the cover
// blur, so a change to the curve behind them has to update both figures.
TEST(ShowcaseEvaluator, FoldableScreenLevels) {
  auto stage = showcaseEvaluatorCatalogStage("fold");
  ASSERT_TRUE(stage.outerScreen.has_value());
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.settings.foldThroughGlass = true;
  tl.fold = {{0, ShowcaseFoldKey(45)}};
  tl.icon = {{0, ShowcaseIconKey{}.copyWith({.opacity = 0.8})}};
  auto rs = evaluateShowcase(tl, 0, stage).renderState;
  EXPECT_EQ(rs.foldAngle, 45);
  EXPECT_EQ(rs.outerOn, 1);
  EXPECT_NEAR(rs.outerBlur, 0.8122523963562355, 1e-15);
  EXPECT_NEAR(rs.innerOn, 0.40612619817811774, 1e-15);
  EXPECT_EQ(rs.innerBlur, 1);
  EXPECT_TRUE(rs.throughGlass);
  EXPECT_EQ(rs.outerIconOpacity, 0.8);
  Json fold = rs.toJson()["fold"];
  // The JSON type preserves insertion order, so collecting the keys checks their sequence as well
  // as their presence.
  std::vector<std::string> keys;
  for (auto it = fold.begin(); it != fold.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"angle", "outerOn", "outerBlur", "innerOn", "innerBlur",
                                            "outerIconOpacity", "throughGlass"}));

  // A picture on the cover screen hides the icon there.
  tl.settings.outerScreen = PictureScreen{"/tmp/cover.png"};
  tl.settings.foldThroughGlass = false;
  rs = evaluateShowcase(tl, 0, stage).renderState;
  EXPECT_EQ(rs.outerIconOpacity, 0);
  // The flag is written only when it is true, so a reader has to treat a missing key as false.
  EXPECT_FALSE(rs.toJson()["fold"].contains("throughGlass"));
}

// Two opacities are kept apart. The one in the render state is what gets drawn and drops to 0 when
// the screen shows a picture or a video; the one on the shot keeps the keyed 0.7 whatever the
// source.
TEST(ShowcaseEvaluator, PictureScreenHidesIconButKeepsOpacity) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.icon = {{0, ShowcaseIconKey{}.copyWith({.slot = ShowcaseIconSlot::grid, .scale = 1.3, .glow = 0.2,
                                             .opacity = 0.7})}};
  auto onIcon = evaluateShowcase(tl, 0, bareStage());
  EXPECT_EQ(onIcon.renderState.icon.opacity, 0.7);
  EXPECT_EQ(onIcon.renderState.icon.slot, ShowcaseIconSlot::grid);
  EXPECT_EQ(onIcon.renderState.icon.scale, 1.3);
  EXPECT_EQ(onIcon.screenLook.iconLayerSlot, ShowcaseIconSlot::grid);

  for (ShowcaseScreenSource source : {ShowcaseScreenSource{PictureScreen{"/tmp/a.png"}},
                                      ShowcaseScreenSource{VideoScreen{"/tmp/a.mp4", 200, ShowcaseClipEnd::hold}}}) {
    tl.settings.screen = source;
    auto shot = evaluateShowcase(tl, 0, bareStage());
    EXPECT_EQ(shot.renderState.icon.opacity, 0);
    // Without the app-icon home screen there is no icon layer to place, so the slot is empty
    // rather than left at its keyed value.
    EXPECT_FALSE(shot.screenLook.iconLayerSlot.has_value());
    EXPECT_EQ(shot.iconOpacity, 0.7);
    EXPECT_EQ(shot.screen, source);
  }
}

TEST(ShowcaseEvaluator, ScreenLookAndSettingsCopied) {
  auto tl = timelineWith(ShowcaseAspect::square);
  auto& s = tl.settings;
  s.wallpaperImage = "/tmp/wall.png";
  s.wallpaperFill = std::make_shared<SolidFill>(Color::fromArgb(0xFF112233));
  s.iconPlacement = ShowcaseIconPlacement{ShowcaseSide::left, ShowcaseSide::right};
  s.decoyStyle = ShowcaseDecoyStyle::dark;
  s.decoyIcons = {"/tmp/d1.png"};
  s.decoyNames = {{"/tmp/d1.png", "Mail"}};
  s.finishId = "black";
  s.environmentId = "studio_soft";
  s.environmentRotationDeg = 30;
  s.backdropMode = ShowcaseBackdropMode::environment;
  s.envFill = 0.3;
  // Sampling at 1000 lands exactly on the second key, so the colour must be its pure white with no
  // trace of the blend from black.
  tl.backdrop = {{0, ShowcaseBackdropKey{0xFF000000}}, {1000, ShowcaseBackdropKey{0xFFFFFFFF}}};
  auto shot = evaluateShowcase(tl, 1000, bareStage());
  EXPECT_EQ(shot.backdropColor, 0xFFFFFFFFu);
  EXPECT_TRUE(fillStylesEqual(shot.screenLook.wallpaperFill, s.wallpaperFill));
  EXPECT_EQ(shot.screenLook.wallpaperImage, s.wallpaperImage);
  EXPECT_EQ(shot.screenLook.layer, ShowcaseScreenLayer::all);
  EXPECT_EQ(shot.screenLook.placement, s.iconPlacement);
  EXPECT_EQ(shot.screenLook.decoyStyle, ShowcaseDecoyStyle::dark);
  EXPECT_EQ(shot.screenLook.decoyIcons, s.decoyIcons);
  EXPECT_EQ(shot.screenLook.decoyNames, s.decoyNames);
  // One decoy path is set, yet no decoded image appears: evaluation does no I/O, so the paths are
  // carried along and the images stay empty.
  EXPECT_TRUE(shot.screenLook.decoyImages.empty());
  EXPECT_EQ(shot.finishId, "black");
  EXPECT_EQ(shot.environmentId, "studio_soft");
  EXPECT_EQ(shot.environmentRotationDeg, 30);
  EXPECT_EQ(shot.backdropMode, ShowcaseBackdropMode::environment);
  EXPECT_EQ(shot.aspect, ShowcaseAspect::square);
  EXPECT_EQ(shot.envFill, 0.3);
  EXPECT_EQ(shot.grade, ShowcaseGrade{});
  // No light is set and the blur mode is focus, so both optionals stay empty even though the other
  // settings are filled in.
  EXPECT_FALSE(shot.keyLight.has_value());
  EXPECT_FALSE(shot.regionBlur.has_value());
}

TEST(ShowcaseEvaluator, TimeClampedAndRounded) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.settings.durationMs = 4000;
  struct Case {
    double in;
    std::int64_t out;
  };
  // The instant is limited to 0 up to the 4000 ms duration and rounded to whole milliseconds, with
  // a half going up: 1000.5 becomes 1001 and 1000.49 becomes 1000. NaN has to be caught
  // separately, since ordinary comparisons with it are false; it counts as 0.
  for (const auto& c : {Case{-50, 0}, Case{1000.5, 1001}, Case{1000.49, 1000}, Case{9000, 4000}, Case{NAN, 0}})
    EXPECT_EQ(evaluateShowcase(tl, c.in, bareStage()).timeMs, c.out) << c.in;
}

TEST(ShowcaseEvaluator, ShotEqualityFollowsTime) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.orbit = {{0, ShowcaseOrbitKey{}}, {4000, ShowcaseOrbitKey{}.copyWith({.yawDeg = 90})}};
  tl.settings.rimLight = ShowcaseSpotLight{};
  tl.settings.light = ShowcaseLightSetting{};
  auto a = evaluateShowcase(tl, 1000, bareStage());
  auto b = evaluateShowcase(tl, 1000, bareStage());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  // With the orbit keys gone nothing moves between the two instants, so the stored time alone
  // makes the shots unequal.
  tl.orbit = {};
  EXPECT_NE(evaluateShowcase(tl, 1000, bareStage()), evaluateShowcase(tl, 1001, bareStage()));

  // Key light: present against absent is unequal.
  auto c = a;
  c.keyLight.reset();
  EXPECT_NE(a, c);
  // A gradient compares by value, not by identity.
  auto g1 = a, g2 = a;
  // Each shot gets its own allocation. A defaulted comparison would compare the shared pointers
  // and find these two different.
  g1.backdropGradient = std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{});
  g2.backdropGradient = std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{});
  EXPECT_EQ(g1, g2);
  EXPECT_NE(g1, a);
}

// Built by hand instead of evaluated, so that each number in the JSON can be recognised. The fold
// and backlight keys are absent because the default state has no fold angle and a backlight of 0.
TEST(ShowcaseEvaluator, RenderStateJsonAndCopyWith) {
  ShowcaseRenderState rs;
  rs.camera = {{1, 2, 3}, {0, 0, 0}, 0.5, 35};
  rs.lens = {0.4, 2.8, 0.25};
  rs.icon = {ShowcaseIconSlot::grid, 1.2, {0.1, -0.2}, 0.3, 0.9};
  rs.props = {toolkit::Matrix4::translationValues(1, 2, 3)};
  Json j = rs.toJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"camera", "lens", "devicePose", "icon", "props"}));
  EXPECT_EQ(j["camera"].dump(), R"({"position":[1.0,2.0,3.0],"target":[0.0,0.0,0.0],"roll":0.5,"focalLengthMm":35.0})");
  EXPECT_EQ(j["lens"].dump(), R"({"focusDistanceM":0.4,"fStop":2.8,"dofScale":0.25})");
  EXPECT_EQ(j["icon"].dump(), R"({"slot":"grid","scale":1.2,"offset":[0.1,-0.2],"glow":0.3,"opacity":0.9})");
  EXPECT_EQ(j["devicePose"].size(), 16u);
  EXPECT_EQ(j["props"][0][12], 1.0);  // column-major: translation in the last column
  EXPECT_EQ(j["props"][0][14], 3.0);

  // An empty list is still a value, so it clears the props, whereas leaving out the icon keeps the
  // old one.
  auto copy = rs.copyWith({.outerIconOpacity = 0.5, .props = std::vector<toolkit::Matrix4>{}});
  EXPECT_EQ(copy.outerIconOpacity, 0.5);
  EXPECT_TRUE(copy.props.empty());
  EXPECT_EQ(copy.camera, rs.camera);
  EXPECT_EQ(copy.icon, rs.icon);
  EXPECT_NE(copy, rs);
}

// The camera sits at z = 1 looking along -z. With a 24 mm sensor and a 50 mm lens, half the frame
// height at depth 1 is 12 / 50 = 0.24, and at ratio 0.5 half the width is 0.12, so the point
// (0.12, 0.24, 0) falls on the top right corner, (1, 1).
TEST(ShowcaseEvaluator, ProjectionAndBasis) {
  ShowcaseCamera c{{0, 0, 1}, {0, 0, 0}, 0, 50};
  EXPECT_EQ(showcaseProject(c, {0, 0, 2}, 1), std::nullopt);     // behind
  EXPECT_EQ(showcaseProject(c, {0, 0, 1}, 1), std::nullopt);     // on the eye
  EXPECT_EQ(showcaseProject(c, {0, 0, -3}, 0.5), (ShowcaseFramePoint{0, 0}));
  auto p = showcaseProject(c, {0.12, 0.24, 0}, 0.5);  // s = 0.24 at depth 1
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(p->x, 1.0, 1e-12);
  EXPECT_NEAR(p->y, 1.0, 1e-12);

  // Looking straight down falls back to +x as right.
  auto down = showcaseCameraBasis({{0, 2, 0}, {0, 0, 0}, 0, 50});
  showcaseEvaluatorExpectNear(down.right, {1, 0, 0});
  showcaseEvaluatorExpectNear(down.forward, {0, -1, 0});
  // A quarter roll turns up onto the unrolled right vector.
  auto rolled = showcaseCameraBasis({{0, 0, 1}, {0, 0, 0}, M_PI / 2, 50});
  showcaseEvaluatorExpectNear(rolled.up, {1, 0, 0});
  showcaseEvaluatorExpectNear(rolled.right, {0, -1, 0});
  showcaseEvaluatorExpectNear(rolled.forward, {0, 0, -1});
}

TEST(ShowcaseEvaluator, FreeCameraFramedAndDegenerateKeysSkipped) {
  auto tl = timelineWith(ShowcaseAspect::square);
  tl.settings.cameraMode = ShowcaseCameraMode::free;
  ShowcaseFreeKey good{{0.2, 0.1, 0.5}, {0, 0.05, 0}, 10, 70};
  tl.free = {{0, good}};
  auto shot = evaluateShowcase(tl, 0, bareStage());
  const auto& c = shot.renderState.camera;
  // Framing scales the offset from the target, not the position itself. In y the offset is 0.1 -
  // 0.05 = 0.05, giving 0.05 + 0.05 * 0.5625 = 0.078125; x and z look like plain scaling only
  // because the target is 0 there.
  showcaseEvaluatorExpectNear(c.position, {0.2 * 0.5625, 0.05 + 0.05 * 0.5625, 0.5 * 0.5625});
  EXPECT_EQ(c.target, good.target);
  EXPECT_NEAR(c.roll, 10 * M_PI / 180, 1e-15);
  EXPECT_EQ(c.focalLengthMm, 70);

  // A key sitting on its target gives no direction: it is left out of the camera.
  ShowcaseFreeKey flat{{0.3, 0.3, 0.3}, {0.3, 0.3, 0.3}, 0, 50};
  tl.free = {{0, good}, {1000, flat}};
  auto mixed = evaluateShowcase(tl, 1000, bareStage());
  EXPECT_EQ(mixed.renderState.camera, c);
  // When the only free key is degenerate no usable camera is left, so the default orbit view takes
  // over, still framed for the square at 0.36 * 0.5625. The finite checks guard the basis and
  // lens, where a zero-length view direction would spread as NaN.
  tl.free = {{0, flat}};
  auto alone = evaluateShowcase(tl, 0, bareStage());
  showcaseEvaluatorExpectNear(alone.renderState.camera.position, {0, 0, 0.36 * 0.5625});
  EXPECT_TRUE(finite(showcaseCameraBasis(alone.renderState.camera).up));
  EXPECT_TRUE(std::isfinite(alone.renderState.lens.focusDistanceM));
  EXPECT_TRUE(std::isfinite(alone.renderState.lens.dofScale));
}

TEST(ShowcaseEvaluator, KeyAndAccentLights) {
  ShowcaseLightSetting s{30, 50, 42000, 3, 0xFFFFEEDD};
  auto k = showcaseKeyLightOf(s);
  double yaw = 30 * M_PI / 180, el = 50 * M_PI / 180;
  // The setting says where the light stands, while the direction says where its rays go, hence the
  // minus sign on each component.
  showcaseEvaluatorExpectNear(k.direction, {-std::sin(yaw) * std::cos(el), -std::sin(el), -std::cos(yaw) * std::cos(el)});
  EXPECT_EQ(k.intensity, 42000);
  EXPECT_EQ(k.softness, 3);
  EXPECT_EQ(k.color, 0xFFFFEEDDu);

  // The inverse within its elevation range.
  for (double elev : {5.0, 20.0, 54.0, 89.0}) {
    auto back = showcaseLightSettingFrom(showcaseKeyLightOf({-120, elev, 1, 2, 0xFF000000}));
    EXPECT_NEAR(back.yaw, -120, 1e-9);
    EXPECT_NEAR(back.elevation, elev, 1e-9);
  }
  // The direction need not be unit length. Yaw is the angle of (0.4, 0.6), about 33.69 degrees,
  // and elevation is the angle of height 1 over the horizontal length 0.721, about 54.2 degrees.
  auto from = showcaseLightSettingFrom({{-0.4, -1, -0.6}, 60000, 6, 0xFFFFFFFF});
  EXPECT_NEAR(from.yaw, 33.69006752597979, 1e-12);
  EXPECT_NEAR(from.elevation, 54.20424008529292, 1e-12);
  // Rays going straight up would mean a light below the device, so the elevation is raised to the
  // lower limit of 5. The zero vector ends at the same limit, with yaw 0 in place of an undefined
  // angle.
  EXPECT_EQ(showcaseLightSettingFrom({{0, 1, 0}, 1, 1, 0}).elevation, 5);
  auto zero = showcaseLightSettingFrom({{0, 0, 0}, 1, 1, 0});
  EXPECT_EQ(zero.yaw, 0);
  EXPECT_EQ(zero.elevation, 5);

  ShowcaseSpotLight spot{90, 0, 2, 1000, 25, 0xFF00FF00};
  auto a = showcaseAccentLightOf(spot, {0, 1, 0});
  showcaseEvaluatorExpectNear(a.position, {2, 1, 0});
  showcaseEvaluatorExpectNear(a.direction, {-1, 0, 0});
  EXPECT_EQ(a.cone, 25);
  EXPECT_EQ(a.intensity, 1000);
  EXPECT_EQ(a.color, 0xFF00FF00u);
  // At distance 0 the light sits on the centre and the difference between them has no direction,
  // so the aim must come from the yaw and elevation angles.
  spot.distanceM = 0;
  showcaseEvaluatorExpectNear(showcaseAccentLightOf(spot, {0, 1, 0}).direction, {-1, 0, 0});
}

TEST(ShowcaseEvaluator, AccentLightsAroundUnposedBoundsCentre) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.settings.rimLight = ShowcaseSpotLight{}.copyWith({.yawDeg = 180});
  tl.settings.fillLight = ShowcaseSpotLight{}.copyWith({.yawDeg = 0, .distanceM = 1});
  // The device is moved 5 m aside to show that the lights do not follow it: they are placed around
  // the centre of the device's bounds before posing.
  tl.device = {{0, ShowcasePoseKey{}.copyWith({.x = 5})}};
  auto stage = showcaseEvaluatorCatalogStage("macbook_pro");
  auto shot = evaluateShowcase(tl, 0, stage);
  ASSERT_EQ(shot.accentLights.size(), 2u);
  ShowcaseVector3 centre{0, 0.11, -0.055};
  // The order is fixed, rim before fill, and an unset light leaves no gap in the list.
  EXPECT_EQ(shot.accentLights[0], showcaseAccentLightOf(*tl.settings.rimLight, centre));
  EXPECT_EQ(shot.accentLights[1], showcaseAccentLightOf(*tl.settings.fillLight, centre));
  EXPECT_LT(shot.accentLights[0].position.z, centre.z);  // the rim light stands behind
  tl.settings.rimLight.reset();
  EXPECT_EQ(evaluateShowcase(tl, 0, stage).accentLights.size(), 1u);
}

TEST(ShowcaseEvaluator, EnvironmentOfShot) {
  ShowcaseEnvironment env;
  env.id = "studio_soft";
  env.intensity = 25000;
  env.rotation = 1.5;
  env.backdropGain = 0.8;
  env.keyLight = ShowcaseKeyLight{{0.2, -1, 0}, 50000, 6, 0xFFFFEEDD};

  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  tl.settings.environmentIntensity = 2;
  tl.settings.environmentRotationDeg = 90;
  auto shot = evaluateShowcase(tl, 0, bareStage());
  auto e = shot.environmentFrom(env);
  EXPECT_EQ(e.id, env.id);
  EXPECT_EQ(e.backdropGain, 0.8);
  EXPECT_EQ(e.intensity, 50000);
  // The shot stores its rotation in degrees and the environment in radians, so 90 adds a quarter
  // turn of pi / 2 to the catalog's own 1.5.
  EXPECT_NEAR(e.rotation, 1.5 + M_PI / 2, 1e-15);
  EXPECT_EQ(e.keyLight, env.keyLight);

  tl.settings.light = ShowcaseLightSetting{};
  shot = evaluateShowcase(tl, 0, bareStage());
  e = shot.environmentFrom(env);
  // A custom key light replaces the catalog one and the environment is dimmed to make room for it.
  // With no fill set the factor is 0.4, giving 25000 * 2 * 0.4 = 20000; the 0.75 set below gives
  // 37500.
  EXPECT_NEAR(e.intensity, 25000 * 2 * 0.4, 1e-9);
  EXPECT_EQ(e.keyLight, shot.keyLight);

  tl.settings.envFill = 0.75;
  EXPECT_NEAR(evaluateShowcase(tl, 0, bareStage()).environmentFrom(env).intensity, 25000 * 2 * 0.75, 1e-9);
}

TEST(ShowcaseEvaluator, GradeRegionBlurAndVignette) {
  auto tl = timelineWith(ShowcaseAspect::portrait9x16, ShowcaseBlurMode::region);
  ShowcaseBlurKey key(0.3, 0.6, 0.2, 0.4, 0.02);
  tl.blur = {{0, key}};
  ShowcaseGrade g;
  g.toneMapper = ShowcaseToneMapper::agx;
  g.vignette = 0.5;
  tl.settings.grade = g;
  auto shot = evaluateShowcase(tl, 0, bareStage());
  EXPECT_EQ(shot.regionBlur, key);
  EXPECT_EQ(shot.grade, g);
  tl.settings.blurMode = ShowcaseBlurMode::off;
  // The blur key is still on its track; only the mode has changed, and that is enough to leave the
  // region out of the shot.
  EXPECT_FALSE(evaluateShowcase(tl, 0, bareStage()).regionBlur.has_value());

  struct Case {
    double v, mid;
  };
  // The midpoint falls linearly as 1 - 0.7 * v, so 0.5 gives 0.65. The vignette is limited to 0..1
  // first, which is why 3 gives the same as 1, and -1 the same as 0.
  for (const auto& c : {Case{0, 1}, Case{0.5, 0.65}, Case{1, 0.3}, Case{3, 0.3}, Case{-1, 1}})
    EXPECT_NEAR(showcaseVignetteMidPoint(c.v), c.mid, 1e-12) << c.v;
}

TEST(ShowcaseEvaluator, ColourText) {
  auto orange = colourOf(Json("#ff8000"));
  ASSERT_TRUE(orange.has_value());
  // The colour's components start with alpha, so the leading 1 is opacity and the second is red.
  EXPECT_EQ(*orange, (Color{1, 1, 128 / 255.0, 0}));
  EXPECT_EQ(colourOf(Json("ff8000")), orange);
  EXPECT_EQ(colourOf(Json("#f80")), std::nullopt);
  // A number is refused even though its digits would spell the same colour: only text is accepted.
  EXPECT_EQ(colourOf(Json(0xff8000)), std::nullopt);
  EXPECT_EQ(colourOf(Json("#ff80zz")), std::nullopt);
  EXPECT_EQ(colourOf(Json("#ff8000ff")), std::nullopt);
}

TEST(ShowcaseEvaluator, PropsAndPodiumLift) {
  auto stage = showcaseEvaluatorCatalogStage("phone");
  ASSERT_FALSE(stage.propPool.empty());
  auto tl = timelineWith(ShowcaseAspect::portrait9x16);
  ShowcaseProps props;
  props.families = {ShowcasePropFamily::shapes};
  props.count = 3;
  props.podium = "podium_round";
  tl.settings.props = props;
  // Standing below the podium's top, the device is lifted onto it.
  tl.device = {{0, ShowcasePoseKey{}.copyWith({.y = -0.19})}, {2000, ShowcasePoseKey{}.copyWith({.x = 0.3, .y = -0.19})}};

  auto podium = podiumOf(tl, stage);
  ASSERT_TRUE(podium.has_value());
  // Guards the checks that follow: with a lift of 0 the raised height would equal the keyed one
  // and prove nothing.
  ASSERT_GT(podium->lift, 0);
  auto shot = evaluateShowcase(tl, 1000, stage);
  EXPECT_NEAR(shot.renderState.devicePose(1, 3), -0.19 + podium->lift, 1e-12);
  EXPECT_FALSE(shot.props.empty());
  ASSERT_EQ(shot.renderState.props.size(), shot.props.size());
  // The props appear twice in a shot, as full instances and as bare transforms for the renderer.
  // The two lists must match index by index.
  for (std::size_t i = 0; i < shot.props.size(); ++i) EXPECT_EQ(shot.renderState.props[i], shot.props[i].transform);
  EXPECT_EQ(shot.props, propsAt(tl, 1000, stage, podium));
  EXPECT_TRUE(shot.renderState.toJson().contains("props"));

  // Laid out against the pose at time 0: moving the device later does not move the props' layout.
  auto moved = tl;
  // The first key is shared and only the later one differs, so at 1000 ms the devices stand at
  // different places while the pose at time 0 is the same.
  moved.device = {{0, tl.device[0].value}, {2000, ShowcasePoseKey{}.copyWith({.x = -0.3, .y = -0.19})}};
  EXPECT_EQ(evaluateShowcase(moved, 1000, stage).props, shot.props);

  EXPECT_TRUE(evaluateShowcase(tl, 1000, bareStage()).props.empty());  // no pool
  tl.settings.props.reset();
  EXPECT_TRUE(evaluateShowcase(tl, 1000, stage).props.empty());
  EXPECT_FALSE(podiumOf(tl, stage).has_value());
}
