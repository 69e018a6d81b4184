// The disposer over the real caches: what it empties, in which order, and how far a layer's
// release reaches into smart-object content.
#include "app/services/image/disposer/document_resource_disposer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/layers/group/group_layer.h"
#include "app/layers/image/image_layer.h"
#include "app/layers/smart_object/smart_object_layer.h"
#include "app/services/catalog/raster_preview_cache.h"
#include "app/services/color/layer_color_caches.h"
#include "app/services/image/appicon_look_thumbnail_cache.h"
#include "app/services/image/appicon_preview_raster.h"
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/image/collage_slot_image_cache.h"
#include "app/services/image/editor_session_caches.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/magnifier_lens_body_cache.h"
#include "app/services/image/tone_curve_lut_cache.h"
#include "app/services/mask/live_mask_stroke_cache.h"
#include "app/services/mask/selection_caches.h"
#include "app/services/preset/preset_thumbnail_cache.h"
#include "app/services/project/page_thumbnail_cache.h"
#include "app/services/render3d/device3d_pose_thumbnail_cache.h"
#include "app/services/smart_object/smart_object_raster_cache.h"
#include "app/services/spatial/spatial_pose_preview_cache.h"
#include "app/services/spatial/spatial_shadow_cache.h"
#include "app/services/text_combos/combo_preview_cache.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

toolkit::Image tile() { return toolkit::Image::fromPremultiplied(2, 2, std::vector<std::uint8_t>(16, 255)); }

EditorLayerPtr imageLayer(const std::string& id) {
  return std::make_shared<const ImageLayer>(LayerCommon{.id = id, .bounds = {0, 0, 2, 2}}, nullptr, 2, 2, "x.png",
                                            ImageLayerFields{});
}
EditorLayerPtr groupOf(const std::string& id, LayerList children) {
  return std::make_shared<const GroupLayer>(LayerCommon{.id = id}, GroupFields{.children = std::move(children)});
}
EditorLayerPtr smartOf(const std::string& id, LayerList content) {
  return std::make_shared<const SmartObjectLayer>(
      LayerCommon{.id = id, .bounds = {0, 0, 2, 2}},
      SmartObjectFields{.source = SmartObjectSource::create({2, 2}, std::move(content)), .sourceId = id + "-src"});
}

class DocumentResourceDisposerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearAllDocumentCaches();
    setDisposerStepListener([this](const std::string& step) { steps.push_back(step); });
  }
  void TearDown() override { setDisposerStepListener({}); }

  // What the painters and the editing tools of a small document leave behind for one layer.
  static void fillFor(const std::string& id) {
    ImageLayerCache::instance().put(id, tile());
    PaletteCache::instance().put(id, {Color::fromArgb(0xFF112233)});
    HueBandProfileCache::instance().put(id, {0.5});
    SelectiveColorProfileCache::instance().put(id, {1.0});
    SelectionGateCache::instance().put(id, id + "|gate", tile());
    PresetThumbnailCache::instance().put(id + "|preset", tile());
    LiveBrushStrokeCache::instance().put(id, {LiveStroke{{{0, 0}, {1, 1}}}});
    LiveBrushStrokeCache::instance().putCommitted(id, {LiveStroke{{{1, 1}, {0, 0}}}});
    LiveImageReplaceCache::instance().put(id, tile());
    LiveLayerEditCache::instance().put(id, {MaskEditEntry{{{0, 0}}, 2, false, tile()}});
    LiveErasePreviewCache::instance().put(id, {LiveEraseStroke{{{0, 0}}, 2}});
    LiveDeformPatchCache::instance().put(id, DeformPatchEntry{tile(), toolkit::Rect::fromLTWH(0, 0, 2, 2)});
    FloatingSelectionCache::instance().put(id, FloatingSelectionEntry{tile(), {1, 1}});
    RestoreSessionCache::instance().put(id, RestoreSessionEntry{tile()});
    RelightSessionCache::instance().put(id, RelightSessionEntry{tile(), 0.5, 1});
    DepthSessionCache::instance().put(id, DepthSessionEntry{tile()});
    BackgroundEraseSampleCache::instance().put(id, BackgroundEraseSampleEntry{{toolkit::Color(0xFF00FF00)}});
    LiveMaskStrokeCache::instance().setStrokes(id, {LiveMaskStrokeGroup{{{1, 1}, {3, 2}}, 4}});
    SpatialPosePreviewCache::instance().put(id, SpatialCameraPose{});
    SpatialShadowCache::instance().put(id, id + "|shadow", tile());
  }
  // The caches that still hold something for the layer.
  static std::vector<std::string> heldFor(const std::string& id) {
    std::vector<std::string> held;
    auto check = [&](bool holds, const char* cache) {
      if (holds) held.emplace_back(cache);
    };
    check(ImageLayerCache::instance().contains(id), "ImageLayerCache");
    check(PaletteCache::instance().get(id) != nullptr, "PaletteCache");
    check(HueBandProfileCache::instance().get(id) != nullptr, "HueBandProfileCache");
    check(SelectiveColorProfileCache::instance().get(id) != nullptr, "SelectiveColorProfileCache");
    check(PresetThumbnailCache::instance().imageFor(id + "|preset").has_value(), "PresetThumbnailCache");
    check(SelectionGateCache::instance().lookup(id, id + "|gate").has_value(), "SelectionGateCache");
    check(LiveBrushStrokeCache::instance().lookup(id) != nullptr, "LiveBrushStrokeCache");
    check(LiveImageReplaceCache::instance().renderImage(id).has_value(), "LiveImageReplaceCache");
    check(LiveLayerEditCache::instance().lookup(id) != nullptr, "LiveLayerEditCache");
    check(LiveErasePreviewCache::instance().lookup(id) != nullptr, "LiveErasePreviewCache");
    check(LiveDeformPatchCache::instance().contains(id), "LiveDeformPatchCache");
    check(FloatingSelectionCache::instance().get(id) != nullptr, "FloatingSelectionCache");
    check(RestoreSessionCache::instance().get(id) != nullptr, "RestoreSessionCache");
    check(RelightSessionCache::instance().get(id) != nullptr, "RelightSessionCache");
    check(DepthSessionCache::instance().get(id) != nullptr, "DepthSessionCache");
    check(BackgroundEraseSampleCache::instance().get(id) != nullptr, "BackgroundEraseSampleCache");
    check(LiveMaskStrokeCache::instance().contains(id), "LiveMaskStrokeCache");
    check(SpatialPosePreviewCache::instance().get(id).has_value(), "SpatialPosePreviewCache");
    check(SpatialShadowCache::instance().get(id, id + "|shadow") != nullptr, "SpatialShadowCache");
    return held;
  }
  static bool holdsAnythingFor(const std::string& id) { return !heldFor(id).empty(); }

  std::vector<std::string> steps;
};

