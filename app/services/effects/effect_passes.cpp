/*
 * Plans the passes in which a layer's effects are composited, paints those effects from a raster
 * of the layer's body, and builds text tags describing what a painted result depends on. Most
 * painters work alike: they put a silhouette in a canvas layer, tint it with srcIn and let the
 * layer's paint blend it. Satin and contoured glows go through ContourMapShader instead and draw
 * nothing until their inputs are held. The tags record such readiness, so a tag changes when a
 * missing input arrives. installEffectPasses publishes the functions in the renderer's parts
 * table, which also holds the optional hooks called here.
 */
#include "app/services/effects/effect_passes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/kinds/color_overlay_effect.h"
#include "app/layers/effects/kinds/extrude_effect.h"
#include "app/layers/effects/kinds/glow_effects.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/effects/kinds/shadow_effects.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/core/number_text.h"
#include "app/core/fill_style.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/smart_object/displacement_spec.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/imaging/shader_wrappers.h"
#include "app/services/effects/bevel_emboss_painter.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/bevel_shader.h"
#include "app/services/effects/contour_map_shader.h"
#include "app/services/effects/extrude_pass.h"
#include "app/services/effects/image_serial.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/effects/stroke_contour_cache.h"
#include "toolkit/async/detach.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {


// One image pixel counts as one canvas unit here, so the painters' blurs, spreads and offsets are
// all measured in pixels of the body raster.
toolkit::Rect imageRectAt(const toolkit::Image& image, toolkit::Offset offset) {
  return toolkit::Rect::fromLTWH(offset.dx, offset.dy, image.width(), image.height());
}

toolkit::Paint blendPaint(toolkit::BlendMode mode) {
  toolkit::Paint paint;
  paint.blendMode = mode;
  return paint;
}

std::optional<toolkit::ImageFilter> blurOf(double sigma) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // values; the paint then gets no filter at all.
  if (!(sigma > 0)) return std::nullopt;
  // Decal treats everything beyond the source as transparent, so a blurred silhouette fades out at
  // its borders instead of smearing its edge pixels outwards.
  return toolkit::ImageFilter::blur(sigma, sigma, toolkit::TileMode::decal);
}

// The image at the offset, or at the five positions of a spread (its four neighbours and itself).
void drawSpread(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset, double spread,
                const toolkit::Paint& paint) {
  if (spread > 0) {
    const toolkit::Offset shifts[] = {{-spread, 0}, {spread, 0}, {0, -spread}, {0, spread}, {0, 0}};
    for (const auto& shift : shifts) canvas.drawImage(image, offset + shift, paint);
  } else {
    canvas.drawImage(image, offset, paint);
  }
}

// A bevel blend choice as a pass mode: the native mode when it is one, else source-over.
toolkit::BlendMode passModeOf(const BlendChoice& choice) {
  if (const auto* native = std::get_if<NativeBlend>(&choice)) {
    if (EffectPasses::isPassBlendMode(native->mode)) return native->mode;
  }
  return toolkit::BlendMode::srcOver;
}

// The hollow planner uses this to choose a pass mode; a mode outside the supported set falls back
// to source-over instead of dropping the effect.
toolkit::BlendMode effectPassMode(const LayerEffect& effect) {
  return EffectPasses::isPassBlendMode(effect.blendMode) ? effect.blendMode : toolkit::BlendMode::srcOver;
}

bool isBevel(const LayerEffect& effect) { return dynamic_cast<const BevelEmbossEffect*>(&effect) != nullptr; }

std::string hexText(std::uint64_t value) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Testing after the first round makes zero come out as "0" and not as empty text. Digits go in
  // at the front because the lowest one is found first: 26 gives "a", then "1a".
  do {
    out.insert(out.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return out;
}

}  // namespace

// Lists the modes a pass may carry. Modes left out, such as srcIn or dstOut, would discard or
// erase content instead of blending with it, and the callers in this file replace them with
// source-over.
bool EffectPasses::isPassBlendMode(toolkit::BlendMode mode) {
  switch (mode) {
    case toolkit::BlendMode::srcOver:
    case toolkit::BlendMode::darken:
    case toolkit::BlendMode::multiply:
    case toolkit::BlendMode::colorBurn:
    case toolkit::BlendMode::lighten:
    case toolkit::BlendMode::screen:
    case toolkit::BlendMode::colorDodge:
    case toolkit::BlendMode::overlay:
    case toolkit::BlendMode::softLight:
    case toolkit::BlendMode::hardLight:
    case toolkit::BlendMode::difference:
    case toolkit::BlendMode::exclusion:
    case toolkit::BlendMode::hue:
    case toolkit::BlendMode::saturation:
    case toolkit::BlendMode::color:
    case toolkit::BlendMode::luminosity:
    case toolkit::BlendMode::plus:
      return true;
    default:
      return false;
  }
}

// ---- plan

