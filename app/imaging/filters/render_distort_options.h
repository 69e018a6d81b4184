#pragma once
// The choices the render and distort filters hand to their kernels. The distort program
// receives each distort value as its position in its enumeration, so the order here is the
// order of its codes.
#include <string>

namespace kestrune {

// How generated pixels meet the layer's pixels: codes 0, 1, 2.
enum class RenderComposite { replace, difference, plus };

// What samples from outside a distorted frame show: the frame's content wrapped around (0), or
// its edge pixels repeated (1).
enum class DistortEdges { wrap, repeat };
enum class SpherizeAxis { normal, horizontal, vertical };
enum class ZigZagStyle { aroundCenter, outFromCenter, pondRipples };
enum class PolarDirection { rectToPolar, polarToRect };
enum class DisplaceFit { stretch, tile };

// The text forms: the enumeration's name, ".", the value's name ("DistortEdges.wrap").
std::string toString(RenderComposite value);
std::string toString(DistortEdges value);
std::string toString(SpherizeAxis value);
std::string toString(ZigZagStyle value);
std::string toString(PolarDirection value);
std::string toString(DisplaceFit value);

}  // namespace kestrune
