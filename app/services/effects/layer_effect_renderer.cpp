/*
 * Draws a layer with its effects by splitting them into composite passes, rendering each pass to
 * an image and blitting the images in order. The drawing itself goes through a replaceable table
 * of functions; this code decides the raster scale, the cache key, the pass rectangle and the
 * painting order. A render first settles the effects, scale and key, then blits the cached passes
 * if all are there. Otherwise it rasterises the body and silhouette, paints every pass and stores
 * the images unless they are live or cut to the clip. Where passes can't be made, the body is
 * painted alone.
 */
#include "app/services/effects/layer_effect_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "app/core/color/color.h"
#include "app/core/log.h"
#include "app/core/number_text.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/bevel/bevel_settings.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/layers/effects/kinds/global_light_resolution.h"
#include "app/core/fill_style.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/render_context.h"
#include "app/services/effects/image_serial.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("effects");
  return l;
}

// One line per layer id and reason, however often the layer is painted.
void logOnce(const std::string& reason, const std::string& layerId, const std::string& line) {
  // The text is not part of the pair: a later line with the same reason and layer id is dropped
  // even if its words differ.
  static std::set<std::pair<std::string, std::string>> logged;
  if (logged.emplace(reason, layerId).second) log().warning(line);
}

toolkit::Rect toToolkit(const Rect& r) { return toolkit::Rect::fromLTRB(r.left, r.top, r.right, r.bottom); }

toolkit::Rect scaled(const toolkit::Rect& r, double s) {
  return s == 1 ? r : toolkit::Rect::fromLTRB(r.left * s, r.top * s, r.right * s, r.bottom * s);
}

// Counts in double and rounds each side up, so 10.2 x 3 gives 11 x 3 = 33. Negative sides count as
// 0. Products too large for the integer type, or not finite, become a huge count, so a comparison
// with the pixel limit still refuses them.
std::int64_t pixelsOf(double width, double height) {
  const double w = std::ceil(std::max(0.0, width));
  const double h = std::ceil(std::max(0.0, height));
  const double n = w * h;
  return n >= 9.0e18 || !std::isfinite(n) ? std::int64_t(9'000'000'000'000'000'000) : static_cast<std::int64_t>(n);
}

void paintBody(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size documentSize,
               const BodyRenderer& bodyRenderer) {
  if (bodyRenderer) {
    bodyRenderer(canvas);
  } else {
    layer.render(canvas, documentSize);
  }
}

// Keeps the order and drops null entries along with disabled ones; later loops dereference the
// effects without testing them. When nothing is dropped the given list is returned as it is.
EffectList enabledOf(const EffectList& effects) {
  EffectList::Items kept;
  for (const auto& e : effects) {
    if (e && e->isEnabled) kept.push_back(e);
  }
  if (kept.size() == effects.size()) return effects;
  return EffectList(std::move(kept));
}

EffectList scaledEffects(const EffectList& effects, double scale) {
  EffectList::Items out;
  out.reserve(effects.size());
  for (const auto& e : effects) out.push_back(e->scaledBy(scale));
  return EffectList(std::move(out));
}

std::string hexOf(std::uint64_t value) {
  std::ostringstream s;
  s << std::hex << value;
  return s.str();
}

// A tag function that is not installed adds nothing to the key.
std::string tagOf(const std::function<std::string(const EditorLayer&)>& tag, const EditorLayer& layer) {
  return tag ? tag(layer) : std::string();
}

// Apart from the scale, these are references to the caller's values, so the struct must not
// outlive the call it is built for.
struct KeyInputs {
  const EditorLayer& layer;
  const EffectList& effects;
  const std::optional<toolkit::Image>& backdrop;
  double rasterScale;
  const std::string& generatorTag;
  const std::string& gradientTag;
  const std::optional<StrokeContourContext>& strokeContext;
  const std::optional<_BevelContext>& bevelContext;
};

