/*
 * Walks one sibling list from the bottom up and sends each run of layers to the clip chain
 * painter, to an installed step or to paintLayerTree. The steps come from the shared
 * pagePaintSteps table, and an entry may be empty: the code then falls back to plain painting, or
 * for a lone adjustment paints nothing. Groups re-enter the walk through their silhouette, which
 * paints the children as a list of their own. Knockouts and clip chains depend on offscreen layers
 * opened and closed in strict order, with a save guard to unwind them when a painter throws.
 */
#include "app/editor/canvas/sibling_compositor.h"

#include "app/editor/canvas/canvas_save_guard.h"
#include "app/editor/canvas/masked_body_painter.h"
#include "app/editor/canvas/paint_layer_tree.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/mask/mask_projection.h"
#include "app/layers/material/layer_material.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {
namespace {

toolkit::Rect worldRect(toolkit::Size size) { return toolkit::Rect::fromLTWH(0, 0, size.width, size.height); }

bool isAdjustment(const EditorLayer& layer) { return dynamic_cast<const AdjustmentLayer*>(&layer) != nullptr; }

// A hidden layer with a knockout mode does not count, so it neither erases nor makes the list pay
// for an isolating offscreen layer.
bool hasKnockout(const EditorLayer& layer) { return layer.isVisible && layer.blending.knockout != Knockout::none; }

// The snapshot below a glass or magnifier layer, with the page rectangle it covers and the
// layer's box on the page; none for every other layer, or when there is nothing below.
struct BackdropPack {
  toolkit::Image image;
  bool owned = false;
  Rect backdropWorldRect;
  Rect bodyWorldRect;
};

std::optional<BackdropPack> buildBackdropFor(const LayerList& layers, std::size_t index, toolkit::Size size,
                                             const SiblingPaintOptions& options) {
  const EditorLayer& layer = *layers[index];
  const bool glass = dynamic_cast<const GlassMaterial*>(layer.material.get()) != nullptr;
  if (!glass && !dynamic_cast<const MagnifierLayer*>(&layer)) return std::nullopt;
  const PagePaintSteps& steps = pagePaintSteps();
  if (!steps.snapshotBelow) return std::nullopt;
  // The layers below are asked for with backdrops off and without the caller's base, so glass
  // lying under glass does not request a further snapshot in turn.
  SiblingPaintOptions below = options;
  below.base.reset();
  below.enableBackdrop = false;
  std::optional<BackdropSnapshot> snapshot = steps.snapshotBelow(layers, index, size, "glass", below);
  if (!snapshot || snapshot->image.isNull()) return std::nullopt;
  return BackdropPack{std::move(snapshot->image), snapshot->owned, Rect{0, 0, size.width, size.height},
                      transformedAabb(layer)};
}

// Paints one layer with paintLayerTree, with its backdrop when backdrops are enabled. The pack
// (and with it an owned snapshot) goes when this returns, also when painting throws.
void paintWithBackdrop(toolkit::Canvas& canvas, const EditorLayer& layer, const LayerList& layers,
                       std::size_t index, toolkit::Size size, const SiblingPaintOptions& options) {
  std::optional<BackdropPack> pack;
  if (options.enableBackdrop) pack = buildBackdropFor(layers, index, size, options);
  LayerTreePaintOptions tree;
  tree.editingLayerId = options.editingLayerId;
  // The grouped clip base is painted from a modified copy, not from the object in the list;
  // layerObject stays unset then, because it would name a layer with different opacity and blend
  // mode.
  if (layers[index].get() == &layer) tree.layerObject = layers[index];
  if (pack) {
    tree.backdrop = pack->image;
    tree.backdropWorldRect = pack->backdropWorldRect;
    tree.bodyWorldRect = pack->bodyWorldRect;
    pack.reset();  // the options hold the image for exactly as long as the paint
  }
  paintLayerTree(canvas, layer, size, options.bypassCache, options.renderContext, tree);
}

// Erases what the list has painted so far under the layer's body. It must run inside the list's
// isolating layer, since dstOut would otherwise also erase what the canvas held before the list.
void punchKnockout(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                   const SiblingPaintOptions& options) {
  CanvasSaveGuard guard(canvas);
  toolkit::Paint erase;
  // dstOut keeps the destination times one minus the source alpha: coverage 1 clears a pixel,
  // coverage 0.5 leaves half of it. The silhouette ignores layer opacity, so a half transparent
  // layer still punches a full hole.
  erase.blendMode = toolkit::BlendMode::dstOut;
  canvas.saveLayer(worldRect(size), erase);
  paintLayerSilhouette(canvas, layer, size, options.renderContext);
  canvas.restore();
}

// The base is layers[baseIndex] and the clipped layers run from baseIndex + 1 up to, but not
// including, end.
void paintClipChain(toolkit::Canvas& canvas, const LayerList& layers, std::size_t baseIndex, std::size_t end,
                    toolkit::Size size, const SiblingPaintOptions& options) {
  const PagePaintSteps& steps = pagePaintSteps();
  bool adjusted = false;
  for (std::size_t k = baseIndex + 1; k < end; ++k) adjusted = adjusted || isAdjustment(*layers[k]);
  // One adjustment among the clipped layers hands the whole chain to the step, base included, so
  // nothing may be painted here before this test.
  if (adjusted && steps.paintAdjustmentChain) {
    steps.paintAdjustmentChain(canvas, layers, baseIndex, end, size, options);
    return;
  }

  const EditorLayer& base = *layers[baseIndex];
  const bool asGroup = base.blending.blendClippedAsGroup;
  const bool dissolveBase = isDissolve(base);
  const Rect chain = chainBounds(base, layers, baseIndex + 1, end);

  CanvasSaveGuard guard(canvas);
  EditorLayerPtr groupedBase;
  if (asGroup) {
    // The base's opacity and blend mode move to the group layer, so they apply once to the
    // finished chain. A multiply base at 0.5 gives a multiply group at 0.5 holding a srcOver copy
    // at 1.0. A dissolve base keeps its opacity on the copy instead, and the group uses 1.0.
    toolkit::Paint group(toolkit::Color(0xFFFFFFFF).withOpacity(dissolveBase ? 1.0 : base.opacity));
    group.blendMode = base.blendMode;
    canvas.saveLayer(canvasRect(chain), group);
    LayerCommonChanges changes;
    changes.opacity = dissolveBase ? base.opacity : 1.0;
    changes.blendMode = toolkit::BlendMode::srcOver;
    groupedBase = base.copyWith(changes);
  }
  paintWithBackdrop(canvas, groupedBase ? *groupedBase : base, layers, baseIndex, size, options);

  // The silhouette does not look at visibility, so a hidden base has to be ruled out here or its
  // clipped layers would still appear.
  if (base.isVisible && !isEmptyRect(base.bounds()) && !isEmptyRect(chain)) {
    // This layer holds the base's coverage as the mask. The clipped layers are gathered in a
    // second layer above it and are cut to that mask when the second one closes.
    canvas.saveLayer(canvasRect(chain), toolkit::Paint());
    paintLayerSilhouette(canvas, base, size, options.renderContext);
    toolkit::Paint sourceIn;
    // srcIn yields the clipped content times the mask's alpha and drops the mask's own colour.
    // Where no clipped layer covers, the result is clear, so the silhouette never shows.
    sourceIn.blendMode = toolkit::BlendMode::srcIn;
    canvas.saveLayer(canvasRect(chain), sourceIn);
    LayerTreePaintOptions tree;
    tree.editingLayerId = options.editingLayerId;
    for (std::size_t k = baseIndex + 1; k < end; ++k) {
      tree.layerObject = layers[k];
      paintLayerTree(canvas, *layers[k], size, options.bypassCache, options.renderContext, tree);
    }
    // The first restore applies the srcIn mask, the second lays the masked result over the base
    // painted earlier.
    canvas.restore();
    canvas.restore();
  }
  if (asGroup) canvas.restore();
}

}  // namespace

