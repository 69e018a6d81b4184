#pragma once
// Shape functions shared by the decorative generators and corner art.

namespace kestrune {

// 1 inside the flat core (the inner 40 % of the radius), then a smoothstep down to 0 at the
// radius; 0 beyond it and for a radius that is not above 0.
double radialFalloff(double distance, double radius);

}  // namespace kestrune
