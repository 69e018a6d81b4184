#pragma once
// Draws one layer body with its enabled layer effects and its material onto a canvas that the
// document painter has set up in the layer's local units. The effects are split into
// composite passes (groups of effects that share one blend mode); each pass is rendered into
// an offscreen image at a raster scale suited to the canvas, kept in LayerEffectCache so that
// an unchanged layer is redrawn by blitting, and blitted with its blend mode. A layer without
// enabled effects and without a material is simply painted.
//
// The pass plan, the body raster, the blit, the effect painters and the cache-key tags are
// separate pieces that the renderer reaches through EffectPassParts, installed at start-up
// by their owners (tests install their own). UI thread only; nothing here waits.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "app/layers/effects/bevel/blend_choice.h"
#include "app/layers/effects/layer_effect.h"
#include "app/layers/global_light.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

class BevelContour;
class BevelEmbossEffect;
class ColorOverlayEffect;
class DisplacementSpec;
class FillStyle;
class LayerMaterial;
class ReflectionEffect;
class StrokeEffect;
struct BevelTexture;
struct Color;

// Paints a body (or the shape the effects follow) on a canvas in the layer's local units.
using BodyRenderer = std::function<void(toolkit::Canvas& canvas)>;

// One composite pass of a plan: the image blitted with `blendMode`.
struct _CompositePass {
  toolkit::BlendMode blendMode = toolkit::BlendMode::srcOver;
  EffectList outerEffects{};     // outer effects painted into this pass, in order
  bool includesBody = false;     // the body pass: the body and its overlays
  EffectList interiorEffects{};  // interior effects painted alone (hollow layers only)
};

// What a layer's traced-edge strokes are traced from.
struct StrokeContourContext {
  std::string layerId;
  double rasterScale = 1;
  std::string sourceKey;
};

// What a layer's bevel fields are computed from.
struct _BevelContext {
  std::string layerId;
  std::string sourceKey;
  double rasterScale = 1;
  toolkit::Offset worldOffset{};  // the x and y translation of the layer's transform
};

// The named arguments of renderWithEffects.
struct EffectRenderOptions {
  // What lies beneath the layer, for materials that refract or blend with it, and the
  // document rectangle it covers.
  std::optional<toolkit::Image> backdrop{};
  std::optional<Rect> backdropWorldRect{};
  // Extra opacity of every pass at blit time.
  double blitOpacity = 1;
  // Paints the body instead of EditorLayer::render.
  BodyRenderer bodyRenderer{};
  // The body's rectangle in document units, for materials.
  std::optional<Rect> bodyWorldRect{};
  // The document light; GlobalLightScope::current when absent.
  std::optional<GlobalLight> globalLight{};
  // Paints the shape the effects follow when it differs from the visible body.
  BodyRenderer silhouetteRenderer{};
  // The object the layer is, when a paint that keeps out of the cache may still keep the
  // layer's passes for a FlattenSnapshotKeeping living on this thread: they are keyed by the
  // object's identity as well as the layer id, so only a paint of this very object finds them.
  std::shared_ptr<const void> keptObject{};
};

// The pieces the renderer drives. An empty slot means its owner is not installed: the plan,
// the body raster, the blit and the effects hash are needed for any pass (without them a layer
// is painted without its effects); an empty painter draws nothing, an empty tag adds nothing
// to the key, the body is not submerged, a material draws the plain body, a pattern is not
// there yet, and no layer is live.
struct EffectPassParts {
  // ---- plan, body raster, blit
  std::function<std::vector<_CompositePass>(const EffectList& enabledEffects, bool hollow)> planPasses;
  // The body painted at the raster scale into an image of `region`: the part of the layer's
  // raster bounds, in pixels at that scale, that the passes need (all of it, unless the passes
  // are cut to the clip); the image's top-left pixel is the region's top-left corner.
  std::function<toolkit::Image(const EditorLayer& layer, toolkit::Size documentSize, const BodyRenderer& body,
                               double rasterScale, const toolkit::Rect& region)>
      rasterizeBody;
  // Cuts the body at an enabled reflection's waterline; the image itself when none applies.
  std::function<toolkit::Image(toolkit::Image body, toolkit::Offset bodyOffset, const EffectList& effects,
                               const toolkit::Rect& scaledLayerBounds)>
      submergeBody;
  std::function<void(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset,
                     toolkit::BlendMode blendMode, double rasterScale, double opacity)>
      blit;

