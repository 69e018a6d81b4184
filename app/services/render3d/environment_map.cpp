/*
 * Answers the renderer's light queries from an environment image or, without data, from a formula
 * sky. Smooth reflections go through equirectUnitDirToUv to the sharp image, while rough
 * reflections and diffuse light turn the direction and evaluate the SH. Both paths apply the same
 * net turn, rotation minus yaw, so they stay aligned.
 */
#include "app/services/render3d/environment_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::render3d {

namespace {
constexpr double kPi = std::numbers::pi;
}

void equirectUnitDirToUv(double* out, double x, double y, double z) {
  const double p = std::abs(x), q = std::abs(z);
  double angle = 0;
  // Straight up or down has no azimuth; skipping the division avoids 0 / 0 and leaves u at 0.5.
  if (p >= 1e-12 || q >= 1e-12) {
    const double h = std::min(p, q) / std::max(p, q);
    const double h2 = h * h;
    // Approximates the arctangent for a ratio from 0 to 1; the next lines unfold it to the full
    // circle. For x = -z the ratio is 1, g is about 0.7852 and u about 0.625.
    double g = h + h * h2 * (-0.327622764 + h2 * (0.15931422 - 0.0464964749 * h2));
    if (q < p) g = kPi / 2 - g;
    if (-z < 0) g = kPi - g;
    if (x < 0) g = -g;
    angle = g;
  }
  out[0] = angle / (2 * kPi) + 0.5;
  // Rounding can push y slightly past 1, which would make the square root below NaN.
  const double c = std::clamp(y, -1.0, 1.0);
  const double b = std::abs(c);
  const double h = (((-0.0187293 * b + 0.074261) * b - 0.2121144) * b + 1.5707288) * std::sqrt(1 - b);
  out[1] = (c >= 0 ? h : kPi - h) / kPi;
}

// The defaults, intensity 1 and rotation 0, leave the formula sky unscaled.
EnvironmentMap EnvironmentMap::procedural() { return EnvironmentMap(); }

EnvironmentMap EnvironmentMap::fromData(std::shared_ptr<const EnvMapData> data, double intensity, double rotation) {
  EnvironmentMap m;
  m.data_ = std::move(data);
  m.intensity_ = intensity;
  m.rotation_ = rotation;
  return m;
}

std::optional<std::array<double, 3>> EnvironmentMap::keyColor() const {
  if (!data_) return std::nullopt;
  return std::array<double, 3>{data_->keyR, data_->keyG, data_->keyB};
}

std::optional<std::array<double, 3>> EnvironmentMap::keyDirection() const {
  if (!data_) return std::nullopt;
  return std::array<double, 3>{data_->keyDirX, data_->keyDirY, data_->keyDirZ};
}

void EnvironmentMap::irradiance(double* out, double x, double y, double z) const {
  if (!data_) {
    out[0] = out[1] = out[2] = 0.28 * intensity_;
    return;
  }
  shLookup(out, x, y, z);
}

void EnvironmentMap::reflection(double* out, double x, double y, double z, double roughness) {
  if (data_) {
    if (roughness >= 0.25) shLookup(out, x, y, z);
    else sharpLookup(out, x, y, z);
    return;
  }
  const double t = std::clamp(y, -1.0, 1.0);
  double base = t >= 0 ? 0.72 + 0.28 * t : 0.72 + 0.5 * t;
  double blue = 1.05 * base + 0.01;
  // The glow starts from zero at 0.5, so it has no visible edge. Straight up gives sun = 0.75, k =
  // 0.5 and a glow of 0.2875, hence red 1.2875.
  const double sun = 0.43 * x + 0.75 * y + 0.5 * z;
  if (sun > 0.5) {
    const double k = (sun - 0.5) / 0.5;
    const double glow = 1.15 * k * k;
    base += glow;
    blue += glow;
  }
  out[0] = base * intensity_;
  out[1] = base * intensity_;
  out[2] = blue * intensity_;
}

void EnvironmentMap::sharpLookup(double* out, double x, double y, double z) {
  equirectUnitDirToUv(uv_, x, y, z);
  // The shifted u may leave 0 to 1, which sampleInto wraps. data_ must be set before either lookup
  // is called.
  data_->sampleInto(out, uv_[0] - data_->yawTurns + rotation_, uv_[1]);
  if (intensity_ != 1) {
    for (int ch = 0; ch < 3; ++ch) out[ch] *= intensity_;
  }
}

void EnvironmentMap::shLookup(double* out, double x, double y, double z) const {
  const double d = rotation_ - data_->yawTurns;
  if (d != 0) {
    // The minus sign matches the image's azimuth: for d = 0.25, c is 0 and s is -1, so -z becomes
    // +x, the direction at u = 0.75.
    const double a = -2 * kPi * d;
    const double c = std::cos(a), s = std::sin(a);
    const double nx = x * c + z * s;
    const double nz = z * c - x * s;
    x = nx;
    z = nz;
  }
  data_->evaluateSh(out, x, y, z);
  if (intensity_ != 1) {
    for (int ch = 0; ch < 3; ++ch) out[ch] *= intensity_;
  }
}

EnvironmentMap environmentFor(std::shared_ptr<const EnvMapData> data, double intensity, double rotation) {
  if (!data) return EnvironmentMap::procedural();
  return EnvironmentMap::fromData(std::move(data), intensity, rotation);
}

}  // namespace kestrune::render3d