std::vector<_CompositePass> EffectPasses::planCompositePasses(const EffectList& enabledEffects, bool hollow) {
  // Outer effects keep their list order through the whole plan, since that is the order in which
  // they stack beneath the body.
  EffectList::Items outer;
  for (const auto& e : enabledEffects) {
    if (e->category() == EffectCategory::outer) outer.push_back(e);
  }
  std::vector<const LayerEffect*> special;
  // At most three outer effects get a pass of their own. Further ones with a special mode stay in
  // the source-over runs, which bounds the number of passes. Pointers are kept so that two effects
  // with equal settings are still told apart.
  for (const auto& e : outer) {
    if (special.size() == 3) break;
    if (e->blendMode != toolkit::BlendMode::srcOver && isPassBlendMode(e->blendMode)) special.push_back(e.get());
  }
  const auto interior = hollow ? hollowInteriorPasses(enabledEffects) : std::nullopt;
  // The common case: with nothing to blend separately, one source-over pass carries all outer
  // effects and the body together.
  if (special.empty() && !interior) {
    return {_CompositePass{toolkit::BlendMode::srcOver, EffectList(outer), true, EffectList()}};
  }

  // Neighbouring plain effects are gathered into one pass, and a special effect closes the run
  // before it. For example, normal, normal, multiply, normal becomes a run of two, a multiply pass
  // and a run of one, followed by the body.
  std::vector<_CompositePass> plan;
  EffectList::Items run;
  auto emitRun = [&] {
    if (run.empty()) return;
    plan.push_back({toolkit::BlendMode::srcOver, EffectList(std::move(run)), false, EffectList()});
    // The list has just been moved from, so clearing it puts it back in a known empty state before
    // the next effect is added.
    run.clear();
  };
  for (const auto& e : outer) {
    if (std::find(special.begin(), special.end(), e.get()) == special.end()) {
      run.push_back(e);
      continue;
    }
    emitRun();
    plan.push_back({e->blendMode, EffectList({e}), false, EffectList()});
  }
  emitRun();
  if (!interior) {
    // The body comes last so that it lies over the outer effects. When there are interior passes
    // they take this place, and then no pass has the body flag set.
    plan.push_back({toolkit::BlendMode::srcOver, EffectList(), true, EffectList()});
  } else {
    plan.insert(plan.end(), interior->begin(), interior->end());
  }
  return plan;
}

// Splits the interior of a hollow layer into passes when some interior effect needs a blend mode
// of its own. Entries are collected in painting order: fills, inner effects, borders, then bevels.
// The result is none when each entry is source-over, which includes having no entries at all, and
// the planner then keeps its ordinary body pass.
std::optional<std::vector<_CompositePass>> EffectPasses::hollowInteriorPasses(const EffectList& enabledEffects) {
  std::vector<std::pair<LayerEffectPtr, toolkit::BlendMode>> entries;
  auto addPlain = [&](const LayerEffectPtr& e) {
    const toolkit::BlendMode mode = effectPassMode(*e);
    // The mode moves from the effect to the pass. The effect is copied with source-over because
    // the interior painters apply the effect's own mode, and leaving it there would blend twice.
    entries.emplace_back(mode == toolkit::BlendMode::srcOver ? e : e->withCommon({.blendMode = toolkit::BlendMode::srcOver}), mode);
  };
  for (const auto& e : enabledEffects) {
    if (e->category() == EffectCategory::fill) addPlain(e);
  }
  for (const auto& e : enabledEffects) {
    // Bevels are held back for the last loop, because each has two blend modes and cannot be
    // handled as one plain entry.
    if (e->category() == EffectCategory::inner && !isBevel(*e)) addPlain(e);
  }
  for (const auto& e : enabledEffects) {
    if (e->category() == EffectCategory::border) addPlain(e);
  }
  for (const auto& e : enabledEffects) {
    const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(e.get());
    if (bevel == nullptr) continue;
    const toolkit::BlendMode highlight = passModeOf(bevel->highlightBlend);
    const toolkit::BlendMode shadow = passModeOf(bevel->shadowBlend);
    if (bevel->highlightOpacity > 0) {
      // A bevel becomes up to two entries: one with its shadow silenced and one with its highlight
      // silenced, each carrying the mode of the half that remains. A half whose opacity is already
      // zero adds no entry.
      BevelEmbossEffect::Changes changes{.shadowOpacity = 0.0};
      if (highlight != toolkit::BlendMode::srcOver) changes.highlightBlend = NativeBlend{toolkit::BlendMode::srcOver};
      entries.emplace_back(bevel->copyWith(changes), highlight);
    }
    if (bevel->shadowOpacity > 0) {
      BevelEmbossEffect::Changes changes{.highlightOpacity = 0.0};
      if (shadow != toolkit::BlendMode::srcOver) changes.shadowBlend = NativeBlend{toolkit::BlendMode::srcOver};
      entries.emplace_back(bevel->copyWith(changes), shadow);
    }
  }
  if (std::all_of(entries.begin(), entries.end(), [](const auto& entry) { return entry.second == toolkit::BlendMode::srcOver; })) {
    return std::nullopt;
  }
  std::vector<_CompositePass> passes;
  EffectList::Items run;
  auto emitRun = [&] {
    if (run.empty()) return;
    passes.push_back({toolkit::BlendMode::srcOver, EffectList(), false, EffectList(std::move(run))});
    run.clear();
  };
  // Runs are merged as in the outer plan, but the effects go into the interior list. A normal
  // fill, a multiply inner shadow and a normal stroke give three passes, because the shadow must
  // blend between the other two.
  for (auto& [effect, mode] : entries) {
    if (mode == toolkit::BlendMode::srcOver) {
      run.push_back(effect);
      continue;
    }
    emitRun();
    passes.push_back({mode, EffectList(), false, EffectList({effect})});
  }
  emitRun();
  return passes;
}

// ---- body raster and blit