  // ---- painters, each drawing one effect into a pass canvas
  std::function<void(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& image,
                     toolkit::Offset bodyOffset, bool passIsSourceOver, const std::optional<toolkit::Path>& tracedContour,
                     double outwardStrokeReach, const toolkit::Rect& scaledLayerBounds)>
      paintOuter;
  std::function<void(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& silhouette,
                     toolkit::Offset offset, const std::optional<StrokeContourContext>& strokeContext,
                     const std::optional<_BevelContext>& bevelContext, const EffectList& effects)>
      paintInteriorEffect;
  std::function<void(toolkit::Canvas& canvas, const ColorOverlayEffect& effect, const toolkit::Image& silhouette,
                     toolkit::Offset offset)>
      paintFill;
  std::function<void(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& silhouette,
                     toolkit::Offset offset)>
      paintInner;
  std::function<void(toolkit::Canvas& canvas, const StrokeEffect& stroke, const toolkit::Image& silhouette,
                     toolkit::Offset offset)>
      paintStroke;
  std::function<void(toolkit::Canvas& canvas, const StrokeEffect& stroke, const toolkit::Image& silhouette,
                     toolkit::Offset offset, const std::optional<StrokeContourContext>& strokeContext)>
      paintDashedStroke;
  std::function<void(toolkit::Canvas& canvas, const BevelEmbossEffect& bevel, const toolkit::Image& silhouette,
                     toolkit::Offset offset, const std::optional<_BevelContext>& bevelContext, const EffectList& effects)>
      paintBevelEmboss;
  // A reflection of the body (the body image, not the silhouette) below or beside it: flat at
  // waterline angle 0, turned about its pivot otherwise. `layerBodyRect` is the layer's bounds
  // at the raster scale; `blendMode` the mode the outer painter chose for it.
  std::function<void(toolkit::Canvas& canvas, const ReflectionEffect& reflection, const toolkit::Image& body,
                     toolkit::Offset bodyOffset, toolkit::BlendMode blendMode, const toolkit::Rect& layerBodyRect)>
      paintReflection;

  // ---- the effect key's parts and the two source contexts
  std::function<std::string(const EffectList& effects)> effectsHash;
  std::function<std::string(const LayerMaterial* material)> textureTag;
  std::function<std::string(const LayerMaterial* material)> frostTag;
  std::function<std::string(const EditorLayer& layer)> generatorTag;
  std::function<std::string(const EditorLayer& layer)> gradientTag;
  std::function<std::string(const EffectList& enabledEffects)> waterShaderTag;
  std::function<std::string(const EditorLayer& layer)> displacementTag;
  std::function<std::optional<StrokeContourContext>(const EditorLayer& layer, const EffectList& enabledEffects,
                                                    const std::string& sourceTag, double rasterScale)>
      strokeContourContextFor;
  std::function<std::string(const StrokeContourContext& context)> strokeDashTag;
  std::function<std::optional<_BevelContext>(const EditorLayer& layer, const EffectList& enabledEffects,
                                             const std::string& sourceTag, double rasterScale)>
      bevelContextFor;
  std::function<std::string(const _BevelContext& context, const EffectList& enabledEffects)> bevelTag;
  std::function<std::string(const EffectList& enabledEffects)> contourTag;
  // The stroke contour cache's key of a context, and the traced contour held under a key.
  std::function<std::string(const StrokeContourContext& context)> edgeKey;
  std::function<std::optional<toolkit::Path>(const std::string& edgeKey)> tracedContour;

  // ---- material and patterns
  std::function<void(toolkit::Canvas& canvas, const LayerMaterial& material, const toolkit::Image& body,
                     toolkit::Offset bodyOffset, const std::optional<toolkit::Image>& backdrop,
                     const std::optional<Rect>& backdropWorldRect, double rasterScale,
                     const std::optional<Rect>& bodyWorldRect, bool isText)>
      paintMaterial;
  // The material texture cache: the decoded image of a pattern id, and a load request.
  std::function<std::optional<toolkit::Image>(const std::string& patternId)> materialTexture;
  std::function<void(const std::string& patternId)> requestMaterialTexture;
  // The seamless pattern cache: the tile of a pattern id, and whether it is ready.
  std::function<std::optional<toolkit::Image>(const std::string& patternId)> seamlessPattern;
  std::function<bool(const std::string& patternId)> seamlessPatternReady;
  // Complete when the pattern's load is over (it may have failed: look again).
  std::function<QCoro::Task<void>(const std::string& patternId)> ensureMaterialTexture;
  std::function<QCoro::Task<void>(const std::string& patternId)> ensureSeamlessPattern;

