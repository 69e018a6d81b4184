/*
 * Paints a single layer by applying its transform and sending it down one of three ways: group or
 * frame, magnifier, or body layer. Groups and body layers are built up as callbacks, the bare body
 * first, then mask or deformation around it, then the effect renderer, and the finished callback
 * is run inside an offscreen layer when alpha or blend mode call for one. The arguments of a call
 * travel in one struct that holds references, so the callbacks have to run before paintLayerTree
 * returns. Plain groups reach their children through the sibling compositor, while frames call
 * paintLayerTree again for the child they show.
 */
#include "app/editor/canvas/paint_layer_tree.h"

#include <algorithm>
#include <cmath>

#include "app/editor/canvas/canvas_save_guard.h"
#include "app/editor/canvas/masked_body_painter.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/layers/group/frame_mask_outline.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/group/laurel.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/image/image_layer_hooks.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "app/layers/magnifier/magnifier_renderer.h"
#include "app/layers/mask/mask_projection.h"
#include "app/layers/path/path_layer.h"
#include "app/layers/shape/shape_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {
namespace {

// The paint an isolation layer is composited with: white at the alpha (an alpha that is not
// a number composites fully), in the blend mode.
toolkit::Paint isolationPaint(double alpha, toolkit::BlendMode mode) {
  // The callers test alpha < 1, which is false for NaN, so a NaN gets here only when something
  // else, such as the blend mode, asks for the isolation.
  toolkit::Paint paint(toolkit::Color(0xFFFFFFFF).withOpacity(std::isnan(alpha) ? 1.0 : alpha));
  paint.blendMode = mode;
  return paint;
}

bool isSourceOver(const EditorLayer& layer) { return layer.blendMode == toolkit::BlendMode::srcOver; }

// Rect grown on all four sides by how far the layer's effects reach outside a body of its size.
Rect grownByReach(const EditorLayer& layer, const Rect& rect) {
  // A reach of 10 turns a box of (0, 0, 100, 50) into (-10, -10, 110, 60). Offscreen layers are
  // bounded by this rectangle, and without the growth they would cut shadows and glows at the
  // body's edge.
  const double reach = effectOutwardReach(layer.effects, rect.height(), rect.width());
  return Rect{rect.left - reach, rect.top - reach, rect.right + reach, rect.bottom + reach};
}

// Whether the layer with that id is the one edited in place and must be left out.
bool skippedWhileEdited(const EditorLayer& layer, const std::optional<std::string>& editingLayerId) {
  if (!editingLayerId || *editingLayerId != layer.id) return false;
  const auto* text = dynamic_cast<const TextLayer*>(&layer);
  if (!text) return true;
  return !(text->textPath || text->usesFragmentLayout());
}

// The render context and options are references to the caller's objects, and the struct itself
// lives on the stack of paintLayerTree. A callback that captures it must not be stored beyond that
// call.
struct TreeCall {
  toolkit::Size size;
  bool bypassCache;
  const SpatialRenderContext& renderContext;
  const LayerTreePaintOptions& options;
};

// The options a child is painted with: no backdrop, the editing layer handed down.
LayerTreePaintOptions childOptions(const LayerTreePaintOptions& options) {
  // The layer object is left empty here as well. renderFrameBody fills it with the child it is
  // about to paint, because keptObjectFor accepts only a pointer to that very layer.
  LayerTreePaintOptions child;
  child.editingLayerId = options.editingLayerId;
  return child;
}

// True when the layer or a layer inside it draws the live preview of a picture being replaced:
// it then looks different without being a new object.
bool showsReplacePreview(const EditorLayer& layer) {
  if (liveImageReplacePreview(layer.id)) return true;
  if (const LayerList* children = layer.groupChildren()) {
    for (const EditorLayerPtr& child : *children) {
      if (child && showsReplacePreview(*child)) return true;
    }
  }
  return false;
}

// The layer's object for the effect renderer to key a flatten's passes by: only for a paint
// that keeps out of the caches, edits nothing in place, draws no moment of an animation and no
// live preview (what those draw serves only them).
std::shared_ptr<const void> keptObjectFor(const EditorLayer& layer, const TreeCall& call) {
  const SpatialRenderContext& context = call.renderContext;
  // Any editing id rules the layer out, even one that names another layer, since the edited layer
  // may lie somewhere inside this one and be missing from its pixels.
  if (!call.bypassCache || call.options.editingLayerId || context.playbackTimeMs || context.exportFrames) return nullptr;
  // The pointer has to own exactly the layer being painted. A missing pointer fails the same test,
  // as its null address never equals the layer's.
  if (call.options.layerObject.get() != &layer || showsReplacePreview(layer)) return nullptr;
  return call.options.layerObject;
}

// Fills in what groups and body layers have in common. The callers add the body, the silhouette,
// the blit opacity and the kept object themselves.
EffectRenderOptions effectOptions(const TreeCall& call) {
  EffectRenderOptions fx;
  fx.backdrop = call.options.backdrop;
  fx.backdropWorldRect = call.options.backdropWorldRect;
  fx.bodyWorldRect = call.options.bodyWorldRect;
  fx.globalLight = call.renderContext.light();
  return fx;
}

// ---- groups and frames

void renderChildren(toolkit::Canvas& canvas, const GroupLayer& group, const TreeCall& call) {
  const PagePaintSteps& steps = pagePaintSteps();
  // The scene step replaces the children altogether: the early return keeps the laurel and the
  // sibling compositor from drawing them a second time.
  if (group.fields().spatialScene && steps.paintSpatialScene) {
    steps.paintSpatialScene(canvas, group, call.size, call.renderContext, call.bypassCache,
                            call.options.editingLayerId);
    return;
  }
  // The laurel goes down before the children, so they lie on top of it. A group that has laurel
  // paths but no laurel field of its own falls back to the default colour.
  if (const std::shared_ptr<const LaurelPaths> laurel = laurelPathsOf(group)) {
    toolkit::Paint paint(group.fields().laurel ? group.fields().laurel->color : LaurelSpec{}.color);
    paint.isAntiAlias = true;
    canvas.drawPath(laurel->left, paint);
    canvas.drawPath(laurel->right, paint);
  }
  SiblingPaintOptions siblings;
  siblings.bypassCache = call.bypassCache;
  siblings.editingLayerId = call.options.editingLayerId;
  // With this off, custom blends and glass inside the group do not ask for the pixels below them.
  siblings.enableBackdrop = false;
  siblings.renderContext = call.renderContext;
  paintLayerSiblings(canvas, group.children(), call.size, siblings);
}

// A lone child is the mask and is painted as an ordinary layer with its own look. With two or more
// children the first serves only as a stencil and the second is the content; further children are
// not painted.
void renderFrameBody(toolkit::Canvas& canvas, const GroupLayer& frame, const TreeCall& call) {
  const LayerList& children = frame.children();
  if (children.empty()) return;
  LayerTreePaintOptions child = childOptions(call.options);
  const EditorLayer& mask = *children[0];
  if (children.size() == 1) {
    child.layerObject = children[0];
    paintLayerTree(canvas, mask, call.size, call.bypassCache, call.renderContext, child);
    paintFrameBorder(canvas, mask, frame.fields().frameBorder);
    return;
  }
  {
    CanvasSaveGuard guard(canvas);
    const toolkit::Rect bounds = canvasRect(frame.bounds());
    // The outer offscreen layer starts transparent, so that srcIn measures the content against the
    // mask alone and not against what the canvas already holds.
    canvas.saveLayer(bounds, toolkit::Paint());
    paintMaskAlpha(canvas, mask, call.size, call.options.editingLayerId);
    toolkit::Paint sourceIn;
    // srcIn keeps the content times the alpha beneath it: opaque content over mask alpha 128 ends
    // at alpha 128. When paintMaskAlpha draws nothing, for instance while the mask is being
    // edited, the content disappears too.
    sourceIn.blendMode = toolkit::BlendMode::srcIn;
    canvas.saveLayer(bounds, sourceIn);
    child.layerObject = children[1];
    paintLayerTree(canvas, *children[1], call.size, call.bypassCache, call.renderContext, child);
    // The first restore composites the content onto the mask through srcIn, the second puts the
    // clipped result on the frame's canvas.
    canvas.restore();
    canvas.restore();
  }
  // Drawn after both restores, the border is not clipped by the mask and can reach outside its
  // edge.
  paintFrameBorder(canvas, mask, frame.fields().frameBorder);
}

// Gives the effects the frame's shape without painting its content: mask alpha plus border, the
// two things that decide the outline.
void frameSilhouette(toolkit::Canvas& canvas, const GroupLayer& frame, const TreeCall& call) {
  if (frame.children().empty()) return;
  const EditorLayer& mask = *frame.children()[0];
  paintMaskAlpha(canvas, mask, call.size, call.options.editingLayerId);
  paintFrameBorder(canvas, mask, frame.fields().frameBorder);
}

void paintGroup(toolkit::Canvas& canvas, const GroupLayer& group, const TreeCall& call) {
  const PagePaintSteps& steps = pagePaintSteps();
  const bool spatial = group.fields().spatialScene != nullptr && steps.spatialSceneBounds;
  // The body bounds go to the mask painter, the raster bounds size the offscreen layer. For a
  // spatial scene both are the projected bounds, provided the step that computes them is
  // installed.
  const Rect bodyBounds = spatial ? steps.spatialSceneBounds(group) : group.bounds();
  const Rect rasterRect = spatial ? bodyBounds : group.rasterBounds();
  const Rect outer = grownByReach(group, rasterRect);

  const double alpha = compositeAlphaFor(group);
  bool isolate = alpha < 1 || !isSourceOver(group);
  // Asked only when alpha and blend mode have not already decided, and only when the step is
  // installed. A group at full opacity can therefore still be isolated.
  if (!isolate && steps.groupNeedsAdjustmentIsolation) isolate = steps.groupNeedsAdjustmentIsolation(group);

  // The explicit restore at the end serves the normal path; the guard covers a child that throws
  // while the offscreen layer is open.
  CanvasSaveGuard guard(canvas);
  if (isolate) canvas.saveLayer(canvasRect(outer), isolationPaint(alpha, group.blendMode));

  BodyRenderer body = group.isFrame() ? BodyRenderer([&](toolkit::Canvas& c) { renderFrameBody(c, group, call); })
                                      : BodyRenderer([&](toolkit::Canvas& c) { renderChildren(c, group, call); });
  BodyRenderer silhouette{};
  if (group.isFrame()) silhouette = [&](toolkit::Canvas& c) { frameSilhouette(c, group, call); };
  if (activeMaskOf(group)) {
    // The old body is moved into the wrapper before the wrapper is assigned over it. Capturing
    // body by reference instead would make the wrapper call itself without end.
    body = [&group, &call, inner = std::move(body), bodyBounds](toolkit::Canvas& c) {
      paintMaskedBody(c, group, call.size, inner, bodyBounds);
    };
    if (silhouette) {
      // The silhouette needs the same mask as the body, or the effects would follow the unmasked
      // shape. Plain groups have no silhouette and skip this.
      silhouette = [&group, &call, inner = std::move(silhouette), bodyBounds](toolkit::Canvas& c) {
        paintMaskedBody(c, group, call.size, inner, bodyBounds);
      };
    }
  }

  const bool withEffects = separatesFill(group);
  const BodyRenderer composite = [&](toolkit::Canvas& c) {
    if (!withEffects) return body(c);
    EffectRenderOptions fx = effectOptions(call);
    fx.bodyRenderer = body;
    fx.silhouetteRenderer = silhouette;
    fx.keptObject = keptObjectFor(group, call);
    LayerEffectRenderer::renderWithEffects(c, group, call.size, call.bypassCache, fx);
  };
  paintWithMaskHidingEffects(canvas, group, outer, composite, withEffects);
  if (isolate) canvas.restore();
}

// ---- magnifiers

void paintMagnifier(toolkit::Canvas& canvas, const MagnifierLayer& layer, const TreeCall& call) {
  const double alpha = compositeAlphaFor(layer);
  const bool isolate = alpha < 1 || !isSourceOver(layer);
  CanvasSaveGuard guard(canvas);
  if (isolate) canvas.saveLayer(canvasRect(layer.bounds()), isolationPaint(alpha, layer.blendMode));
  MagnifierRenderer::paint(canvas, layer, call.options.backdrop, call.options.backdropWorldRect,
                           call.options.bodyWorldRect);
  if (isolate) canvas.restore();
}

// ---- every other kind

void paintBodyLayer(toolkit::Canvas& canvas, const EditorLayer& layer, const TreeCall& call) {
  const PagePaintSteps& steps = pagePaintSteps();
  // An empty body stands for the layer's own render, both in the composite below and for the
  // effect renderer.
  BodyRenderer body{};
  if (activeMaskOf(layer)) {
    body = [&layer, &call](toolkit::Canvas& c) { paintMaskedBody(c, layer, call.size); };
  }

  bool playback = false;
  const auto* animated = dynamic_cast<const AnimatedImageLayer*>(&layer);
  if (animated && animated->playing() && call.renderContext.playbackTimeMs) {
    // Playback frames change from one paint to the next, so this flag bypasses the cache and
    // withholds the kept object further down.
    playback = true;
    if (steps.playbackBody) {
      body = steps.playbackBody(*animated, call.renderContext);
    } else {
      const std::int64_t time = *call.renderContext.playbackTimeMs;
      body = [animated, time](toolkit::Canvas& c) { animated->renderAt(c, time); };
    }
  }

  if (hasBodyDeformation(layer) && steps.paintDeformedBody) {
    // The deformation wraps whatever body has been built so far, so an active mask bends together
    // with the pixels it hides.
    BodyRenderer inner = body ? std::move(body) : BodyRenderer([&layer, &call](toolkit::Canvas& c) {
      layer.render(c, call.size);
    });
    body = [&steps, &layer, &call, inner = std::move(inner)](toolkit::Canvas& c) {
      steps.paintDeformedBody(c, layer, call.size, inner);
    };
  }

  const double alpha = compositeAlphaFor(layer);
  const Rect outer = grownByReach(layer, livePaintBoundsOf(layer));
  const bool withEffects = separatesFill(layer);
  // A hollow source-over layer without a material draws only its effects, so each blit can carry
  // the alpha and the offscreen layer is saved. With opacity 0.5 and fill opacity 0 the blit
  // opacity is 0.5 and nothing is isolated.
  const bool effectsCarryOpacity =
      withEffects && alpha < 1 && isSourceOver(layer) && layer.fillOpacity <= 0 && !layer.material;

  const BodyRenderer composite = [&](toolkit::Canvas& c) {
    if (!withEffects) {
      if (body) return body(c);
      return layer.render(c, call.size);
    }
    EffectRenderOptions fx = effectOptions(call);
    // In the other cases the isolation paint applies the alpha. Passing it here too would apply it
    // twice, and 0.5 would come out as 0.25.
    fx.blitOpacity = effectsCarryOpacity ? alpha : 1.0;
    fx.bodyRenderer = body;
    if (!playback) fx.keptObject = keptObjectFor(layer, call);
    LayerEffectRenderer::renderWithEffects(c, layer, call.size, call.bypassCache || playback, fx);
  };

  // Written as !(alpha < 1) so that NaN counts as full opacity, in line with isolationPaint.
  if (effectsCarryOpacity || (!(alpha < 1) && isSourceOver(layer))) {
    paintWithMaskHidingEffects(canvas, layer, outer, composite, withEffects);
    return;
  }
  CanvasSaveGuard guard(canvas);
  canvas.saveLayer(canvasRect(outer), isolationPaint(alpha, layer.blendMode));
  paintWithMaskHidingEffects(canvas, layer, outer, composite, withEffects);
  canvas.restore();
}

}  // namespace

