#include "app/services/image/disposer/document_resource_disposer.h"

#include <utility>
#include <vector>

#include "app/imaging/filters/filter_map_store.h"
#include "app/layers/collage/collage_layer.h"
#include "app/layers/device3d/device3d_layer.h"
#include "app/layers/generator/generator_raster_cache.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/canvas/layer_entrance_controller.h"
#include "app/services/color/layer_color_caches.h"
#include "app/services/effects/bevel_field_cache.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/effects/stroke_contour_cache.h"
#include "app/services/hdri/env_map_cache.h"
#include "app/services/image/animated_frame_cache.h"
#include "app/services/image/appicon_backdrop_image_cache.h"
#include "app/services/image/appicon_look_thumbnail_cache.h"
#include "app/services/image/appicon_preview_raster.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/image/collage_slot_image_cache.h"
#include "app/services/image/editor_session_caches.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/magnifier_lens_body_cache.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/image/watermark_logo_cache.h"
#include "app/services/image/wrap_contour_cache.h"
#include "app/services/liquify/liquify_image_cache.h"
#include "app/services/mask/layer_mask_cache.h"
#include "app/services/mask/live_mask_stroke_cache.h"
#include "app/services/mask/selection_caches.h"
#include "app/services/mockups/displacement_map_cache.h"
#include "app/services/preset/preset_thumbnail_cache.h"
#include "app/services/project/page_thumbnail_cache.h"
#include "app/services/puppet/puppet_mesh_cache.h"
#include "app/services/puppet/puppet_solution_cache.h"
#include "app/services/render3d/device3d_image_cache.h"
#include "app/services/render3d/device3d_material_overrides.h"
#include "app/services/render3d/device3d_pose_thumbnail_cache.h"
#include "app/services/render3d/device3d_scene_cache.h"
#include "app/services/render3d/device3d_screen_cache.h"
#include "app/services/showcase/showcase_renderer.h"
#include "app/services/smart_object/linked_page_raster_cache.h"
#include "app/services/smart_object/linked_page_snapshots.h"
#include "app/services/smart_object/smart_filter_raster_cache.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "app/services/spatial/spatial_pose_preview_cache.h"
#include "app/services/spatial/spatial_shadow_cache.h"
#include "app/services/text_combos/combo_preview_cache.h"