  // ---- readiness of what other owners load, read by the key tags: the texture-lighting and
  // water-reflection programs, and a displacement map decoded from these very bytes with the
  // displacement program loaded. Empty: not there.
  std::function<bool()> textureLightingLoaded;
  std::function<bool()> waterReflectionLoaded;
  std::function<bool(const std::string& layerId, const DisplacementSpec& displacement)> displacementMapReady;

  // ---- live renders: a layer any of these answers true for is drawn fresh and kept nowhere
  // (a live mask stroke, brush stroke, deform patch or floating selection).
  std::vector<std::function<bool(const std::string& layerId)>> liveLayerTests;

  bool canRenderPasses() const { return planPasses && rasterizeBody && blit && effectsHash; }
};

class LayerEffectRenderer {
 public:
  // The parts in effect.
  static EffectPassParts& parts();

  // Draws the layer body with its enabled effects and material. The canvas's transform maps
  // the layer's local units to device pixels; the document size is handed to
  // EditorLayer::render; with bypassCache the passes are drawn fresh and kept nowhere, unless
  // the options name the layer's object and a flatten keeps them (EffectRenderOptions::keptObject).
  static void renderWithEffects(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size documentSize,
                                bool bypassCache, const EffectRenderOptions& options = {});

  // How far the effects paint outside a body of that size (effectOutwardReach).
  static double maxOutwardReach(const EffectList& effects, double height, double width);

  // Fill opacity 0 or below and no material: the layer shows only its effects.
  static bool isHollow(const EditorLayer& layer);

  // The pixels per layer unit of the passes: 1 for glass; else the canvas's device scale
  // quantised to 1..4, lowered in quarter steps (never below 1) until the raster bounds grown
  // by the effects' reach hold at most kMaxPassPixels.
  static double rasterScaleFor(const toolkit::Canvas& canvas, const EditorLayer& layer, const EffectList& effects);

  // Passes larger than this many pixels are never allocated.
  static constexpr std::int64_t kMaxPassPixels = 16'000'000;

  // The pass images of a plan, in plan order, and the offset (layer units, from the top-left
  // corner of the layer's bounds) at which all of them belong. `refused`: the passes would
  // have been larger than kMaxPassPixels, and nothing was drawn. `clipped`: they were cut to
  // the clip (a pass too large otherwise), so they show only what lies within it.
  struct _PassImages {
    std::vector<toolkit::Image> images;
    toolkit::Offset offset{};
    bool refused = false;
    bool clipped = false;
  };
  // `effects` are the enabled, resolved effects and `passes` their plan, both at scale 1.
  // `clip` is the canvas's clip in layer units; a pass is cut to it (grown by the reach) only
  // when it would otherwise be larger than kMaxPassPixels.
  static _PassImages _renderToImages(const EditorLayer& layer, toolkit::Size documentSize, const EffectList& effects,
                                     const std::vector<_CompositePass>& passes,
                                     const std::optional<toolkit::Image>& backdrop,
                                     const std::optional<Rect>& backdropWorldRect, double rasterScale,
                                     const std::optional<_BevelContext>& bevelContext, const BodyRenderer& bodyRenderer,
                                     const std::optional<Rect>& bodyWorldRect,
                                     const std::optional<StrokeContourContext>& strokeContext,
                                     const BodyRenderer& silhouetteRenderer,
                                     const std::optional<toolkit::Rect>& clip = std::nullopt);

  // The body pass: the body (at the body alpha) or its material, then on the silhouette the
  // colour overlays, the inner effects but bevels, the strokes and last the bevels.
  static void _paintBodyAndOverlays(toolkit::Canvas& canvas, const EditorLayer& layer, const EffectList& effects,
                                    const toolkit::Image& bodyImage, toolkit::Offset bodyOffset,
                                    const std::optional<toolkit::Image>& backdrop, double rasterScale,
                                    const std::optional<Rect>& backdropWorldRect,
                                    const std::optional<_BevelContext>& bevelContext,
                                    const std::optional<Rect>& bodyWorldRect,
                                    const std::optional<StrokeContourContext>& strokeContext,
                                    const toolkit::Image& silhouette);