bool hasBodyDeformation(const EditorLayer& layer) {
  if (layer.distortQuad() || layer.perspectiveWarp() || layer.warp() || layer.puppet()) return true;
  if (const auto* smart = dynamic_cast<const SmartObjectLayer*>(&layer)) {
    return smart->displacement() != nullptr || smart->surfaceMesh() != nullptr;
  }
  return false;
}

void paintLayerTree(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size, bool bypassCache,
                    const SpatialRenderContext& renderContext, const LayerTreePaintOptions& options) {
  // These skips come before any save, so nothing has to be undone for them.
  if (dynamic_cast<const AdjustmentLayer*>(&layer) || !layer.isVisible || isEmptyRect(layer.bounds())) return;
  if (skippedWhileEdited(layer, options.editingLayerId)) return;

  CanvasSaveGuard guard(canvas);
  canvas.save();
  // From here on bounds, masks and offscreen layers are in the layer's local units.
  canvas.transform(layer.transform);
  const TreeCall call{size, bypassCache, renderContext, options};
  if (const auto* group = dynamic_cast<const GroupLayer*>(&layer)) {
    paintGroup(canvas, *group, call);
  } else if (const auto* magnifier = dynamic_cast<const MagnifierLayer*>(&layer)) {
    paintMagnifier(canvas, *magnifier, call);
  } else {
    paintBodyLayer(canvas, layer, call);
  }
  canvas.restore();
}