TEST_F(DocumentResourceDisposerTest, ClearingEveryCacheEmptiesThemInTheirOrder) {
  fillFor("a");
  fillFor("b");
  PageThumbnailCache::instance().put("page-1", tile());
  BackdropSnapshotCache::instance().put("a|below", tile());
  CollageSlotImageCache::instance().put("c", 0, tile(), std::make_shared<const std::vector<std::uint8_t>>(3, 1));
  AppIconLookThumbnailCache::instance().put("look", {tile()});
  AppIconPreviewRaster::instance().set(tile(), "session", toolkit::Size(2, 2));
  render3d::Device3DPoseThumbnailCache::instance().put("d|pose", tile());
  ComboPreviewCache::instance().put("combo", tile());
  (void)MagnifierLensBodyCache::instance().obtain(toolkit::Rect::fromLTWH(0, 0, 8, 8), ShapeType::ellipse, 0);
  ToneCurves curves;
  curves.rgb.points = {{0, 0}, {0.5, 0.7}, {1, 1}};
  (void)toolkit::testing::await(ToneCurveLutCache::instance().ensure("a", curves));
  LiveImageReplaceCache::instance().suppress("hidden");
  BackgroundEraseSampleCache::instance().putPending("a", toolkit::SharedFuture<std::optional<BackgroundEraseSampleEntry>>());
  int told = 0;
  const std::size_t strokes = LiveBrushStrokeCache::instance().addListener([&] { ++told; });
  const std::size_t replaced = LiveImageReplaceCache::instance().addListener([&] { ++told; });
  const std::size_t floating = FloatingSelectionCache::instance().addListener([&] { ++told; });
  steps.clear();

  clearAllDocumentCaches();

  for (const char* id : {"a", "b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(heldFor(id), std::vector<std::string>{});
  }
  EXPECT_EQ(PaletteCache::instance().size() + HueBandProfileCache::instance().size() +
                SelectiveColorProfileCache::instance().size() + SelectionGateCache::instance().size() +
                PageThumbnailCache::instance().size() + PresetThumbnailCache::instance().size() +
                AppIconLookThumbnailCache::instance().size() + render3d::Device3DPoseThumbnailCache::instance().size() +
                ComboPreviewCache::instance().size() + RestoreSessionCache::instance().size() +
                RelightSessionCache::instance().size() + DepthSessionCache::instance().size() +
                MagnifierLensBodyCache::instance().keys().size(),
            0u);
  EXPECT_FALSE(BackdropSnapshotCache::instance().get("a|below"));
  EXPECT_FALSE(CollageSlotImageCache::instance().imageFor("c", 0));
  EXPECT_FALSE(AppIconPreviewRaster::instance().raster());
  EXPECT_FALSE(ToneCurveLutCache::instance().get("a"));
  EXPECT_FALSE(BackgroundEraseSampleCache::instance().isSampling("a"));
  EXPECT_TRUE(SpatialShadowCache::instance().empty());
  // Each live cache that held something told its listeners once.
  EXPECT_EQ(told, 3);
  LiveImageReplaceCache::instance().put("hidden", tile());
  EXPECT_TRUE(LiveImageReplaceCache::instance().renderImage("hidden"));  // the suppressed set went too
  LiveBrushStrokeCache::instance().removeListener(strokes);
  LiveImageReplaceCache::instance().removeListener(replaced);
  FloatingSelectionCache::instance().removeListener(floating);
  const std::vector<std::string> expected = {
      "showcase renderer release document resources",
      "FloatingSelectionCache clear",
      "DisplacementMapCache clear",
      "FilterMapStore clearDecoded",
      "ImageLayerCache clear",
      "AnimatedFrameCache clear",
      "QuickSelectionClassicCache clear",
      "BackgroundEraseSampleCache clear",
      "GeneratorRasterCache clear",
      "PuppetMeshCache clear",
      "PuppetSolutionCache clear",
      "LayerEffectCache clear",
      "StrokeContourCache clear",
      "BevelFieldCache clear",
      "WrapContourCache clear",
      "LiquifyImageCache clear",
      "LayerMaskCache clear",
      "PresetThumbnailCache clear",
      "BackdropSnapshotCache clear",
      "CollageSlotImageCache clear",
      "Device3DSceneCache clear",
      "Device3DImageCache clear",
      "Device3DScreenCache clear",
      "Device3DMaterialSceneCache clear",
      "Device3DPoseThumbnailCache clear",
      "LiveErasePreviewCache clear",
      "SelectionGateCache clear",
      "LiveLayerEditCache clear",
      "LiveDeformPatchCache clearAll",
      "LiveImageReplaceCache clearAll",
      "LiveBrushStrokeCache clear",
      "LiveMaskStrokeCache clear",
      "ComboPreviewCache clear",
      "ToneCurveLutCache clear",
      "DepthSessionCache clear",
      "RelightSessionCache clear",
      "RestoreSessionCache clear",
      "PaletteCache clear",
      "HueBandProfileCache clear",
      "SelectiveColorProfileCache clear",
      "SpatialPosePreviewCache clear",
      "SpatialShadowCache clear",
      "LayerEntranceController finish",
      "WatermarkLogoCache clear",
      "sky asset cache clear",
      "EnvMapCache clear",
      "SmartObjectRasterCache clear",
      "LinkedPageRasterCache clear",
      "SmartFilterRasterCache clear",
      "linked page snapshot memo clear",
      "AppIconBackdropImageCache clear",
      "AppIconPreviewRaster clear",
      "AppIconLookThumbnailCache clear",
      "PageThumbnailCache clear",
      "MagnifierLensBodyCache clear",
  };
  EXPECT_EQ(steps, expected);
  LiveImageReplaceCache::instance().clearAll();
}

TEST_F(DocumentResourceDisposerTest, AnImageLayerIsReleasedFromEveryLayerCacheInOrder) {
  fillFor("photo");
  fillFor("kept");
  BackgroundEraseSampleCache::instance().putPending(
      "photo", toolkit::SharedFuture<std::optional<BackgroundEraseSampleEntry>>());
  const std::vector<std::string> filled = heldFor("photo");
  steps.clear();

  disposeLayerResources(*imageLayer("photo"));

  EXPECT_EQ(heldFor("photo"), std::vector<std::string>{});
  EXPECT_EQ(heldFor("kept"), filled);  // another layer keeps every entry
  EXPECT_TRUE(BackgroundEraseSampleCache::instance().isSampling("photo"));  // only clear drops a sampling
  const std::vector<std::string> expected = {
      "LayerEffectCache invalidateLayer",
      "StrokeContourCache remove",
      "BevelFieldCache remove",
      "WrapContourCache remove",
      "LayerMaskCache invalidateLayer",
      "LiquifyImageCache invalidateLayer",
      "PresetThumbnailCache invalidateLayer",
      "LiveErasePreviewCache clearLayer",
      "LiveLayerEditCache clearLayer",
      "LiveDeformPatchCache clear",
      "FloatingSelectionCache clearLayer",
      "LiveImageReplaceCache clear",
      "LiveBrushStrokeCache end",
      "SelectionGateCache remove",
      "QuickSelectionClassicCache remove",
      "BackgroundEraseSampleCache remove",
      "LiveMaskStrokeCache clearLayer",
      "ToneCurveLutCache remove",
      "DepthSessionCache remove",
      "RelightSessionCache remove",
      "RestoreSessionCache remove",
      "PaletteCache remove",
      "HueBandProfileCache remove",
      "SelectiveColorProfileCache remove",
      "SpatialPosePreviewCache remove",
      "SpatialShadowCache remove",
      "LayerEntranceController remove",
      "GeneratorRasterCache remove",
      "PuppetMeshCache invalidateLayer",
      "PuppetSolutionCache invalidateLayer",
      "ImageLayerCache remove",
      "AnimatedFrameCache remove",
  };
  EXPECT_EQ(steps, expected);
}

TEST_F(DocumentResourceDisposerTest, ASmartObjectReleasesItsWholeContentAndAGroupOnlyItself) {
  // smart > [img1, group > [img2, nested smart > [img3]]]
  const EditorLayerPtr nested = smartOf("nested", LayerList{imageLayer("img3")});
  const EditorLayerPtr inner = groupOf("inner", LayerList{imageLayer("img2"), nested});
  const EditorLayerPtr smart = smartOf("smart", LayerList{imageLayer("img1"), inner});
  for (const char* id : {"smart", "img1", "inner", "img2", "nested", "img3", "other"}) fillFor(id);
  const std::vector<std::string> filledOther = heldFor("other");
  for (const char* id : {"smart", "nested", "other"}) SmartObjectRasterCache::instance().put(id, tile(), 1, nullptr);

  disposeLayerResources(*smart);
  EXPECT_FALSE(SmartObjectRasterCache::instance().get("smart"));
  EXPECT_FALSE(SmartObjectRasterCache::instance().get("nested"));
  EXPECT_TRUE(SmartObjectRasterCache::instance().get("other"));
  for (const char* id : {"smart", "img1", "inner", "img2", "nested", "img3"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(heldFor(id), std::vector<std::string>{});
  }
  EXPECT_EQ(heldFor("other"), filledOther);
  // The image layers also drop their quick-selection source; the smart objects recurse after
  // their own displacement map.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "QuickSelectionClassicCache remove"), 3);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "DisplacementMapCache remove"), 2);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "SmartObjectRasterCache remove"), 2);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "LayerEffectCache invalidateLayer"), 6);
  const auto firstDisplacement = std::find(steps.begin(), steps.end(), "DisplacementMapCache remove");
  ASSERT_NE(firstDisplacement, steps.begin());
  EXPECT_EQ(*(firstDisplacement - 1), "linked page snapshot forget");
  EXPECT_EQ(std::count(steps.begin(), firstDisplacement, "LayerEffectCache invalidateLayer"), 1);

  fillFor("img2");
  steps.clear();
  disposeLayerResources(*inner);
  EXPECT_TRUE(holdsAnythingFor("img2"));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "LayerEffectCache invalidateLayer"), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "QuickSelectionClassicCache remove"), 0);
  EXPECT_EQ(steps.front(), "LayerEffectCache invalidateLayer");
  EXPECT_EQ(steps.back(), "AnimatedFrameCache remove");
}

}  // namespace
}  // namespace kestrune
