#pragma once
// Takes the snapshot of the siblings below a layer: the list's base and the layers under it
// painted again by the sibling compositor into an image, of the whole page or of a region, kept
// in BackdropSnapshotCache unless the paint bypasses the caches. installBackdropSnapshots makes
// it the snapshot step of page painting (glass backdrops, custom blends, adjustment layers).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/layers/editor_layer.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The siblings[0 .. index - 1] (over the options' base, when there is one) for `purpose`
// ("glass", "blend", "adjust"), with the options' enableBackdrop for the walk inside. Of the
// whole world at the whole-world scale, or of `region` (world units) at `regionScale`. None when
// nothing lies below (index 0 without a base) or the snapshot would have no pixels. With
// bypassCache the image is the caller's alone (owned) and the cache is neither read nor
// written, unless a FlattenSnapshotKeeping lives on this thread.
std::optional<BackdropSnapshot> snapshotOfLayersBelow(const LayerList& siblings, std::size_t index, toolkit::Size size,
                                                      const std::string& purpose, const SiblingPaintOptions& options,
                                                      const std::optional<Rect>& region = std::nullopt,
                                                      double regionScale = 1);

// The objects whose identities key the snapshot below siblings[index]: the layers below, then the
// base's key object.
std::vector<std::shared_ptr<const void>> _snapshotKeyObjects(const LayerList& siblings, std::size_t index,
                                                             const std::optional<BackdropBase>& base);

void installBackdropSnapshots(PagePaintSteps& steps);
void installBackdropSnapshots();

}  // namespace kestrune
