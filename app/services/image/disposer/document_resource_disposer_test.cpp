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
#include "app/services/image/backdrop_snapshot_cache.h"
#include "app/services/image/collage_slot_image_cache.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/mask/selection_caches.h"
#include "app/services/preset/preset_thumbnail_cache.h"
#include "app/services/project/page_thumbnail_cache.h"
#include "app/services/render3d/device3d_pose_thumbnail_cache.h"
#include "app/services/text_combos/combo_preview_cache.h"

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

  // What the painters of a small document leave behind for one layer.
  static void fillFor(const std::string& id) {
    ImageLayerCache::instance().put(id, tile());
    PaletteCache::instance().put(id, {Color::fromArgb(0xFF112233)});
    HueBandProfileCache::instance().put(id, {0.5});
    SelectionGateCache::instance().put(id, id + "|gate", tile());
  }
  static bool holdsAnythingFor(const std::string& id) {
    return ImageLayerCache::instance().contains(id) || PaletteCache::instance().get(id) ||
           HueBandProfileCache::instance().get(id);
  }

  std::vector<std::string> steps;
};

TEST_F(DocumentResourceDisposerTest, ClearingEveryCacheEmptiesThemInTheirOrder) {
  fillFor("a");
  fillFor("b");
  PageThumbnailCache::instance().put("page-1", tile());
  PresetThumbnailCache::instance().put("a|preset", tile());
  BackdropSnapshotCache::instance().put("a|below", tile());
  CollageSlotImageCache::instance().put("c", 0, tile(), std::make_shared<const std::vector<std::uint8_t>>(3, 1));
  AppIconLookThumbnailCache::instance().put("look", {tile()});
  render3d::Device3DPoseThumbnailCache::instance().put("d|pose", tile());
  ComboPreviewCache::instance().put("combo", tile());
  SelectiveColorProfileCache::instance().put("a", {1.0});
  steps.clear();

  clearAllDocumentCaches();

  EXPECT_EQ(ImageLayerCache::instance().contains("a") || ImageLayerCache::instance().contains("b"), false);
  EXPECT_EQ(PaletteCache::instance().size() + HueBandProfileCache::instance().size() +
                SelectiveColorProfileCache::instance().size() + SelectionGateCache::instance().size() +
                PageThumbnailCache::instance().size() + PresetThumbnailCache::instance().size() +
                AppIconLookThumbnailCache::instance().size() + render3d::Device3DPoseThumbnailCache::instance().size() +
                ComboPreviewCache::instance().size(),
            0u);
  EXPECT_FALSE(BackdropSnapshotCache::instance().get("a|below"));
  EXPECT_FALSE(CollageSlotImageCache::instance().imageFor("c", 0));
  const std::vector<std::string> expected = {
      "showcase renderer release document resources",
      "DisplacementMapCache clear",
      "FilterMapStore clearDecoded",
      "ImageLayerCache clear",
      "AnimatedFrameCache clear",
      "QuickSelectionClassicCache clear",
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
      "SelectionGateCache clear",
      "LiveMaskStrokeCache clear",
      "ComboPreviewCache clear",
      "ToneCurveLutCache clear",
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
}

TEST_F(DocumentResourceDisposerTest, ASmartObjectReleasesItsWholeContentAndAGroupOnlyItself) {
  // smart > [img1, group > [img2, nested smart > [img3]]]
  const EditorLayerPtr nested = smartOf("nested", LayerList{imageLayer("img3")});
  const EditorLayerPtr inner = groupOf("inner", LayerList{imageLayer("img2"), nested});
  const EditorLayerPtr smart = smartOf("smart", LayerList{imageLayer("img1"), inner});
  for (const char* id : {"smart", "img1", "inner", "img2", "nested", "img3", "other"}) fillFor(id);

  disposeLayerResources(*smart);
  for (const char* id : {"smart", "img1", "inner", "img2", "nested", "img3"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(holdsAnythingFor(id));
  }
  EXPECT_TRUE(holdsAnythingFor("other"));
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
