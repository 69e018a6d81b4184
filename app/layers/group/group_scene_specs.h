#pragma once
// Values a group may carry beside its children: the sky replacement it is (sky image, crop and
// edge settings, the two child layers it joins), the mockup template it was made from, and a
// depth-based scene made of its children (planes, camera, light and motion).
//
// The sky replacement and the mockup compare by value and read and write their own JSON. The
// spatial scene, its planes and its camera compare by identity: they are shared as
// std::shared_ptr<const ...> and hand out copies of their bytes and matrices, so no reader can
// change a stored scene. Their JSON is the layer codec's.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"
#include "app/core/value_errors.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

enum class SkySourceKind { bundled, cloud, stock, userFile };
std::string_view skySourceKindName(SkySourceKind kind);
// None for a name that is no kind.
std::optional<SkySourceKind> skySourceKindFromName(std::string_view name);

// Where a sky image comes from.
struct SkyAssetRef {
  SkySourceKind kind = SkySourceKind::bundled;
  std::string id{};        // within its source; empty when the source gives none
  std::string location{};  // a path or locator, read by the source
  std::optional<std::string> sha256{};
  std::optional<std::int64_t> byteCount{};
  std::optional<std::string> attributionName{};
  std::optional<std::string> attributionUrl{};

  // "kind", "id", "location", then the optional keys that are set.
  nlohmann::ordered_json toJson() const;
  // None unless the value is an object with a known "kind" name and a string "location"; the
  // optional keys of the wrong type read as none ("id" as empty).
  static std::optional<SkyAssetRef> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const SkyAssetRef&) const = default;
};

struct SkyReplacementSpec {
  std::optional<SkyAssetRef> skyAsset{};
  std::optional<Rect> skyCrop{};  // in the sky image's pixels
  bool skyFlipH = false;
  double shiftEdge = 0.0;
  double fadeEdge = 2.0;
  int contractExpand = 0;
  double harmonizeStrength = 0.5;
  std::string skyLayerId{};         // the child that shows the sky; not empty
  std::string foregroundLayerId{};  // the child that holds the foreground; not empty

  // Sparse: each optional key only when it differs from what its absence reads as; the two
  // layer ids always. The crop is written as [left, top, width, height].
  nlohmann::ordered_json toJson() const;
  // None unless both layer ids are non-empty strings. A crop is kept only as four numbers
  // with a positive width and height; every other bad value reads as its default.
  static std::optional<SkyReplacementSpec> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const SkyReplacementSpec&) const = default;
};

// The mockup template a group was made from.
struct MockupInfo {
  std::string templateId{};  // not empty
  std::int64_t rev = 0;

  nlohmann::ordered_json toJson() const;  // {"templateId", "rev"}
  // None unless "templateId" is a non-empty string; "rev" is a number truncated, else 0.
  static std::optional<MockupInfo> fromJson(const nlohmann::ordered_json& value);

  bool operator==(const MockupInfo&) const = default;
};

enum class SpatialPlaneRole { background, content, subject };
enum class SpatialMotionPreset { orbit, pushIn, sway, drift, cinematic };
enum class SpatialLoopStyle { loop, boomerang };
// Names as stored; an unknown name reads as the first value.
std::string_view spatialPlaneRoleName(SpatialPlaneRole role);
SpatialPlaneRole spatialPlaneRoleFromName(std::string_view name);
std::string_view spatialMotionPresetName(SpatialMotionPreset preset);
SpatialMotionPreset spatialMotionPresetFromName(std::string_view name);
std::string_view spatialLoopStyleName(SpatialLoopStyle style);
SpatialLoopStyle spatialLoopStyleFromName(std::string_view name);

// One child layer placed at a depth in a spatial scene.
class SpatialPlane {
 public:
  SpatialPlane(std::string layerId, SpatialPlaneRole role, double z, int order, toolkit::Matrix4 baseTransform,
               std::optional<Rect> safeTravelBounds, bool castsShadow);

  const std::string& layerId() const { return layerId_; }
  SpatialPlaneRole role() const { return role_; }
  double z() const { return z_; }
  int order() const { return order_; }
  toolkit::Matrix4 baseTransform() const { return baseTransform_; }  // a copy
  const std::optional<Rect>& safeTravelBounds() const { return safeTravelBounds_; }
  bool castsShadow() const { return castsShadow_; }

