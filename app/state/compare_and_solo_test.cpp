/*
 * Checks that leaving compare mode and ending a layer solo bring back the earlier state, and that
 * both stay silent when there is nothing to undo. The solo tests share one document, built in
 * SetUp, and find its layers by position.
 */
#include <gtest/gtest.h>

#include "app/state/compare_mode_provider.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/layer_solo_provider.h"
#include "app/state/test_layers_test.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

TEST(CompareModeNotifierTest, DisableAtRestNotifiesNobodyAndSwitchesAnOnModeOff) {
  toolkit::ProviderContainer c;
  int heard = 0;
  auto sub = c.listen(compareModeProvider, [&](const CompareState&) { ++heard; });
  c.notifier(compareModeProvider).disable();
  EXPECT_EQ(heard, 0);
  c.notifier(compareModeProvider).setState(CompareState{true, true});
  c.notifier(compareModeProvider).disable();
  EXPECT_EQ(c.read(compareModeProvider), CompareState{});
  // One notification for switching on and one for switching off. The first disable set a state
  // equal to the current one and was not heard.
  EXPECT_EQ(heard, 2);
}

class LayerSoloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At the start a, c and g1 are hidden while b and g2 are visible. The group g sits at index 3,
    // and visible() reaches only the top level.
    auto& doc = container_.notifier(editorDocumentProvider);
    doc.setState(doc.state().copyWith(
        {.layers = LayerList{hidden("a"), leaf("b"), hidden("c"), group("g", LayerList{hidden("g1"), leaf("g2")})}}));
  }
  static EditorLayerPtr hidden(std::string id) { return std::make_shared<TestLeaf>(std::move(id), false, false); }
  // Asks the notifier at each call, so a check made after a restore sees the new layers.
  const LayerList& layers() { return container_.notifier(editorDocumentProvider).state().layers; }
  bool visible(std::size_t i) { return layers()[i]->isVisible; }
  LayerSoloNotifier& solo() { return container_.notifier(layerSoloProvider); }

  toolkit::ProviderContainer container_;
};

TEST_F(LayerSoloTest, WithoutASoloedLayerNothingChanges) {
  const EditorDocumentState before = container_.read(editorDocumentProvider);
  int heard = 0;
  auto sub = container_.listen(layerSoloProvider, [&](const LayerSoloState&) { ++heard; });
  // A saved map without a soloed layer is not a solo.
  solo().setState(LayerSoloState{std::nullopt, {{"a", true}}});
  // Forgets whatever the setup above caused, so that only restoreAndClear is counted.
  heard = 0;
  solo().restoreAndClear();
  EXPECT_EQ(container_.read(editorDocumentProvider), before);  // the very same layer objects
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(solo().state().savedVisibility.size(), 1u);
}

TEST_F(LayerSoloTest, RestoreGivesTheSavedVisibilityBackAndKeepsLayersWithoutAnEntry) {
  // "gone" names no layer of the document, so the restore has to pass over an entry without a
  // match.
  solo().setState(LayerSoloState{"b", {{"a", true}, {"b", true}, {"g1", true}, {"gone", false}}});
  solo().restoreAndClear();
  EXPECT_TRUE(visible(0));   // a: saved visible
  EXPECT_TRUE(visible(1));   // b: the soloed layer
  EXPECT_FALSE(visible(2));  // c: no entry, keeps its own
  const LayerList& children = *layers()[3]->groupChildren();
  EXPECT_TRUE(children[0]->isVisible);  // inside groups too
  // g2 has no entry and stays visible as it was, while g1 before it went from hidden to its saved
  // true.
  EXPECT_TRUE(children[1]->isVisible);
  EXPECT_EQ(solo().state(), LayerSoloState{});
  EXPECT_TRUE(solo().state().savedVisibility.empty());
}

}  // namespace
}  // namespace kestrune