// The effect key: the effects hash, the material with the backdrop, texture and frost tags (the
// backdrop alone without a material), the generator, gradient, fill, water, stroke dash,
// bevel, contour and displacement tags, and the raster scale.
std::string effectKeyFor(const EffectPassParts& p, const KeyInputs& in) {
  const LayerMaterial* material = in.layer.material.get();
  std::string key = p.effectsHash(in.effects);
  // The backdrop enters the key by its serial number, so a new backdrop image gives a new key even
  // when its pixels are equal.
  const std::string backdropTag = in.backdrop ? "|b=" + hexOf(imageSerialOf(*in.backdrop)) : std::string();
  const std::string materialHash = MaterialRegistry::hashOf(material);
  if (!materialHash.empty()) {
    key += "|m=" + materialHash + backdropTag;
    if (p.textureTag) key += p.textureTag(material);
    if (p.frostTag) key += p.frostTag(material);
  } else {
    key += backdropTag;
  }
  key += in.generatorTag;
  key += in.gradientTag;
  // Fill opacity and, further down, the raster scale are written only when they differ from 1.
  // Whatever changes the rendered pixels has to reach this key, or a stale pass would be blitted.
  if (in.layer.fillOpacity != 1) key += "|f=" + doubleText(in.layer.fillOpacity);
  if (p.waterShaderTag) key += p.waterShaderTag(in.effects);
  if (in.strokeContext && p.strokeDashTag) key += p.strokeDashTag(*in.strokeContext);
  if (in.bevelContext && p.bevelTag) key += p.bevelTag(*in.bevelContext, in.effects);
  if (p.contourTag) key += p.contourTag(in.effects);
  key += tagOf(p.displacementTag, in.layer);
  if (in.rasterScale != 1) key += "|rs=" + doubleText(in.rasterScale);
  return key;
}

// One matching test is enough to make the layer live; empty test functions are skipped.
bool isLive(const EffectPassParts& p, const std::string& layerId) {
  return std::any_of(p.liveLayerTests.begin(), p.liveLayerTests.end(),
                     [&](const auto& test) { return test && test(layerId); });
}

bool anyStrokeWithOffset(const EffectList& effects) {
  return std::any_of(effects.begin(), effects.end(), [](const LayerEffectPtr& e) {
    const auto* stroke = dynamic_cast<const StrokeEffect*>(e.get());
    return stroke && stroke->offset != 0;
  });
}

}  // namespace

// Hands out the one table of the process by reference, so an installation takes effect for every
// later call.
EffectPassParts& LayerEffectRenderer::parts() {
  static EffectPassParts installed;
  return installed;
}

// Takes the installed table out before putting the new one in, and the destructor puts it back.
// Nested scopes therefore have to end in the reverse order of their creation.
ScopedEffectPassParts::ScopedEffectPassParts(EffectPassParts parts) : previous_(std::move(LayerEffectRenderer::parts())) {
  LayerEffectRenderer::parts() = std::move(parts);
}

ScopedEffectPassParts::~ScopedEffectPassParts() { LayerEffectRenderer::parts() = std::move(previous_); }

// Height comes before width here, unlike in most size arguments; both are plain doubles, so
// swapping them would compile.
double LayerEffectRenderer::maxOutwardReach(const EffectList& effects, double height, double width) {
  return effectOutwardReach(effects, height, width);
}

// A material keeps the layer from being hollow even at a fill opacity of 0.
bool LayerEffectRenderer::isHollow(const EditorLayer& layer) {
  return layer.fillOpacity <= 0 && layer.material == nullptr;
}

// Picks how many raster pixels a layer unit gets: the canvas's device scale, at least 1 before
// quantising, lowered when the grown bounds would exceed the pixel limit. Glass is rasterised at 1
// whatever the canvas scale.
double LayerEffectRenderer::rasterScaleFor(const toolkit::Canvas& canvas, const EditorLayer& layer,
                                            const EffectList& effects) {
  if (dynamic_cast<const GlassMaterial*>(layer.material.get()) != nullptr) return 1;
  const double device = CanvasRenderContext::instance().deviceScaleOf(canvas.getTransform());
  const double scale = quantizeOffscreenScale(std::max(1.0, device));
  if (scale == 1) return 1;
  const Rect r = livePaintBoundsOf(layer);
  const double reach = maxOutwardReach(effects, r.height(), r.width());
  const double area = std::max(0.0, r.width() + 2 * reach) * std::max(0.0, r.height() + 2 * reach);
  const double budget = static_cast<double>(kMaxPassPixels);
  // An area of 0 also returns here, so the division below never meets it.
  if (!(area * scale * scale > budget)) return scale;
  // Rounds down to a quarter step so the result stays within the limit. With a budget 6 times the
  // area, the root is about 2.45, which is 9.8 quarters, so 9 are kept and the scale is 2.25.
  const double fitting = std::floor(std::sqrt(budget / area) / 0.25) * 0.25;
  // The scale doesn't fall below 1, so a very large layer can still exceed the limit; the pass
  // rectangle is then cut or refused during rendering.
  return fitting > 1 ? fitting : 1;
}

