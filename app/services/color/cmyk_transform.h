#pragma once
// The conversion between sRGB and the inks of one CMYK output profile in one rendering
// intent (relative colorimetric with black-point compensation, or perceptual), through the
// profile connection space, and the gamut check of a colour against the profile.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "app/services/color/cmyk_intent.h"

namespace kestrune {

struct CieLab {
  double l = 0;
  double a = 0;
  double b = 0;
};

class CmykTransform {
 public:
  // None unless the bytes hold a CMYK output profile that converts both ways in `intent`.
  static std::shared_ptr<const CmykTransform> create(std::span<const std::uint8_t> profileBytes,
                                                     CmykIntent intent);
  ~CmykTransform();
  CmykTransform(const CmykTransform&) = delete;
  CmykTransform& operator=(const CmykTransform&) = delete;

  CmykIntent intent() const { return intent_; }

  // Red, green and blue in 0..1 to cyan, magenta, yellow and black in 0..1.
  void rgbToCmyk(double red, double green, double blue, double out[4]) const;
  // Inks in 0..1 to red, green and blue, each clamped to 0..1.
  void cmykToRgb(double c, double m, double y, double k, double out[3]) const;

 private:
  struct Handles;
  CmykTransform(CmykIntent intent, std::unique_ptr<Handles> handles);
  CmykIntent intent_;
  std::unique_ptr<Handles> handles_;
};

// An sRGB colour (0..1 per channel) in CIE Lab relative to D50.
CieLab srgbToLabD50(double red, double green, double blue);
// The CIEDE2000 colour difference with all weights 1.
double ciede2000(const CieLab& x, const CieLab& y);

struct CmykGamutResult {
  bool outOfGamut = false;
  // The closest printable colour: the colour through 8-bit inks and back, in 0..1.
  std::array<double, 3> printable{0, 0, 0};
};

// The colour goes to CMYK, each ink is rounded to 8 bits and the inks come back to RGB; the
// colour is out of gamut when the CIEDE2000 difference of the two is greater than 5.
CmykGamutResult cmykGamutCheck(const CmykTransform& transform, double red, double green, double blue);

}  // namespace kestrune