  // Identity: a plane equals only itself.
  bool operator==(const SpatialPlane& other) const { return this == &other; }

 private:
  std::string layerId_;
  SpatialPlaneRole role_;
  double z_;
  int order_;
  toolkit::Matrix4 baseTransform_;
  std::optional<Rect> safeTravelBounds_;
  bool castsShadow_;
};

struct SpatialCamera {
  Point vanishingPoint{};  // stored as "vanishingX" and "vanishingY"
  double perspective = 0;

  // Identity: a camera equals only itself.
  bool operator==(const SpatialCamera& other) const { return this == &other; }
};

struct SpatialStudioSettings {
  double lightAngleDegrees = 135.0;
  bool shadowsEnabled = false;
  double shadowStrength = 0.35;
  double shadowSoftness = 0.4;
  std::optional<std::string> focusPlaneId{};
  double aperture = 0.0;

  bool operator==(const SpatialStudioSettings&) const = default;
};

struct SpatialMotionSettings {
  SpatialMotionPreset preset = SpatialMotionPreset::orbit;
  double amount = 0.35;
  double durationSeconds = 4.0;
  SpatialLoopStyle loopStyle = SpatialLoopStyle::loop;
  std::optional<std::string> focusPlaneId{};

  bool operator==(const SpatialMotionSettings&) const = default;
};

// A plane list in which a layer id repeats: argument "planes", the first repeated id as the
// invalid value.
class SpatialPlaneIdsError : public ValueArgumentError {
 public:
  explicit SpatialPlaneIdsError(std::string repeatedId);
  std::string_view argumentName() const { return "planes"; }
  const std::string& invalidValue() const { return repeatedId_; }

 private:
  std::string repeatedId_;
};

// A depth-based 2.5D scene made of a group's children.
class SpatialSceneData {
 public:
  // Stores copies of the planes and the bytes. Throws SpatialPlaneIdsError ("Spatial plane
  // layer ids must be unique") when two planes place the same layer.
  SpatialSceneData(SpatialCamera camera, int depthHeight, std::vector<std::uint8_t> depthPngBytes, int depthWidth,
                   std::optional<SpatialMotionSettings> motion, std::vector<SpatialPlane> planes,
                   std::optional<SpatialStudioSettings> studio);

  const SpatialCamera& camera() const { return camera_; }
  const std::vector<SpatialPlane>& planes() const { return planes_; }
  std::vector<std::uint8_t> depthPngBytes() const { return depthPngBytes_; }  // a copy on every read
  int depthWidth() const { return depthWidth_; }
  int depthHeight() const { return depthHeight_; }
  const std::optional<SpatialMotionSettings>& motion() const { return motion_; }
  const std::optional<SpatialStudioSettings>& studio() const { return studio_; }

  // Identity: a scene equals only itself.
  bool operator==(const SpatialSceneData& other) const { return this == &other; }

 private:
  SpatialCamera camera_;
  std::vector<SpatialPlane> planes_;
  std::vector<std::uint8_t> depthPngBytes_;
  int depthWidth_;
  int depthHeight_;
  std::optional<SpatialMotionSettings> motion_;
  std::optional<SpatialStudioSettings> studio_;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::SkyAssetRef> {
  std::size_t operator()(const kestrune::SkyAssetRef& ref) const noexcept;
};
template <>
struct std::hash<kestrune::SkyReplacementSpec> {
  std::size_t operator()(const kestrune::SkyReplacementSpec& spec) const noexcept;
};
template <>
struct std::hash<kestrune::MockupInfo> {
  std::size_t operator()(const kestrune::MockupInfo& info) const noexcept;
};
template <>
struct std::hash<kestrune::SpatialStudioSettings> {
  std::size_t operator()(const kestrune::SpatialStudioSettings& studio) const noexcept;
};
template <>
struct std::hash<kestrune::SpatialMotionSettings> {
  std::size_t operator()(const kestrune::SpatialMotionSettings& motion) const noexcept;
};