void LayerEffectRenderer::renderWithEffects(toolkit::Canvas& canvas, const EditorLayer& layer,
                                            toolkit::Size documentSize, bool bypassCache,
                                            const EffectRenderOptions& options) {
  // 1. The light written into the effects that follow it; the enabled ones in order.
  const GlobalLight light = options.globalLight.value_or(GlobalLightScope::current());
  // The light is resolved before the key is built, so the key hashes the effects as they will be
  // painted.
  const EffectList effects = enabledOf(resolveGlobalLightAll(layer.effects, light));

  // 2. Nothing to separate: the body alone.
  if (effects.empty() && layer.material == nullptr) {
    paintBody(canvas, layer, documentSize, options.bodyRenderer);
    return;
  }
  const EffectPassParts& p = parts();
  if (!p.canRenderPasses()) {
    // The empty layer id makes this one line for the whole run, not one per layer.
    logOnce("parts", "", "[effects] no pass painters are installed - layers are painted without their effects");
    paintBody(canvas, layer, documentSize, options.bodyRenderer);
    return;
  }

  // 3. The raster scale.
  const double rasterScale = rasterScaleFor(canvas, layer, effects);

  // 4. The two source contexts and the effect key.
  const std::string generatorTag = tagOf(p.generatorTag, layer);
  const std::string gradientTag = tagOf(p.gradientTag, layer);
  const std::string sourceTag = generatorTag + gradientTag;
  // Both contexts are made before the key because their tags are part of it. They receive the
  // generator and gradient tags joined, and the raster scale.
  const std::optional<StrokeContourContext> strokeContext =
      p.strokeContourContextFor ? p.strokeContourContextFor(layer, effects, sourceTag, rasterScale) : std::nullopt;
  const std::optional<_BevelContext> bevelContext =
      p.bevelContextFor ? p.bevelContextFor(layer, effects, sourceTag, rasterScale) : std::nullopt;
  // The key takes the effects unscaled, with the raster scale as a part of its own; the scaled
  // effects used for rendering follow from these two.
  const std::string effectKey = effectKeyFor(p, {layer, effects, options.backdrop, rasterScale, generatorTag,
                                                 gradientTag, strokeContext, bevelContext});

  // 5. A live render is drawn fresh and kept nowhere. A flatten's passes are kept under the
  // layer object's identity: a layer is an immutable value, so an edit makes a new object and
  // the passes of the old one are never found again. The page size is part of the key: one
  // object may sit on pages of two sizes, and some kinds place their pixels by the page.
  FlattenSnapshotKeeping* keeping =
      bypassCache && options.keptObject && !isLive(p, layer.id) ? FlattenSnapshotKeeping::current() : nullptr;
  // Keeping a flatten's passes overrides the bypass, so such a render both reads and fills the
  // cache. Keeping is never set for a layer that a live test names.
  const bool live = !keeping && (bypassCache || isLive(p, layer.id));
  const std::string passKey =
      keeping ? effectKey + "|flatten=" + hexOf(objectSerialOf(options.keptObject)) + "@" +
                    doubleText(documentSize.width) + "x" + doubleText(documentSize.height)
              : effectKey;

  // 6. The plan.
  const std::vector<_CompositePass> passes = p.planPasses(effects, isHollow(layer));
  if (passes.empty()) {
    paintBody(canvas, layer, documentSize, options.bodyRenderer);
    return;
  }
  const Rect bounds = layer.bounds();
  // Cached offsets are relative to this corner, so a stored pass is placed by the layer's current
  // bounds.
  const toolkit::Offset origin(bounds.left, bounds.top);
  LayerEffectCache& cache = LayerEffectCache::instance();

  // 7. All passes cached: blit them. A miss renders every pass again.
  if (!live) {
    // The hits are gathered before anything is drawn. Blitting them one by one would leave part of
    // the layer on the canvas when a later pass is missing, and the full render would then draw it
    // twice.
    std::vector<_CacheEntry> hits;
    hits.reserve(passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
      auto entry = cache.touch(LayerEffectCache::keyComposite(layer.id, passKey, static_cast<int>(i)));
      if (!entry) break;
      hits.push_back(std::move(*entry));
    }
    if (hits.size() == passes.size()) {
      for (std::size_t i = 0; i < passes.size(); ++i) {
        // Blend mode and blit opacity are applied here and not baked into the image, so the same
        // stored pass serves any blit opacity.
        p.blit(canvas, hits[i].image, origin + hits[i].offset, passes[i].blendMode, rasterScale, options.blitOpacity);
      }
      return;
    }
  }

  // 8. Render and blit.
  _PassImages rendered = _renderToImages(layer, documentSize, effects, passes, options.backdrop,
                                         options.backdropWorldRect, rasterScale, bevelContext, options.bodyRenderer,
                                         options.bodyWorldRect, strokeContext, options.silhouetteRenderer,
                                         canvas.getLocalClipBounds());
  if (rendered.refused) {
    logOnce("too large", layer.id,
            "[effects] the effect passes of layer " + layer.id + " would be larger than " +
                std::to_string(kMaxPassPixels) + " pixels - the layer is painted without its effects");
    paintBody(canvas, layer, documentSize, options.bodyRenderer);
    return;
  }
  // The list is empty when nothing of the layer reaches the clip; then nothing is drawn, and the
  // body is not painted as a substitute.
  for (std::size_t i = 0; i < rendered.images.size() && i < passes.size(); ++i) {
    p.blit(canvas, rendered.images[i], origin + rendered.offset, passes[i].blendMode, rasterScale,
           options.blitOpacity);
  }

  // 9. A live render (or one cut to the clip) lets go of its images; else they are kept.
  if (live || rendered.clipped) {
    for (auto& image : rendered.images) disposeEffectImage(image);
    return;
  }
  for (std::size_t i = 0; i < rendered.images.size(); ++i) {
    const std::string key = LayerEffectCache::keyComposite(layer.id, passKey, static_cast<int>(i));
    // Storing comes after the blit because it moves the image away, and the cache may evict an
    // image at once if it is larger than the budget.
    cache.put(key, std::move(rendered.images[i]), rendered.offset);
    if (keeping) keeping->noteStoredEffectPass(key);
  }
}