toolkit::Image EffectPasses::rasterizeBodyRegion(const EditorLayer& layer, toolkit::Size documentSize,
                                                 const BodyRenderer& body, double rasterScale,
                                                 const toolkit::Rect& region) {
  // The region is in raster pixels, already multiplied by rasterScale. Rounding up keeps a partly
  // covered last column or row: a width of 10.2 needs 11 pixels.
  const double w = std::ceil(region.width());
  const double h = std::ceil(region.height());
  // An empty body (or one too large to hold) is no image: the painters then draw nothing.
  if (!(w >= 1 && h >= 1) || w * h > static_cast<double>(LayerEffectRenderer::kMaxPassPixels)) return {};
  return toolkit::drawToImageSync(static_cast<int>(w), static_cast<int>(h), [&](toolkit::Canvas& canvas) {
    // The translation is set before the scale, so it acts in raster pixels. At scale 2 with
    // region.left 100, a body point at x = 60 lands at 60 * 2 - 100 = 20. Swapping the two calls
    // would scale the region's offset as well.
    canvas.translate(-region.left, -region.top);
    if (rasterScale != 1) canvas.scale(rasterScale, rasterScale);
    // A caller's renderer takes the place of the layer's own drawing, and it receives the same
    // translated and scaled canvas.
    if (body) {
      body(canvas);
    } else {
      layer.render(canvas, documentSize);
    }
  });
}

void EffectPasses::blitPassImage(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset,
                                 toolkit::BlendMode blendMode, double rasterScale, double opacity) {
  if (image.isNull()) return;
  toolkit::Paint paint = blendPaint(blendMode);
  // The paint's alpha multiplies the image, so opaque white with reduced opacity fades it without
  // tinting. Negative opacities are clamped to 0.
  if (opacity < 1) paint.color = toolkit::Color(0xFFFFFFFF).withOpacity(std::clamp(std::isnan(opacity) ? 0.0 : opacity, 0.0, 1.0));
  if (rasterScale == 1) {
    canvas.drawImage(image, offset, paint);
    return;
  }
  // The offset is in unscaled units while the image is in raster pixels, so only the size is
  // divided: 200 pixels at scale 2 cover 100 units. The image is resampled here, hence the filter
  // quality, which the one-to-one path above does not need.
  paint.filterQuality = toolkit::FilterQuality::medium;
  canvas.drawImageRect(image, toolkit::Rect::fromLTWH(0, 0, image.width(), image.height()),
                       toolkit::Rect::fromLTWH(offset.dx, offset.dy, image.width() / rasterScale,
                                               image.height() / rasterScale),
                       paint);
}

// ---- painters

void EffectPasses::_paintTintedBlur(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset offset,
                                    const FillStyle& fill, toolkit::BlendMode blendMode, const toolkit::Rect& fillRect,
                                    double opacity, double blur, double spread) {
  if (image.isNull()) return;
  const toolkit::Rect r = imageRectAt(image, offset);
  toolkit::Paint layerPaint = blendPaint(blendMode);
  // The filter belongs to the layer, so it runs once at restore over the finished, tinted
  // silhouette, and the spread copies blur as one shape.
  layerPaint.imageFilter = blurOf(blur);
  // The bounds leave room for three sigmas of blur, the spread and a small margin. With blur 5 and
  // spread 2 that is 15 + 2 + 4 = 21 pixels on each side; tighter bounds could cut off the soft
  // edge.
  canvas.saveLayer(r.inflate(3 * std::max(blur, 0.0) + std::max(spread, 0.0) + 4), layerPaint);
  drawSpread(canvas, image, offset, spread, toolkit::Paint());
  // srcIn keeps the fill only where the layer already has coverage. The rectangle has to reach
  // past the spread copies, or their outer parts would keep the image's own colours.
  canvas.drawRect(r.inflate(std::max(spread, 0.0) + 1),
                  LayerEffectRenderer::tintPaint(fill, toolkit::BlendMode::srcIn, fillRect, opacity));
  canvas.restore();
}

// Paints a band inside the silhouette by tinting the whole shape and then erasing it with a
// blurred, shifted copy of itself. What survives is the part the copy does not fully cover, along
// the edges that the shift moves away from.
void EffectPasses::_paintInnerTinted(toolkit::Canvas& canvas, const toolkit::Image& image, toolkit::Offset bodyOffset,
                                     const FillStyle& fill, toolkit::Offset shadowOffset, toolkit::BlendMode blendMode,
                                     double opacity, double blur, double choke) {
  if (image.isNull()) return;
  const toolkit::Rect r = imageRectAt(image, bodyOffset);
  canvas.saveLayer(r.inflate(3 * std::max(blur, 0.0) + 4), blendPaint(blendMode));
  canvas.drawImage(image, bodyOffset, toolkit::Paint());
  canvas.drawRect(r, LayerEffectRenderer::tintPaint(fill, toolkit::BlendMode::srcIn, r, opacity));
  toolkit::Paint cut = blendPaint(toolkit::BlendMode::dstOut);
  // Choke simply adds to the blur's sigma. With no blur, choke or offset the copy lies exactly
  // over the shape, so its opaque pixels are erased completely.
  cut.imageFilter = blurOf(blur + choke);
  canvas.drawImage(image, bodyOffset + shadowOffset, cut);
  canvas.restore();
}

