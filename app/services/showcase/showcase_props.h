/*
 * Declares the values that pass from prop settings to drawable instances. A caller makes the
 * podium from the pool, gives it to the layout, and then asks for instances at as many times as it
 * likes without repeating the random work. Layouts and instances compare by value, so a caller can
 * detect an unchanged result.
 */
#pragma once
// Decorative props around the device: a seeded generator, the candidate pool, the
// podium, the scatter, the per-time matrices (whole bob and sway cycles, so loops do
// not jump) and the prop presets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_settings.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

struct ShowcaseStage;

// Holds nothing but its 32-bit state, so a copy continues with the same sequence as the original.
class ShowcasePrng {
 public:
  explicit ShowcasePrng(std::int64_t seed) : state_(static_cast<std::uint32_t>(seed)) {}
  std::uint32_t next32();
  double next();
  double between(double a, double b);
  int nextInt(int n);

 private:
  std::uint32_t state_;
};

// One prop at rest plus its motion. Angles are in radians, and the position is where the model's
// origin goes, not its centre.
struct ShowcasePropPlacement {
  std::string assetId;
  std::optional<std::string> finishId;
  std::optional<std::uint32_t> tint;
  ShowcaseVector3 position;
  double yaw = 0, pitch = 0, roll = 0;
  double scale = 1;
  // Bounding sphere radius after scaling, in scene units.
  double radius = 0;
  // Height swing in scene units; 0 keeps the prop still whatever its cycles and phase.
  double bobAmplitude = 0;
  int bobCycles = 1;
  double bobPhase = 0;
  // Swing in radians to either side of the yaw.
  double spinAmplitude = 0;
  int spinCycles = 1;
  double spinPhase = 0;
  bool operator==(const ShowcasePropPlacement&) const = default;
};

// The lift is reported for the device and is not applied to the placement. The bounds are the
// scaled box in scene space.
struct ShowcasePodium {
  ShowcasePropPlacement placement;
  double lift = 0;
  ShowcaseVector3 boundsMin, boundsMax;
  bool operator==(const ShowcasePodium&) const = default;
};

// The podium is kept apart from the scattered props, so the spacing test between props does not
// see it.
struct ShowcasePropLayout {
  std::vector<ShowcasePropPlacement> placements;
  std::optional<ShowcasePropPlacement> podium;
  bool operator==(const ShowcasePropLayout&) const = default;
};

// The matrix already contains scale, bob and sway for one moment.
struct ShowcasePropInstance {
  std::string assetId;
  std::optional<std::string> finishId{};
  std::optional<std::uint32_t> tint{};
  toolkit::Matrix4 transform{};
  bool operator==(const ShowcasePropInstance& o) const {
    return assetId == o.assetId && finishId == o.finishId && tint == o.tint && transform == o.transform;
  }
  std::size_t hashCode() const;
};

struct ShowcasePropPreset {
  std::string id;
  std::string label;
  ShowcaseProps props;

  struct Overrides {
    std::optional<std::string> podium;
    std::optional<std::string> podiumFinish{};
    std::optional<std::uint32_t> podiumTint{};
  };
  // A missing override keeps the preset's own value.
  ShowcaseProps applyTo(std::int64_t seed, const Overrides& overrides) const;
  ShowcaseProps applyTo(std::int64_t seed) const { return applyTo(seed, Overrides{}); }
};

const std::vector<ShowcasePropPreset>& showcasePropPresets();

std::vector<ShowcaseCatalogEntry> showcasePropPool(const ShowcaseProps& props, const std::vector<ShowcaseCatalogEntry>& pool);
std::optional<ShowcasePodium> showcasePodiumFor(const std::vector<ShowcaseCatalogEntry>& pool, const ShowcaseProps& props,
                                                const toolkit::Matrix4& devicePose, const ShowcaseStage& stage);
std::optional<ShowcaseFinish> showcasePodiumFinishOf(const ShowcaseCatalogEntry& podium, const ShowcaseProps& props);
ShowcasePropLayout showcasePropLayout(const std::vector<ShowcaseCatalogEntry>& pool, double durationMs,
                                      const std::optional<ShowcasePodium>& podium, const ShowcaseProps& props,
                                      const toolkit::Matrix4& devicePose, const ShowcaseStage& stage);
std::vector<ShowcasePropInstance> showcasePropsAt(const ShowcasePropLayout& layout, double tMs, double durationMs);

}  // namespace kestrune
