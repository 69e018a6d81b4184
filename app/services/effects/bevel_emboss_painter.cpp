/*
 * Draws a bevel from a precomputed distance field of the layer's silhouette, as a highlight pass
 * and a shadow pass. A draw does not wait: if the shader program, the field or a contour texture
 * is missing, it returns with nothing drawn, and a later draw gets further. What it lacked is
 * reported to BevelFieldCache, whose open watches let a settled render wait and draw again. The
 * key, pad and stroke band helpers fix which field is asked for and where it lies.
 */
#include "app/services/effects/bevel_emboss_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <variant>

#include "app/core/number_text.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/layers/effects/bevel/bevel_settings.h"
#include "app/layers/effects/kinds/stroke_effect.h"
#include "app/layers/effects/reach/effect_reach.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/bevel_shader.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

// A wait for a resource a draw did without, failing when the resource still is not there once
// its load is over: a failed load gives a settled render no reason to try again.
QCoro::Task<void> loadedOrFail(std::function<QCoro::Task<void>()> load, std::function<bool()> ready, std::string what) {
  auto loading = load();
  co_await std::move(loading);
  if (!ready()) throw std::runtime_error(what + " did not load");
}

// Joins the load and its test into one start function, which the cache calls only while a watch is
// open. The lambda passes copies to loadedOrFail, so the coroutine owns what it uses after this
// call returns.
void noteWaitFor(std::function<QCoro::Task<void>()> load, std::function<bool()> ready, std::string what) {
  BevelFieldCache::instance().noteWait([load = std::move(load), ready = std::move(ready), what = std::move(what)] {
    return loadedOrFail(load, ready, what);
  });
}

}  // namespace

// Adds the outward band, an extra for the technique and 2, then rounds up to whole steps. A smooth
// outer bevel of size 40 needs 40 + 14 + 2 = 56, which is 2 steps, so 64.
int bevelFieldPad(const BevelEmbossEffect& bevel, double strokeOuterEdge) {
  double extra = 0;
  switch (bevel.technique) {
    case BevelTechnique::smooth: extra = 0.35 * bevel.size; break;
    case BevelTechnique::chiselHard: extra = 0; break;
    case BevelTechnique::chiselSoft: extra = 0.12 * bevel.size; break;
  }
  const double steps = std::ceil((bevelOutwardBand(bevel, strokeOuterEdge) + extra + 2) / 32);
  // Tested before the cast, as converting infinity or NaN to int is undefined. Finite values are
  // capped at 1,000,000 steps, so the product of at most 32,000,000 fits an int.
  if (!std::isfinite(steps)) return 32;
  return std::max(32, static_cast<int>(std::min(steps, 1.0e6)) * 32);
}

toolkit::BlendMode LayerEffectRenderer::bevelPassBlendMode(const BlendChoice& choice) {
  using toolkit::BlendMode;
  // A native mode passes unchanged; extended modes become canvas modes, and some share one.
  if (const auto* native = std::get_if<NativeBlend>(&choice)) return native->mode;
  switch (std::get<ExtendedBlend>(choice).mode) {
    case ExtendedBlendMode::linearDodge: return BlendMode::plus;
    case ExtendedBlendMode::linearBurn: return BlendMode::multiply;
    case ExtendedBlendMode::linearLight:
    case ExtendedBlendMode::vividLight:
    case ExtendedBlendMode::pinLight:
    case ExtendedBlendMode::hardMix: return BlendMode::hardLight;
    case ExtendedBlendMode::subtract: return BlendMode::difference;
    case ExtendedBlendMode::divide: return BlendMode::colorDodge;
    case ExtendedBlendMode::darkerColor: return BlendMode::darken;
    case ExtendedBlendMode::lighterColor: return BlendMode::lighten;
    case ExtendedBlendMode::dissolve: return BlendMode::srcOver;
  }
  return BlendMode::srcOver;
}

// Measures the edges of the first stroke in the list, outward from the silhouette's edge; later
// strokes are ignored. An inside stroke of width 4 and offset 1 has shift -4, so its band runs
// from -3 to 1.
std::pair<double, double> LayerEffectRenderer::bevelStrokeBand(const EffectList& effects) {
  for (const auto& e : effects) {
    const auto* stroke = dynamic_cast<const StrokeEffect*>(e.get());
    if (stroke == nullptr) continue;
    const double w = stroke->width;
    const double shift = stroke->position == StrokePosition::inside   ? -w
                         : stroke->position == StrokePosition::center ? -w / 2
                                                                      : 0;
    const double inner = stroke->offset + shift;
    return {inner, inner + w};
  }
  return {0, 0};
}

