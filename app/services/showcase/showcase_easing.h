#pragma once
// Easing of the span between two keys and the sampling of keyed numbers, vectors and
// colours: cubic Hermite segments on the eased progress, angles the short way round,
// colours in OKLCH.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/showcase/showcase_values.h"

namespace kestrune {

enum class ShowcaseEasingKind { linear, ease, easeIn, easeOut, easeInOut, hold, bezier };

const char* showcaseEasingKindName(ShowcaseEasingKind k);
std::string toString(ShowcaseEasingKind k);  // "ShowcaseEasingKind.ease"

class ShowcaseEasing {
 public:
  static ShowcaseEasing linear() { return {ShowcaseEasingKind::linear, 0, 0, 1, 1}; }
  static ShowcaseEasing ease() { return {ShowcaseEasingKind::ease, 0.25, 0.1, 0.25, 1}; }
  static ShowcaseEasing easeIn() { return {ShowcaseEasingKind::easeIn, 0.42, 0, 1, 1}; }
  static ShowcaseEasing easeOut() { return {ShowcaseEasingKind::easeOut, 0, 0, 0.58, 1}; }
  static ShowcaseEasing easeInOut() { return {ShowcaseEasingKind::easeInOut, 0.42, 0, 0.58, 1}; }
  static ShowcaseEasing hold() { return {ShowcaseEasingKind::hold, 0, 0, 0, 0}; }
  // x1 and x2 are clamped to [0, 1]; y1 and y2 may overshoot.
  static ShowcaseEasing bezier(double x1, double y1, double x2, double y2);
  static ShowcaseEasing ofKind(ShowcaseEasingKind kind);  // the fixed easing; bezier gives ease

  ShowcaseEasing() : ShowcaseEasing(ease()) {}

  ShowcaseEasingKind kind() const { return kind_; }
  double x1() const { return x1_; }
  double y1() const { return y1_; }
  double x2() const { return x2_; }
  double y2() const { return y2_; }

  double transform(double progress) const;
  nlohmann::ordered_json toJson() const;
  static ShowcaseEasing fromJson(const nlohmann::ordered_json& value);
  std::string toString() const;

  bool operator==(const ShowcaseEasing&) const = default;
  std::size_t hashCode() const;

  double _solveT(double p) const;

 private:
  ShowcaseEasing(ShowcaseEasingKind k, double x1, double y1, double x2, double y2)
      : kind_(k), x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
  ShowcaseEasingKind kind_;
  double x1_, y1_, x2_, y2_;
};

struct ShowcaseScalarOptions {
  bool angle = false;
  bool clampExtrema = true;
};

// Lists are parallel, non-empty and in time order; easings[i] shapes span i -> i+1.
double sampleScalar(const std::vector<std::int64_t>& times, const std::vector<double>& values,
                    const std::vector<ShowcaseEasing>& easings, double tMs, ShowcaseScalarOptions options = {});
ShowcaseVector3 sampleVector(const std::vector<std::int64_t>& times, const std::vector<ShowcaseVector3>& values,
                             const std::vector<ShowcaseEasing>& easings, double tMs);
// Colours are 32-bit ARGB; the result is opaque.
std::uint32_t sampleColour(const std::vector<std::int64_t>& times, const std::vector<std::uint32_t>& colours,
                           const std::vector<ShowcaseEasing>& easings, double tMs);

struct ShowcaseOklch {
  double L = 0, C = 0, h = 0;
};
ShowcaseOklch toOklch(std::uint32_t argb);
std::uint32_t fromOklch(double lightness, double hueDeg, double chroma);

double keyTangent(const std::vector<std::int64_t>& times, const std::vector<double>& values, std::size_t k,
                  bool clampExtrema);

// The value of the last keyframe at or before tMs, else the first one's.
template <typename Keyframe>
const auto& stepAt(const std::vector<Keyframe>& keys, double tMs) {
  std::size_t index = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (static_cast<double>(keys[i].tMs) <= tMs) index = i;
    else break;
  }
  return keys[index].value;
}

}  // namespace kestrune

template <>
struct std::hash<kestrune::ShowcaseEasing> {
  std::size_t operator()(const kestrune::ShowcaseEasing& e) const { return e.hashCode(); }
};
