/*
 * Turns a catalog entry into a stage and works out where the icon, the screen and the device
 * centre are while the device folds, opens and moves. forDevice picks the screens, bounds and icon
 * slots once. anchorLocal then finds an anchor in the device's own space for a given fold angle,
 * and anchorWorld puts the pose matrix on top. Foldables with a cover screen blend between two
 * screens, laptops carry the screen with the lid, and other devices use a fixed point.
 */
#include "app/services/showcase/showcase_stage.h"

#include <algorithm>
#include <cmath>

#include "app/services/showcase/showcase_fold.h"
#include "app/services/showcase/showcase_space.h"

namespace kestrune {

using namespace showcase_space;
using toolkit::Matrix4;

ShowcaseScreenSlots showcaseSlotsOn(const std::optional<toolkit::Rect>& dockBox, const std::optional<toolkit::Rect>& gridBox,
                                    const ShowcaseScreenGeometry& g) {
  // The canvas height in canvas units: a screen 0.05 wide and 0.1 tall gives 2000. A zero width
  // makes this infinite or NaN, and the slots are then left empty.
  double h = 1000 * g.height / g.width;
  auto frac = [h](const std::optional<toolkit::Rect>& r) -> std::optional<toolkit::Rect> {
    if (!r || !(h > 0) || !std::isfinite(h)) return std::nullopt;
    return toolkit::Rect::fromLTRB(r->left / 1000, r->top / h, r->right / 1000, r->bottom / h);
  };
  return {frac(dockBox), frac(gridBox)};
}

const ShowcaseScreenGeometry& ShowcaseStage::defaultScreen() {
  static const ShowcaseScreenGeometry s{0.065, 0.141, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}};
  return s;
}

const ShowcaseBounds& ShowcaseStage::defaultBounds() {
  static const ShowcaseBounds b{{-0.036, -0.074, -0.005}, {0.036, 0.074, 0.005}};
  return b;
}

ShowcaseStage ShowcaseStage::forDevice(const ShowcaseCatalogEntry& entry, const ShowcaseScreenSlots& mainSlots,
                                       const ShowcaseScreenSlots& outerSlots, const Options& options) {
  // A hinge without an inner screen is treated as a rigid device. When it does fold, the inner
  // screen becomes the main one and the entry's own screen becomes the cover.
  bool folding = entry.hinge && entry.innerScreen;
  ShowcaseStage s;
  s.screen = folding ? *entry.innerScreen : entry.screen.value_or(defaultScreen());
  s.bounds = entry.bounds.value_or(defaultBounds());
  s.dockRect = mainSlots.dock;
  s.gridRect = mainSlots.grid;
  if (folding) {
    s.hinge = entry.hinge;
    s.outerScreen = entry.screen;
    // Cover slots are fractions of the cover screen, so without one they are not stored.
    if (s.outerScreen) {
      s.outerDockRect = outerSlots.dock;
      s.outerGridRect = outerSlots.grid;
    }
  }
  s.lid = entry.lidRig;
  s.floorY = options.floorY;
  s.floorBackZ = options.floorBackZ;
  s.propPool = options.propPool;
  return s;
}