void paintMaskAlpha(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size,
                     const std::optional<std::string>& editingLayerId) {
  if (!layer.isVisible || isEmptyRect(layer.bounds())) return;
  // A plain comparison of ids: the exception skippedWhileEdited makes for some text layers does
  // not apply, and text gives no silhouette anyway.
  if (editingLayerId && *editingLayerId == layer.id) return;
  CanvasSaveGuard guard(canvas);
  canvas.save();
  canvas.transform(layer.transform);
  if (const auto* shape = dynamic_cast<const ShapeLayer*>(&layer)) {
    ShapeMask::paintAlpha(canvas, *shape);
  } else if (dynamic_cast<const ImageLayer*>(&layer)) {
    // The image's own alpha becomes the stencil, so translucent pixels clip partially.
    layer.render(canvas, size);
  } else if (const auto* path = dynamic_cast<const PathLayer*>(&layer)) {
    const VectorPath& outline = path->fields().path;
    // An open path, or a closed one with fewer than three anchors, encloses nothing here and
    // leaves the stencil empty.
    if (outline.closed && outline.anchors.size() > 2) {
      canvas.drawPath(path->buildPath(), toolkit::Paint(toolkit::Color(0xFFFFFFFF)));
    }
  }
  canvas.restore();
}

void paintFrameBorder(toolkit::Canvas& canvas, const EditorLayer& maskLayer, const std::optional<FrameBorder>& border) {
  if (!border || !maskLayer.isVisible || isEmptyRect(maskLayer.bounds())) return;
  // No transform is applied, unlike in paintMaskAlpha, because the outline already comes in the
  // frame's space.
  const std::optional<toolkit::Path> outline = frameMaskOutline(maskLayer);
  if (!outline) return;
  canvas.drawPath(border->strokePath(*outline), border->paint());
}

}  // namespace kestrune
