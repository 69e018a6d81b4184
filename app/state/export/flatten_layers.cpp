#include "app/state/export/flatten_layers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "app/core/log.h"

#include "app/editor/canvas/adjustment_painter.h"
#include "app/editor/canvas/backdrop_snapshot.h"
#include "app/editor/canvas/document_background_painter.h"
#include "app/editor/canvas/page_paint_steps.h"
#include "app/editor/canvas/sibling_compositor.h"
#include "app/layers/adjustment/adjustment_layer.h"
#include "app/layers/animated_image/animated_image_layer.h"
#include "app/layers/collage/collage_layer.h"
#include "app/layers/device3d/device3d_layer.h"
#include "app/layers/effects/kinds/reflection_effect.h"
#include "app/layers/generator/generator_layer.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/gradient_fill/gradient_fill_layer.h"
#include "app/layers/image/adjustment_grading.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/mask/mask_projection.h"
#include "app/layers/material/layer_material.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/layers/effects/bevel/bevel_emboss_effect.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/material_renderer.h"
#include "app/services/effects/material_texture_cache.h"
#include "app/services/effects/settled_render.h"
#include "app/services/effects/water_reflection_shader.h"
#include "app/services/image/liquid_glass_shader.h"
#include "app/services/patterns/seamless_tile.h"
#include "app/services/image/collage_slot_image_cache.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/lut_texture_cache.h"
#include "app/imaging/shader_wrappers.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/services/image/wrap_contour_cache.h"
#include "app/services/mask/layer_mask_cache.h"
#include "app/services/mockups/displacement_map_cache.h"
#include "app/services/mockups/mockup_displace_shader.h"
#include "app/services/render3d/device3d_renderer.h"
#include "app/services/smart_object/smart_filter_raster_cache.h"
#include "app/services/smart_object/smart_object_baker.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "app/services/watermark/watermark_renderer.h"
#include "app/state/layer_tree.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {
namespace {

// The horizontal and vertical factors from page units to output pixels.
struct Factors {
  double x = 1;
  double y = 1;
};

Factors factorsFor(const EditorDocumentState& document, double scale, const std::optional<toolkit::Size>& target) {
  if (!target) return {scale, scale};
  return {target->width / document.canvasSize.width, target->height / document.canvasSize.height};
}

// Rounded to the nearest integer, halves away from zero; nothing below zero or not a number.
int pixelsOf(double value) {
  if (!(value > 0)) return 0;
  return static_cast<int>(std::lround(value));
}

// The picture of one render: the background, the layers without preview layers at the
// canvas size over the background as their base, clipped to the canvas, and the document's
// watermark over everything.
toolkit::Picture recordDocument(const EditorDocumentState& document, const SpatialRenderContext& renderContext,
                                Factors factors, const std::optional<toolkit::Image>& watermarkLogo) {
  const toolkit::Size size{document.canvasSize.width, document.canvasSize.height};
  const toolkit::Rect canvasRect = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
  toolkit::PictureRecorder recorder;
  {
    toolkit::Canvas canvas(recorder);
    if (factors.x != 1 || factors.y != 1) canvas.scale(factors.x, factors.y);
    const LayerList layers = withoutPreviewLayers(document.layers);

    SiblingPaintOptions options;
    options.bypassCache = true;
    if (!document.isBackgroundTransparent && document.backgroundFill) {
      const FillStylePtr fill = document.backgroundFill;
      paintDocumentBackground(canvas, canvasRect, *fill);
      options.base = BackdropBase{[fill](toolkit::Canvas& on, toolkit::Size baseSize) {
                                    paintDocumentBackground(
                                        on, toolkit::Rect::fromLTWH(0, 0, baseSize.width, baseSize.height), *fill);
                                  },
                                  fill};
    }
    canvas.clipRect(canvasRect);
    options.renderContext =
        renderContext.globalLight ? renderContext : renderContext.withGlobalLight(document.globalLight);
    // An adjustment's source drawing must not reach the background painted under the page.
    const bool isolated = hasDocumentScopeAdjustment(layers);
    if (isolated) canvas.saveLayer(canvasRect, toolkit::Paint());
    {
      const CanvasRenderContext::ExportScaleScope exportScale(std::max(factors.x, factors.y));
      paintLayerSiblings(canvas, layers, size, options);
    }
    if (document.watermark.hasContent()) WatermarkRenderer::paint(canvas, size, document.watermark, watermarkLogo);
    if (isolated) canvas.restore();
  }
  return recorder.endRecording();
}

// The picture of recordDocument, with the backdrop snapshots and effect passes it paints kept for
// later flattens (listed in `kept`) unless a bevel field or a resource it drew was still missing:
// those it lets go of at once.
toolkit::Picture recordKeepingSnapshots(const EditorDocumentState& document, const SpatialRenderContext& renderContext,
                                        Factors factors, const std::optional<toolkit::Image>& watermarkLogo,
                                        const std::shared_ptr<FlattenKeptEntries>& kept) {
  struct Watching {
    BevelFieldCache& fields = BevelFieldCache::instance();
    std::shared_ptr<BevelWatch> watch = fields.openWatch();
    FlattenKeptEntries stored;
    bool complete = false;
    bool keeps() const { return complete && watch->noted.empty() && watch->waits.empty(); }
    ~Watching() {
      fields.closeWatch(watch);
      if (keeps()) return;
      forgetKeptSnapshots(stored);
    }
  } watching;
  toolkit::Picture picture;
  {
    const FlattenSnapshotKeeping keeping(watching.stored);
    picture = recordDocument(document, renderContext, factors, watermarkLogo);
  }
  watching.complete = true;
  // What a render that missed a bevel field stored goes at once, and is not listed: the keys
  // are shared by every flatten of the same layers, so letting go of them again when the render
  // is thrown away would take what another flatten stored under them meanwhile.
  if (kept && watching.keeps()) {
    kept->snapshots.insert(kept->snapshots.end(), watching.stored.snapshots.begin(), watching.stored.snapshots.end());
    kept->effectPasses.insert(kept->effectPasses.end(), watching.stored.effectPasses.begin(),
                              watching.stored.effectPasses.end());
  }
  return picture;
}

// True when an enabled reflection of the layer draws through the ripple program.
bool hasRippleReflection(const EditorLayer& layer) {
  for (const LayerEffectPtr& effect : layer.effects) {
    const auto* reflection = dynamic_cast<const ReflectionEffect*>(effect.get());
    if (reflection != nullptr && reflection->isEnabled && reflection->style == ReflectionStyle::ripple) return true;
  }
  return false;
}

// The adjustment set an image layer or an adjustment layer grades with, or none.
const ImageAdjustments* gradingSetOf(const EditorLayer& layer) {
  if (const auto* image = dynamic_cast<const ImageLayer*>(&layer)) return &image->adjustments();
  if (const auto* adjustment = dynamic_cast<const AdjustmentLayer*>(&layer)) return adjustment->adjustments().get();
  return nullptr;
}

// The LUT table and the tone-curve strip the set grades with, in their caches before the paint
// reads them (a painter would otherwise grade without them the first time).
QCoro::Task<void> warmGradingTextures(std::string layerId, std::optional<std::string> lutId,
                                      std::shared_ptr<const ToneCurves> curves) {
  if (lutId) {
    QCoro::Task<std::optional<toolkit::Image>> loading = LutTextureCache::instance().ensure(*lutId);
    co_await std::move(loading);
  }
  if (curves && !curves->isIdentity()) {
    QCoro::Task<toolkit::Image> building = ToneCurveLutCache::instance().ensure(layerId, *curves);
    co_await std::move(building);
  }
}

// A program that does not load leaves its layers drawn plainly; the load logs why.
template <typename Wrapper>
QCoro::Task<void> bestEffortPreload(Wrapper& wrapper) {
  try {
    QCoro::Task<void> loading = wrapper.preload();
    co_await std::move(loading);
  } catch (...) {
  }
}

QCoro::Task<void> warmLayer(EditorLayerPtr layer) {
  if (const auto* collage = dynamic_cast<const CollageLayer*>(layer.get())) {
    QCoro::Task<void> reconciling = CollageSlotImageCache::instance().reconcile(*collage);
    co_await std::move(reconciling);
  } else if (dynamic_cast<const GradientFillLayer*>(layer.get())) {
    QCoro::Task<void> loading = GradientRampShader::instance().ensureReady();
    co_await std::move(loading);
  }

  if (const std::optional<ActiveMask> active = activeMaskOf(*layer)) {
    QCoro::Task<toolkit::Image> decoding = LayerMaskCache::instance().decodeFor(layer->id, active->mask);
    co_await std::move(decoding);
  }

  // Best effort: a displaced layer's program and map.
  if (const DisplacementSpec* displacement = displacementOf(*layer)) {
    try {
      QCoro::Task<void> loading = MockupDisplaceShader::instance().preload();
      co_await std::move(loading);
    } catch (...) {
      // Logged by the load; the layer paints undisplaced.
    }
    try {
      QCoro::Task<std::optional<toolkit::Image>> decoding =
          DisplacementMapCache::instance().ensure(layer->id, *displacement);
      co_await std::move(decoding);
    } catch (...) {
      // The cache logs what did not decode.
    }
  }

  if (const auto* glass = dynamic_cast<const GlassMaterial*>(layer->material.get())) {
    if (glass->frost > 0 || glass->grain > 0) {
      QCoro::Task<toolkit::Image> building = FrostNoiseTexture::instance().ensure();
      co_await std::move(building);
    }
    // Best effort: the program of liquid, refracting or frosted glass.
    ShaderWrapper* program = nullptr;
    if (glass->usesLiquidOptics()) {
      program = &LiquidGlassShader::instance();
    } else if (glass->refraction > 0 || glass->frost > 0) {
      program = &GlassRefractionShader::instance();
    }
    if (program != nullptr) {
      try {
        QCoro::Task<void> loading = program->preload();
        co_await std::move(loading);
      } catch (...) {
        // Logged by the load; the glass draws its blurred copy and rim.
      }
    }
  }

  if (const auto* texture = dynamic_cast<const TextureMaterial*>(layer->material.get())) {
    MaterialTextureCache& textures = MaterialTextureCache::instance();
    QCoro::Task<toolkit::Image> albedo = textures.ensure(texture->textureAssetPath);
    co_await std::move(albedo);
    if (texture->normalPath) {
      QCoro::Task<void> lighting = TextureLightingShader::instance().ensureReady();
      co_await std::move(lighting);
      std::vector<std::string> maps{*texture->normalPath};
      if (texture->armPath) maps.push_back(*texture->armPath);
      for (const std::string& map : maps) {
        try {
          QCoro::Task<toolkit::Image> loading = textures.ensure(map);
          co_await std::move(loading);
        } catch (const MaterialTextureUnavailable&) {
          // Lit without it, or drawn flat.
        }
      }
    }
  }

  // Best effort: the pattern images of enabled bevel textures.
  for (const auto& effect : layer->effects) {
    const auto* bevel = dynamic_cast<const BevelEmbossEffect*>(effect.get());
    if (bevel == nullptr || !bevel->isEnabled || !bevel->texture || !bevel->texture->enabled) continue;
    const BevelTexture& pattern = *bevel->texture;
    try {
      if (pattern.seamless) {
        QCoro::Task<std::optional<toolkit::Image>> building = SeamlessPatternCache::instance().ensure(pattern.pattern);
        co_await std::move(building);
      } else {
        QCoro::Task<toolkit::Image> loading = MaterialTextureCache::instance().ensure(pattern.pattern);
        co_await std::move(loading);
      }
    } catch (...) {
      // The bevel draws without its texture.
    }
  }

  // Best effort: a rippled reflection's program (without it the water rows draw instead).
  if (hasRippleReflection(*layer)) {
    try {
      QCoro::Task<void> loading = WaterReflectionShader::instance().preload();
      co_await std::move(loading);
    } catch (...) {
      // Logged by the load.
    }
  }

  if (const auto* animated = dynamic_cast<const AnimatedImageLayer*>(layer.get())) {
    QCoro::Task<void> warming = warmAnimatedPoster(*animated);
    co_await std::move(warming);
  }

  if (const ImageAdjustments* set = gradingSetOf(*layer)) {
    QCoro::Task<void> texturing = warmGradingTextures(layer->id, set->lutId, set->toneCurves);
    co_await std::move(texturing);
  }

  if (isDissolve(*layer)) {
    QCoro::Task<toolkit::Image> building = FrostNoiseTexture::instance().ensure();
    co_await std::move(building);
    QCoro::Task<void> loading = bestEffortPreload(DissolveShader::instance());
    co_await std::move(loading);
  } else if (needsCustomBlend(*layer)) {
    QCoro::Task<void> loading = bestEffortPreload(ExtendedBlendShader::instance());
    co_await std::move(loading);
  }

  if (const auto* image = dynamic_cast<const ImageLayer*>(layer.get())) {
    ImageLayerCache& cache = ImageLayerCache::instance();
    if (!cache.contains(image->id) && image->sourceBytes()) {
      QCoro::Task<std::optional<toolkit::Image>> decoding = cache.decodeAndCache(image->id, image->sourceBytes());
      co_await std::move(decoding);
    }
    if (image->adjustments().needsShaderPath()) {
      QCoro::Task<bool> loading = ensureAdjustmentShaderReady();
      co_await std::move(loading);
    }
  } else if (const auto* adjustment = dynamic_cast<const AdjustmentLayer*>(layer.get())) {
    if (adjustment->adjustments() && adjustment->adjustments()->needsShaderPath()) {
      QCoro::Task<bool> loading = ensureAdjustmentShaderReady();
      co_await std::move(loading);
    }
  } else if (const auto* generator = dynamic_cast<const GeneratorLayer*>(layer.get())) {
    if (generator->recipe()) {
      const RasterSize raster = generator->rasterSize();
      QCoro::Task<void> baking =
          GeneratorRasterCache::instance().bakeNow(generator->id, generator->recipe(), raster.width, raster.height);
      co_await std::move(baking);
    }
  } else if (auto device = std::dynamic_pointer_cast<const Device3DLayer>(layer)) {
    // Best effort: the model, its screen picture and environment, then a full bake.
    QCoro::Task<void> baking = render3d::warmDevice3DLayer(std::move(device));
    co_await std::move(baking);
  }
}

// The smart objects' rasters, innermost contents first so that an outer content paints the
// rasters of the smart objects inside it: a content raster (one bake per source, shared by its
// copies) unless the one held is of the current content, then the filtered raster.
QCoro::Task<void> warmSmartObjects(const std::vector<WarmWalkEntry>& walk) {
  std::map<const SmartObjectSource*, toolkit::Image> bakedSources;
  for (auto entry = walk.rbegin(); entry != walk.rend(); ++entry) {
    const auto smart = std::dynamic_pointer_cast<const SmartObjectLayer>(entry->layer);
    if (!smart || !smart->source() || smart->source()->isEmpty()) continue;
    const SmartObjectSourcePtr source = smart->source();
    SmartObjectRasterCache& contents = SmartObjectRasterCache::instance();
    if (!contents.holdsCurrent(*smart)) {
      try {
        toolkit::Image raster;
        if (const auto baked = bakedSources.find(source.get()); baked != bakedSources.end()) {
          raster = baked->second;
        } else {
          QCoro::Task<toolkit::Image> baking = bakeSmartObject(source);
          raster = co_await std::move(baking);
          bakedSources[source.get()] = raster;
        }
        std::optional<toolkit::Image> replaced = contents.put(smart->id, raster, source->contentVersion(), source);
        replaced.reset();
      } catch (const std::exception& error) {
        Log("export").debug("Smart object " + smart->id + " content not baked - " + error.what());
      }
    }
    QCoro::Task<void> filtering = SmartFilterRasterCache::instance().ensureCurrent(*smart);
    co_await std::move(filtering);
  }
}

}  // namespace