// The pad is part of the key, so a bevel that needs a wider margin gets its own field and does not
// fall back to one with other margins.
std::string LayerEffectRenderer::bevelFieldKey(const _BevelContext& context, int pad) {
  return BevelFieldCache::keyFor(context.layerId, context.rasterScale) + "|p" + std::to_string(pad);
}

std::optional<toolkit::Image> LayerEffectRenderer::_profileLut(const BevelContour& contour) {
  return BevelShader::instance().lutFor(contour.contour, contour.antiAliased);
}

void LayerEffectRenderer::paintBevelFromField(toolkit::Canvas& canvas, const BevelEmbossEffect& bevel,
                                              const toolkit::Image& silhouette, toolkit::Offset offset,
                                              const std::optional<_BevelContext>& bevelContext,
                                              const EffectList& effects) {
  // 1. Nothing without a context or a size.
  if (!bevelContext || !(bevel.size > 0) || silhouette.isNull()) return;
  BevelShader& shader = BevelShader::instance();
  BevelFieldCache& fields = BevelFieldCache::instance();

  // 2. The program first.
  if (!shader.isLoaded()) {
    // Started here because noteWait starts nothing unless a watch is open.
    if (!shader.loadFailed()) toolkit::detach(shader.preload(), "bevel kernel load");
    noteWaitFor([] { return BevelShader::instance().preload(); }, [] { return BevelShader::instance().isLoaded(); },
                "the bevel kernel");
    return;
  }

  // 3.-4. The field of the padded silhouette, or an older one of the same size while it is made.
  const auto [inner, outer] = bevelStrokeBand(effects);
  const int pad = bevelFieldPad(bevel, outer);
  const std::string key = bevelFieldKey(*bevelContext, pad);
  const std::string& signature = bevelContext->sourceKey;
  // Noted even if the field is already being computed: needsField is false then, but a watch still
  // has to wait for it.
  fields.noteNeeded(key, signature);
  if (fields.needsField(key, signature)) fields.request(key, signature, paddedImage(silhouette, pad));
  const std::optional<toolkit::Image> field = fields.lookup(key, signature);
  // lookup may hand back the field of an older body, which is usable only at the same size: a 40
  // pixel wide silhouette with pad 32 needs a field 104 wide.
  if (!field || field->width() != silhouette.width() + 2 * pad || field->height() != silhouette.height() + 2 * pad) {
    return;
  }

  // 5. The gloss curve.
  const EffectContour gloss = bevel.gloss();
  const bool glossAntiAliased = bevel.glossAntiAliased;
  std::optional<toolkit::Image> glossTexture;
  if (BevelShader::needsGlossTexture(gloss, glossAntiAliased)) {
    glossTexture = shader.glossLut(gloss, glossAntiAliased);
    if (!glossTexture) {
      // The curve is captured by value, because the readiness test runs after the load, when this
      // draw is over.
      noteWaitFor([gloss, glossAntiAliased] { return BevelShader::instance().ensureGloss(gloss, glossAntiAliased); },
                  [gloss, glossAntiAliased] { return BevelShader::instance().glossReady(gloss, glossAntiAliased); },
                  "the gloss contour");
      return;
    }
  }

  // 6. The bevel's own contour.
  std::optional<toolkit::Image> contourTexture;
  if (bevel.contour && bevel.contour->enabled) {
    contourTexture = _profileLut(*bevel.contour);
    if (!contourTexture) {
      const BevelContour contour = *bevel.contour;
      noteWaitFor([contour] { return BevelShader::instance().ensureLut(contour.contour, contour.antiAliased); },
                  [contour] { return BevelShader::instance().lutReady(contour.contour, contour.antiAliased); },
                  "the bevel contour");
      return;
    }
  }

  // 7. The texture, placed on the field; a pattern still loading is waited for and left out.
  const toolkit::Offset fieldOrigin = offset - toolkit::Offset(pad, pad);
  std::optional<BevelTexturePlacement> placement;
  if (bevel.texture && bevel.texture->enabled) {
    const BevelTexture texture = *bevel.texture;
    const std::optional<toolkit::Image> pattern = patternImage(texture, true);
    if (!pattern) {
      const EffectPassParts& p = parts();
      const auto& ensure = texture.seamless ? p.ensureSeamlessPattern : p.ensureMaterialTexture;
      if (ensure) {
        noteWaitFor([ensure, id = texture.pattern] { return ensure(id); },
                    [texture] { return LayerEffectRenderer::patternImage(texture, false).has_value(); },
                    "the pattern " + texture.pattern);
      }
    } else if (!pattern->isNull()) {
      toolkit::Offset base = texture.offset;
      // A texture not linked to the layer is moved back by the layer's world offset in raster
      // pixels, so it stays put while the layer moves.
      if (!texture.linkWithLayer) base = base - bevelContext->worldOffset * bevelContext->rasterScale;
      // Scale and depth are percentages: a 256 pixel pattern at scale 50 covers 128. Depth 100 at
      // rasterScale 1 gives a strength of 4, and invert makes it -4.
      placement = BevelTexturePlacement{
          *pattern, base - fieldOrigin,
          toolkit::Size{pattern->width() * texture.scale / 100, pattern->height() * texture.scale / 100},
          (texture.invert ? -1.0 : 1.0) * texture.depth / 100 * 4 * bevelContext->rasterScale};
    }
  }

  // 8. The light.
  const double altitude = bevel.altitude * std::numbers::pi / 180;
  // A unit vector towards the light. The angle is in radians, and y is negated because the canvas
  // counts downwards: angle pi/2 with altitude 30 gives about (0, -0.87, 0.5).
  const BevelLight light{std::cos(bevel.angle) * std::cos(altitude), -std::sin(bevel.angle) * std::cos(altitude),
                         std::sin(altitude)};

  // 9. The amounts.
  std::optional<toolkit::Image> amounts =
      shader.renderAmounts(*field, bevel, glossTexture, light, contourTexture, {inner, outer}, placement);
  if (!amounts) return;

  // 10. The highlight pass, then the shadow pass.
  const toolkit::Rect rect = toolkit::Rect::fromLTWH(fieldOrigin.dx, fieldOrigin.dy, amounts->width(), amounts->height());
  // Each pass has its own layer, whose blur and blend mode take effect at restore, once the tinted
  // amount is complete.
  auto pass = [&](int channel, const FillStyle& fill, double opacity, const BlendChoice& choice) {
    if (!(opacity > 0)) return;
    toolkit::Paint layer;
    layer.blendMode = bevelPassBlendMode(choice);
    if (bevel.soften > 0) layer.imageFilter = toolkit::ImageFilter::blur(bevel.soften / 2, bevel.soften / 2);
    // The blur's sigma is soften / 2, so 1.5 * soften leaves three sigmas of room: soften 10 blurs
    // with sigma 5 and inflates by 17.
    canvas.saveLayer(rect.inflate(1.5 * std::max(bevel.soften, 0.0) + 2), layer);
    std::array<double, 20> matrix{};
    matrix[15 + channel] = 1;  // alpha from red (highlight) or green (shadow); no colour
    toolkit::Paint amount;
    amount.colorFilter = toolkit::ColorFilter::matrix(matrix);
    canvas.drawImage(*amounts, fieldOrigin, amount);
    // srcIn keeps the fill only where the amount has alpha. Without the layer around it, it would
    // replace what is already on the canvas.
    canvas.drawRect(rect, tintPaint(fill, toolkit::BlendMode::srcIn, rect, opacity));
    canvas.restore();
  };
  // The shadow goes second and so blends over the highlight. Both fills are dereferenced before
  // the opacity is tested, so they must be set even for a pass that draws nothing.
  pass(0, *bevel.highlightFill, bevel.highlightOpacity, bevel.highlightBlend);
  pass(1, *bevel.shadowFill, bevel.shadowOpacity, bevel.shadowBlend);
}

void installBevelEmbossPainter(EffectPassParts& parts) { parts.paintBevelEmboss = &LayerEffectRenderer::paintBevelFromField; }

}  // namespace kestrune
