#pragma once
// The layer kind that holds other layers. A plain group draws its children together, bottom
// first, optionally with a laurel wreath around the text it holds, a spatial scene, a sky
// replacement or a mockup reference. A frame is a group whose first child is its mask layer
// (the frame shape) and whose second child is the framed content, shown only where the mask
// has alpha, with an optional border stroked along the mask's outline.
//
// A group has no body of its own: the document painter reads its bounds and raster bounds to
// size its isolation layers and paints its children. Both boxes are computed once per group
// value, on first read, and kept: nothing they depend on can change, since every edit makes a
// new group with empty caches.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/layers/base/element_ref.h"
#include "app/layers/editor_layer.h"
#include "app/layers/group/frame_border.h"
#include "app/layers/group/group_scene_specs.h"
#include "app/layers/group/laurel.h"
#include "app/layers/layer_mask.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

enum class FrameFitMode { contain, cover };
std::string_view frameFitModeName(FrameFitMode mode);
// "contain" reads as contain, anything else as cover.
FrameFitMode frameFitModeFromName(std::string_view name);

struct GroupFields {
  LayerList children{};  // bottom first
  bool isExpanded = true;  // carried and stored; nothing draws from it
  bool isFrame = false;
  FrameFitMode fitMode = FrameFitMode::cover;  // carried and stored
  std::optional<FrameBorder> frameBorder{};    // a frame's border
  std::optional<LaurelSpec> laurel{};          // a plain group's wreath
  std::optional<std::string> workflowId{};
  std::optional<nlohmann::ordered_json> workflowParams{};  // a map, carried and stored
  std::optional<SkyReplacementSpec> skyReplacement{};
  std::shared_ptr<const SpatialSceneData> spatialScene{};  // when set, painted as a spatial scene
  std::shared_ptr<const LayerMask> mask{};
  std::optional<ElementRef> elementRef{};
  std::optional<MockupInfo> mockup{};
  std::shared_ptr<const TextWrap> textWrap{};
};

// The arguments of GroupLayer::copyWith. A field left as none keeps its value; a clear flag
// empties its field and wins over a value given beside it. The common `bounds` is accepted and
// ignored. Pivot, preview flag, frame flag, fit mode, workflow, sky replacement, spatial scene,
// element link and mockup are always carried over; border and laurel have no clear flag.
struct GroupChanges {
  LayerCommonChanges common{};
  std::optional<LayerList> children{};
  std::optional<bool> isExpanded{};
  std::optional<FrameBorder> frameBorder{};
  std::optional<LaurelSpec> laurel{};
  std::shared_ptr<const LayerMask> mask{};  // null keeps
  bool clearMask = false;
  std::shared_ptr<const TextWrap> textWrap{};  // null keeps
  bool clearTextWrap = false;
};

class GroupLayer final : public EditorLayer {
 public:
  // `common` gives the base fields; its bounds are ignored (a group derives its box). Nothing
  // is validated.
  GroupLayer(LayerCommon common, GroupFields fields);
  GroupLayer(const GroupLayer&) = default;  // the copy starts with empty caches

  std::string_view kindName() const override { return "group"; }
  const GroupFields& fields() const { return fields_; }
  const LayerList& children() const { return fields_.children; }
  bool isFrame() const { return fields_.isFrame; }

  // The box in the group's own coordinates (before its transform). A frame: the box its
  // visible mask layer covers, effects included; the zero rectangle without children or with
  // a hidden mask layer. A plain group: the union of its visible children's render bounds
  // mapped by their transforms, grown by the laurel; the zero rectangle when no child covers
  // anything. A child whose transform maps its box to anything not finite is left out (logged
  // once per process), so the box is always finite.
  Rect bounds() const override;
  // The pixels the group paints: bounds, grown by half a frame's border width, or by what a
  // plain group's children paint outside their paint bounds.
  Rect rasterBounds() const override;

  const TextWrap* textWrap() const override { return fields_.textWrap.get(); }
  const LayerMask* mask() const override { return fields_.mask.get(); }
  // A group's mask lies on its bounds.
  Rect maskSourceRect(const LayerMask& mask) const override;

  const LayerList* groupChildren() const override { return &fields_.children; }
  EditorLayerPtr withGroupChildren(LayerList children) const override;

  EditorLayerPtr copyWith(const LayerCommonChanges& changes) const override;
  std::shared_ptr<const GroupLayer> copyWith(const GroupChanges& changes) const;

  // The axis-aligned box of a rectangle's four corners mapped by the matrix's affine part; the
  // zero rectangle for an empty rectangle.
  static Rect transformRect(const toolkit::Matrix4& matrix, const Rect& rect);
  // The box a child covers in the group's coordinates, effects included.
  static Rect _transformedRect(const EditorLayer& layer);
  // (x, y, 0) through the matrix's affine part, without division by w.
  static Point _apply(const toolkit::Matrix4& matrix, Point point);

 private:
  // A box computed on first read; a copy of the group starts without it.
  class CachedRect {
   public:
    CachedRect() = default;
    CachedRect(const CachedRect&) {}
    CachedRect& operator=(const CachedRect&) = delete;
    template <typename Compute>
    Rect get(Compute compute) const {
      std::call_once(once_, [&] { value_ = compute(); });
      return value_;
    }

   private:
    mutable std::once_flag once_;
    mutable Rect value_{};
  };

  Rect computeBounds() const;
  Rect computeRasterBounds() const;

  GroupFields fields_;
  CachedRect boundsCache_;
  CachedRect rasterBoundsCache_;
};

// Empty when it has no area: left >= right or top >= bottom (a NaN coordinate does not make
// it empty).
inline bool isEmptyRect(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The box of a rectangle's four corners mapped through the matrix's affine part, an empty
// rectangle included; a NaN coordinate propagates.
Rect mappedCornerBox(const toolkit::Matrix4& matrix, const Rect& rect);

// A frame's mask layer: its first child. The group must have a child.
const EditorLayerPtr& maskLayer(const GroupLayer& frame);

}  // namespace kestrune