// Turns a silhouette into an opaque greyscale image for the contour program: black where the
// blurred shape has no coverage, white where it is full. The rectangle's top left becomes pixel
// 0,0, and each side is at least one pixel.
toolkit::Image EffectPasses::_amountImage(const toolkit::Image& image, toolkit::Offset offset,
                                          const toolkit::Rect& rect, double blur, double spread) {
  const int w = std::max(1, static_cast<int>(std::ceil(rect.width())));
  const int h = std::max(1, static_cast<int>(std::ceil(rect.height())));
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) {
    canvas.translate(-rect.left, -rect.top);
    // The black backing makes coverage readable from the colour. Without it a half-covered pixel
    // would be half-transparent white instead of mid grey.
    canvas.drawRect(rect, toolkit::Paint(toolkit::Color(0xFF000000)));
    toolkit::Paint layer;
    layer.imageFilter = blurOf(blur);
    canvas.saveLayer(rect, layer);
    toolkit::Paint white;
    // srcIn with white drops the image's own colours and keeps its alpha, so dark and light
    // artwork give the same amount.
    white.colorFilter = toolkit::ColorFilter::mode(toolkit::Color(0xFFFFFFFF), toolkit::BlendMode::srcIn);
    drawSpread(canvas, image, offset, spread, white);
    canvas.restore();
  });
}

// Tells a contour painter whether it can draw now and, if so, with which lookup. Not ready means
// draw nothing this time; ready without a lookup means the contour is absent or linear and the
// amount is used directly.
EffectPasses::ContourInputs EffectPasses::contourInputs(const std::optional<EffectContour>& contour,
                                                         bool antiAliased) {
  ContourMapShader& shader = ContourMapShader::instance();
  BevelFieldCache& waits = BevelFieldCache::instance();
  if (!shader.isLoaded()) {
    // A failed load is neither started again nor waited for, since it would never become ready.
    // Otherwise the load is started and a wait is noted that completes with it.
    if (!shader.loadFailed()) {
      toolkit::detach(shader.preload(), "contour map load");
      waits.noteWait([] { return ContourMapShader::instance().preload(); });
    }
    return {std::nullopt, false};
  }
  if (contour && !contour->isLinear()) {
    std::optional<toolkit::Image> lookup = BevelShader::instance().lutFor(*contour, antiAliased);
    if (lookup) return {std::move(lookup), true};
    // The curve is captured by value because the callback can run after the effect that owns the
    // contour is gone.
    waits.noteWait([curve = *contour, antiAliased] { return BevelShader::instance().ensureLut(curve, antiAliased); });
    return {std::nullopt, false};
  }
  return {std::nullopt, true};
}

// Fills a finished mask with the effect's fill inside a layer of its own, so srcIn and dstIn act
// on the mask alone and not on what the canvas already holds.
void EffectPasses::_paintMaskTinted(toolkit::Canvas& canvas, const toolkit::Image& mask, const toolkit::Rect& rect,
                                    const FillStyle& fill, toolkit::BlendMode blendMode, const toolkit::Rect& fillRect,
                                    double opacity, const std::optional<toolkit::Image>& clipBody,
                                    toolkit::Offset clipOffset) {
  canvas.saveLayer(rect, blendPaint(blendMode));
  canvas.drawImage(mask, rect.topLeft(), toolkit::Paint());
  canvas.drawRect(rect, LayerEffectRenderer::tintPaint(fill, toolkit::BlendMode::srcIn, fillRect, opacity));
  // An inner effect passes the body to confine the mask to the silhouette. Outer glows pass none,
  // as they must show beyond it.
  if (clipBody) canvas.drawImage(*clipBody, clipOffset, blendPaint(toolkit::BlendMode::dstIn));
  canvas.restore();
}

void EffectPasses::_paintContouredOuterGlow(toolkit::Canvas& canvas, const OuterGlowEffect& glow,
                                            const toolkit::Image& image, toolkit::Offset offset, toolkit::BlendMode blendMode,
                                            const toolkit::Rect& imageRect) {
  const ContourInputs inputs = contourInputs(glow.contour, glow.contourAntiAliased);
  if (!inputs.ready) return;
  // The amount image needs the same margin as the plain blurred glow, or the program would work on
  // a halo that is cut short.
  const toolkit::Rect r = imageRect.inflate(3 * std::max(glow.blur, 0.0) + std::max(glow.spread, 0.0) + 4);
  const toolkit::Image amount = _amountImage(image, offset, r, glow.blur, glow.spread);
  const auto mask = ContourMapShader::instance().render(false, inputs.lookup, amount, glow.range);
  // The fill is laid out over the silhouette's rectangle, not the inflated one, so a gradient
  // spans the same area whatever the blur.
  if (mask) _paintMaskTinted(canvas, *mask, r, *glow.fillStyle, blendMode, imageRect, glow.opacity);
}

// Unlike the outer glow, this one needs no margin: the result is clipped to the body, so the
// body's own rectangle is enough. Choke widens the blur here just as it does for the plain inner
// glow.
void EffectPasses::_paintContouredInnerGlow(toolkit::Canvas& canvas, const InnerGlowEffect& glow,
                                            const toolkit::Image& image, toolkit::Offset offset) {
  const ContourInputs inputs = contourInputs(glow.contour, glow.contourAntiAliased);
  if (!inputs.ready) return;
  const toolkit::Rect r = imageRectAt(image, offset);
  const toolkit::Image amount = _amountImage(image, offset, r, glow.blur + glow.choke);
  const auto mask =
      ContourMapShader::instance().render(glow.source == GlowSource::edge, inputs.lookup, amount, glow.range);
  if (mask) _paintMaskTinted(canvas, *mask, r, *glow.fillStyle, glow.blendMode, r, glow.opacity, image, offset);
}