  // One stroke: the plain stroke when it is solid without offset, else along the traced edge.
  // Any other effect draws nothing.
  static void paintBorder(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& silhouette,
                           toolkit::Offset offset, const std::optional<StrokeContourContext>& strokeContext);

  // A paint of the blend mode that colours with the fill scaled by the opacity: a solid
  // colour, or the fill's gradient laid over the rectangle.
  static toolkit::Paint tintPaint(const FillStyle& fill, toolkit::BlendMode blendMode, const toolkit::Rect& rect,
                                   double opacity);
  // The colour with its alpha multiplied by the factor, held to 0..1.
  static Color scaledColor(const Color& color, double factor);
  // A new image `pad` transparent pixels larger on every side, holding the image at (pad, pad).
  static toolkit::Image paddedImage(const toolkit::Image& image, int pad);
  // The decoded pattern of a bevel texture, or none yet; with `request` a missing one is asked for.
  static std::optional<toolkit::Image> patternImage(const BevelTexture& texture, bool request = true);

  // ---- strokes (stroke_painter.cpp)
  // The solid stroke without offset, from the silhouette alone: 33 stamps of it around a circle
  // of the outward width, coloured, less the silhouette eroded by the inward width.
  static void paintSolidStroke(toolkit::Canvas& canvas, const StrokeEffect& stroke, const toolkit::Image& silhouette,
                               toolkit::Offset offset);
  // (0, 0), and for a radius above 0 the 32 points around the circle of that radius.
  static std::vector<toolkit::Offset> dilateShifts(double radius);
  // Dashed, dotted and offset strokes, along the silhouette's traced outline once it has been
  // traced (nothing before).
  static void paintTracedStroke(toolkit::Canvas& canvas, const StrokeEffect& stroke, const toolkit::Image& silhouette,
                                toolkit::Offset offset, const std::optional<StrokeContourContext>& strokeContext);
  // Keeps what was drawn only between the outline grown by `inner` and grown by `outer`.
  static void _clipToBand(toolkit::Canvas& canvas, const toolkit::Path& outline, const toolkit::Rect& rect, double inner,
                          double outer);
  // The outline's shape grown (distance above 0) or shrunk (below 0), in opaque white.
  static void _drawGrownShape(toolkit::Canvas& canvas, const toolkit::Path& outline, double distance);

  // ---- bevel and emboss (bevel_emboss_painter.cpp)
  // Highlight and shadow of the bevel from the layer's bevel field, or nothing while a resource
  // it needs is missing (the wait is registered with the bevel field cache's watches).
  static void paintBevelFromField(toolkit::Canvas& canvas, const BevelEmbossEffect& bevel,
                                  const toolkit::Image& silhouette, toolkit::Offset offset,
                                  const std::optional<_BevelContext>& bevelContext, const EffectList& effects);
  // The canvas mode a highlight or shadow pass is blitted with (extended modes mapped to the
  // nearest canvas mode).
  static toolkit::BlendMode bevelPassBlendMode(const BlendChoice& choice);
  // The inner and outer edge of the first stroke of the list, (0, 0) without one.
  static std::pair<double, double> bevelStrokeBand(const EffectList& effects);
  // The bevel field cache's key of a context and pad.
  static std::string bevelFieldKey(const _BevelContext& context, int pad);
  // The lookup texture of a bevel's own contour, or none while it is decoded.
  static std::optional<toolkit::Image> _profileLut(const BevelContour& contour);
};

// Installs other parts for as long as it lives (tests), putting the previous ones back.
class ScopedEffectPassParts {
 public:
  explicit ScopedEffectPassParts(EffectPassParts parts);
  ~ScopedEffectPassParts();
  ScopedEffectPassParts(const ScopedEffectPassParts&) = delete;
  ScopedEffectPassParts& operator=(const ScopedEffectPassParts&) = delete;

 private:
  EffectPassParts previous_;
};

}  // namespace kestrune