LayerEffectRenderer::_PassImages LayerEffectRenderer::_renderToImages(
    const EditorLayer& layer, toolkit::Size documentSize, const EffectList& effects,
    const std::vector<_CompositePass>& passes, const std::optional<toolkit::Image>& backdrop,
    const std::optional<Rect>& backdropWorldRect, double rasterScale, const std::optional<_BevelContext>& bevelContext,
    const BodyRenderer& bodyRenderer, const std::optional<Rect>& bodyWorldRect,
    const std::optional<StrokeContourContext>& strokeContext, const BodyRenderer& silhouetteRenderer,
    const std::optional<toolkit::Rect>& clip) {
  // From here on lengths are in raster pixels, until the offset at the end is turned back into
  // layer units.
  const EffectPassParts& p = parts();

  // 1. The effects and their plan at the raster scale.
  EffectList fx = effects;
  std::vector<_CompositePass> plan = passes;
  if (rasterScale != 1) {
    fx = scaledEffects(effects, rasterScale);
    // Planned again so that the passes hold the scaled effects. The caller pairs image i with pass
    // i of the unscaled plan, so both plans must have the same order.
    plan = p.planPasses(fx, isHollow(layer));
  }

  // 2. The raster bounds and the bounds at the raster scale.
  const toolkit::Rect rasterBounds = scaled(toToolkit(livePaintBoundsOf(layer)), rasterScale);
  // The layer's own bounds, kept apart from the raster bounds above: the waterline cut and the
  // outer effects are given these.
  const toolkit::Rect layerBounds = scaled(toToolkit(layer.bounds()), rasterScale);

  // 3. The pass rectangle: the raster bounds grown by the reach. One too large to allocate is
  // cut to the clip grown by the reach, and refused when that is still too large. A cut pass
  // needs only the body within it (nothing beyond the reach of the clip shows), and the body
  // sits at the top-left corner of what is rasterised of it.
  const double reach = maxOutwardReach(fx, rasterBounds.height(), rasterBounds.width());
  toolkit::Rect grown = rasterBounds.inflate(reach);
  toolkit::Rect bodyRegion = rasterBounds;
  _PassImages out;
  if (pixelsOf(grown.width(), grown.height()) > kMaxPassPixels) {
    if (!clip) {
      out.refused = true;
      return out;
    }
    // The reach was measured on the scaled effects, so only the clip is scaled here. A clip from 0
    // to 100 at scale 2 with a reach of 20 becomes -20 to 220.
    const toolkit::Rect cut = grown.intersect(scaled(*clip, rasterScale).inflate(reach));
    if (pixelsOf(cut.width(), cut.height()) > kMaxPassPixels) {
      out.refused = true;
      return out;
    }
    // Set before the early return below, so that an empty result is treated as cut and not as
    // refused.
    out.clipped = true;
    bodyRegion = rasterBounds.intersect(cut);
    if (cut.isEmpty() || bodyRegion.isEmpty()) return out;  // nothing of it reaches the clip
    grown = cut;
  }
  const toolkit::Offset bodyOffset = bodyRegion.topLeft();
  // Rounded up so that a fractional last column or row still has a pixel to land in.
  const int width = static_cast<int>(std::ceil(std::max(0.0, grown.width())));
  const int height = static_cast<int>(std::ceil(std::max(0.0, grown.height())));
  const toolkit::Offset imageOrigin = grown.topLeft();

  // 4. The body and the silhouette, each cut at an enabled reflection's waterline.
  auto rasterize = [&](const BodyRenderer& renderer) {
    toolkit::Image image = p.rasterizeBody(layer, documentSize, renderer, rasterScale, bodyRegion);
    return p.submergeBody ? p.submergeBody(std::move(image), bodyOffset, fx, layerBounds) : image;
  };
  toolkit::Image body = rasterize(bodyRenderer);
  // Without a silhouette renderer this is a second handle to the body's image and not another
  // rasterisation.
  toolkit::Image silhouette = silhouetteRenderer ? rasterize(silhouetteRenderer) : body;
  const bool ownSilhouette = static_cast<bool>(silhouetteRenderer);

  // 5. The traced contour for strokes off the edge.
  const double strokeReach = outwardStrokeReach(fx);
  std::optional<toolkit::Path> contour;
  // Tracing is skipped unless a stroke sits off the edge. Without it the outer painters get an
  // empty contour and just the stroke reach.
  if (strokeContext && anyStrokeWithOffset(fx) && p.edgeKey && p.tracedContour) {
    contour = p.tracedContour(p.edgeKey(*strokeContext));
  }

  // 6. Every pass: its outer effects, its interior effects, and the body pass.
  out.images.reserve(plan.size());
  for (const _CompositePass& pass : plan) {
    out.images.push_back(toolkit::drawToImageSync(width, height, [&](toolkit::Canvas& c) {
      // Painters work in raster coordinates, where the body sits at its offset; this shift brings
      // the pass rectangle's corner to pixel 0, 0.
      c.translate(-imageOrigin.dx, -imageOrigin.dy);
      const bool sourceOver = pass.blendMode == toolkit::BlendMode::srcOver;
      if (p.paintOuter) {
        for (const auto& e : pass.outerEffects) {
          const bool reflection = dynamic_cast<const ReflectionEffect*>(e.get()) != nullptr;
          // A reflection is painted from the body; the other outer effects are shaped by the
          // silhouette, which may come from a different renderer.
          p.paintOuter(c, *e, reflection ? body : silhouette, bodyOffset, sourceOver, contour, strokeReach,
                       layerBounds);
        }
      }
      if (p.paintInteriorEffect) {
        for (const auto& e : pass.interiorEffects) {
          p.paintInteriorEffect(c, *e, silhouette, bodyOffset, strokeContext, bevelContext, fx);
        }
      }
      if (pass.includesBody) {
        _paintBodyAndOverlays(c, layer, fx, body, bodyOffset, backdrop, rasterScale, backdropWorldRect, bevelContext,
                              bodyWorldRect, strokeContext, silhouette);
      }
    }));
  }

  // 7. Let go of the body and silhouette; one offset for every pass.
  if (ownSilhouette) disposeEffectImage(silhouette);
  disposeEffectImage(body);
  const Rect bounds = layer.bounds();
  // With scale 2, a layer at x = 100 and a raster reach of 20, the image starts at 200 - 20 = 180,
  // and 180 / 2 - 100 = -10 layer units.
  out.offset = imageOrigin / rasterScale - toolkit::Offset(bounds.left, bounds.top);
  return out;
}

