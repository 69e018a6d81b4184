#pragma once
// One-dimensional tone curves of ICC profiles ("curv" and "para") as callables from a real to
// a real, and the sampled-table curve that the LUT tables also use.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrune {

// x clamped to 0..1; NaN becomes 0, so no later step turns it into an index.
inline double iccClampUnit(double x) {
  if (!(x > 0.0)) return 0.0;
  return x < 1.0 ? x : 1.0;
}

class IccCurve {
 public:
  // f(x) = x, unclamped.
  static IccCurve identity() { return IccCurve(Kind::identity); }
  // f(x) = clamp(x, 0, 1) ^ gamma.
  static IccCurve gamma(double gamma);
  // A "para" function of type 0..4 with its parameters g, a, b, c, d, e, f (missing ones 0).
  static IccCurve parametric(int type, const std::array<double, 7>& params);
  // Linear interpolation over the table on 0..1 (a one-entry table is a constant).
  static IccCurve sampled(std::vector<double> table);

  double operator()(double x) const {
    switch (kind_) {
      case Kind::identity:
        return x;
      case Kind::gamma:
        return std::pow(iccClampUnit(x), params_[0]);
      case Kind::sampled:
        return sample(x);
      case Kind::parametric:
        return para(x);
    }
    return x;
  }

 private:
  enum class Kind { identity, gamma, sampled, parametric };
  explicit IccCurve(Kind kind) : kind_(kind) {}

  double sample(double x) const {
    const std::size_t n = table_.size();
    if (n == 1) return table_[0];
    const double p = iccClampUnit(x) * static_cast<double>(n - 1);
    std::size_t i = static_cast<std::size_t>(p);
    if (i > n - 2) i = n - 2;
    const double t = p - static_cast<double>(i);
    return table_[i] * (1.0 - t) + table_[i + 1] * t;
  }
  double pw(double v) const { return v > 0.0 ? std::pow(v, params_[0]) : 0.0; }
  double para(double x) const;

  Kind kind_;
  int type_ = 0;
  std::array<double, 7> params_{};
  std::vector<double> table_;
};

struct IccCurveRead {
  IccCurve curve;
  // Bytes the curve occupies, not padded.
  std::uint64_t byteLength = 0;
};

inline constexpr std::uint32_t kIccMaxCurveEntries = 65536;

// The "curv" or "para" curve at `offset` of the profile bytes, or none when it runs past their
// end, has a count above 65 536 or a function type above 4, or is of another type.
std::optional<IccCurveRead> readIccCurve(std::span<const std::uint8_t> bytes, std::int64_t offset);

// The curve of a table of at least one value.
inline IccCurve sampledCurve(std::vector<double> table) { return IccCurve::sampled(std::move(table)); }

}  // namespace kestrune
