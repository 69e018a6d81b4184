/*
 * Holds a gradient as two shared, read-only lists and a mixing method, so copying a ramp copies
 * pointers and not stops. The constructor is private: callers get a ramp from normalized,
 * defaultRamp or fromJson, then sample it with colorAt and opacityAt, which are separate because
 * colour stops carry no alpha of their own. Equality and the hash let a ramp serve as a key in
 * unordered containers.
 */
#pragma once
// The gradient definition of the documents: colour stops, opacity stops (each with a
// midpoint) and how colours mix. Every ramp is normalised on construction, so the
// shader packing and the samplers can rely on sorted, bounded, non-empty lists.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/color/color.h"

namespace kestrune {

enum class GradientInterpolation { perceptual = 0, linear = 1, classic = 2 };
enum class GradientShape { linear = 0, radial = 1, angle = 2, reflected = 3, diamond = 4 };

const char* gradientInterpolationName(GradientInterpolation v);
std::optional<GradientInterpolation> gradientInterpolationFromName(const std::string& name);
std::string toString(GradientInterpolation v);  // "GradientInterpolation.classic"
const char* gradientShapeName(GradientShape v);
std::optional<GradientShape> gradientShapeFromName(const std::string& name);
std::string toString(GradientShape v);

struct RampColorStop {
  // Drops the colour's own alpha, so transparency can come only from the opacity stops. Position
  // and midpoint are stored as given here; normalized brings them into range.
  RampColorStop(Color color, double position, double midpoint = 0.5)
      : color(color.withAlpha(1.0)), position(position), midpoint(midpoint) {}
  Color color;  // alpha always 1
  double position;
  double midpoint;
  bool operator==(const RampColorStop&) const = default;
};

struct RampOpacityStop {
  double opacity = 1.0;
  double position = 0.0;
  double midpoint = 0.5;
  bool operator==(const RampOpacityStop&) const = default;
};

struct Rgb {
  double r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Oklab {
  double L = 0, a = 0, b = 0;
};

class GradientRamp {
 public:
  // The cut comes after sorting: of fifteen colour stops, the twelve with the lowest positions
  // stay.
  static constexpr std::size_t kMaxStops = 12;

  static GradientRamp normalized(const std::vector<RampColorStop>& colorStops,
                                 const std::vector<RampOpacityStop>& opacityStops,
                                 GradientInterpolation method = GradientInterpolation::classic);
  static GradientRamp defaultRamp();

  const std::vector<RampColorStop>& colorStops() const { return *colorStops_; }
  const std::vector<RampOpacityStop>& opacityStops() const { return *opacityStops_; }
  GradientInterpolation method() const { return method_; }

  nlohmann::ordered_json toJson() const;
  static std::optional<GradientRamp> fromJson(const nlohmann::ordered_json& value);

  Rgb colorAt(double t) const;
  double opacityAt(double t) const;
  bool opacityIsPlain() const;
  // Gives how far t lies between a and b as a blend share, bent so that the midpoint maps to one
  // half: spanU(0.25, 0, 1, 0.25) is about 0.5. A span of no width gives 1.
  static double spanU(double t, double a, double b, double midpoint);
  Rgb _blend(const Color& c0, const Color& c1, double u) const;

  static double toLinear(double c);
  static double fromLinear(double v);
  static Oklab _toOklab(const Color& c);
  static Rgb _fromOklab(double L, double a, double b);
  static double cbrt(double x);

  bool operator==(const GradientRamp& other) const;
  std::size_t hashCode() const;

 private:
  // Takes the lists as they are, without checks. Both pointers must be non-null, because the
  // accessors dereference them.
  GradientRamp(std::shared_ptr<const std::vector<RampColorStop>> c,
               std::shared_ptr<const std::vector<RampOpacityStop>> o, GradientInterpolation m)
      : colorStops_(std::move(c)), opacityStops_(std::move(o)), method_(m) {}
  std::shared_ptr<const std::vector<RampColorStop>> colorStops_;
  std::shared_ptr<const std::vector<RampOpacityStop>> opacityStops_;
  GradientInterpolation method_;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::GradientRamp> {
  std::size_t operator()(const kestrune::GradientRamp& r) const { return r.hashCode(); }
};
