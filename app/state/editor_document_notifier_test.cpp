/*
 * Checks the document notifier through a provider container: what is done before listeners hear of
 * a write, which writes publish, which layer objects are replaced and which cached effect passes
 * survive. The light in effect and the effect, image and contour caches live outside the
 * container, so the tests have to reset them. The last test follows a contour that arrives later
 * and makes the notifier write its current state again.
 */
#include "app/state/editor_document_notifier.h"

#include <gtest/gtest.h>

#include "app/layers/image/image_layer.h"
#include "app/layers/text/text_layer.h"
#include "app/layers/text/text_test_fonts_test.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "app/services/effects/layer_effect_cache.h"
#include "app/services/image/image_layer_cache.h"
#include "app/services/image/wrap_contour_cache.h"
#include "toolkit/testing/test_support.h"
#include "app/state/test_layers_test.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

class EditorDocumentNotifierTest : public ::testing::Test {
 protected:
  // Reset on both sides of each test, since a new container does not bring back the default light
  // and one test's value would reach the next.
  void SetUp() override { GlobalLightScope::setCurrent(GlobalLight{}); }
  void TearDown() override { GlobalLightScope::setCurrent(GlobalLight{}); }

  EditorDocumentNotifier& notifier() { return container_.notifier(editorDocumentProvider); }
  toolkit::ProviderContainer container_;
};

TEST_F(EditorDocumentNotifierTest, StartsWithTheDefaultDocument) {
  EXPECT_EQ(container_.read(editorDocumentProvider), EditorDocumentState::defaultState());
}

TEST_F(EditorDocumentNotifierTest, EveryWriteSetsTheLightInEffectBeforeListenersHear) {
  std::vector<GlobalLight> lightSeenByListener;
  // The listener samples the light in effect and ignores the state it gets, which shows whether
  // the light was set before the notification or after.
  auto sub = container_.listen(editorDocumentProvider,
                               [&](const EditorDocumentState&) { lightSeenByListener.push_back(GlobalLightScope::current()); });
  const GlobalLight light{-45, 60};
  notifier().setState(EditorDocumentState{}.copyWith({.globalLight = light}));
  EXPECT_EQ(GlobalLightScope::current(), light);
  EXPECT_EQ(lightSeenByListener, std::vector<GlobalLight>{light});

  const GlobalLight other{10, 5};
  notifier().replaceState(EditorDocumentState{}.copyWith({.name = "Swapped", .globalLight = other}));
  EXPECT_EQ(GlobalLightScope::current(), other);
  EXPECT_EQ(container_.read(editorDocumentProvider).name, "Swapped");
}

TEST_F(EditorDocumentNotifierTest, SetNamePublishesOnlyOnChange) {
  const auto layer = leaf("a");
  notifier().setState(EditorDocumentState{}.copyWith({.layers = LayerList{layer}}));
  int heard = 0;
  auto sub = container_.listen(editorDocumentProvider, [&](const EditorDocumentState&) { ++heard; });
  // The document still has the default name, so this asks for no change.
  notifier().setName("Untitled");
  EXPECT_EQ(heard, 0);
  notifier().setName("Poster");
  EXPECT_EQ(heard, 1);
  const auto& s = container_.read(editorDocumentProvider);
  EXPECT_EQ(s.name, "Poster");
  ASSERT_EQ(s.layers.size(), 1u);
  // A pointer comparison: the rename carries the very same layer object over.
  EXPECT_EQ(s.layers[0], layer);
}

TEST_F(EditorDocumentNotifierTest, ApplyVisibilityRebuildsEveryLayerAtAnyDepth) {
  const auto deepLeaf = leaf("deepLeaf");
  const auto nested = group("nested", {deepLeaf});
  const auto outer = group("outer", {leaf("child"), nested});
  const auto top = leaf("top");
  notifier().setState(EditorDocumentState{}.copyWith({.layers = LayerList{top, outer}}));

  // A rule that answers none keeps every visibility but still makes new objects.
  notifier().applyVisibility([](const EditorLayer&) { return std::nullopt; });
  const LayerList kept = container_.read(editorDocumentProvider).layers;
  ASSERT_EQ(kept.size(), 2u);
  // These compare pointers, so they hold only if the layers are new objects, whatever their
  // contents.
  EXPECT_NE(kept[0], top);
  EXPECT_NE(kept[1], outer);
  EXPECT_TRUE(kept[0]->isVisible && kept[1]->isVisible);
  std::vector<std::string> ids;
  // Walks down one branch, from outer to nested to deepLeaf, at child index 1 and then 0; a
  // reordered or flattened tree would give other ids.
  for (const auto& layer : {kept[1], (*kept[1]->groupChildren())[1], (*(*kept[1]->groupChildren())[1]->groupChildren())[0]}) {
    ids.push_back(layer->id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"outer", "nested", "deepLeaf"}));
  EXPECT_NE((*(*kept[1]->groupChildren())[1]->groupChildren())[0], deepLeaf);

  // Only the nested group is hidden; its own child is rebuilt too.
  notifier().applyVisibility([](const EditorLayer& l) -> std::optional<bool> {
    if (l.id == "nested") return false;
    return std::nullopt;
  });
  const LayerList hidden = container_.read(editorDocumentProvider).layers;
  const auto& nestedNow = (*hidden[1]->groupChildren())[1];
  EXPECT_EQ(nestedNow->id, "nested");
  EXPECT_FALSE(nestedNow->isVisible);
  // Visibility is stored per layer: the parent stays visible, and so does the child inside the
  // hidden group.
  EXPECT_TRUE(hidden[1]->isVisible);
  EXPECT_TRUE((*nestedNow->groupChildren())[0]->isVisible);
  // The comparison is with the tree from the previous pass, so the second pass has to make objects
  // of its own.
  EXPECT_NE((*nestedNow->groupChildren())[0], (*(*kept[1]->groupChildren())[1]->groupChildren())[0]);
}

