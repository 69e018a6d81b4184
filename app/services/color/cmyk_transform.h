#pragma once
// The one colour-managed path between sRGB and the inks of a CMYK output profile: through the
// profile's A2B (CMYK -> PCS) and B2A (PCS -> CMYK) LUTs in one rendering intent, relative
// colorimetric with black-point compensation or perceptual, and the gamut check of a colour.
// All components are doubles in 0..1 (sRGB-encoded channels; ink fractions, 0 = no ink).
//
// A transform writes into its scratch arrays on every conversion: one thread at a time.
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/services/color/cmyk_intent.h"
#include "app/services/color/icc/icc_lut.h"
#include "app/services/color/icc/icc_profile.h"

namespace kestrune {

class CmykTransform {
 public:
  // None unless the profile is CMYK with a Lab or XYZ PCS and the intent's LUTs read with
  // 4 -> 3 and 3 -> 4 channels.
  static std::shared_ptr<CmykTransform> create(const IccProfile& profile,
                                               CmykIntent intent = CmykIntent::relativeColorimetric);

  const std::string& description() const { return description_; }
  const IccLut& a2b() const { return a2b_; }
  const IccLut& b2a() const { return b2a_; }
  bool pcsIsXyz() const { return pcsIsXyz_; }
  // The destination black (XYZ D50) that black-point compensation maps XYZ 0 to; none in the
  // perceptual intent and when the profile has no black of L* 50 or darker.
  const std::optional<std::array<double, 3>>& blackPointXyz() const { return blackPointXyz_; }

  void rgbToCmyk(std::span<double, 4> out, double r, double g, double b);
  void cmykToRgb(std::span<double, 3> out, double c, double m, double y, double k);
  // The sRGB colour itself in Lab D50 (no compensation).
  void rgbToLab(std::span<double, 3> out, double r, double g, double b);

  // The profile's black, detected by a round trip of Lab 0 through it.
  std::optional<std::array<double, 3>> _blackPoint();
  void cmykToXyz(std::span<double, 3> out, double c, double m, double y, double k);
  void pcsToCmyk(std::span<const double, 3> xyz, std::span<double, 4> out);

 private:
  CmykTransform(std::string description, IccLut a2b, IccLut b2a, bool pcsIsXyz,
                std::optional<std::array<double, 3>> blackPointXyz);

  std::string description_;
  IccLut a2b_;
  IccLut b2a_;
  bool pcsIsXyz_;
  std::optional<std::array<double, 3>> blackPointXyz_;
  std::array<double, 3> scratch3_{};
  std::array<double, 4> scratch4_{};
};

struct CmykGamutResult {
  // The printable look-alike: the colour through 8-bit inks and back, each in 0..1.
  double r = 0;
  double g = 0;
  double b = 0;
  // The colour's inks as rgbToCmyk gives them, before rounding to 8 bits.
  std::array<double, 4> inks{};
  // The CIEDE2000 difference of the colour and its look-alike is above 5.
  bool outOfGamut = false;
};

CmykGamutResult cmykGamutCheck(CmykTransform& transform, double r, double g, double b);

}  // namespace kestrune
