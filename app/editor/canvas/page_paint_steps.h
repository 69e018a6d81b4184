#pragma once
// The arguments a page paint hands down and the steps of it that other painters own: backdrop
// snapshots, adjustment layers, custom blends and dissolve, deformed bodies, spatial scenes and
// animated playback. The sibling compositor and the layer tree painter call a step through
// these slots; each owner installs its step at start-up (tests install their own). An empty
// slot paints as the layer would without that treatment, as each slot below says.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/render_context.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class AnimatedImageLayer;
class GroupLayer;

// What lies under the bottom layer of a list (the document background of a flattened page).
struct BackdropBase {
  // Paints the base onto a canvas of the list's size.
  std::function<void(toolkit::Canvas& canvas, toolkit::Size size)> paint{};
  // The object whose identity stands for the base's content in snapshot keys.
  std::shared_ptr<const void> key{};
};

// The named arguments of paintLayerSiblings, handed on to every painter of the list.
struct SiblingPaintOptions {
  // Used only inside adjustment snapshots.
  std::optional<BackdropBase> base{};
  // Keeps every render out of the effect and snapshot caches (exports and bakes).
  bool bypassCache = false;
  // The layer being edited in place, left out by the layer painter.
  std::optional<std::string> editingLayerId{};
  // Allows the paths that need the pixels below: custom blends and glass backdrops.
  bool enableBackdrop = true;
  SpatialRenderContext renderContext{};
};

// A snapshot of the siblings below a layer, covering the whole list's rectangle.
struct BackdropSnapshot {
  toolkit::Image image;
  // Not held by the snapshot cache: dropped as soon as the layer is painted.
  bool owned = false;
};

struct PagePaintSteps {
  // The siblings below layers[index] painted again offscreen for a purpose ("glass", "blend",
  // "adjust"); none when there is nothing below or the size is empty. Empty: no snapshot, the
  // layer is painted without its backdrop.
  std::function<std::optional<BackdropSnapshot>(const LayerList& layers, std::size_t index, toolkit::Size size,
                                                const std::string& purpose, const SiblingPaintOptions& options)>
      snapshotBelow;

  // An unclipped adjustment layer at layers[index] regrading what lies below it. Empty: the
  // adjustment changes nothing.
  std::function<void(toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                     const SiblingPaintOptions& options)>
      paintAdjustment;
  // The same adjustment painted in place of every sibling below it: it regrades their snapshot
  // into every pixel they could reach on the canvas, so they need not be painted first. Answers
  // whether it painted; it draws nothing when it cannot replace them all (a clip that is not a
  // whole-pixel rectangle inside the list's rectangle, a snapshot that does not land pixel for
  // pixel, a mask still being computed, nothing to grade). Empty: never.
  std::function<bool(toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                     const SiblingPaintOptions& options)>
      paintAdjustmentInsteadOfBelow;
  // A clip chain (base at layers[baseIndex], clipped layers up to endIndex, exclusive) with an
  // adjustment layer among its clipped layers. Empty: the chain is painted as any other chain,
  // where an adjustment layer draws nothing.
  std::function<void(toolkit::Canvas& canvas, const LayerList& layers, std::size_t baseIndex, std::size_t endIndex,
                     toolkit::Size size, const SiblingPaintOptions& options)>
      paintAdjustmentChain;
  // Whether a group holds an active adjustment layer, which needs the group isolated. Empty: no.
  std::function<bool(const GroupLayer& group)> groupNeedsAdjustmentIsolation;

  // A layer at layers[index] with an extended blend, blend-if or a channel switched off,
  // painted against the snapshot below it. Empty: the layer is painted plain.
  std::function<void(toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                     const SiblingPaintOptions& options)>
      paintCustomBlend;
  // A dissolve layer at layers[index]; answers whether it painted the layer. Empty: not
  // painted, the layer goes on to the plain step.
  std::function<bool(toolkit::Canvas& canvas, const LayerList& layers, std::size_t index, toolkit::Size size,
                     const SiblingPaintOptions& options)>
      paintDissolve;

  // A body drawn through the layer's deformations (the canvas in the layer's local units).
  // Empty: the body undeformed.
  std::function<void(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size, const BodyRenderer& body)>
      paintDeformedBody;

  // A group's spatial scene, painted in the group's local units. Empty: the children are
  // painted as in a plain group.
  std::function<void(toolkit::Canvas& canvas, const GroupLayer& group, toolkit::Size size,
                     const SpatialRenderContext& renderContext, bool bypassCache,
                     const std::optional<std::string>& editingLayerId)>
      paintSpatialScene;
  // The projected bounds of a group's spatial scene. Empty: the group's own bounds.
  std::function<Rect(const GroupLayer& group)> spatialSceneBounds;

  // The body of a playing animated layer at the render context's playback time (an export's
  // pre-decoded frame, or the frame at that time with a repaint scheduled for the next one).
  // Empty: the frame the layer itself draws for that time.
  std::function<BodyRenderer(const AnimatedImageLayer& layer, const SpatialRenderContext& renderContext)>
      playbackBody;
};

// The steps in effect.
PagePaintSteps& pagePaintSteps();

// Installs other steps for as long as it lives (tests), putting the previous ones back.
class ScopedPagePaintSteps {
 public:
  explicit ScopedPagePaintSteps(PagePaintSteps steps);
  ~ScopedPagePaintSteps();
  ScopedPagePaintSteps(const ScopedPagePaintSteps&) = delete;
  ScopedPagePaintSteps& operator=(const ScopedPagePaintSteps&) = delete;

 private:
  PagePaintSteps previous_;
};

}  // namespace kestrune
