/*
 * Turns the two radial blur choices into text; a quality value outside the three enumerators comes
 * out as the draft name.
 */
#include "app/imaging/filters/radial_blur_options.h"

namespace kestrune {

std::string toString(RadialMethod value) {
  return value == RadialMethod::spin ? "RadialMethod.spin" : "RadialMethod.zoom";
}

std::string toString(RadialQuality value) {
  switch (value) {
    case RadialQuality::draft: return "RadialQuality.draft";
    case RadialQuality::good: return "RadialQuality.good";
    case RadialQuality::best: return "RadialQuality.best";
  }
  return "RadialQuality.draft";
}

}  // namespace kestrune
