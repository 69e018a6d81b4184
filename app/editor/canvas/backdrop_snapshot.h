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
#include "toolkit/canvas/geometry.h"

namespace kestrune {

// The siblings[0 .. index - 1] (over the options' base, when there is one) for `purpose`
// ("glass", "blend", "adjust"), with the options' enableBackdrop for the walk inside. Of the
// whole world at the whole-world scale, or of `region` (world units) at `regionScale`. None when
// nothing lies below (index 0 without a base) or the snapshot would have no pixels. With
// bypassCache the image is the caller's alone (owned) and the cache is neither read nor
// written, unless a FlattenSnapshotKeeping lives on this thread.
std::optional<BackdropSnapshot> _snapshotBelow(const LayerList& siblings, std::size_t index, toolkit::Size size,
                                               const std::string& purpose, const SiblingPaintOptions& options,
                                               const std::optional<Rect>& region = std::nullopt,
                                               double regionScale = 1);

// The objects whose identities key the snapshot below siblings[index]: the layers below, then the
// base's key object.
std::vector<std::shared_ptr<const void>> _snapshotKeyObjects(const LayerList& siblings, std::size_t index,
                                                             const std::optional<BackdropBase>& base);

// While one lives on a thread, the snapshots that its paints take while keeping out of the
// caches (flattens) are kept in BackdropSnapshotCache as well, under keys of their own: apart
// from the editor's, whose paints leave out a layer being edited in place and draw effects from
// their cache. A later flatten finds them there while the layers below are the same objects.
// The keys it stored are listed in `stored`, so that a render that is thrown away (painted while
// something it needed was still missing) can take its snapshots with it.
class FlattenSnapshotKeeping {
 public:
  explicit FlattenSnapshotKeeping(std::vector<std::string>& stored);
  ~FlattenSnapshotKeeping();
  FlattenSnapshotKeeping(const FlattenSnapshotKeeping&) = delete;
  FlattenSnapshotKeeping& operator=(const FlattenSnapshotKeeping&) = delete;

  // The innermost one living on this thread, or null.
  static FlattenSnapshotKeeping* current();
  void noteStored(const std::string& key) { stored_.push_back(key); }

 private:
  FlattenSnapshotKeeping* previous_;
  std::vector<std::string>& stored_;
};

// Lets go of the snapshots under the keys, and of the list.
void forgetKeptSnapshots(std::vector<std::string>& stored);

void installBackdropSnapshots(PagePaintSteps& steps);
void installBackdropSnapshots();

}  // namespace kestrune
