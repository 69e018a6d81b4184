#pragma once
// The showcase evaluator: a timeline, an instant and a stage turned into the shot the
// renderer draws (camera, lens, device pose, icon, fold and screen levels, lights,
// look, grade, props), plus the camera, framing and light conversions that the focus
// overlay and the camera-mode switch share. Everything here is pure and does no I/O.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/core/color/color.h"
#include "app/services/showcase/showcase_props.h"
#include "app/services/showcase/showcase_screen_look.h"
#include "app/services/showcase/showcase_settings.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_timeline.h"
#include "app/services/showcase/showcase_values.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// A pinhole camera with a 24 mm sensor height.
struct ShowcaseCamera {
  ShowcaseVector3 position;
  ShowcaseVector3 target;
  double roll = 0;  // radians about the view axis
  double focalLengthMm = 50;

  bool operator==(const ShowcaseCamera&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
};

struct ShowcaseLens {
  double focusDistanceM = 0;
  double fStop = 4;
  double dofScale = 0;  // 0..1; 0 unless the blur mode is focus

  bool operator==(const ShowcaseLens&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
};

struct ShowcaseIconState {
  ShowcaseIconSlot slot = ShowcaseIconSlot::dock;
  double scale = 1;
  toolkit::Offset offset;  // the icon key's offsetX, offsetY
  double glow = 0;
  double opacity = 1;  // on the main screen; 0 unless it shows the app-icon home screen

  bool operator==(const ShowcaseIconState&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;
};

// The per-frame state the 3D backend applies.
struct ShowcaseRenderState {
  ShowcaseCamera camera;
  ShowcaseLens lens;
  toolkit::Matrix4 devicePose;
  ShowcaseIconState icon;
  std::optional<double> foldAngle;  // degrees; none for devices that neither fold nor open
  double outerOn = 0;
  double outerBlur = 0;
  double innerOn = 1;
  double innerBlur = 0;
  double outerIconOpacity = 0;
  bool throughGlass = false;
  double keyboardBacklight = 0;
  std::vector<toolkit::Matrix4> props;

  bool operator==(const ShowcaseRenderState&) const = default;
  std::size_t hashCode() const;
  nlohmann::ordered_json toJson() const;

  struct Changes {
    std::optional<ShowcaseIconState> icon{};
    std::optional<double> outerIconOpacity{};
    std::optional<std::vector<toolkit::Matrix4>> props{};
  };
  // Replaces only the icon, the cover-screen icon opacity and the props.
  ShowcaseRenderState copyWith(const Changes& c) const;
};

// A resolved rim or fill spot light.
struct ShowcaseAccentLight {
  ShowcaseVector3 position;
  ShowcaseVector3 direction;  // unit, from the light towards the device
  double intensity = 0;
  double cone = 30;  // degrees
  std::uint32_t color = 0xFFFFFFFF;

  bool operator==(const ShowcaseAccentLight&) const = default;
  std::size_t hashCode() const;
};

// One evaluated frame.
struct ShowcaseShot {
  ShowcaseRenderState renderState;
  std::uint32_t backdropColor = ShowcaseBackdropKey::kDefaultColor;
  std::optional<ShowcaseKeyLight> keyLight;
  std::string deviceId;
  std::optional<std::string> finishId;
  std::string environmentId;
  double environmentRotationDeg = 0;
  double environmentIntensity = 1;
  ShowcaseAspect aspect = ShowcaseAspect::portrait9x16;
  std::shared_ptr<const GradientFill> backdropGradient;
  std::optional<std::string> backdropImage;
  ShowcaseBackdropMode backdropMode = ShowcaseBackdropMode::studio;
  std::int64_t timeMs = 0;
  ShowcaseScreenSource screen = AppIconScreen{};
  ShowcaseScreenSource outerScreen = AppIconScreen{};
  double iconOpacity = 1;
  ShowcaseScreenLook screenLook;
  std::vector<ShowcaseAccentLight> accentLights;
  ShowcaseGrade grade;
  std::optional<double> envFill;
  std::optional<ShowcaseBlurKey> regionBlur;
  std::vector<ShowcasePropInstance> props;

  bool operator==(const ShowcaseShot& o) const;
  std::size_t hashCode() const;

  // The catalog environment adjusted by this shot's intensity, rotation and key light.
  ShowcaseEnvironment environmentFrom(const ShowcaseEnvironment& environment) const;
};

struct ShowcaseCameraBasis {
  ShowcaseVector3 forward, right, up;
  bool operator==(const ShowcaseCameraBasis&) const = default;
};

// The framed camera at a time and the point it aims at.
struct ShowcaseCameraAim {
  ShowcaseCamera camera;
  ShowcaseVector3 aim;
  bool operator==(const ShowcaseCameraAim&) const = default;
};

// Normalised frame position: -1..1 on both axes, y up.
struct ShowcaseFramePoint {
  double x = 0, y = 0;
  bool operator==(const ShowcaseFramePoint&) const = default;
};

ShowcaseShot evaluateShowcase(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage);

// How much nearer than keyed both camera modes stand for an output ratio (width / height):
// 1 for 9:16, less for wider frames.
double showcaseFramingFactor(double ratio);

ShowcaseCameraAim showcaseCameraAt(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage,
                                   const ShowcasePoseKey& pose);
ShowcaseCamera showcaseFrameForAspect(const ShowcaseCamera& camera, double ratio);
ShowcaseCamera showcaseOrbitCamera(const ShowcaseVector3& anchor, const ShowcaseOrbitKey& key, double ratio);
ShowcaseVector3 showcaseOrbitDirection(double yawDeg, double pitchDeg);
ShowcaseCameraBasis showcaseCameraBasis(const ShowcaseCamera& camera);
std::optional<ShowcaseFramePoint> showcaseProject(const ShowcaseCamera& camera, const ShowcaseVector3& point,
                                                  double ratio);
ShowcaseCamera showcaseAboveFloor(const ShowcaseCamera& camera, std::optional<double> floorY);

ShowcaseKeyLight showcaseKeyLightOf(const ShowcaseLightSetting& setting);
ShowcaseAccentLight showcaseAccentLightOf(const ShowcaseSpotLight& spot, const ShowcaseVector3& centre);
ShowcaseLightSetting showcaseLightSettingFrom(const ShowcaseKeyLight& keyLight);
double showcaseVignetteMidPoint(double vignette);
// "#RRGGBB" (the "#" optional) as an opaque colour; none for anything else.
std::optional<Color> colourOf(const nlohmann::ordered_json& value);

std::optional<ShowcasePodium> podiumOf(const ShowcaseTimeline& timeline, const ShowcaseStage& stage);
std::vector<ShowcasePropInstance> propsAt(const ShowcaseTimeline& timeline, double tMs, const ShowcaseStage& stage,
                                           const std::optional<ShowcasePodium>& podium);

nlohmann::ordered_json showcaseMatrixJson(const toolkit::Matrix4& m);

}  // namespace kestrune

template <>
struct std::hash<kestrune::ShowcaseShot> {
  std::size_t operator()(const kestrune::ShowcaseShot& s) const { return s.hashCode(); }
};
template <>
struct std::hash<kestrune::ShowcaseRenderState> {
  std::size_t operator()(const kestrune::ShowcaseRenderState& s) const { return s.hashCode(); }
};