TEST_F(EditorDocumentNotifierTest, ReplacingTheDocumentDropsEveryCachedEffectPass) {
  LayerEffectCache& effects = LayerEffectCache::instance();
  // The cache is a singleton, so entries left by an earlier test would spoil the counts below.
  effects.clear();
  // Taken before the swap, to show that the tag for an id changes even though no layer in the
  // document has that id.
  const std::string before = effects.generationTag("a");
  effects.put(LayerEffectCache::keyComposite("a", "fx", 0), toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 9}), {});
  notifier().setState(EditorDocumentState{}.copyWith({.name = "Set"}));
  EXPECT_EQ(effects.size(), 1u);  // an ordinary write keeps them
  notifier().replaceState(EditorDocumentState{}.copyWith({.name = "Swapped"}));
  EXPECT_EQ(effects.size(), 0u);
  EXPECT_NE(effects.generationTag("a"), before);  // the epoch rose
}

TEST_F(EditorDocumentNotifierTest, ApplyVisibilityDropsTheEffectPassesOfEveryGroup) {
  LayerEffectCache& effects = LayerEffectCache::instance();
  effects.clear();
  notifier().setState(EditorDocumentState{}.copyWith(
      {.layers = LayerList{leaf("top"), group("outer", {leaf("child"), group("nested", {leaf("deep")})})}}));
  for (const char* id : {"top", "outer", "child", "nested", "deep"}) {
    effects.put(LayerEffectCache::keyComposite(id, "fx", 0), toolkit::Image::fromPremultiplied(1, 1, {0, 0, 0, 9}), {});
  }
  notifier().applyVisibility([](const EditorLayer&) { return std::nullopt; });
  std::vector<std::string> left;
  // The part of a key before the first '|' is the layer id.
  for (const auto& key : effects.keys()) left.push_back(key.substr(0, key.find('|')));
  EXPECT_EQ(left, (std::vector<std::string>{"top", "child", "deep"}));
  // The recursion reaches nested once, and its tag from the dot on then reads .1.
  EXPECT_EQ(effects.generationTag("nested").substr(effects.generationTag("nested").find('.')), ".1");
  effects.clear();
}

TEST_F(EditorDocumentNotifierTest, TextWrapsAroundTheBoxUntilTheContourLandsThenAroundTheContour) {
  ASSERT_TRUE(text_test::loadFamily("Josefin Sans"));
  // Stored under the id that the image layer below is given.
  ImageLayerCache::instance().put("pic", toolkit::Image::fromStraight(1, 1, std::vector<std::uint8_t>{0, 0, 0, 255}));
  // The picture's body fills the left half of its box.
  WrapContourCache::setBodyPainter([](toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size) {
    const Rect b = layer.bounds();
    // The bounds run from 100 to 200, so the box is 100 wide and the painted body ends at 100 + 50
    // = 150.
    canvas.drawRect(toolkit::Rect::fromLTWH(b.left, b.top, size.width / 2, size.height), toolkit::Paint());
  });
  ImageLayerFields picture;
  picture.textWrap = std::make_shared<const TextWrap>(TextWrapMode::contour, 0);
  const auto image = std::make_shared<const ImageLayer>(LayerCommon{.id = "pic", .bounds = {100, 0, 200, 60}}, nullptr,
                                                        1, 1, "pic.png", picture);
  TextLayerFields f;
  f.fontFamily = "Josefin Sans";
  f.hasFixedWidth = true;
  const auto text = std::make_shared<const TextLayer>(
      LayerCommon{.id = "t", .bounds = {0, 0, 300, 40}}, "Text that flows around the picture in its way, over lines", 20,
      400, solidFill(0xFF000000), toolkit::TextAlign::left, std::move(f));
  // The text is at index 1, after the picture. With no obstacles the result is -1, which is below
  // 160 too; the check against 150 after the wait tells the two apart.
  const auto obstacleRight = [&]() -> double {
    const auto& t = dynamic_cast<const TextLayer&>(*container_.read(editorDocumentProvider).layers.at(1));
    return t.wrapObstacles.empty() ? -1 : t.wrapObstacles[0].bounds().right;
  };

  notifier().setState(EditorDocumentState{}.copyWith({.layers = LayerList{image, text}}));
  EXPECT_DOUBLE_EQ(obstacleRight(), 200);  // the box while the contour is traced
  // The test makes no write here: the change comes from the contour listener, which sets the
  // current state again. The limit of 160 lies between the contour's 150 and the box's 200.
  EXPECT_TRUE(toolkit::testing::pumpUntil([&] { return obstacleRight() < 160; }));
  EXPECT_NEAR(obstacleRight(), 150, 0.5);

  // The painter and both caches outlive the container, so they are put back for later tests.
  WrapContourCache::setBodyPainter({});
  WrapContourCache::instance().clear();
  ImageLayerCache::instance().clear();
}

}  // namespace
}  // namespace kestrune