namespace kestrune {
namespace {

DisposerStepListener& disposerListener() {
  static DisposerStepListener listener;
  return listener;
}

// Runs one named step, telling the listener first.
template <typename Step>
void disposerStep(const char* name, Step&& step) {
  if (disposerListener()) disposerListener()(name);
  std::forward<Step>(step)();
}

// The layers of a list in order, each group followed by its children, flattened.
void _flattenGroups(const LayerList& layers, std::vector<EditorLayerPtr>& out) {
  for (const EditorLayerPtr& layer : layers) {
    if (!layer) continue;
    out.push_back(layer);
    if (const LayerList* children = layer->groupChildren()) _flattenGroups(*children, out);
  }
}

}  // namespace

void setDisposerStepListener(DisposerStepListener listener) { disposerListener() = std::move(listener); }

void clearAllDocumentCaches() {
  disposerStep("showcase renderer release document resources", [] { ShowcaseRenderer::releaseDocumentResources(); });
  disposerStep("FloatingSelectionCache clear", [] { FloatingSelectionCache::instance().clear(); });
  disposerStep("DisplacementMapCache clear", [] { DisplacementMapCache::instance().clear(); });
  disposerStep("FilterMapStore clearDecoded", [] { FilterMapStore::instance().clearDecoded(); });
  disposerStep("ImageLayerCache clear", [] { ImageLayerCache::instance().clear(); });
  disposerStep("AnimatedFrameCache clear", [] { AnimatedFrameCache::instance().clear(); });
  disposerStep("QuickSelectionClassicCache clear", [] { QuickSelectionClassicCache::instance().clear(); });
  disposerStep("BackgroundEraseSampleCache clear", [] { BackgroundEraseSampleCache::instance().clear(); });
  disposerStep("GeneratorRasterCache clear", [] { GeneratorRasterCache::instance().clear(); });
  disposerStep("PuppetMeshCache clear", [] { PuppetMeshCache::instance().clear(); });
  disposerStep("PuppetSolutionCache clear", [] { PuppetSolutionCache::instance().clear(); });
  disposerStep("LayerEffectCache clear", [] { LayerEffectCache::instance().clear(); });
  disposerStep("StrokeContourCache clear", [] { StrokeContourCache::instance().clear(); });
  disposerStep("BevelFieldCache clear", [] { BevelFieldCache::instance().clear(); });
  disposerStep("WrapContourCache clear", [] { WrapContourCache::instance().clear(); });
  disposerStep("LiquifyImageCache clear", [] { LiquifyImageCache::instance().clear(); });
  disposerStep("LayerMaskCache clear", [] { LayerMaskCache::instance().clear(); });
  disposerStep("PresetThumbnailCache clear", [] { PresetThumbnailCache::instance().clear(); });
  disposerStep("BackdropSnapshotCache clear", [] { BackdropSnapshotCache::instance().clear(); });
  disposerStep("CollageSlotImageCache clear", [] { CollageSlotImageCache::instance().clear(); });
  disposerStep("Device3DSceneCache clear", [] { render3d::Device3DSceneCache::instance().clear(); });
  disposerStep("Device3DImageCache clear", [] { render3d::Device3DImageCache::instance().clear(); });
  disposerStep("Device3DScreenCache clear", [] { render3d::Device3DScreenCache::instance().clear(); });
  disposerStep("Device3DMaterialSceneCache clear", [] { render3d::Device3DMaterialSceneCache::instance().clear(); });
  disposerStep("Device3DPoseThumbnailCache clear", [] { render3d::Device3DPoseThumbnailCache::instance().clear(); });
  disposerStep("LiveErasePreviewCache clear", [] { LiveErasePreviewCache::instance().clear(); });
  disposerStep("SelectionGateCache clear", [] { SelectionGateCache::instance().clear(); });
  disposerStep("LiveLayerEditCache clear", [] { LiveLayerEditCache::instance().clear(); });
  disposerStep("LiveDeformPatchCache clearAll", [] { LiveDeformPatchCache::instance().clearAll(); });
  disposerStep("LiveImageReplaceCache clearAll", [] { LiveImageReplaceCache::instance().clearAll(); });
  disposerStep("LiveBrushStrokeCache clear", [] { LiveBrushStrokeCache::instance().clear(); });
  disposerStep("LiveMaskStrokeCache clear", [] { LiveMaskStrokeCache::instance().clear(); });
  disposerStep("ComboPreviewCache clear", [] { ComboPreviewCache::instance().clear(); });
  disposerStep("ToneCurveLutCache clear", [] { ToneCurveLutCache::instance().clear(); });
  disposerStep("DepthSessionCache clear", [] { DepthSessionCache::instance().clear(); });
  disposerStep("RelightSessionCache clear", [] { RelightSessionCache::instance().clear(); });
  disposerStep("RestoreSessionCache clear", [] { RestoreSessionCache::instance().clear(); });
  disposerStep("PaletteCache clear", [] { PaletteCache::instance().clear(); });
  disposerStep("HueBandProfileCache clear", [] { HueBandProfileCache::instance().clear(); });
  disposerStep("SelectiveColorProfileCache clear", [] { SelectiveColorProfileCache::instance().clear(); });
  disposerStep("SpatialPosePreviewCache clear", [] { SpatialPosePreviewCache::instance().clear(); });
  disposerStep("SpatialShadowCache clear", [] { SpatialShadowCache::instance().clear(); });
  disposerStep("LayerEntranceController finish", [] { LayerEntranceController::instance().finish(); });
  disposerStep("WatermarkLogoCache clear", [] { WatermarkLogoCache::instance().clear(); });
  disposerStep("sky asset cache clear", [] { clearSkyAssetCache(); });
  disposerStep("EnvMapCache clear", [] { EnvMapCache::instance().clear(); });
  disposerStep("SmartObjectRasterCache clear", [] { SmartObjectRasterCache::instance().clear(); });
  disposerStep("LinkedPageRasterCache clear", [] { LinkedPageRasterCache::instance().clear(); });
  disposerStep("SmartFilterRasterCache clear", [] { SmartFilterRasterCache::instance().clear(); });
  disposerStep("linked page snapshot memo clear", [] { clearLinkedSnapshotMemo(); });
  disposerStep("AppIconBackdropImageCache clear", [] { AppIconBackdropImageCache::instance().clear(); });
  disposerStep("AppIconPreviewRaster clear", [] { AppIconPreviewRaster::instance().clear(); });
  disposerStep("AppIconLookThumbnailCache clear", [] { AppIconLookThumbnailCache::instance().clear(); });
  disposerStep("PageThumbnailCache clear", [] { PageThumbnailCache::instance().clear(); });
  disposerStep("MagnifierLensBodyCache clear", [] { MagnifierLensBodyCache::instance().clear(); });
}

void disposeLayerResources(const EditorLayer& layer) {
  const std::string& id = layer.id;
  disposerStep("LayerEffectCache invalidateLayer", [&] { LayerEffectCache::instance().invalidateLayer(id); });
  disposerStep("StrokeContourCache remove", [&] { StrokeContourCache::instance().remove(id); });
  disposerStep("BevelFieldCache remove", [&] { BevelFieldCache::instance().remove(id); });
  disposerStep("WrapContourCache remove", [&] { WrapContourCache::instance().remove(id); });
  disposerStep("LayerMaskCache invalidateLayer", [&] { LayerMaskCache::instance().invalidateLayer(id); });
  disposerStep("LiquifyImageCache invalidateLayer", [&] { LiquifyImageCache::instance().invalidateLayer(id); });
  disposerStep("PresetThumbnailCache invalidateLayer", [&] { PresetThumbnailCache::instance().invalidateLayer(id); });
  disposerStep("LiveErasePreviewCache clearLayer", [&] { LiveErasePreviewCache::instance().clearLayer(id); });
  disposerStep("LiveLayerEditCache clearLayer", [&] { LiveLayerEditCache::instance().clearLayer(id); });
  disposerStep("LiveDeformPatchCache clear", [&] { LiveDeformPatchCache::instance().clear(id); });
  disposerStep("FloatingSelectionCache clearLayer", [&] { FloatingSelectionCache::instance().clearLayer(id); });
  disposerStep("LiveImageReplaceCache clear", [&] { LiveImageReplaceCache::instance().clear(id); });
  disposerStep("LiveBrushStrokeCache end", [&] { LiveBrushStrokeCache::instance().end(id); });
  disposerStep("SelectionGateCache remove", [&] { SelectionGateCache::instance().remove(id); });
  if (const auto* image = dynamic_cast<const ImageLayer*>(&layer)) {
    disposerStep("QuickSelectionClassicCache remove",
                 [&] { QuickSelectionClassicCache::instance().remove(image->sourceBytes()); });
  }
  disposerStep("BackgroundEraseSampleCache remove", [&] { BackgroundEraseSampleCache::instance().remove(id); });
  disposerStep("LiveMaskStrokeCache clearLayer", [&] { LiveMaskStrokeCache::instance().clearLayer(id); });
  disposerStep("ToneCurveLutCache remove", [&] { ToneCurveLutCache::instance().remove(id); });
  disposerStep("DepthSessionCache remove", [&] { DepthSessionCache::instance().remove(id); });
  disposerStep("RelightSessionCache remove", [&] { RelightSessionCache::instance().remove(id); });
  disposerStep("RestoreSessionCache remove", [&] { RestoreSessionCache::instance().remove(id); });
  disposerStep("PaletteCache remove", [&] { PaletteCache::instance().remove(id); });
  disposerStep("HueBandProfileCache remove", [&] { HueBandProfileCache::instance().remove(id); });
  disposerStep("SelectiveColorProfileCache remove", [&] { SelectiveColorProfileCache::instance().remove(id); });
  disposerStep("SpatialPosePreviewCache remove", [&] { SpatialPosePreviewCache::instance().remove(id); });
  disposerStep("SpatialShadowCache remove", [&] { SpatialShadowCache::instance().remove(id); });
  disposerStep("LayerEntranceController remove", [&] { LayerEntranceController::instance().remove(id); });
  disposerStep("GeneratorRasterCache remove", [&] { GeneratorRasterCache::instance().remove(id); });
  disposerStep("PuppetMeshCache invalidateLayer", [&] { PuppetMeshCache::instance().invalidateLayer(id); });
  disposerStep("PuppetSolutionCache invalidateLayer", [&] { PuppetSolutionCache::instance().invalidateLayer(id); });
  disposerStep("ImageLayerCache remove", [&] { ImageLayerCache::instance().remove(id); });
  disposerStep("AnimatedFrameCache remove", [&] { AnimatedFrameCache::instance().remove(id); });
  if (dynamic_cast<const Device3DLayer*>(&layer)) {
    disposerStep("Device3DSceneCache remove", [&] { render3d::Device3DSceneCache::instance().remove(id); });
    disposerStep("Device3DImageCache remove", [&] { render3d::Device3DImageCache::instance().remove(id); });
    disposerStep("Device3DScreenCache remove", [&] { render3d::Device3DScreenCache::instance().remove(id); });
    disposerStep("Device3DMaterialSceneCache remove", [&] { render3d::Device3DMaterialSceneCache::instance().remove(id); });
    disposerStep("Device3DPoseThumbnailCache invalidateLayer",
                 [&] { render3d::Device3DPoseThumbnailCache::instance().invalidateLayer(id); });
  }
  if (dynamic_cast<const CollageLayer*>(&layer)) {
    disposerStep("CollageSlotImageCache remove", [&] { CollageSlotImageCache::instance().remove(id); });
  }
  if (const auto* smart = dynamic_cast<const SmartObjectLayer*>(&layer)) {
    disposerStep("SmartObjectRasterCache remove", [&] { SmartObjectRasterCache::instance().remove(id); });
    disposerStep("LinkedPageRasterCache remove", [&] { LinkedPageRasterCache::instance().remove(id); });
    disposerStep("SmartFilterRasterCache remove", [&] { SmartFilterRasterCache::instance().remove(id); });
    disposerStep("linked page snapshot forget", [&] { forgetLinkedSnapshot(id); });
    disposerStep("DisplacementMapCache remove", [&] { DisplacementMapCache::instance().remove(id); });
    if (smart->source()) {
      std::vector<EditorLayerPtr> content;
      _flattenGroups(smart->source()->content(), content);
      for (const EditorLayerPtr& inner : content) disposeLayerResources(*inner);
    }
  }
}

}  // namespace kestrune
