#pragma once
// A smart object layer: an embedded sub-document (its own layers) shown as one raster, placed
// into the layer's box by a fit mode, with smart filters on top, an optional displacement map
// and an optional surface mesh besides the mask and deformations every kind may carry.
//
// Baking the content into a raster, running the smart filters and resolving linked pages are
// services that install the raster hooks below at start-up; until then the layer paints
// nothing and its paint bounds are those of its deformations. The document painter applies the
// displacement, the mesh and the other deformations around the body `render` draws.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/layers/distort/distort_quad.h"
#include "app/layers/editor_layer.h"
#include "app/layers/layer_mask.h"
#include "app/layers/perspective_warp/perspective_warp_spec.h"
#include "app/layers/smart_object/displacement_spec.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "app/layers/smart_object/smart_object_source.h"
#include "app/layers/smart_object/surface_mesh.h"
#include "app/layers/warp/puppet_spec.h"
#include "app/layers/warp/warp_spec.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

struct SmartObjectFields {
  SmartObjectSourcePtr source{};  // required
  std::string sourceId{};         // identity of the embedded source; stored and copied
  SmartObjectFit fit = SmartObjectFit::cover;
  std::optional<std::string> linkedPageId{};  // a page whose rendering stands for the content
  std::shared_ptr<const LayerMask> mask{};
  std::optional<DistortQuad> distortQuad{};
  std::optional<PerspectiveWarpSpec> perspectiveWarp{};
  std::optional<WarpSpec> warp{};
  std::optional<PuppetSpec> puppet{};
  std::shared_ptr<const DisplacementSpec> displacement{};
  std::shared_ptr<const SurfaceMesh> surfaceMesh{};
  std::shared_ptr<const TextWrap> textWrap{};
  SmartFilterList smartFilters{};  // applied in list order
};

// The arguments of SmartObjectLayer::copyWith. A field left as none keeps its value; a clear
// flag empties its field and wins over a value given beside it. sourceId, fit, puppet, pivot
// and the preview flag are always kept; linkedPageId can be replaced, not cleared. The
// displacement and the surface mesh follow the box: a new box maps them onto it, the same box
// keeps the very same objects.
struct SmartObjectChanges {
  LayerCommonChanges common{};
  std::optional<std::string> linkedPageId{};
  std::shared_ptr<const LayerMask> mask{};  // null keeps
  bool clearMask = false;
  std::optional<DistortQuad> distortQuad{};
  bool clearDistortQuad = false;
  std::optional<PerspectiveWarpSpec> perspectiveWarp{};
  bool clearPerspectiveWarp = false;
  std::optional<SmartFilterList> smartFilters{};
  SmartObjectSourcePtr source{};  // null keeps
  std::shared_ptr<const TextWrap> textWrap{};  // null keeps
  bool clearTextWrap = false;
  std::optional<WarpSpec> warp{};
  bool clearWarp = false;
};

class SmartObjectLayer final : public EditorLayer {
 public:
  // Checks nothing; the layer reader is its only caller.
  SmartObjectLayer(LayerCommon common, SmartObjectFields fields);

  std::string_view kindName() const override { return "smartObject"; }
  const SmartObjectFields& fields() const { return fields_; }
  const SmartObjectSourcePtr& source() const { return fields_.source; }
  const std::string& sourceId() const { return fields_.sourceId; }
  SmartObjectFit fit() const { return fields_.fit; }
  const std::optional<std::string>& linkedPageId() const { return fields_.linkedPageId; }
  const SmartFilterList& smartFilters() const { return fields_.smartFilters; }

  // The base paint bounds (the mesh's envelope when there is a mesh, else the deformations'),
  // grown to include the smart filters' paint rectangle when the enabled filters reach beyond
  // the content's edges.
  Rect paintBounds() const override;
  // The current raster (filtered once the enabled filters have run) drawn from its source
  // rectangle into its destination rectangle, high quality and anti-aliased; nothing while no
  // raster exists or when the source rectangle is empty. The raster stays the cache's.
  void render(toolkit::Canvas& canvas, toolkit::Size pageSize) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const SmartObjectLayer> copyWith(const SmartObjectChanges& changes) const;

  const DistortQuad* distortQuad() const override { return fields_.distortQuad ? &*fields_.distortQuad : nullptr; }
  const PerspectiveWarpSpec* perspectiveWarp() const override {
    return fields_.perspectiveWarp ? &*fields_.perspectiveWarp : nullptr;
  }
  const WarpSpec* warp() const override { return fields_.warp ? &*fields_.warp : nullptr; }
  const PuppetSpec* puppet() const override { return fields_.puppet ? &*fields_.puppet : nullptr; }
  const DisplacementSpec* displacement() const { return fields_.displacement.get(); }
  const SurfaceMesh* surfaceMesh() const { return fields_.surfaceMesh.get(); }
  std::optional<Rect> surfaceMeshEnvelope() const override;
  const TextWrap* textWrap() const override { return fields_.textWrap.get(); }
  const LayerMask* mask() const override { return fields_.mask.get(); }

  const LayerList* smartObjectContent() const override;

 private:
  SmartObjectFields fields_;
};

// The displacement map and the surface mesh of a layer: a smart object's, none for every other
// kind.
const DisplacementSpec* displacementOf(const EditorLayer& layer);
const SurfaceMesh* surfaceMeshOf(const EditorLayer& layer);

// What the smart-object services answer for a layer. `rasterFor`: the raster to draw now
// (filtered when the layer has enabled filters and their result exists), starting a bake when
// `request` is true; none while nothing is baked. `drawRects`: where that raster is drawn (the
// placement of the raster less the filters' padding, widened by it); without it, the placement
// of the layer's box and fit with the raster's size as content size. `filterPaintRect`: the
// rectangle the enabled filters paint beyond the content's edges, or none.
struct SmartObjectRasterHooks {
  std::function<std::optional<toolkit::Image>(const SmartObjectLayer& layer, bool request)> rasterFor;
  std::function<SmartObjectPlacement(const SmartObjectLayer& layer, const toolkit::Image& raster)> drawRects;
  std::function<std::optional<Rect>(const SmartObjectLayer& layer)> filterPaintRect;
};
// Installs the hooks (at start-up; tests install fakes). An empty set uninstalls them.
void setSmartObjectRasterHooks(SmartObjectRasterHooks hooks);
const SmartObjectRasterHooks& smartObjectRasterHooks();

}  // namespace kestrune