// Paints the body first and then the effects that lie on it, in one loop per category. The
// category decides what covers what; the order of the effect list counts only within a loop.
void LayerEffectRenderer::_paintBodyAndOverlays(toolkit::Canvas& canvas, const EditorLayer& layer,
                                                const EffectList& effects, const toolkit::Image& bodyImage,
                                                toolkit::Offset bodyOffset,
                                                const std::optional<toolkit::Image>& backdrop, double rasterScale,
                                                const std::optional<Rect>& backdropWorldRect,
                                                const std::optional<_BevelContext>& bevelContext,
                                                const std::optional<Rect>& bodyWorldRect,
                                                const std::optional<StrokeContourContext>& strokeContext,
                                                const toolkit::Image& silhouette) {
  const EffectPassParts& p = parts();
  // 1.-3. The body at the body alpha, or its material.
  const double alpha = bodyAlphaFor(layer);
  if (layer.material == nullptr) {
    toolkit::Paint paint;
    if (alpha < 1) paint.color = toolkit::Color(0xFFFFFFFF).withOpacity(alpha);
    canvas.drawImage(bodyImage, bodyOffset, paint);
  } else {
    // A material may take several draws, so it is faded as a group: everything up to the matching
    // restore is composited once at the body alpha. Fading each draw would let lower ones show
    // through.
    const bool faded = alpha < 1;
    if (faded) {
      toolkit::Paint paint;
      paint.color = toolkit::Color(0xFFFFFFFF).withOpacity(alpha);
      canvas.saveLayer(toolkit::Rect::fromLTWH(bodyOffset.dx, bodyOffset.dy, bodyImage.width(), bodyImage.height()),
                       paint);
    }
    if (p.paintMaterial) {
      p.paintMaterial(canvas, *layer.material, bodyImage, bodyOffset, backdrop, backdropWorldRect, rasterScale,
                      bodyWorldRect, layer.kindName() == "text");
    } else {
      canvas.drawImage(bodyImage, bodyOffset, toolkit::Paint());
    }
    if (faded) canvas.restore();
  }

  // 4. On the silhouette: fills, inner effects but bevels, strokes, and last the bevels.
  for (const auto& e : effects) {
    // Overlays take their shape from the silhouette and not from the faded body, so a body alpha
    // below 1 doesn't weaken them.
    if (e->category() != EffectCategory::fill || !p.paintFill) continue;
    if (const auto* overlay = dynamic_cast<const ColorOverlayEffect*>(e.get())) {
      p.paintFill(canvas, *overlay, silhouette, bodyOffset);
    }
  }
  for (const auto& e : effects) {
    // Bevels are held back for the last loop, which puts them above the strokes.
    if (e->category() != EffectCategory::inner || dynamic_cast<const BevelEmbossEffect*>(e.get())) continue;
    if (p.paintInner) p.paintInner(canvas, *e, silhouette, bodyOffset);
  }
  for (const auto& e : effects) {
    if (e->category() == EffectCategory::border) paintBorder(canvas, *e, silhouette, bodyOffset, strokeContext);
  }
  for (const auto& e : effects) {
    const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(e.get());
    if (bevel && p.paintBevelEmboss) p.paintBevelEmboss(canvas, *bevel, silhouette, bodyOffset, bevelContext, effects);
  }
}

