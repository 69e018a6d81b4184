#pragma once
// Value types of the showcase asset catalog that the timeline and the stage read: the
// entry with its screens, bounds, hinge and lid, and their JSON readers.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_values.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

enum class ShowcaseAssetKind { device, environment, backdrop, prop };
const char* showcaseAssetKindName(ShowcaseAssetKind k);
std::optional<ShowcaseAssetKind> showcaseAssetKindFromName(const std::string& name);
std::string toString(ShowcaseAssetKind k);  // "ShowcaseAssetKind.device"

struct ShowcaseSurface {
  Color color;  // sRGB with alpha
  double roughness = 0.5;
  double metallic = 0;
  bool operator==(const ShowcaseSurface&) const = default;
};

struct ShowcaseFinish {
  std::string id;
  std::vector<std::pair<std::string, ShowcaseSurface>> surfaces;  // node name -> surface, in order
  bool operator==(const ShowcaseFinish&) const = default;
};

struct ShowcaseBounds {
  ShowcaseVector3 min, max;
  bool operator==(const ShowcaseBounds&) const = default;
  static std::optional<ShowcaseBounds> fromJson(const nlohmann::ordered_json& v);
};

struct ShowcaseScreenGeometry {
  double width = 0, height = 0;
  ShowcaseVector3 center, normal, up;  // normal and up unit length
  bool operator==(const ShowcaseScreenGeometry&) const = default;
  // u from the left edge (0) to the right (1), v from the top (0) to the bottom (1).
  ShowcaseVector3 at(double u, double v) const;
  static std::optional<ShowcaseScreenGeometry> fromJson(const nlohmann::ordered_json& v);
};

struct ShowcaseHinge {
  ShowcaseVector3 point, axis;
  std::optional<ShowcaseVector3> back{};
  std::optional<double> spineRadius{}, spineInset{}, spineClosedBulge{};
  bool operator==(const ShowcaseHinge&) const = default;
  std::size_t hashCode() const;
  static std::optional<ShowcaseHinge> fromJson(const nlohmann::ordered_json& v);
};

struct ShowcaseLaptopLid {
  ShowcaseVector3 pivot;
  double restAngle = 0, maxAngle = 0;
  bool operator==(const ShowcaseLaptopLid&) const = default;
  double angle(std::optional<double> a) const;
  double brightness(std::optional<double> a) const;
  // Turns the lid, authored at its rest angle, to angle(a) about the pivot's x axis.
  toolkit::Matrix4 transform(std::optional<double> a) const;
  static std::optional<ShowcaseLaptopLid> fromJson(const nlohmann::ordered_json& v);
};

struct ShowcaseCatalogEntry {
  std::string id;
  ShowcaseAssetKind kind = ShowcaseAssetKind::device;
  std::string label{};
  std::string format{};
  std::optional<std::string> elementId{};
  std::optional<std::string> scene{};
  std::vector<ShowcaseFinish> finishes{};
  double intensity = 30000;
  double rotation = 0;
  double backdropGain = 1;
  std::optional<ShowcaseKeyLight> keyLight{};
  std::optional<std::string> source{};
  std::optional<ShowcaseScreenGeometry> screen{};
  std::optional<ShowcaseBounds> bounds{};
  std::optional<ShowcaseScreenGeometry> innerScreen{};
  std::optional<ShowcaseHinge> hinge{};
  std::optional<ShowcaseLaptopLid> lidRig{};
  std::map<std::string, std::string> labels{};
  std::map<std::string, std::map<std::string, std::string>> finishLabels{};
  std::optional<ShowcasePropFamily> family{};
  std::optional<ShowcasePropRest> restsOn{};

  bool operator==(const ShowcaseCatalogEntry&) const = default;
  // A flat copy for painting one screen of a foldable; other entries unchanged.
  ShowcaseCatalogEntry forScreen(bool outer) const;
  ShowcaseEnvironment environmentWith(std::shared_ptr<const std::vector<std::uint8_t>> bytes) const;
  // One catalog row; none when the row is rejected.
  static std::optional<ShowcaseCatalogEntry> fromJson(const std::string& id, const nlohmann::ordered_json& row);
};

}  // namespace kestrune