// Builds satin from two blurred silhouettes shifted in opposite directions and combined by
// difference. The program then turns the resulting bands into a mask, which is tinted and clipped
// to the body.
void EffectPasses::_paintSatin(toolkit::Canvas& canvas, const SatinEffect& satin, const toolkit::Image& image,
                               toolkit::Offset offset) {
  const ContourInputs inputs = contourInputs(satin.contour, satin.contourAntiAliased);
  if (!inputs.ready) return;
  const toolkit::Rect r = imageRectAt(image, offset);
  const double theta = satin.angleDeg * M_PI / 180;
  // The sine is negated because y grows downwards on the canvas. With a distance of 10, an angle
  // of 0 shifts by (10, 0) and an angle of 90 shifts by (0, -10), which is up.
  const toolkit::Offset shift(std::cos(theta) * satin.distance, -std::sin(theta) * satin.distance);
  const int w = std::max(1, static_cast<int>(std::ceil(r.width())));
  const int h = std::max(1, static_cast<int>(std::ceil(r.height())));
  const toolkit::Image bands = toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& c) {
    c.translate(-r.left, -r.top);
    c.drawRect(r, toolkit::Paint(toolkit::Color(0xFF000000)));
    toolkit::Paint white;
    white.colorFilter = toolkit::ColorFilter::mode(toolkit::Color(0xFFFFFFFF), toolkit::BlendMode::srcIn);
    toolkit::Paint first;
    first.imageFilter = blurOf(satin.size);
    c.saveLayer(r, first);
    c.drawImage(image, offset + shift, white);
    c.restore();
    // The second layer shares the blur and changes only the blend mode. Where both copies cover
    // fully the difference is black, as it is where neither does; where just one covers, it is
    // white.
    toolkit::Paint second = first;
    second.blendMode = toolkit::BlendMode::difference;
    c.saveLayer(r, second);
    c.drawImage(image, offset - shift, white);
    c.restore();
  });
  const auto mask = ContourMapShader::instance().render(false, inputs.lookup, bands, 0.5, satin.invert);
  if (mask) _paintMaskTinted(canvas, *mask, r, *satin.fillStyle, satin.blendMode, r, satin.opacity, image, offset);
}

// Both the painters and contourTagFor rely on this choice, so a new case must be added here to get
// the contour path and its tag together. Satin always qualifies, and an inner glow from the centre
// does even without a contour.
bool EffectPasses::usesContourMap(const LayerEffect& effect) {
  if (dynamic_cast<const SatinEffect*>(&effect)) return true;
  if (const auto* glow = dynamic_cast<const InnerGlowEffect*>(&effect)) {
    return glow->hasContour() || glow->source == GlowSource::center;
  }
  if (const auto* glow = dynamic_cast<const OuterGlowEffect*>(&effect)) return glow->hasContour();
  return false;
}

// Draws one outer effect by its type; an effect of another type draws nothing. With ownBlend false
// it is laid down source-over, which suits a caller that applies the mode itself when compositing
// the pass, since using it in both places would blend twice.
void EffectPasses::paintOuterEffect(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& image,
                                    toolkit::Offset bodyOffset, bool ownBlend,
                                    const std::optional<toolkit::Path>& tracedContour, double outwardStrokeReach,
                                    const toolkit::Rect& layerBodyRect) {
  if (image.isNull()) return;
  const toolkit::Rect imageRect = imageRectAt(image, bodyOffset);
  const toolkit::BlendMode mode = ownBlend ? effect.blendMode : toolkit::BlendMode::srcOver;
  if (const auto* shadow = dynamic_cast<const DropShadowEffect*>(&effect)) {
    _paintTintedBlur(canvas, image, bodyOffset + shadow->offset, *shadow->fillStyle, mode, imageRect, shadow->opacity,
                     shadow->blur, shadow->spread);
  } else if (const auto* glow = dynamic_cast<const OuterGlowEffect*>(&effect)) {
    if (usesContourMap(*glow)) {
      _paintContouredOuterGlow(canvas, *glow, image, bodyOffset, mode, imageRect);
      return;
    }
    _paintTintedBlur(canvas, image, bodyOffset, *glow->fillStyle, mode, imageRect, glow->opacity, glow->blur,
                     glow->spread);
  } else if (const auto* reflection = dynamic_cast<const ReflectionEffect*>(&effect)) {
    // This hook may be unset, in which case the reflection is left out and the other effects still
    // draw.
    const auto& paint = LayerEffectRenderer::parts().paintReflection;
    if (paint) paint(canvas, *reflection, image, bodyOffset, mode, layerBodyRect);
  } else if (const auto* extrude = dynamic_cast<const ExtrudeEffect*>(&effect)) {
    ExtrudePass::paintExtrude(canvas, *extrude, image, bodyOffset, mode, tracedContour, outwardStrokeReach);
  }
}

// There is no ownBlend switch here: the effect's own mode is always applied. That is why
// hollowInteriorPasses hands over copies set to source-over when the pass carries the mode.
void EffectPasses::paintInnerEffect(toolkit::Canvas& canvas, const LayerEffect& effect, const toolkit::Image& image,
                                    toolkit::Offset bodyOffset) {
  if (image.isNull()) return;
  if (const auto* shadow = dynamic_cast<const InnerShadowEffect*>(&effect)) {
    _paintInnerTinted(canvas, image, bodyOffset, *shadow->fillStyle, shadow->offset, shadow->blendMode,
                      shadow->opacity, shadow->blur, shadow->choke);
  } else if (const auto* satin = dynamic_cast<const SatinEffect*>(&effect)) {
    _paintSatin(canvas, *satin, image, bodyOffset);
  } else if (const auto* glow = dynamic_cast<const InnerGlowEffect*>(&effect)) {
    if (usesContourMap(*glow)) {
      _paintContouredInnerGlow(canvas, *glow, image, bodyOffset);
      return;
    }
    _paintInnerTinted(canvas, image, bodyOffset, *glow->fillStyle, {0, 0}, glow->blendMode, glow->opacity, glow->blur,
                      glow->choke);
  }
}

