#pragma once
// The pieces of the effect passes that LayerEffectRenderer drives through EffectPassParts: the
// pass plan, the body raster, the blit, the painters of shadows, glows, the inner rim, the satin
// and the colour overlay, and the effect key's tags. installEffectPasses puts them into the
// renderer's parts (leaving the stroke, bevel and material painters to their owners).
//
// Every painter draws into the canvas of the pass it is given, in pass pixels; images it makes
// for itself are let go before it returns. A painter given an empty body draws nothing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/layers/effects/effect_contour.h"
#include "app/layers/effects/layer_effect.h"
#include "app/services/effects/layer_effect_renderer.h"
#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class FillStyle;
class LayerMaterial;
class OuterGlowEffect;
class InnerGlowEffect;
class SatinEffect;

class EffectPasses {
 public:
  // One pass for everything, unless up to three outer effects carry a pass blend mode of their
  // own (each then gets its pass, the plain ones between them share source-over passes) or a
  // hollow layer's interior effects need modes of their own.
  static std::vector<_CompositePass> planCompositePasses(const EffectList& enabledEffects, bool hollow);
  // The interior passes of a hollow layer, or none when every interior effect can stay in the
  // body pass.
  static std::optional<std::vector<_CompositePass>> hollowInteriorPasses(const EffectList& enabledEffects);
  // The 17 modes a pass image may be composited with.
  static bool isPassBlendMode(toolkit::BlendMode mode);

  static toolkit::Image rasterizeBodyRegion(const EditorLayer& layer, toolkit::Size documentSize, const BodyRenderer& body,
                                            double rasterScale, const toolkit::Rect& region);
  static void blitPassImage(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset,
                            toolkit::BlendMode blendMode, double rasterScale, double opacity);

  static void paintOuterEffect(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& image,
                               toolkit::Offset bodyOffset, bool ownBlend, const std::optional<toolkit::Path>& tracedContour,
                               double outwardStrokeReach, const toolkit::Rect& layerBodyRect);
  static void paintInnerEffect(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& image,
                               toolkit::Offset bodyOffset);
  static void paintColorOverlay(toolkit::Canvas& canvas, const ColorOverlayEffect& overlay, const toolkit::Image& image,
                                toolkit::Offset bodyOffset);
  static void _paintInteriorEffect(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& silhouette,
                                   toolkit::Offset offset, const std::optional<StrokeContourContext>& strokeContext,
                                   const std::optional<_BevelContext>& bevelContext, const EffectList& effects);

  // A blurred, tinted copy of the image at `offset` (drop shadows, plain outer glows).
  static void _paintTintedBlur(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset,
                               const FillStyle& fill, toolkit::BlendMode blendMode, const toolkit::Rect& fillRect,
                               double opacity, double blur, double spread);
  // The inner rim: the body tinted, less its blurred copy at `shadowOffset`.
  static void _paintInnerTinted(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset bodyOffset,
                                const FillStyle& fill, toolkit::Offset shadowOffset, toolkit::BlendMode blendMode,
                                double opacity, double blur, double choke);

  // An opaque image of `rect`: black, and white where the image (grown by the spread and
  // blurred) lies.
  static toolkit::Image _amountImage(const toolkit::Image& image, toolkit::Offset offset, const toolkit::Rect& rect,
                                     double blur, double spread = 0);
  // The lookup strip of a contour (none for a linear one) and whether the contour-map program
  // and that strip are ready; a missing program or strip is asked for and waited on by settled
  // renders.
  struct ContourInputs {
    std::optional<toolkit::Image> lookup;
    bool ready = false;
  };
  static ContourInputs contourInputs(const std::optional<EffectContour>& contour, bool antiAliased);
  // The mask tinted with the fill over `rect`, cut to the body when one is given.
  static void _paintMaskTinted(toolkit::Canvas& canvas, const toolkit::Image& mask, const toolkit::Rect& rect,
                               const FillStyle& fill, toolkit::BlendMode blendMode, const toolkit::Rect& fillRect,
                               double opacity, const std::optional<toolkit::Image>& clipBody = std::nullopt,
                               toolkit::Offset clipOffset = {});
  static void _paintContouredOuterGlow(toolkit::Canvas& canvas, const OuterGlowEffect& glow, const toolkit::Image& image,
                                       toolkit::Offset offset, toolkit::BlendMode blendMode,
                                       const toolkit::Rect& imageRect);
  static void _paintContouredInnerGlow(toolkit::Canvas& canvas, const InnerGlowEffect& glow, const toolkit::Image& image,
                                       toolkit::Offset offset);
  static void _paintSatin(toolkit::Canvas& canvas, const SatinEffect& satin, const toolkit::Image& image,
                          toolkit::Offset offset);