QCoro::Task<std::optional<toolkit::Image>> ensureWatermarkLogo(WatermarkSettings watermark) {
  if (!watermark.logoAssetId || !watermark.hasContent()) co_return std::nullopt;
  QCoro::Task<std::optional<toolkit::Image>> decoding = WatermarkLogoCache::instance().ensure(*watermark.logoAssetId);
  co_return co_await std::move(decoding);
}

std::vector<WarmWalkEntry> walkForWarm(const LayerList& layers) {
  std::vector<WarmWalkEntry> entries;
  for (const LayerWalkEntry& entry : walkLayersDeep(layers)) entries.push_back({entry.ancestors, entry.layer});
  return entries;
}

QCoro::Task<void> prewarmExportCaches(EditorDocumentState document) {
  const std::vector<WarmWalkEntry> walk = walkForWarm(document.layers);
  for (const WarmWalkEntry& entry : walk) {
    QCoro::Task<void> warming = warmLayer(entry.layer);
    co_await std::move(warming);
  }
  QCoro::Task<void> smartObjects = warmSmartObjects(walk);
  co_await std::move(smartObjects);
}

QCoro::Task<toolkit::Image> _flattenLayers(EditorDocumentState document, SpatialRenderContext renderContext,
                                           double scale, std::optional<toolkit::Size> targetSize,
                                           std::shared_ptr<FlattenKeptEntries> keptSnapshots) {
  // The caches first: the outlines text wraps around are traced from decoded pictures, and a
  // picture not yet decoded would leave its text wrapping round the layer's box. Wrapping
  // changes text layers alone, whose cache needs stay the same.
  QCoro::Task<void> warming = prewarmExportCaches(document);
  co_await std::move(warming);

  QCoro::Task<void> tracing = WrapContourCache::instance().ensure(document.layers);
  co_await std::move(tracing);
  LayerList wrappedLayers = applyTextWrapCached(document.layers);
  if (!wrappedLayers.sameAs(document.layers)) {
    EditorDocumentState::Changes wrapped;
    wrapped.layers = std::move(wrappedLayers);
    document = document.copyWith(wrapped);
  }

  QCoro::Task<std::optional<toolkit::Image>> fetchingLogo = ensureWatermarkLogo(document.watermark);
  const std::optional<toolkit::Image> logo = co_await std::move(fetchingLogo);

  const Factors factors = factorsFor(document, scale, targetSize);
  const toolkit::Picture picture = recordKeepingSnapshots(document, renderContext, factors, logo, keptSnapshots);
  const int width = targetSize ? pixelsOf(targetSize->width) : pixelsOf(document.canvasSize.width * scale);
  const int height = targetSize ? pixelsOf(targetSize->height) : pixelsOf(document.canvasSize.height * scale);
  QCoro::Task<toolkit::Image> rasterising = picture.toImage(width, height);
  co_return co_await std::move(rasterising);
}

QCoro::Task<toolkit::Image> flattenLayers(EditorDocumentState document, SpatialRenderContext renderContext,
                                          double scale, std::optional<toolkit::Size> targetSize) {
  // Closed when the flatten ends, whichever way it ends.
  LayerMaskCache::PinScope pins = LayerMaskCache::instance().beginPinScope();
  auto shared = std::make_shared<const EditorDocumentState>(std::move(document));
  auto kept = std::make_shared<FlattenKeptEntries>();
  SettledRender render = [shared, renderContext, scale, targetSize, kept]() {
    return _flattenLayers(*shared, renderContext, scale, targetSize, kept);
  };
  // A render painted again takes what it kept with it: some was painted without what it missed.
  DiscardRender discard = [kept](toolkit::Image&) { forgetKeptSnapshots(*kept); };
  QCoro::Task<toolkit::Image> settling = renderSettled(std::move(render), std::move(discard));
  co_return co_await std::move(settling);
}

}  // namespace kestrune
