#pragma once
// The stage: what the timeline maths needs to know about the chosen device model —
// its screens, bounds, icon slots, hinge or lid, floor — and the anchor points and
// device pose matrix derived from it.
#include <optional>
#include <vector>

#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The icon's slot in the dock and in the grid, as fractions of the screen (0, 0 top-left).
struct ShowcaseScreenSlots {
  std::optional<toolkit::Rect> dock;
  std::optional<toolkit::Rect> grid;
  bool operator==(const ShowcaseScreenSlots&) const = default;
};

// Home-screen artwork boxes laid out on a canvas 1000 wide and 1000 × height / width
// tall, turned into fractions of the screen `geometry`.
ShowcaseScreenSlots showcaseSlotsOn(const std::optional<toolkit::Rect>& dockBox, const std::optional<toolkit::Rect>& gridBox,
                                    const ShowcaseScreenGeometry& geometry);

struct ShowcaseStage {
  ShowcaseScreenGeometry screen;
  ShowcaseBounds bounds;
  std::vector<ShowcaseCatalogEntry> propPool;
  std::optional<double> floorBackZ;
  std::optional<double> floorY;
  std::optional<toolkit::Rect> gridRect;
  std::optional<toolkit::Rect> dockRect;
  std::optional<ShowcaseHinge> hinge;
  std::optional<ShowcaseLaptopLid> lid;
  std::optional<ShowcaseScreenGeometry> outerScreen;
  std::optional<toolkit::Rect> outerGridRect;
  std::optional<toolkit::Rect> outerDockRect;

  bool operator==(const ShowcaseStage&) const = default;

  static const ShowcaseScreenGeometry& defaultScreen();
  static const ShowcaseBounds& defaultBounds();

  struct Options {
    std::optional<double> floorBackZ{};
    std::optional<double> floorY{};
    std::vector<ShowcaseCatalogEntry> propPool{};
  };
  // `mainSlots` are the icon slots of the main screen; `outerSlots` those of a
  // foldable's cover screen (fractions of each screen).
  static ShowcaseStage forDevice(const ShowcaseCatalogEntry& entry, const ShowcaseScreenSlots& mainSlots,
                                 const ShowcaseScreenSlots& outerSlots, const Options& options);

  // The timeline view shows the fold lane only for a stage that folds or opens.
  bool folds() const { return hinge.has_value() || lid.has_value(); }

  ShowcaseVector3 anchorLocal(ShowcaseAnchor anchor, std::optional<double> foldDeg) const;
  ShowcaseVector3 anchorWorld(ShowcaseAnchor anchor, const ShowcasePoseKey& pose,
                              std::optional<double> foldDeg = std::nullopt) const;
};

std::optional<double> showcaseFloorYOf(const ShowcaseAssetCatalog& catalog);
std::optional<double> showcaseFloorBackZOf(const ShowcaseAssetCatalog& catalog);
// T(x, y, z) · Ry(yaw) · Rx(pitch) · Rz(roll).
toolkit::Matrix4 showcasePoseMatrix(const ShowcasePoseKey& pose);

double _smoothstep(double x);
// 0 at 60° and below, 1 at 120° and above.
double showcaseFoldAnchorMix(double angleDeg);

}  // namespace kestrune