void EffectPasses::paintColorOverlay(toolkit::Canvas& canvas, const ColorOverlayEffect& overlay, const toolkit::Image& image,
                                     toolkit::Offset bodyOffset) {
  if (image.isNull()) return;
  const toolkit::Rect r = imageRectAt(image, bodyOffset);
  // The separate layer confines srcIn to the silhouette just drawn. Straight on the canvas, it
  // would test the fill against everything already painted there.
  canvas.saveLayer(r, blendPaint(overlay.blendMode));
  canvas.drawImage(image, bodyOffset, toolkit::Paint());
  canvas.drawRect(r, LayerEffectRenderer::tintPaint(*overlay.fillStyle, toolkit::BlendMode::srcIn, r, overlay.opacity));
  canvas.restore();
}

void EffectPasses::_paintInteriorEffect(toolkit::Canvas& canvas, const LayerEffect& effect,
                                        const toolkit::Image& silhouette, toolkit::Offset offset,
                                        const std::optional<StrokeContourContext>& strokeContext,
                                        const std::optional<_BevelContext>& bevelContext, const EffectList& effects) {
  if (const auto* overlay = dynamic_cast<const ColorOverlayEffect*>(&effect)) {
    // The type tests must stay ahead of the category tests. A bevel that counts as an inner effect
    // would otherwise reach paintInnerEffect, which has no branch for it and would draw nothing.
    paintColorOverlay(canvas, *overlay, silhouette, offset);
  } else if (const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(&effect)) {
    const auto& paint = LayerEffectRenderer::parts().paintBevelEmboss;
    if (paint) paint(canvas, *bevel, silhouette, offset, bevelContext, effects);
  } else if (effect.category() == EffectCategory::inner) {
    paintInnerEffect(canvas, effect, silhouette, offset);
  } else if (effect.category() == EffectCategory::border) {
    LayerEffectRenderer::paintBorder(canvas, effect, silhouette, offset, strokeContext);
  }
}

// ---- key tags

std::string EffectPasses::effectsHash(const EffectList& effects) {
  // Only enabled effects are written, so changing a disabled one leaves the text as it was. The
  // order of the list matters, and no enabled effects give empty text, not "[]".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& e : effects) {
    if (e && e->isEnabled) list.push_back(e->toJson());
  }
  return list.empty() ? std::string() : list.dump();
}

// Joins the generation tags of the layer and all its descendants, depth first and separated by
// commas. A group's raster shows its children, so a change to a nested child must alter the
// group's text too.
std::string EffectPasses::subtreeGenerations(const EditorLayer& layer) {
  const LayerEffectCache& cache = LayerEffectCache::instance();
  std::string out = cache.generationTag(layer.id);
  std::function<void(const EditorLayer&)> descend = [&](const EditorLayer& node) {
    const LayerList* children = node.groupChildren();
    if (children == nullptr) return;
    for (const auto& child : *children) {
      if (!child) continue;
      out += "," + cache.generationTag(child->id);
      descend(*child);
    }
  };
  descend(layer);
  return out;
}

// Gives the context for a traced stroke contour, or none when no stroke in the list uses a traced
// edge.
std::optional<StrokeContourContext> EffectPasses::tracedStrokeContextFor(const EditorLayer& layer,
                                                                         const EffectList& enabledEffects,
                                                                         const std::string& sourceTag,
                                                                         double rasterScale) {
  EffectList::Items others;
  bool traced = false;
  for (const auto& e : enabledEffects) {
    if (const auto* stroke = dynamic_cast<const StrokeEffect*>(e.get())) {
      traced = traced || stroke->usesTracedEdge();
    } else {
      // Strokes stay out of the hashed list, so a changed stroke setting does not alter the
      // effects part of the source key, while a change to another enabled effect does.
      others.push_back(e);
    }
  }
  if (!traced) return std::nullopt;
  return StrokeContourContext{layer.id, rasterScale,
                              subtreeGenerations(layer) + "|" + effectsHash(EffectList(std::move(others))) + sourceTag};
}

// Each raster scale has its own contour entry: plain "body" at scale 1, otherwise "body@" with the
// scale. A contour traced at one scale is therefore not taken for another.
std::string EffectPasses::tracedEdgeKeyFor(const StrokeContourContext& context) {
  return StrokeContourCache::keyFor(context.layerId,
                                    context.rasterScale == 1 ? "body" : "body@" + doubleText(context.rasterScale));
}

// The last digit says whether the cache holds a contour for exactly this source key. It turns from
// 0 to 1 once tracing has finished, so a result painted before then gets a different tag from one
// painted after.
std::string EffectPasses::strokeDashTagFor(const StrokeContourContext& context) {
  const bool fresh = StrokeContourCache::instance().isFresh(tracedEdgeKeyFor(context), context.sourceKey);
  return "|sd=" + context.sourceKey + ":" + (fresh ? "1" : "0");
}