// Strokes that use the traced edge go to the dashed painter with the contour context, the others
// to the plain one. A border effect that is not a stroke is ignored.
void LayerEffectRenderer::paintBorder(toolkit::Canvas& canvas, const LayerEffect& effect,
                                       const toolkit::Image& silhouette, toolkit::Offset offset,
                                       const std::optional<StrokeContourContext>& strokeContext) {
  const auto* stroke = dynamic_cast<const StrokeEffect*>(&effect);
  if (stroke == nullptr) return;
  const EffectPassParts& p = parts();
  if (!stroke->usesTracedEdge()) {
    if (p.paintStroke) p.paintStroke(canvas, *stroke, silhouette, offset);
  } else if (p.paintDashedStroke) {
    p.paintDashedStroke(canvas, *stroke, silhouette, offset, strokeContext);
  }
}

Color LayerEffectRenderer::scaledColor(const Color& color, double factor) {
  // Multiplies the alpha and leaves the colour channels: 0.8 at a factor of 0.5 gives 0.4. NaN is
  // tested separately because clamping would let it through.
  const double a = color.a * factor;
  return color.withAlpha(std::isnan(a) ? 0.0 : std::clamp(a, 0.0, 1.0));
}

// Builds the paint for a fill, with the opacity worked into its colours. A fill that is neither
// solid nor gradient gets just the blend mode.
toolkit::Paint LayerEffectRenderer::tintPaint(const FillStyle& fill, toolkit::BlendMode blendMode,
                                               const toolkit::Rect& rect, double opacity) {
  toolkit::Paint paint;
  paint.blendMode = blendMode;
  if (const auto* solid = dynamic_cast<const SolidFill*>(&fill)) {
    paint.color = toolkit::Color(scaledColor(solid->color, opacity).toArgb());
  } else if (const auto* gradient = dynamic_cast<const GradientFill*>(&fill)) {
    if (opacity < 1) {
      std::vector<GradientStop> stops = gradient->stops;
      // A gradient's opacity goes into the alpha of each stop, on a copy, so the fill itself stays
      // unchanged. The paint colour remains opaque white.
      for (auto& stop : stops) stop.color = scaledColor(stop.color, opacity);
      paint.shader = gradient->copyWith({.stops = std::move(stops)}).toCanvasGradient(rect);
    } else {
      paint.shader = gradient->toCanvasGradient(rect);
    }
    paint.color = toolkit::Color(0xFFFFFFFF);
  }
  return paint;
}

