/*
 * Places puppet pins in a rectangle and derives from them both the rest points for the mesh and a
 * signature of those points. Positions are fractions of the rectangle's size, offset by its left
 * and top.
 */
#include "app/services/puppet/puppet_anchors.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

// A shorter side of 400 gives 18, while 100 would give 4.5 and is raised to 6.
double puppetArmLength(const Rect& rect) {
  // fmax: a rectangle with a NaN side still gets the minimum arm.
  return std::fmax(0.045 * std::min(rect.width(), rect.height()), 6.0);
}

std::vector<PuppetPinAnchor> puppetPinAnchors(const PuppetSpec& spec, const Rect& rect) {
  const double w = rect.width();
  const double h = rect.height();
  const double arm = puppetArmLength(rect);
  std::vector<PuppetPinAnchor> anchors;
  anchors.reserve(spec.pins().size());
  for (const PuppetPin& pin : spec.pins()) {
    PuppetPinAnchor a;
    a.rest = Point{pin.rest.x * w + rect.left, pin.rest.y * h + rect.top};
    a.target = Point{pin.target.x * w + rect.left, pin.target.y * h + rect.top};
    // Tests whether a rotation is set, not its value, so an angle of 0 still gets arms.
    if (pin.rotation) {
      const double c = std::cos(*pin.rotation) * arm;
      const double s = std::sin(*pin.rotation) * arm;
      a.restArms = {Point{a.rest.x + arm, a.rest.y}, Point{a.rest.x - arm, a.rest.y}};
      // Same order as the rest arms, so equal indices correspond.
      a.targetArms = {Point{a.target.x + c, a.target.y + s}, Point{a.target.x - c, a.target.y - s}};
    }
    anchors.push_back(std::move(a));
  }
  return anchors;
}

std::vector<Point> puppetAnchorRestPoints(const PuppetSpec& spec, const Rect& rect) {
  std::vector<Point> points;
  for (const PuppetPinAnchor& a : puppetPinAnchors(spec, rect)) {
    points.push_back(a.rest);
    points.insert(points.end(), a.restArms.begin(), a.restArms.end());
  }
  return points;
}

std::string puppetAnchorSignature(const PuppetSpec& spec) {
  PuppetFnv fnv;
  for (const PuppetPin& pin : spec.pins()) {
    fnv.add(puppetHashWord(pin.rest.x));
    fnv.add(puppetHashWord(pin.rest.y));
    // A rotation adds two rest points, so switching it on or off must change the signature.
    fnv.add(pin.rotation ? 1 : 0);
  }
  return std::to_string(spec.pins().size()) + "|" + fnv.signedHex();
}

}  // namespace kestrune
