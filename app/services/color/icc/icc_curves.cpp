/*
 * Builds tone curves and reads them from "curv" and "para" data at an offset. The reader checks
 * the header, then the count or function type, and then that the values fit, before it reads any
 * of them. The factories store what the call operator evaluates later, and the returned byte
 * length tells a caller where the curve ends.
 */
#include "app/services/color/icc/icc_curves.h"

#include <utility>

#include "app/services/color/icc/icc_bytes.h"

namespace kestrune {

IccCurve IccCurve::gamma(double gamma) {
  IccCurve c(Kind::gamma);
  c.params_[0] = gamma;
  return c;
}

IccCurve IccCurve::parametric(int type, const std::array<double, 7>& params) {
  IccCurve c(Kind::parametric);
  c.type_ = type;
  c.params_ = params;
  return c;
}

IccCurve IccCurve::sampled(std::vector<double> table) {
  // No reader makes an empty table; it would have nothing to sample.
  if (table.empty()) return identity();
  IccCurve c(Kind::sampled);
  c.table_ = std::move(table);
  return c;
}

// params_[0] is the exponent, which pw applies, so the names here start at index 1. For types 1
// and 2 the break is where a * x + b reaches 0: a = 2, b = -1 puts it at 0.5.
double IccCurve::para(double x) const {
  const double a = params_[1], b = params_[2], c = params_[3], d = params_[4], e = params_[5], f = params_[6];
  switch (type_) {
    case 0:
      return pw(x);
    case 1:
      return x >= -b / a ? pw(a * x + b) : 0.0;
    case 2:
      return x >= -b / a ? pw(a * x + b) + c : c;
    case 3:
      return x >= d ? pw(a * x + b) : c * x;
    case 4:
      return x >= d ? pw(a * x + b) + e : c * x + f;
  }
  return x;
}

std::optional<IccCurveRead> readIccCurve(std::span<const std::uint8_t> data, std::int64_t offset) {
  IccBytes bytes(data);
  if (offset < 0) return std::nullopt;
  const std::uint64_t at = static_cast<std::uint64_t>(offset);
  if (!bytes.has(at, 12)) return std::nullopt;
  if (bytes.signatureIs(at, "curv")) {
    const std::uint64_t n = bytes.u32(at + 8);
    // The count is bounded before the table is allocated, so a damaged count cannot ask for a huge
    // one.
    if (n > kIccMaxCurveEntries || !bytes.has(at + 12, 2 * n)) return std::nullopt;
    const std::uint64_t length = 12 + 2 * n;
    if (n == 0) return IccCurveRead{IccCurve::identity(), length};
    // A single entry is an exponent in 1/256 steps, not a sample: 512 means 2.0.
    if (n == 1) return IccCurveRead{IccCurve::gamma(bytes.u16(at + 12) / 256.0), length};
    std::vector<double> table(n);
    for (std::uint64_t i = 0; i < n; ++i) table[i] = bytes.u16(at + 12 + 2 * i) / 65535.0;
    return IccCurveRead{sampledCurve(std::move(table)), length};
  }
  if (bytes.signatureIs(at, "para")) {
    static constexpr int kParamCounts[] = {1, 3, 4, 5, 7};
    const int type = bytes.u16(at + 8);
    if (type >= 5) return std::nullopt;
    const int count = kParamCounts[type];
    if (!bytes.has(at + 12, 4 * static_cast<std::uint64_t>(count))) return std::nullopt;
    // Zero-filled, so parameters that the type does not have stay 0.
    std::array<double, 7> params{};
    for (int i = 0; i < count; ++i) params[i] = bytes.s15Fixed16(at + 12 + 4 * static_cast<std::uint64_t>(i));
    return IccCurveRead{IccCurve::parametric(type, params), 12 + 4 * static_cast<std::uint64_t>(count)};
  }
  return std::nullopt;
}

}  // namespace kestrune
