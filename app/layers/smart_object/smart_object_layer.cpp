/*
 * Paints a smart object's raster into its box and makes edited copies of the layer. The raster and
 * its rectangles come from process-wide hooks that paintBounds and render consult on each call, so
 * the layer itself holds no raster. Copies leave the original untouched and share what did not
 * change, while a changed box remaps the surface mesh and the displacement.
 */
#include "app/layers/smart_object/smart_object_layer.h"

#include "app/layers/base/layer_rects.h"
#include "app/layers/line/vector_paint.h"  // applyChange
#include "app/layers/smart_object/box_mapping.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

namespace {

// No lock guards the slot, so hooks must not be installed while another thread paints.
SmartObjectRasterHooks& hookSlot() {
  static SmartObjectRasterHooks hooks;
  return hooks;
}

bool isEmptyRect(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

SmartObjectLayer::SmartObjectLayer(LayerCommon common, SmartObjectFields fields)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {}

std::optional<Rect> SmartObjectLayer::surfaceMeshEnvelope() const {
  if (!fields_.surfaceMesh) return std::nullopt;
  return fields_.surfaceMesh->envelope();
}

const LayerList* SmartObjectLayer::smartObjectContent() const {
  return fields_.source ? &fields_.source->content() : nullptr;
}

// Asks for the filter rectangle alone and requests no raster; without a hook or a rectangle the
// base stands.
Rect SmartObjectLayer::paintBounds() const {
  const Rect base = EditorLayer::paintBounds();
  const auto& hooks = smartObjectRasterHooks();
  if (!hooks.filterPaintRect) return base;
  const std::optional<Rect> filtered = hooks.filterPaintRect(*this);
  return filtered ? grownToInclude(base, *filtered) : base;
}

void SmartObjectLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  const auto& hooks = smartObjectRasterHooks();
  if (!hooks.rasterFor) return;
  // True lets the hook start a bake, so a paint that draws nothing may still be the one that gets
  // the raster made.
  const std::optional<toolkit::Image> raster = hooks.rasterFor(*this, true);
  if (!raster || raster->isNull()) return;
  // The fallback takes the raster's full size as the content size, so a raster padded by filters
  // needs drawRects to be placed right.
  const SmartObjectPlacement rects =
      hooks.drawRects ? hooks.drawRects(*this, *raster)
                      : smartObjectPlacement(bounds(), fields_.fit, toolkit::Size(raster->width(), raster->height()));
  if (isEmptyRect(rects.src)) return;
  toolkit::Paint paint;
  paint.isAntiAlias = true;
  paint.filterQuality = toolkit::FilterQuality::high;
  canvas.drawImageRect(*raster, canvasRect(rects.src), canvasRect(rects.dst), paint);
}

EditorLayerPtr SmartObjectLayer::copyWith(const LayerCommonChanges& changes) const {
  SmartObjectChanges c;
  c.common = changes;
  return copyWith(c);
}

// The common changes go first, because the remapping at the end compares the copy's box with this
// one's. A filter list not given stays the same object with the same serial.
std::shared_ptr<const SmartObjectLayer> SmartObjectLayer::copyWith(const SmartObjectChanges& c) const {
  auto copy = copiedWith(*this, c.common);
  SmartObjectFields& f = copy->fields_;
  if (c.linkedPageId) f.linkedPageId = *c.linkedPageId;
  if (c.clearMask) {
    f.mask.reset();
  } else if (c.mask) {
    f.mask = c.mask;
  }
  applyChange(f.distortQuad, c.distortQuad, c.clearDistortQuad);
  applyChange(f.perspectiveWarp, c.perspectiveWarp, c.clearPerspectiveWarp);
  applyChange(f.warp, c.warp, c.clearWarp);
  if (c.smartFilters) f.smartFilters = *c.smartFilters;
  if (c.source) f.source = c.source;
  if (c.clearTextWrap) {
    f.textWrap.reset();
  } else if (c.textWrap) {
    f.textWrap = c.textWrap;
  }
  const Rect& from = LayerCommon::bounds;
  const Rect& to = copy->LayerCommon::bounds;
  if (boxMappingApplies(from, to)) {
    // The mesh and displacement are shared with this layer and immutable, so a new box gets new
    // objects.
    if (f.surfaceMesh) f.surfaceMesh = std::make_shared<const SurfaceMesh>(f.surfaceMesh->mapped(from, to));
    if (f.displacement) f.displacement = std::make_shared<const DisplacementSpec>(f.displacement->mapped(from, to));
  }
  return copy;
}

// The pointer is borrowed from the layer and must not outlive it; a smart object without a map
// also gives null.
const DisplacementSpec* displacementOf(const EditorLayer& layer) {
  const auto* smartObject = dynamic_cast<const SmartObjectLayer*>(&layer);
  return smartObject ? smartObject->displacement() : nullptr;
}

const SurfaceMesh* surfaceMeshOf(const EditorLayer& layer) {
  const auto* smartObject = dynamic_cast<const SmartObjectLayer*>(&layer);
  return smartObject ? smartObject->surfaceMesh() : nullptr;
}

// Replaces all three hooks together, so one left empty in the new set is uninstalled. References
// already taken from smartObjectRasterHooks see the new set.
void setSmartObjectRasterHooks(SmartObjectRasterHooks hooks) { hookSlot() = std::move(hooks); }

const SmartObjectRasterHooks& smartObjectRasterHooks() { return hookSlot(); }

}  // namespace kestrune