bool needsCustomBlend(const EditorLayer& layer) {
  const ChannelMask& channels = layer.blending.channels;
  // Dissolve is left out because it has its own step, and a mode with a negative shader number is
  // one the blend program does not draw.
  const bool extended = layer.extendedBlend && *layer.extendedBlend != ExtendedBlendMode::dissolve &&
                        extendedBlendShaderNumber(*layer.extendedBlend) >= 0;
  return extended || layer.blending.blendIf.isActive() || !channels.r || !channels.g || !channels.b;
}

bool isDissolve(const EditorLayer& layer) {
  return layer.extendedBlend && *layer.extendedBlend == ExtendedBlendMode::dissolve;
}

bool qualifiesAsClipBase(const EditorLayer& layer) { return !isAdjustment(layer); }

Rect transformedAabb(const EditorLayer& layer) {
  return GroupLayer::transformRect(layer.transform, livePaintBoundsOf(layer));
}

Rect chainBounds(const EditorLayer& base, const LayerList& layers, std::size_t first, std::size_t end) {
  Rect bounds = transformedAabb(base);
  for (std::size_t k = first; k < end; ++k) bounds = unionOf(bounds, transformedAabb(*layers[k]));
  return bounds;
}

void paintLayerSiblings(toolkit::Canvas& canvas, const LayerList& layers, toolkit::Size size,
                        const SiblingPaintOptions& options) {
  // Declared before the save guard, so the page size is still set while the guard unwinds the
  // canvas.
  const CanvasRenderContext::PageSizeScope page(size);
  CanvasSaveGuard guard(canvas);
  bool isolated = false;
  for (const EditorLayerPtr& layer : layers) isolated = isolated || hasKnockout(*layer);
  // The list gets its own offscreen layer so that a knockout erases siblings and not the pixels
  // already on the canvas.
  if (isolated) canvas.saveLayer(worldRect(size), toolkit::Paint());

  const PagePaintSteps& steps = pagePaintSteps();
  const std::size_t count = layers.size();
  std::size_t i = 0;
  // The topmost adjustment that regrades everything below it in place lets those layers go
  // unpainted: what they would draw is replaced. Knockouts punch through the list, so a list
  // with one is painted whole.
  if (!isolated && steps.paintAdjustmentInsteadOfBelow) {
    // Counts down with an unsigned index: the test comes before the decrement, so an empty list
    // ends at once instead of wrapping.
    for (std::size_t k = count; k-- > 0;) {
      // A clipped adjustment regrades its chain and not the whole page below, so it cannot replace
      // the layers under it.
      if (!isAdjustment(*layers[k]) || layers[k]->clipToBelow) continue;
      if (steps.paintAdjustmentInsteadOfBelow(canvas, layers, k, size, options)) {
        // With the adjustment at index 2 of five layers, painting resumes at 3. When the step
        // returns false, the search goes on to the next lower adjustment.
        i = k + 1;
        break;
      }
    }
  }
  while (i < count) {
    const EditorLayer& layer = *layers[i];
    std::size_t next = i + 1;
    // The hole comes first, so the layer's own paint then fills it.
    if (isolated && hasKnockout(layer)) punchKnockout(canvas, layer, size, options);

    // A clipped layer cannot start a chain. One that reaches this loop on its own, at the bottom
    // of the list or above an adjustment, is painted unclipped.
    if (i + 1 < count && layers[i + 1]->clipToBelow && !layer.clipToBelow && qualifiesAsClipBase(layer)) {
      next = i + 1;
      while (next < count && layers[next]->clipToBelow) ++next;
      paintClipChain(canvas, layers, i, next, size, options);
    } else if (isAdjustment(layer) && !layer.clipToBelow) {
      if (steps.paintAdjustment) steps.paintAdjustment(canvas, layers, i, size, options);
    } else if (options.enableBackdrop && needsCustomBlend(layer) && steps.paintCustomBlend) {
      steps.paintCustomBlend(canvas, layers, i, size, options);
    } else if (!(isDissolve(layer) && steps.paintDissolve && steps.paintDissolve(canvas, layers, i, size, options))) {
      paintWithBackdrop(canvas, layer, layers, i, size, options);
    }
    i = next;
  }
  if (isolated) canvas.restore();
}

