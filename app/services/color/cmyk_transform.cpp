/*
 * Converts colours between sRGB and CMYK by way of D50 XYZ, using the two lookup tables that
 * create() picks from a profile. On the way to inks, black-point compensation is applied in XYZ
 * before the table lookup; on the way back it is undone after the lookup. cmykToXyz and pcsToCmyk
 * do the bare lookups without compensation, which is what lets the black point itself be measured
 * with them. cmykGamutCheck chains both directions and compares the result with the input colour.
 */
#include "app/services/color/cmyk_transform.h"

#include <cmath>
#include <utility>
#include <vector>

#include "app/services/color/icc/delta_e.h"
#include "app/services/color/icc/pcs.h"

namespace kestrune {

namespace cmyk_transform_detail {

// The first of the tags prefix + suffix that is present and reads as a LUT.
std::optional<IccLut> pick(const IccProfile& profile, const char* prefix, const std::vector<const char*>& suffixes,
                           bool inputIsXyz) {
  // A tag that is missing or unreadable moves the search on to the next suffix. Channel counts are
  // not looked at here, so a readable table of the wrong shape ends the search and create() then
  // refuses the profile.
  for (const char* suffix : suffixes) {
    const IccTagEntry* entry = profile.tag(std::string(prefix) + suffix);
    if (!entry) continue;
    if (auto lut = readIccLut(profile.bytes(), entry->offset, entry->size, inputIsXyz)) return lut;
  }
  return std::nullopt;
}

// An ink rounded to 8 bits, half away from zero; NaN as no ink.
inline double quantizeInk(double v) { return std::isnan(v) ? 0.0 : std::round(v * 255.0) / 255.0; }

}  // namespace cmyk_transform_detail

CmykTransform::CmykTransform(std::string description, IccLut a2b, IccLut b2a, bool pcsIsXyz,
                             std::optional<std::array<double, 3>> blackPointXyz)
    : description_(std::move(description)),
      a2b_(std::move(a2b)),
      b2a_(std::move(b2a)),
      pcsIsXyz_(pcsIsXyz),
      blackPointXyz_(blackPointXyz) {}

std::shared_ptr<CmykTransform> CmykTransform::create(const IccProfile& profile, CmykIntent intent) {
  if (profile.colorSpace() != "CMYK" || (profile.pcs() != "Lab " && profile.pcs() != "XYZ ")) return nullptr;
  const bool pcsIsXyz = profile.pcs() == "XYZ ";
  const std::vector<const char*> suffixes =
      intent == CmykIntent::relativeColorimetric ? std::vector<const char*>{"1", "0"} : std::vector<const char*>{"0"};
  // The input of A2B is ink, so the XYZ flag is false whatever the PCS; the input of B2A is the
  // PCS itself.
  auto a2b = cmyk_transform_detail::pick(profile, "A2B", suffixes, false);
  auto b2a = cmyk_transform_detail::pick(profile, "B2A", suffixes, pcsIsXyz);
  if (!a2b || a2b->inputChannels() != 4 || a2b->outputChannels() != 3) return nullptr;
  if (!b2a || b2a->inputChannels() != 3 || b2a->outputChannels() != 4) return nullptr;
  std::shared_ptr<CmykTransform> transform(
      new CmykTransform(profile.description(), std::move(*a2b), std::move(*b2a), pcsIsXyz, std::nullopt));
  // Has to follow construction, because the measurement runs through this object's own tables.
  // Until then the black point is empty.
  if (intent == CmykIntent::relativeColorimetric) transform->blackPointXyz_ = transform->_blackPoint();
  return transform;
}

std::optional<std::array<double, 3>> CmykTransform::_blackPoint() {
  std::array<double, 3> xyz{0, 0, 0};
  labToXyz(xyz);
  std::array<double, 4> cmyk{};
  pcsToCmyk(xyz, cmyk);
  cmykToXyz(xyz, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
  for (double& v : xyz) {
    if (v < 0) v = 0;
  }
  xyzToLab(xyz);
  const double l = xyz[0];
  // Written as a negation so that a NaN lightness is turned away too.
  if (!(l <= 50.0)) return std::nullopt;
  // Only the lightness is kept; a* and b* are set to 0 so that compensation adds no colour cast.
  std::array<double, 3> black{l, 0, 0};
  labToXyz(black);
  return black;
}

void CmykTransform::cmykToXyz(std::span<double, 3> out, double c, double m, double y, double k) {
  scratch4_ = {c, m, y, k};
  a2b_.eval(scratch4_.data(), out.data());
  if (pcsIsXyz_) {
    pcsNormToXyz(out);
  } else {
    pcsNormToLab(out, a2b_.encoding());
    labToXyz(out);
  }
}

void CmykTransform::pcsToCmyk(std::span<const double, 3> xyz, std::span<double, 4> out) {
  // The PCS conversions work in place, so the caller's xyz is copied first and stays as it was.
  scratch3_ = {xyz[0], xyz[1], xyz[2]};
  if (pcsIsXyz_) {
    xyzToPcsNorm(scratch3_);
  } else {
    xyzToLab(scratch3_);
    labToPcsNorm(scratch3_, b2a_.encoding());
  }
  b2a_.eval(scratch3_.data(), out.data());
}

void CmykTransform::rgbToCmyk(std::span<double, 4> out, double r, double g, double b) {
  std::array<double, 3> xyz;
  srgbToXyzD50(xyz, r, g, b);
  if (blackPointXyz_) {
    const auto& bp = *blackPointXyz_;
    // A straight line per channel that sends 0 to the black point and leaves D50 white where it
    // is. With a black Y of 0.02, a Y of 0.5 becomes 0.5 * 0.98 + 0.02 = 0.51.
    for (int i = 0; i < 3; ++i) xyz[i] = xyz[i] * (1.0 - bp[i] / kD50White[i]) + bp[i];
  }
  pcsToCmyk(xyz, out);
}

void CmykTransform::cmykToRgb(std::span<double, 3> out, double c, double m, double y, double k) {
  std::array<double, 3> xyz;
  cmykToXyz(xyz, c, m, y, k);
  if (blackPointXyz_) {
    const auto& bp = *blackPointXyz_;
    // The inverse of the line in rgbToCmyk: 0.51 goes back to 0.5. The divisor cannot reach zero,
    // since a black of L* 50 at most has a Y of about 0.18 against a white of 1.
    for (int i = 0; i < 3; ++i) xyz[i] = (xyz[i] - bp[i]) / (1.0 - bp[i] / kD50White[i]);
  }
  xyzD50ToSrgb(xyz, out);
}

void CmykTransform::rgbToLab(std::span<double, 3> out, double r, double g, double b) {
  srgbToXyzD50(out, r, g, b);
  xyzToLab(out);
}

CmykGamutResult cmykGamutCheck(CmykTransform& transform, double r, double g, double b) {
  std::array<double, 4> exact;
  transform.rgbToCmyk(exact, r, g, b);
  std::array<double, 4> inks;
  // The look-alike is made from inks as 8 bits can hold them: 0.5 becomes 128 / 255, about 0.502.
  // The unrounded inks are what the result carries.
  for (int i = 0; i < 4; ++i) inks[i] = cmyk_transform_detail::quantizeInk(exact[i]);
  std::array<double, 3> proof;
  transform.cmykToRgb(proof, inks[0], inks[1], inks[2], inks[3]);
  std::array<double, 3> want, got;
  transform.rgbToLab(want, r, g, b);
  // Both colours go to Lab without compensation, as the look-alike has already had it undone.
  transform.rgbToLab(got, proof[0], proof[1], proof[2]);
  const double difference = deltaE2000(want[0], want[1], want[2], got[0], got[1], got[2]);
  return CmykGamutResult{proof[0], proof[1], proof[2], exact, difference > 5.0};
}

}  // namespace kestrune