namespace {

// An icon missing from one place is looked up in the other. With neither slot, and for the other
// anchors, the result is empty and pointOf uses the screen centre.
std::optional<toolkit::Rect> slotFor(ShowcaseAnchor a, const std::optional<toolkit::Rect>& dock, const std::optional<toolkit::Rect>& grid) {
  if (a == ShowcaseAnchor::iconDock) return dock ? dock : grid;
  if (a == ShowcaseAnchor::iconGrid) return grid ? grid : dock;
  return std::nullopt;
}

ShowcaseVector3 pointOf(const ShowcaseScreenGeometry& g, const std::optional<toolkit::Rect>& r) {
  if (!r) return g.center;
  return g.at((r->left + r->right) / 2, (r->top + r->bottom) / 2);
}

ShowcaseVector3 centreOf(const ShowcaseBounds& b) { return scale(add(b.min, b.max), 0.5); }

// Centre of the box around the half that stays and the half carried by the leaf matrix. The
// direction s points from the hinge towards the cover and tells which half moves.
ShowcaseVector3 posedCentre(const Matrix4& leaf, const ShowcaseVector3& s, const ShowcaseHinge& hinge,
                            const ShowcaseBounds& b) {
  ShowcaseVector3 n = normalise(s);
  // The box is split at the hinge's x, which works only if the halves lie side by side along x.
  // More than about 26 degrees off, or with a zero s, the centre of the unfolded bounds is used.
  if (std::abs(n.x) < 0.9) return centreOf(b);
  double hx = hinge.point.x;
  double leafLo = n.x >= 0 ? hx : b.min.x, leafHi = n.x >= 0 ? b.max.x : hx;
  double staticLo = n.x >= 0 ? b.min.x : hx, staticHi = n.x >= 0 ? hx : b.max.x;
  ShowcaseVector3 lo{staticLo, b.min.y, b.min.z}, hi{staticHi, b.max.y, b.max.z};
  // The leaf matrix maps a box to a box with flat sides, so its eight corners are enough to find
  // the extremes.
  for (double x : {leafLo, leafHi})
    for (double y : {b.min.y, b.max.y})
      for (double z : {b.min.z, b.max.z}) {
        ShowcaseVector3 p = applyPoint(leaf, {x, y, z});
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
  return scale(add(lo, hi), 0.5);
}

}  // namespace

ShowcaseVector3 ShowcaseStage::anchorLocal(ShowcaseAnchor anchor, std::optional<double> foldDeg) const {
  // A foldable without a cover has nothing to blend with and takes the plain path below, where its
  // angle has no effect.
  if (hinge && outerScreen) {
    double angle = foldDeg.value_or(180.0);
    Matrix4 leaf = showcaseFoldLeafMatrix(*hinge, angle);
    ShowcaseVector3 toOuter = sub(outerScreen->center, hinge->point);
    // Removes the part along the hinge axis, which leaves the direction straight away from the
    // hinge.
    ShowcaseVector3 s = sub(toOuter, scale(hinge->axis, dot(toOuter, hinge->axis)));
    if (anchor == ShowcaseAnchor::deviceCenter) return posedCentre(leaf, s, *hinge, bounds);
    // NaN is replaced by 180 here because the smoothstep would turn it into 0 and choose the
    // cover.
    double m = showcaseFoldAnchorMix(std::isnan(angle) ? 180.0 : angle);
    ShowcaseVector3 a = pointOf(screen, slotFor(anchor, dockRect, gridRect));
    // A point on the cover's side of the hinge sits on the moving leaf and has to turn with it;
    // one on the other half stays.
    if (dot(sub(a, hinge->point), s) > 0) a = applyPoint(leaf, a);
    ShowcaseVector3 c = applyPoint(leaf, pointOf(*outerScreen, slotFor(anchor, outerDockRect, outerGridRect)));
    // At 60 degrees and below this is the cover point alone, at 120 and above the inner point
    // alone, and at 90 the midpoint of the two.
    return add(scale(c, 1 - m), scale(a, m));
  }
  if (anchor == ShowcaseAnchor::deviceCenter) {
    ShowcaseVector3 c = centreOf(bounds);
    if (lid) {
      // The top edge of the screen is the highest point followed here. The centre's height is
      // halfway between the bottom of the bounds and that edge, so it rises as the lid opens; x
      // and z do not move.
      ShowcaseVector3 p = applyPoint(lid->transform(foldDeg), screen.at(0.5, 0));
      c.y = (bounds.min.y + p.y) / 2;
    }
    return c;
  }
  ShowcaseVector3 base = pointOf(screen, slotFor(anchor, dockRect, gridRect));
  return lid ? applyPoint(lid->transform(foldDeg), base) : base;
}

ShowcaseVector3 ShowcaseStage::anchorWorld(ShowcaseAnchor anchor, const ShowcasePoseKey& pose,
                                           std::optional<double> foldDeg) const {
  return applyPoint(showcasePoseMatrix(pose), anchorLocal(anchor, foldDeg));
}

namespace {
// Both floor functions go through this search, so the height and the back limit come from the same
// backdrop.
const ShowcaseCatalogEntry* firstBackdropWithBounds(const ShowcaseAssetCatalog& catalog) {
  for (const auto& e : catalog.entries())
    if (e.kind == ShowcaseAssetKind::backdrop && e.bounds) return &e;
  return nullptr;
}
}  // namespace

std::optional<double> showcaseFloorYOf(const ShowcaseAssetCatalog& catalog) {
  const auto* e = firstBackdropWithBounds(catalog);
  return e ? std::optional<double>(e->bounds->min.y) : std::nullopt;
}

std::optional<double> showcaseFloorBackZOf(const ShowcaseAssetCatalog& catalog) {
  const auto* e = firstBackdropWithBounds(catalog);
  // Stays 0.35 in front of the backdrop's rear edge: a minimum z of -1.5 gives -1.15.
  return e ? std::optional<double>(e->bounds->min.z + 0.35) : std::nullopt;
}

Matrix4 showcasePoseMatrix(const ShowcasePoseKey& pose) {
  constexpr double k = M_PI / 180;
  // The rightmost matrix acts first, so the device is rolled, pitched and yawed about its own
  // origin and moved last. Another order would swing it around the scene.
  return translation({pose.x, pose.y, pose.z}) * rotationY(pose.yawDeg * k) * rotationX(pose.pitchDeg * k) *
         rotationZ(pose.rollDeg * k);
}

double _smoothstep(double x) {
  // NaN has to be caught before the clamp, which would pass it on.
  double t = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// An angle of 75 gives x = 0.25 and a mix of 0.15625, so the blend starts and ends gently.
double showcaseFoldAnchorMix(double angleDeg) { return _smoothstep((angleDeg - 60) / 60); }

}  // namespace kestrune
