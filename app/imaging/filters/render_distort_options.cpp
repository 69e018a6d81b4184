/*
 * Spells the render and distort choices as text, one overload for each enumeration. Every overload
 * ends in a fallback name, so even a value outside its enumeration gives a usable string.
 */
#include "app/imaging/filters/render_distort_options.h"

namespace kestrune {

std::string toString(RenderComposite value) {
  switch (value) {
    case RenderComposite::replace: return "RenderComposite.replace";
    case RenderComposite::difference: return "RenderComposite.difference";
    case RenderComposite::plus: return "RenderComposite.plus";
  }
  return "RenderComposite.replace";
}

std::string toString(DistortEdges value) {
  return value == DistortEdges::repeat ? "DistortEdges.repeat" : "DistortEdges.wrap";
}

std::string toString(SpherizeAxis value) {
  switch (value) {
    case SpherizeAxis::normal: return "SpherizeAxis.normal";
    case SpherizeAxis::horizontal: return "SpherizeAxis.horizontal";
    case SpherizeAxis::vertical: return "SpherizeAxis.vertical";
  }
  return "SpherizeAxis.normal";
}

std::string toString(ZigZagStyle value) {
  switch (value) {
    case ZigZagStyle::aroundCenter: return "ZigZagStyle.aroundCenter";
    case ZigZagStyle::outFromCenter: return "ZigZagStyle.outFromCenter";
    case ZigZagStyle::pondRipples: return "ZigZagStyle.pondRipples";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer. The
  // fallback is the last enumerator here, while RenderComposite and SpherizeAxis fall back to
  // their first.
  return "ZigZagStyle.pondRipples";
}

std::string toString(PolarDirection value) {
  return value == PolarDirection::polarToRect ? "PolarDirection.polarToRect" : "PolarDirection.rectToPolar";
}

std::string toString(DisplaceFit value) { return value == DisplaceFit::tile ? "DisplaceFit.tile" : "DisplaceFit.stretch"; }

}  // namespace kestrune
