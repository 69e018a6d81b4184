/*
 * Turns a timeline, a time and a stage into one ShowcaseShot, the full description of a frame.
 * evaluateShowcase samples the keyed tracks at the clamped time, and its order matters: the podium
 * lifts the device pose, the pose places the camera's aim, and camera and aim then set focus and
 * depth of field. The camera, light and prop helpers are free functions that keep no state between
 * calls. The value types add hashing, equality and JSON, so that shots can be compared and written
 * out.
 */
#include "app/services/showcase/showcase_evaluator.h"

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_fold.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {

using namespace showcase_space;
using hash_util::hashCombine;
using hash_util::hashValue;
using Json = nlohmann::ordered_json;
using toolkit::Matrix4;

namespace {

// Multiplying by this turns degrees into radians; dividing turns radians back into degrees.
constexpr double kShowcaseEvaluatorDeg = M_PI / 180;

// A free key whose position sits on its target has no view direction.
bool degenerateFreeKey(const ShowcaseFreeKey& k) { return length(sub(k.position, k.target)) < 1e-9; }

// Folds the entries in storage order, so the same numbers in other places normally give another
// hash.
std::size_t matrixHash(const Matrix4& m) {
  std::size_t s = 0;
  for (double v : m.m) hashValue(s, v);
  return s;
}

// Compares by content, since equality of shared pointers only tells whether both point to the same
// object. The identity check comes first to spare the deep comparison and to let two nulls count
// as equal.
bool gradientsEqual(const std::shared_ptr<const GradientFill>& a, const std::shared_ptr<const GradientFill>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->equals(*b);
}

}  // namespace

// ---- value types ------------------------------------------------------------------

std::size_t ShowcaseCamera::hashCode() const {
  std::size_t s = position.hashCode();
  hashCombine(s, target.hashCode());
  hashValue(s, roll);
  hashValue(s, focalLengthMm);
  return s;
}

Json ShowcaseCamera::toJson() const {
  Json j = Json::object();
  j["position"] = position.toJson();
  j["target"] = target.toJson();
  j["roll"] = roll;
  j["focalLengthMm"] = focalLengthMm;
  return j;
}

std::size_t ShowcaseLens::hashCode() const {
  std::size_t s = std::hash<double>{}(focusDistanceM);
  hashValue(s, fStop);
  hashValue(s, dofScale);
  return s;
}

Json ShowcaseLens::toJson() const {
  Json j = Json::object();
  j["focusDistanceM"] = focusDistanceM;
  j["fStop"] = fStop;
  j["dofScale"] = dofScale;
  return j;
}

std::size_t ShowcaseIconState::hashCode() const {
  std::size_t s = std::hash<int>{}(static_cast<int>(slot));
  hashValue(s, scale);
  hashValue(s, offset.dx);
  hashValue(s, offset.dy);
  hashValue(s, glow);
  hashValue(s, opacity);
  return s;
}

Json ShowcaseIconState::toJson() const {
  Json j = Json::object();
  j["slot"] = showcaseIconSlotName(slot);
  j["scale"] = scale;
  j["offset"] = Json::array({offset.dx, offset.dy});
  j["glow"] = glow;
  j["opacity"] = opacity;
  return j;
}

Json showcaseMatrixJson(const Matrix4& m) {
  Json a = Json::array();
  for (double v : m.m) a.push_back(v);
  return a;
}

std::size_t ShowcaseRenderState::hashCode() const {
  std::size_t s = camera.hashCode();
  hashCombine(s, lens.hashCode());
  hashCombine(s, matrixHash(devicePose));
  hashCombine(s, icon.hashCode());
  // Presence is hashed before the value, so a missing angle does not feed the same input as an
  // angle of 0.
  hashValue(s, foldAngle.has_value());
  if (foldAngle) hashValue(s, *foldAngle);
  for (double v : {outerOn, outerBlur, innerOn, innerBlur, outerIconOpacity}) hashValue(s, v);
  hashValue(s, throughGlass);
  hashValue(s, keyboardBacklight);
  for (const auto& p : props) hashCombine(s, matrixHash(p));
  return s;
}

// Optional parts are written only when they carry something: fold needs an angle, throughGlass
// must be true, the backlight above 0 and props non-empty. A reader has to treat a missing key as
// the off state.
Json ShowcaseRenderState::toJson() const {
  Json j = Json::object();
  j["camera"] = camera.toJson();
  j["lens"] = lens.toJson();
  j["devicePose"] = showcaseMatrixJson(devicePose);
  j["icon"] = icon.toJson();
  if (foldAngle) {
    Json f = Json::object();
    f["angle"] = *foldAngle;
    f["outerOn"] = outerOn;
    f["outerBlur"] = outerBlur;
    f["innerOn"] = innerOn;
    f["innerBlur"] = innerBlur;
    f["outerIconOpacity"] = outerIconOpacity;
    if (throughGlass) f["throughGlass"] = true;
    j["fold"] = std::move(f);
  }
  if (keyboardBacklight > 0) j["keyboardBacklight"] = keyboardBacklight;
  if (!props.empty()) {
    Json list = Json::array();
    for (const auto& p : props) list.push_back(showcaseMatrixJson(p));
    j["props"] = std::move(list);
  }
  return j;
}

// Works on a full copy, so fields without a change keep their value. A given props list replaces
// the old one as a whole; it is not merged.
ShowcaseRenderState ShowcaseRenderState::copyWith(const Changes& c) const {
  ShowcaseRenderState r = *this;
  if (c.icon) r.icon = *c.icon;
  if (c.outerIconOpacity) r.outerIconOpacity = *c.outerIconOpacity;
  if (c.props) r.props = *c.props;
  return r;
}

std::size_t ShowcaseAccentLight::hashCode() const {
  std::size_t s = position.hashCode();
  hashCombine(s, direction.hashCode());
  hashValue(s, intensity);
  hashValue(s, cone);
  hashValue(s, color);
  return s;
}

// Any field added to the shot belongs here too, otherwise two different shots compare equal. The
// hash may leave a field out, but must never use one that is ignored here.
bool ShowcaseShot::operator==(const ShowcaseShot& o) const {
  return renderState == o.renderState && backdropColor == o.backdropColor && keyLight == o.keyLight &&
         deviceId == o.deviceId && finishId == o.finishId && environmentId == o.environmentId &&
         environmentRotationDeg == o.environmentRotationDeg && environmentIntensity == o.environmentIntensity &&
         aspect == o.aspect && gradientsEqual(backdropGradient, o.backdropGradient) &&
         backdropImage == o.backdropImage && backdropMode == o.backdropMode && timeMs == o.timeMs &&
         screen == o.screen && outerScreen == o.outerScreen && iconOpacity == o.iconOpacity &&
         screenLook == o.screenLook && accentLights == o.accentLights && grade == o.grade && envFill == o.envFill &&
         regionBlur == o.regionBlur && props == o.props;
}

std::size_t ShowcaseShot::hashCode() const {
  std::size_t s = renderState.hashCode();
  hashValue(s, backdropColor);
  hashValue(s, keyLight.has_value());
  if (keyLight) hashCombine(s, keyLight->hashCode());
  hashValue(s, deviceId);
  // A missing finish and an empty one hash alike though they compare unequal; that costs a
  // collision, not correctness.
  hashValue(s, finishId.value_or(std::string()));
  hashValue(s, environmentId);
  hashValue(s, environmentRotationDeg);
  hashValue(s, environmentIntensity);
  hashValue(s, static_cast<int>(aspect));
  // Hashes the gradient's content rather than its address, in line with the comparison in
  // gradientsEqual.
  hashValue(s, backdropGradient ? backdropGradient->hashCode() : std::size_t{0});
  hashValue(s, backdropImage.value_or(std::string()));
  hashValue(s, static_cast<int>(backdropMode));
  hashValue(s, timeMs);
  hashCombine(s, showcaseScreenHash(screen));
  hashCombine(s, showcaseScreenHash(outerScreen));
  hashValue(s, iconOpacity);
  hashCombine(s, screenLook.hashCode());
  for (const auto& l : accentLights) hashCombine(s, l.hashCode());
  hashCombine(s, grade.hashCode());
  hashValue(s, envFill.has_value());
  if (envFill) hashValue(s, *envFill);
  hashValue(s, regionBlur.has_value());
  if (regionBlur) hashCombine(s, regionBlur->hashCode());
  for (const auto& p : props) hashCombine(s, p.hashCode());
  return s;
}

ShowcaseEnvironment ShowcaseShot::environmentFrom(const ShowcaseEnvironment& environment) const {
  ShowcaseEnvironment e = environment;
  // An explicit fill wins; otherwise a key light lowers the environment to 0.4 so that it does not
  // compete at full strength. With both intensities at 1 and a key light set, the result is 0.4.
  double fill = envFill ? *envFill : (keyLight ? 0.4 : 1.0);
  e.intensity = environment.intensity * environmentIntensity * fill;
  // The environment's own rotation is in radians, the shot's setting in degrees.
  e.rotation = environment.rotation + environmentRotationDeg * kShowcaseEvaluatorDeg;
  // Without a key light in the shot, the one already in the environment stays.
  if (keyLight) e.keyLight = keyLight;
  return e;
}

// ---- camera -------------------------------------------------------------------------

double showcaseFramingFactor(double ratio) { return 0.5625 / std::min(ratio, 1.0); }

ShowcaseCamera showcaseFrameForAspect(const ShowcaseCamera& camera, double ratio) {
  double f = showcaseFramingFactor(ratio);
  if (f == 1) return camera;
  ShowcaseCamera c = camera;
  c.position = add(camera.target, scale(sub(camera.position, camera.target), f));
  return c;
}

// Gives a unit vector: yaw 0 and pitch 0 point along +Z, yaw 90 along +X, and pitch 90 straight up
// along +Y.
ShowcaseVector3 showcaseOrbitDirection(double yawDeg, double pitchDeg) {
  double yaw = yawDeg * kShowcaseEvaluatorDeg, pitch = pitchDeg * kShowcaseEvaluatorDeg;
  return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

ShowcaseCameraBasis showcaseCameraBasis(const ShowcaseCamera& camera) {
  ShowcaseVector3 forward = normalise(sub(camera.target, camera.position));
  ShowcaseVector3 right = cross(forward, {0, 1, 0});
  // Looking straight up or down makes the cross product with the world's up axis vanish, so +X is
  // taken as right to keep the basis defined.
  if (dot(right, right) < 1e-12) right = {1, 0, 0};
  right = normalise(right);
  ShowcaseVector3 up = normalise(cross(right, forward));
  if (camera.roll != 0) {
    // Rotates up about the view axis. The cross product of forward and up is right, so a positive
    // roll tips up towards the right; right is then rebuilt to stay perpendicular.
    up = normalise(add(scale(up, std::cos(camera.roll)), scale(cross(forward, up), std::sin(camera.roll))));
    right = normalise(cross(forward, up));
  }
  return {forward, right, up};
}

ShowcaseCamera showcaseOrbitCamera(const ShowcaseVector3& anchor, const ShowcaseOrbitKey& key, double ratio) {
  ShowcaseCamera c;
  c.position = add(anchor, scale(showcaseOrbitDirection(key.yawDeg, key.pitchDeg), key.distanceM));
  c.target = anchor;
  c.roll = key.rollDeg * kShowcaseEvaluatorDeg;
  c.focalLengthMm = key.focalMm;
  if (key.panX == 0 && key.panY == 0) return c;
  ShowcaseCameraBasis b = showcaseCameraBasis(c);
  // The same scale as in showcaseProject, so pans are measured in projected frame units. With a
  // distance of 0.5 and a focal length of 50, h is 0.12; a panY of 0.5 lifts the camera by 0.06
  // and the anchor then projects to y = -0.5.
  double h = key.distanceM * 12 / c.focalLengthMm;
  ShowcaseVector3 offset = add(scale(b.right, key.panX * h * ratio), scale(b.up, key.panY * h));
  // Position and target shift by the same offset, which keeps the view direction and the distance
  // between them.
  c.position = add(c.position, offset);
  c.target = add(c.target, offset);
  return c;
}

std::optional<ShowcaseFramePoint> showcaseProject(const ShowcaseCamera& camera, const ShowcaseVector3& point,
                                                  double ratio) {
  ShowcaseCameraBasis b = showcaseCameraBasis(camera);
  ShowcaseVector3 v = sub(point, camera.position);
  double d = dot(v, b.forward);
  // Written as a negated comparison so that a NaN depth is rejected along with points behind the
  // camera or practically at it.
  if (!(d > 1e-6)) return std::nullopt;
  double s = d * 12 / camera.focalLengthMm;
  // x is also divided by the ratio, so both coordinates are relative to the frame's own width and
  // height.
  return ShowcaseFramePoint{dot(v, b.right) / (ratio * s), dot(v, b.up) / s};
}

// Raises only the camera's height, to 0.02 above the floor at least. The target stays put, so a
// lifted camera tilts to keep looking at it. Without a floor nothing changes.
ShowcaseCamera showcaseAboveFloor(const ShowcaseCamera& camera, std::optional<double> floorY) {
  if (!floorY || camera.position.y >= *floorY + 0.02) return camera;
  ShowcaseCamera c = camera;
  c.position.y = *floorY + 0.02;
  return c;
}

// Returns the camera along with the point it aims at, from which the caller measures the focus
// distance. In orbit mode that point is the anchor before panning, so a pan does not move the aim.
ShowcaseCameraAim showcaseCameraAt(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage,
                                   const ShowcasePoseKey& pose) {
  const ShowcaseSettings& s = timeline.settings;
  double r = showcaseAspectRatio(s.aspect);
  if (s.cameraMode == ShowcaseCameraMode::free) {
    // Keys without a view direction are left out of the sampling so the camera stays
    // defined; with none usable the track samples to its default key.
    ShowcaseFreeKey key;
    // The filtered copy of the track is built only when a degenerate key exists; otherwise the
    // original is sampled directly.
    if (std::any_of(timeline.free.begin(), timeline.free.end(), [](const auto& k) { return degenerateFreeKey(k.value); })) {
      ShowcaseTrack<ShowcaseFreeKey> usable;
      for (const auto& k : timeline.free)
        if (!degenerateFreeKey(k.value)) usable.push_back(k);
      key = ShowcaseFreeKey::sample(usable, tMs);
    } else {
      key = ShowcaseFreeKey::sample(timeline.free, tMs);
    }
    ShowcaseCamera c{key.position, key.target, key.rollDeg * kShowcaseEvaluatorDeg, key.focalMm};
    // The floor limit comes last, because reframing moves the camera along its view line and could
    // take it below the floor.
    return {showcaseAboveFloor(showcaseFrameForAspect(c, r), stage.floorY), key.target};
  }
  // The anchor's place in the world can depend on how far the device is folded, so the angle is
  // needed before the aim.
  std::optional<double> foldAngle = showcaseFoldAt(timeline, tMs, stage);
  ShowcaseOrbitKey key = ShowcaseOrbitKey::sample(timeline.orbit, tMs);
  ShowcaseVector3 aim = stage.anchorWorld(key.anchor, pose, foldAngle);
  // The distance is scaled before the orbit camera is built, because pan offsets are proportional
  // to it. Reframing afterwards would leave the pan at its old size.
  key.distanceM *= showcaseFramingFactor(r);
  return {showcaseAboveFloor(showcaseOrbitCamera(aim, key, r), stage.floorY), aim};
}

// ---- lights -------------------------------------------------------------------------

ShowcaseKeyLight showcaseKeyLightOf(const ShowcaseLightSetting& setting) {
  ShowcaseVector3 d = showcaseOrbitDirection(setting.yaw, setting.elevation);
  // The setting says where the light stands, while the key light stores the way it shines, hence
  // the negation.
  return {scale(d, -1), setting.intensity, setting.softness, setting.color};
}

ShowcaseAccentLight showcaseAccentLightOf(const ShowcaseSpotLight& spot, const ShowcaseVector3& centre) {
  ShowcaseVector3 d = showcaseOrbitDirection(spot.yawDeg, spot.elevationDeg);
  ShowcaseAccentLight l;
  l.position = add(centre, scale(d, spot.distanceM));
  l.direction = normalise(sub(centre, l.position));
  // A light standing on the centre still shines along its keyed direction.
  if (l.direction == ShowcaseVector3{}) l.direction = scale(d, -1);
  l.intensity = spot.intensity;
  l.cone = spot.coneDeg;
  l.color = spot.color;
  return l;
}

// Inverse of showcaseKeyLightOf, with elevation limited to 5 to 90 degrees. Yaw 30 and elevation
// 45 come back as they were, but an elevation of 2 comes back as 5.
ShowcaseLightSetting showcaseLightSettingFrom(const ShowcaseKeyLight& keyLight) {
  ShowcaseVector3 v = normalise(scale(keyLight.direction, -1));
  ShowcaseLightSetting s;
  s.yaw = std::atan2(v.x, v.z) / kShowcaseEvaluatorDeg;
  // The inner clamp keeps rounding just past 1 from making asin return NaN; the outer one applies
  // the elevation range.
  s.elevation = std::clamp(std::asin(std::clamp(v.y, -1.0, 1.0)) / kShowcaseEvaluatorDeg, 5.0, 90.0);
  s.intensity = keyLight.intensity;
  s.softness = keyLight.softness;
  s.color = keyLight.color;
  return s;
}

double showcaseVignetteMidPoint(double vignette) {
  // NaN is handled apart because clamp would pass it through. The midpoint then runs from 1 at no
  // vignette through 0.65 at 0.5 down to 0.3 at full.
  double v = std::isnan(vignette) ? 0.0 : std::clamp(vignette, 0.0, 1.0);
  return 1 - 0.7 * v;
}

std::optional<Color> colourOf(const Json& value) {
  auto argb = _col(value);
  if (!argb) return std::nullopt;
  // The top byte is ignored and the colour is made opaque; 0x80FF8000 gives red 1, green about
  // 0.502 and blue 0.
  return Color{1.0, ((*argb >> 16) & 0xFF) / 255.0, ((*argb >> 8) & 0xFF) / 255.0, (*argb & 0xFF) / 255.0};
}

// ---- props --------------------------------------------------------------------------

std::optional<ShowcasePodium> podiumOf(const ShowcaseTimeline& timeline, const ShowcaseStage& stage) {
  const auto& props = timeline.settings.props;
  if (!props || !props->podium || stage.propPool.empty()) return std::nullopt;
  // The podium is laid out for the pose at time 0, so it stays the same through the clip while the
  // device moves.
  ShowcasePoseKey pose0 = ShowcasePoseKey::sample(timeline.device, 0);
  return showcasePodiumFor(stage.propPool, *props, showcasePoseMatrix(pose0), stage);
}

std::vector<ShowcasePropInstance> propsAt(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage,
                                           const std::optional<ShowcasePodium>& podium) {
  const ShowcaseSettings& s = timeline.settings;
  if (!s.props || !(s.props->scatters() || s.props->podium) || stage.propPool.empty()) return {};
  ShowcasePoseKey pose0 = ShowcasePoseKey::sample(timeline.device, 0);
  // The layout has to see the device where it stands on the podium, so the lift is added to the
  // starting pose as in evaluateShowcase.
  if (podium) pose0.y += podium->lift;
  double duration = static_cast<double>(s.durationMs);
  ShowcasePropLayout layout =
      showcasePropLayout(stage.propPool, duration, podium, *s.props, showcasePoseMatrix(pose0), stage);
  // Only this step depends on the time; the layout above comes from the starting pose and
  // settings, which keeps it the same for every frame.
  return showcasePropsAt(layout, tMs, duration);
}

// ---- evaluation ---------------------------------------------------------------------

ShowcaseShot evaluateShowcase(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage) {
  const ShowcaseSettings& S = timeline.settings;
  // A negative duration becomes 0, since clamp needs its lower bound not to exceed the upper one.
  double duration = std::max<double>(0, static_cast<double>(S.durationMs));
  double t = std::isnan(tMs) ? 0.0 : std::clamp(tMs, 0.0, duration);

  std::optional<ShowcasePodium> podium = podiumOf(timeline, stage);
  ShowcasePoseKey pose = ShowcasePoseKey::sample(timeline.device, t);
  // Has to happen before the camera, device matrix and focus are worked out, as all three build on
  // this pose.
  if (podium && podium->lift != 0) pose.y += podium->lift;

  auto [camera, aim] = showcaseCameraAt(timeline, t, stage, pose);
  ShowcaseLensKey lensKey = ShowcaseLensKey::sample(timeline.lens, t);
  ShowcaseIconKey iconKey = ShowcaseIconKey::sample(timeline.icon, t);

  double aimDistance = length(sub(aim, camera.position));
  Matrix4 devicePose = showcasePoseMatrix(pose);

  // A focus point is given in the device's own space and so follows its pose; without one, the
  // focus lies at the aim.
  double focus = lensKey.focusPoint ? length(sub(applyPoint(devicePose, *lensKey.focusPoint), camera.position))
                                    : aimDistance;
  // A negative offset could bring the focus up to the lens or behind it, so it stops at 1.1 focal
  // lengths: 0.055 m for a 50 mm lens.
  focus = std::max(focus + lensKey.focusOffsetM, 1.1 * camera.focalLengthMm / 1000);

  std::optional<double> foldAngle = showcaseFoldAt(timeline, t, stage);
  std::optional<ShowcaseFoldScreens> screens;
  if (foldAngle && stage.outerScreen) screens = showcaseFoldScreens(*foldAngle);

  std::vector<ShowcasePropInstance> props = propsAt(timeline, t, stage, podium);

  double dofScale = 0;
  if (S.blurMode == ShowcaseBlurMode::focus) {
    double f = camera.focalLengthMm / 1000;
    // Eases depth of field off at close range. With a 50 mm lens, an aim at 0.175 m gives x = 0.5
    // and a scale of 0.25; from 0.3 m, six focal lengths, the scale is 1. The 0.0001 floor keeps x
    // positive when the aim is nearer than one focal length.
    double x = 0.2 * std::max(aimDistance - f, 0.0001) / f;
    dofScale = x >= 1 ? 1.0 : x * x;
  }

  bool appIconMain = std::holds_alternative<AppIconScreen>(S.screen);
  bool appIconOuter = std::holds_alternative<AppIconScreen>(S.outerScreen);

  ShowcaseShot shot;
  ShowcaseRenderState& rs = shot.renderState;
  rs.camera = camera;
  rs.lens = {focus, lensKey.fStop, dofScale};
  rs.devicePose = devicePose;
  // The icon in the render state goes to opacity 0 unless the main screen shows an app icon,
  // whereas shot.iconOpacity below keeps the keyed value.
  rs.icon = {iconKey.slot, iconKey.scale, {iconKey.offsetX, iconKey.offsetY}, iconKey.glow,
             appIconMain ? iconKey.opacity : 0.0};
  rs.foldAngle = foldAngle;
  rs.outerOn = screens ? screens->outerOn : 0;
  rs.outerBlur = screens ? screens->outerBlur : 0;
  // Without fold screens, a lid decides the brightness from the angle, and a device with neither
  // is fully lit.
  rs.innerOn = screens ? screens->innerOn : (stage.lid ? stage.lid->brightness(foldAngle) : 1.0);
  rs.innerBlur = screens ? screens->innerBlur : 0;
  rs.outerIconOpacity = screens && appIconOuter ? iconKey.opacity : 0;
  rs.throughGlass = screens ? S.foldThroughGlass : false;
  rs.keyboardBacklight = stage.lid ? S.keyboardBacklight : 0;
  rs.props.reserve(props.size());
  // Copies the transforms while the list is still intact; it is moved into the shot at the end.
  for (const auto& p : props) rs.props.push_back(p.transform);

  shot.backdropColor = ShowcaseBackdropKey::sample(timeline.backdrop, t).color;
  if (S.light) shot.keyLight = showcaseKeyLightOf(*S.light);
  shot.deviceId = S.deviceId;
  shot.finishId = S.finishId;
  shot.environmentId = S.environmentId;
  shot.environmentRotationDeg = S.environmentRotationDeg;
  shot.environmentIntensity = S.environmentIntensity;
  shot.aspect = S.aspect;
  shot.backdropGradient = S.backdropGradient;
  shot.backdropImage = S.backdropImage;
  shot.backdropMode = S.backdropMode;
  // Only the reported time is rounded to whole milliseconds; the tracks were sampled at the exact
  // one.
  shot.timeMs = std::llround(t);
  shot.screen = S.screen;
  shot.outerScreen = S.outerScreen;
  shot.iconOpacity = iconKey.opacity;

  ShowcaseScreenLook& look = shot.screenLook;
  look.wallpaperFill = S.wallpaperFill;
  look.wallpaperImage = S.wallpaperImage;
  look.layer = ShowcaseScreenLayer::all;
  look.placement = S.iconPlacement;
  look.decoyStyle = S.decoyStyle;
  look.decoyIcons = S.decoyIcons;
  look.decoyNames = S.decoyNames;
  if (appIconMain) look.iconLayerSlot = iconKey.slot;

  // The accent lights circle the middle of the stage bounds, so they do not follow the device as
  // it moves.
  ShowcaseVector3 centre = scale(add(stage.bounds.min, stage.bounds.max), 0.5);
  // Rim comes before fill, and the order counts: both equality and the hash go through the list in
  // sequence.
  if (S.rimLight) shot.accentLights.push_back(showcaseAccentLightOf(*S.rimLight, centre));
  if (S.fillLight) shot.accentLights.push_back(showcaseAccentLightOf(*S.fillLight, centre));

  // A missing grade becomes the default one, so a shot without a grade equals one with the default
  // set explicitly.
  shot.grade = S.grade.value_or(ShowcaseGrade{});
  shot.envFill = S.envFill;
  if (S.blurMode == ShowcaseBlurMode::region) shot.regionBlur = ShowcaseBlurKey::sample(timeline.blur, t);
  shot.props = std::move(props);
  return shot;
}

}  // namespace kestrune