// Centres the image in a transparent border. An 8 x 8 image with pad 4 becomes 16 x 16, and its
// first row starts at byte (4 x 16 + 4) x 4 = 272. A negative pad counts as 0.
toolkit::Image LayerEffectRenderer::paddedImage(const toolkit::Image& image, int pad) {
  pad = std::max(pad, 0);
  const int w = image.width() + 2 * pad;
  const int h = image.height() + 2 * pad;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 0);
  const std::uint8_t* src = image.premultipliedData();
  const std::size_t row = static_cast<std::size_t>(image.width()) * 4;
  // Without source pixels nothing is copied and the result stays fully transparent.
  for (int y = 0; src != nullptr && y < image.height(); ++y) {
    std::memcpy(rgba.data() + (static_cast<std::size_t>(y + pad) * w + pad) * 4, src + row * y, row);
  }
  return toolkit::Image::fromPremultiplied(w, h, std::move(rgba));
}

// Looks up the bevel's texture. With `request` false it starts no work and answers with what is at
// hand.
std::optional<toolkit::Image> LayerEffectRenderer::patternImage(const BevelTexture& texture, bool request) {
  const EffectPassParts& p = parts();
  if (!texture.seamless) {
    std::optional<toolkit::Image> image = p.materialTexture ? p.materialTexture(texture.pattern) : std::nullopt;
    // The request doesn't change this call's answer: it still returns none, and a later call may
    // find the texture.
    if (!image && request && p.requestMaterialTexture) p.requestMaterialTexture(texture.pattern);
    return image;
  }
  // A seamless pattern that isn't ready is fetched only on request; otherwise the caller gets
  // none.
  if (!request && !(p.seamlessPatternReady && p.seamlessPatternReady(texture.pattern))) return std::nullopt;
  return p.seamlessPattern ? p.seamlessPattern(texture.pattern) : std::nullopt;
}

}  // namespace kestrune