  // The effect is drawn through the contour-map program (a contour, a range or a centre source).
  static bool usesContourMap(const LayerEffect& effect);

  // ---- key tags
  // The JSON text of the enabled effects (empty for none): the whole text, so that two
  // different lists never share a key.
  static std::string effectsHash(const EffectList& effects);
  // The generation tags of the layer and, for a group, of every layer below it, depth first.
  static std::string subtreeGenerations(const EditorLayer& layer);
  // The context under which a layer's strokes along the edge are traced: none without such a
  // stroke; its source key changes with the body's generations, the other effects and the
  // source tag.
  static std::optional<StrokeContourContext> tracedStrokeContextFor(const EditorLayer& layer,
                                                                    const EffectList& enabledEffects,
                                                                    const std::string& sourceTag, double rasterScale);
  static std::string tracedEdgeKeyFor(const StrokeContourContext& context);
  // "|sd=" + the source key + ":" + 1 when the outline under the edge key was traced from it.
  static std::string strokeDashTagFor(const StrokeContourContext& context);
  // "|gr=" and the gradient fill layer's ramp and placement, aspect included, in full.
  static std::string gradientTagFor(const EditorLayer& layer);
  // "|n=1" once the frost noise is built, "|n=0" before, for a glass that frosts or grains.
  static std::string frostTagFor(const LayerMaterial* material);
  // "|g=" and, for a generator layer or each one inside a group, its id and the key of the
  // raster shown for it ("-" for none); empty while no generator raster exists at all.
  static std::string generatorTagFor(const EditorLayer& layer);
  // "|ct=" and one mark per contour-mapped effect: 1 when it can be drawn now, else 0.
  static std::string contourTagFor(const EffectList& enabledEffects);
  // A texture material's colour map ("t"), and with a normal map the normal ("tn") and
  // occlusion ("ta") maps and whether the lighting program is loaded ("|ts=1"); empty for
  // any other material.
  static std::string textureTagFor(const LayerMaterial* material);
  // "|" + name + "=pending" while the texture cache holds no decoded image for the path, else
  // "|" + name + "=" + the decoded image's serial in hexadecimal.
  static std::string decodeTag(const std::string& name, const std::string& path);
  // "|wr=1" or "|wr=0" for the first rippled reflection, by whether the water program is
  // loaded; empty without one.
  static std::string waterShaderTagFor(const EffectList& enabledEffects);
  // "|dm=" and, for a layer with a displacement map or each one inside a group, its id, the
  // map's serial, the strength and "+" when the displaced body can be drawn (else "-").
  static std::string displacementTagFor(const EditorLayer& layer);
  // The context of a layer's bevel fields: none without a bevel; its source key changes with
  // the body's generations, the reflections and the source tag.
  static std::optional<_BevelContext> bevelFieldContextFor(const EditorLayer& layer, const EffectList& enabledEffects,
                                                           const std::string& sourceTag, double rasterScale);
  // "|bv=" + the source key + ":" + whether the bevel program is loaded, then per bevel
  // whether its field is fresh and its gloss, pattern (with the world offset of an unlinked
  // one) and contour are there.
  static std::string bevelTagFor(const _BevelContext& context, const EffectList& enabledEffects);
};

// Installs the plan, the body raster, the blit, the painters above and the key tags into
// LayerEffectRenderer's parts.
void installEffectPasses(EffectPassParts& parts);
void installEffectPasses();

}  // namespace kestrune
