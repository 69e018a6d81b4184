#pragma once
// The puppet warp of a layer: the silhouette traced around its body (closed contours in
// fractions of the layer box), the mesh density and stiffness, and the pins the user placed
// and dragged. The layer record stores it as a compact five-element list; the mesh cache keys
// meshes by its mesh signature.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/geometry.h"

namespace kestrune {

enum class PuppetMode { rigid, normal, distort };
enum class PuppetDensity { fewer, normal, more };

const char* puppetModeName(PuppetMode mode);
const char* puppetDensityName(PuppetDensity density);
// Exact names only.
std::optional<PuppetMode> puppetModeFromName(std::string_view name);
std::optional<PuppetDensity> puppetDensityFromName(std::string_view name);

struct PuppetPin {
  Point rest;    // where the pin was placed, in fractions of the box
  Point target;  // where it has been dragged
  std::optional<double> rotation;  // radians; none lets the solver choose
  int depth = 0;  // pins of different depths hold overlapping parts of the mesh

  // Not moved (squared distance at most 1e-12) and not turned (none or below 1e-6).
  bool isAtRest() const;
  bool operator==(const PuppetPin&) const = default;
};

using PuppetContour = std::vector<Point>;

class PuppetSpec {
 public:
  PuppetSpec();
  PuppetSpec(std::vector<PuppetPin> pins, PuppetMode mode, PuppetDensity density, double expansion,
             std::vector<PuppetContour> contours);

  // No pins, normal mode and density, no expansion, no contours.
  static const PuppetSpec& identity();

  const std::vector<PuppetPin>& pins() const { return *pins_; }
  PuppetMode mode() const { return mode_; }
  PuppetDensity density() const { return density_; }
  double expansion() const { return expansion_; }
  const std::vector<PuppetContour>& contours() const { return *contours_; }

  // No contours (nothing to deform) or every pin at rest.
  bool isIdentity() const;
  // A first contour with more than two points.
  bool hasSilhouette() const;
  // The distinct pin depths ascending; [0] without pins.
  std::vector<int> depthLevels() const;
  // Every contour point mapped to (left + x * width, top + y * height) of `rect`.
  std::vector<PuppetContour> contoursIn(const Rect& rect) const;
  // Density name, "|", contour count, "|", a 64-bit FNV hash of the rounded contour points in
  // signed lower-case hexadecimal. Pins and mode do not enter it.
  std::string meshSignature() const;

  // [mode, density, expansion, 7 numbers per pin, per contour its count and points].
  nlohmann::ordered_json toList() const;
  // None for a list of four elements or fewer or any mistyped element; unknown names read as
  // normal.
  static std::optional<PuppetSpec> fromList(const nlohmann::ordered_json& list);

  bool operator==(const PuppetSpec& other) const;

 private:
  std::shared_ptr<const std::vector<PuppetPin>> pins_;
  PuppetMode mode_ = PuppetMode::normal;
  PuppetDensity density_ = PuppetDensity::normal;
  double expansion_ = 0;
  std::shared_ptr<const std::vector<PuppetContour>> contours_;
};

// The word that a coordinate in fractions of the box adds to the puppet hashes: the nearest
// integer to value * 100000 (halves away from zero) reduced to its low 32 bits. Values beyond
// the 64-bit range saturate at its ends and NaN gives 0, so pins and contours far off the layer
// hash without an undefined conversion.
std::uint32_t puppetHashWord(double value);

// 64-bit FNV over whole words (basis 0xcbf29ce484222325, prime 0x100000001b3), wrapping.
struct PuppetFnv {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(std::uint64_t word) { h = (h ^ word) * 0x100000001b3ULL; }
  // h read as a signed 64-bit integer, in lower-case hexadecimal, "-" and the magnitude when
  // negative.
  std::string signedHex() const;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::PuppetPin> {
  std::size_t operator()(const kestrune::PuppetPin& pin) const noexcept;
};

template <>
struct std::hash<kestrune::PuppetSpec> {
  std::size_t operator()(const kestrune::PuppetSpec& spec) const noexcept;
};
