#pragma once
// Puppet pins in layer units: each pin's rest and target mapped into a rectangle, and for a pin
// with a rotation two arm points on either side of it, which make the solve turn the material
// around the pin. The mesh builder inserts every anchor rest point; its cache key carries the
// anchor signature.
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/warp/puppet_spec.h"

namespace kestrune {

struct PuppetPinAnchor {
  Point rest;
  Point target;
  // For a pin with a rotation: rest + (arm, 0), then rest - (arm, 0); empty otherwise.
  std::vector<Point> restArms;
  // For a pin with rotation t: target + arm (cos t, sin t), then target - arm (cos t, sin t).
  std::vector<Point> targetArms;
};

// Arm length for pins mapped into `rect`: 0.045 of its shorter side, at least 6 units.
double puppetArmLength(const Rect& rect);

// One anchor per pin in pin order, (u, v) mapped to (left + u * width, top + v * height).
std::vector<PuppetPinAnchor> puppetPinAnchors(const PuppetSpec& spec, const Rect& rect);

// Each anchor's rest point followed by its rest arms.
std::vector<Point> puppetAnchorRestPoints(const PuppetSpec& spec, const Rect& rect);

// Pin count, "|", and an FNV hash of the pins' rounded rest positions and rotation flags: it
// changes whenever the rest points could change for the same rect. Targets and angles do not
// enter it.
std::string puppetAnchorSignature(const PuppetSpec& spec);

}  // namespace kestrune