void paintLayerSilhouette(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                          const SpatialRenderContext& renderContext) {
  const PagePaintSteps& steps = pagePaintSteps();
  CanvasSaveGuard guard(canvas);
  canvas.save();
  canvas.transform(layer.transform);
  const auto* group = dynamic_cast<const GroupLayer*>(&layer);
  const BodyRenderer body = [&](toolkit::Canvas& c) {
    if (!group) return layer.render(c, size);
    if (group->fields().spatialScene && steps.paintSpatialScene) {
      return steps.paintSpatialScene(c, *group, size, renderContext, false, std::nullopt);
    }
    // Children get fresh options that carry over just the render context, so an editing layer or a
    // caller's base does not affect the coverage.
    SiblingPaintOptions children;
    children.renderContext = renderContext;
    paintLayerSiblings(c, group->children(), size, children);
  };
  const auto deformed = [&](toolkit::Canvas& c, const BodyRenderer& inner) {
    if (steps.paintDeformedBody && hasBodyDeformation(layer)) return steps.paintDeformedBody(c, layer, size, inner);
    inner(c);
  };
  if (activeMaskOf(layer)) {
    // The mask is applied inside the deformation, so it bends together with the body.
    deformed(canvas, [&](toolkit::Canvas& c) { paintMaskedBody(c, layer, size, body); });
  } else if (group) {
    body(canvas);
  } else {
    deformed(canvas, body);
  }
  canvas.restore();
}

}  // namespace kestrune