// Writes the gradient layer's settings into the tag; other layers give empty text. A new setting
// that affects the drawing has to be added here, or changing it would leave the tag the same.
std::string EffectPasses::gradientTagFor(const EditorLayer& layer) {
  const auto* g = dynamic_cast<const GradientFillLayer*>(&layer);
  if (g == nullptr) return {};
  return "|gr=" + g->ramp.toJson().dump() + ";" + gradientShapeName(g->shape) + ";" + doubleText(g->origin.x) + "," +
         doubleText(g->origin.y) + ";" + doubleText(g->angleDeg) + ";" + doubleText(g->scale) + ";" +
         (g->reverse ? "1" : "0") + (g->dither ? "1" : "0") + ";" + doubleText(g->aspect);
}

std::string EffectPasses::frostTagFor(const LayerMaterial* material) {
  const auto* glass = dynamic_cast<const GlassMaterial*>(material);
  // Glass with neither frost nor grain gets no tag, so the noise texture's arrival does not
  // disturb results that make no use of it.
  if (glass == nullptr || !(glass->frost > 0 || glass->grain > 0)) return {};
  return FrostNoiseTexture::instance().image() ? "|n=1" : "|n=0";
}

// Records which raster each generator layer under this one currently displays, so a newly shown
// raster changes the tag of the groups around it as well.
std::string EffectPasses::generatorTagFor(const EditorLayer& layer) {
  if (dynamic_cast<const GeneratorLayer*>(&layer) == nullptr && layer.groupChildren() == nullptr) return {};
  const GeneratorRasterCache& cache = GeneratorRasterCache::instance();
  if (!cache.hasAnyRaster()) return {};
  std::string collected;
  std::function<void(const EditorLayer&)> collect = [&](const EditorLayer& node) {
    if (dynamic_cast<const GeneratorLayer*>(&node) != nullptr) {
      // A generator without a displayed raster is written with "-", for example "a=-;" for a layer
      // with id a, so its first raster is seen as a change.
      collected += node.id + "=" + cache.displayedKeyFor(node.id).value_or("-") + ";";
      return;
    }
    if (const LayerList* children = node.groupChildren()) {
      for (const auto& child : *children) {
        if (child) collect(*child);
      }
    }
  };
  collect(layer);
  return collected.empty() ? std::string() : "|g=" + collected;
}

// Adds one mark for each effect that goes through the contour program: 1 when it can be drawn now,
// 0 when contourInputs would report it as not ready. Two such effects, the second still waiting
// for its lookup, give "|ct=10".
std::string EffectPasses::contourTagFor(const EffectList& enabledEffects) {
  std::string marks;
  for (const auto& e : enabledEffects) {
    if (!usesContourMap(*e)) continue;
    const auto* settings = dynamic_cast<const GlowContourJson*>(e.get());
    const bool curved = settings && settings->contour && !settings->contour->isLinear();
    // An absent or linear contour needs no lookup. The order of this test also protects the
    // dereference, since settings may be null when curved is false.
    const bool lookupHeld =
        !curved || BevelShader::instance().lutReady(*settings->contour, settings->contourAntiAliased);
    marks += ContourMapShader::instance().isLoaded() && lookupHeld ? '1' : '0';
  }
  return marks.empty() ? std::string() : "|ct=" + marks;
}

// Names a decoded texture by its image serial, so a different decoded image gives a different tag.
// A missing hook, a missing image and a null image all read as pending.
std::string EffectPasses::decodeTag(const std::string& name, const std::string& path) {
  const auto& decoded = LayerEffectRenderer::parts().materialTexture;
  const std::optional<toolkit::Image> image = decoded ? decoded(path) : std::nullopt;
  if (!image || image->isNull()) return "|" + name + "=pending";
  return "|" + name + "=" + hexText(imageSerialOf(*image));
}

std::string EffectPasses::textureTagFor(const LayerMaterial* material) {
  const auto* texture = dynamic_cast<const TextureMaterial*>(material);
  if (texture == nullptr) return {};
  std::string tag = decodeTag("t", texture->textureAssetPath);
  // Without a normal map the tag ends here, and neither the third texture nor the lighting
  // program's state is recorded.
  if (!texture->normalPath) return tag;
  tag += decodeTag("tn", *texture->normalPath);
  if (texture->armPath) tag += decodeTag("ta", *texture->armPath);
  const auto& lit = LayerEffectRenderer::parts().textureLightingLoaded;
  tag += lit && lit() ? "|ts=1" : "|ts=0";
  return tag;
}

std::string EffectPasses::waterShaderTagFor(const EffectList& enabledEffects) {
  for (const auto& e : enabledEffects) {
    const auto* reflection = dynamic_cast<const ReflectionEffect*>(e.get());
    // The first ripple reflection settles the answer, because the loaded state is shared by all of
    // them. Other reflection styles give no tag.
    if (reflection == nullptr || reflection->style != ReflectionStyle::ripple) continue;
    const auto& loaded = LayerEffectRenderer::parts().waterReflectionLoaded;
    return loaded && loaded() ? "|wr=1" : "|wr=0";
  }
  return {};
}

// Lists each displaced layer in the subtree with its map serial, its strength and whether the map
// is ready: "+" if so, "-" if not or if the hook is unset.
std::string EffectPasses::displacementTagFor(const EditorLayer& layer) {
  const auto& ready = LayerEffectRenderer::parts().displacementMapReady;
  std::string collected;
  std::function<void(const EditorLayer&)> collect = [&](const EditorLayer& node) {
    if (const DisplacementSpec* d = displacementOf(node)) {
      collected += node.id + "=" + std::to_string(d->mapSerial()) + "," + doubleText(d->strength()) +
                   (ready && ready(node.id, *d) ? "+" : "-") + ";";
      // The walk stops at a displaced layer, so nothing beneath it is listed.
      return;
    }
    if (const LayerList* children = node.groupChildren()) {
      for (const auto& child : *children) {
        if (child) collect(*child);
      }
    }
  };
  collect(layer);
  return collected.empty() ? std::string() : "|dm=" + collected;
}

