/*
 * Holds a layer's 3D settings and passes its drawing to a function kept in one slot shared by the
 * whole program. setDevice3DRenderHook fills that slot and render calls what it holds at that
 * moment, so the hook has to be set before a layer can appear. Edits go through copyWith, which
 * changes a new copy and leaves the original alone.
 */
#include "app/layers/device3d/device3d_layer.h"

namespace kestrune {

namespace {

Device3DRenderHook& renderHook() {
  // Built on first use, so a hook can be set even from another file's static initialiser.
  static Device3DRenderHook hook;
  return hook;
}

}  // namespace

std::string_view device3dKindName(Device3DKind kind) {
  switch (kind) {
    case Device3DKind::aiObject:
      return "aiObject";
    case Device3DKind::prop:
      return "prop";
    case Device3DKind::device:
      break;
  }
  return "device";
}

std::optional<Device3DKind> device3dKindFromName(std::string_view name) {
  // Searching through device3dKindName keeps reading and writing in step; a new kind must be added
  // to this list to be readable.
  for (const Device3DKind kind : {Device3DKind::device, Device3DKind::aiObject, Device3DKind::prop}) {
    if (device3dKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

ScreenCutout screenCutoutForCatalogId(const std::optional<std::string>& catalogId) {
  if (!catalogId) return ScreenCutout::none;
  if (*catalogId == "phone_island" || *catalogId == "phone_plateau") return ScreenCutout::island;
  if (*catalogId == "phone_punch") return ScreenCutout::punchHole;
  if (*catalogId == "phone_duo") return ScreenCutout::duoCover;
  return ScreenCutout::none;
}

Device3DLayer::Device3DLayer(LayerCommon common, Device3DFields fields)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {}

ScreenCutout Device3DLayer::screenCutout() const { return screenCutoutForCatalogId(fields_.catalogId); }

void Device3DLayer::render(toolkit::Canvas& canvas, toolkit::Size) const {
  if (const Device3DRenderHook& hook = renderHook()) hook(canvas, *this);
}

EditorLayerPtr Device3DLayer::copyWith(const LayerCommonChanges& changes) const {
  // Only the common part is set, so the 3D fields keep their values.
  Device3DChanges c;
  c.common = changes;
  return copyWith(c);
}

std::shared_ptr<const Device3DLayer> Device3DLayer::copyWith(const Device3DChanges& c) const {
  // The copy is still writable here and becomes const when it is returned.
  auto copy = copiedWith(*this, c.common);
  Device3DFields& f = copy->fields_;
  if (c.yaw) f.yaw = *c.yaw;
  if (c.pitch) f.pitch = *c.pitch;
  if (c.roll) f.roll = *c.roll;
  if (c.zoom) f.zoom = *c.zoom;
  if (c.clearPoseId) {
    f.poseId.reset();
  } else if (c.poseId) {
    f.poseId = *c.poseId;
  }
  if (c.catalogId) f.catalogId = *c.catalogId;
  if (c.materialOverrides) f.materialOverrides = *c.materialOverrides;
  return copy;
}

void setDevice3DRenderHook(Device3DRenderHook hook) { renderHook() = std::move(hook); }

}  // namespace kestrune