// Gives the bevel painter and bevelTagFor a shared description of the source, or none without a
// bevel.
std::optional<_BevelContext> EffectPasses::bevelFieldContextFor(const EditorLayer& layer, const EffectList& enabledEffects,
                                                                const std::string& sourceTag, double rasterScale) {
  EffectList::Items reflections;
  bool bevel = false;
  for (const auto& e : enabledEffects) {
    bevel = bevel || isBevel(*e);
    // Reflections are the only effects hashed into the source key, so editing the bevel itself or
    // a shadow does not alter that part of it.
    if (dynamic_cast<const ReflectionEffect*>(e.get()) != nullptr) reflections.push_back(e);
  }
  if (!bevel) return std::nullopt;
  return _BevelContext{layer.id,
                       subtreeGenerations(layer) + "|" + effectsHash(EffectList(std::move(reflections))) + sourceTag,
                       rasterScale, toolkit::Offset(layer.transform.m[12], layer.transform.m[13])};
}

// Extends the source key with readiness marks, in effect order, for each input the bevels need.
// With the shader loaded, a fresh field, no gloss or pattern texture and a contour whose lookup is
// held, the text after the key is ":11c".
std::string EffectPasses::bevelTagFor(const _BevelContext& context, const EffectList& enabledEffects) {
  BevelShader& shader = BevelShader::instance();
  const BevelFieldCache& fields = BevelFieldCache::instance();
  std::string tag = "|bv=" + context.sourceKey + ":" + (shader.isLoaded() ? "1" : "0");
  EffectList::Items scaled;
  // The effects are brought to the raster's scale first, because the padding in the field key is
  // measured on them. Left unscaled, they could name a different field from the one at this raster
  // scale.
  for (const auto& e : enabledEffects) scaled.push_back(context.rasterScale == 1 ? e : e->scaledBy(context.rasterScale));
  const EffectList effects(std::move(scaled));
  // The outer reach of the strokes is found once from the whole list, since it enters the padding
  // of every bevel in the loop.
  const double strokeOuter = LayerEffectRenderer::bevelStrokeBand(effects).second;
  for (const auto& e : effects) {
    const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(e.get());
    if (bevel == nullptr) continue;
    const std::string fieldKey = LayerEffectRenderer::bevelFieldKey(context, bevelFieldPad(*bevel, strokeOuter));
    tag += fields.isFresh(fieldKey, context.sourceKey) ? "1" : "0";
    // A gloss that needs no texture adds no mark, so the text depends only on inputs that are
    // really used.
    if (BevelShader::needsGlossTexture(bevel->gloss(), bevel->glossAntiAliased)) {
      tag += shader.glossReady(bevel->gloss(), bevel->glossAntiAliased) ? "g" : "x";
    }
    if (bevel->texture && bevel->texture->enabled) {
      tag += LayerEffectRenderer::patternImage(*bevel->texture, false) ? "t" : "u";
      // A pattern not linked with the layer depends on where the layer stands, so its position
      // joins the tag. A linked one leaves it out, and moving the layer then does not change this
      // text.
      if (!bevel->texture->linkWithLayer) {
        tag += "@" + doubleText(context.worldOffset.dx) + "," + doubleText(context.worldOffset.dy);
      }
    }
    if (bevel->contour && bevel->contour->enabled) {
      tag += shader.lutReady(bevel->contour->contour, bevel->contour->antiAliased) ? "c" : "y";
    }
  }
  return tag;
}

// Fills the table's entries with the functions above; it has to run before anything calls through
// them. Hooks such as paintReflection and paintBevelEmboss are not set here, which is why the code
// above tests them before each call.
void installEffectPasses(EffectPassParts& p) {
  p.planPasses = &EffectPasses::planCompositePasses;
  p.rasterizeBody = &EffectPasses::rasterizeBodyRegion;
  p.blit = &EffectPasses::blitPassImage;
  p.paintOuter = &EffectPasses::paintOuterEffect;
  p.paintInteriorEffect = &EffectPasses::_paintInteriorEffect;
  p.paintFill = &EffectPasses::paintColorOverlay;
  p.paintInner = &EffectPasses::paintInnerEffect;
  p.effectsHash = &EffectPasses::effectsHash;
  p.contourTag = &EffectPasses::contourTagFor;
  p.gradientTag = &EffectPasses::gradientTagFor;
  p.frostTag = &EffectPasses::frostTagFor;
  p.generatorTag = &EffectPasses::generatorTagFor;
  p.strokeContourContextFor = &EffectPasses::tracedStrokeContextFor;
  p.edgeKey = &EffectPasses::tracedEdgeKeyFor;
  p.strokeDashTag = &EffectPasses::strokeDashTagFor;
  p.textureTag = &EffectPasses::textureTagFor;
  p.waterShaderTag = &EffectPasses::waterShaderTagFor;
  p.displacementTag = &EffectPasses::displacementTagFor;
  p.bevelContextFor = &EffectPasses::bevelFieldContextFor;
  p.bevelTag = &EffectPasses::bevelTagFor;
}

// Installs into the table shared by the whole renderer; the other overload lets a caller fill a
// table of its own.
void installEffectPasses() { installEffectPasses(LayerEffectRenderer::parts()); }

}  // namespace kestrune
