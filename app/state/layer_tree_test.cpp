/*
 * Checks the walks, searches and rebuilds on small trees made with the leaf, group and smartObject
 * helpers. Many expectations compare layer pointers and not contents, because sharing unchanged
 * layers is part of what the rebuilds promise. Walks are turned into strings by describe, so one
 * comparison covers both the order and the ancestors.
 */
#include "app/state/layer_tree.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/state/test_layers_test.h"

namespace kestrune {
namespace {

using namespace kestrune::testing;

// The ids of the walk, each with its ancestors' ids: "g>c" is c inside g.
std::vector<std::string> describe(const LayerWalk& walk) {
  std::vector<std::string> out;
  for (const auto& entry : walk) {
    std::string text;
    for (const auto& a : entry.ancestors) text += a->id + ">";
    out.push_back(text + entry.layer->id);
  }
  return out;
}

TEST(LayerTreeWalks, PreOrderThroughGroupsAndSmartObjects) {
  // The tree has a smart object inside a group and one at top level. The deep walk adds "g>t" and
  // "inner" but never "s" or "top" as an ancestor.
  const LayerList tree{
      leaf("a"),
      group("g", {leaf("b"), group("h", {leaf("c")}), smartObject("s", {leaf("t")})}),
      smartObject("top", {group("inner", {leaf("deep")})}),
  };
  struct Case {
    bool deep;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {false, {"a", "g", "g>b", "g>h", "g>h>c", "g>s", "top"}},
      {true, {"a", "g", "g>b", "g>h", "g>h>c", "g>s", "g>t", "top", "inner", "inner>deep"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(c.deep ? walkLayersDeep(tree) : walkLayers(tree)), c.expected) << c.deep;
  }
  // Given ancestors come first in every entry.
  const auto outer = group("outer", {});
  EXPECT_EQ(describe(walkLayers({group("g", {leaf("x")})}, {outer})),
            (std::vector<std::string>{"outer>g", "outer>g>x"}));
  EXPECT_TRUE(describe(walkLayers({})).empty());
  EXPECT_TRUE(describe(walkLayersDeep({})).empty());
}

TEST(LayerTreeWalks, StoppingEarlyLeavesTheRestOfTheTreeUnread) {
  const LayerList tree{group("first", {leaf("wanted")}), group("second", {leaf("x")}), group("third", {leaf("y")})};
  // The counter is shared, so it is set to zero after the tree is built and counts just the reads
  // made by the walk.
  groupChildrenReads = 0;
  for (const auto& entry : walkLayers(tree)) {
    if (entry.layer->id == "wanted") break;
  }
  // Moving on from "first" reads its children once; the loop then breaks at "wanted", before
  // another step could open "second".
  EXPECT_EQ(groupChildrenReads, 1);  // only the first group was entered
}

TEST(LayerTreeSearch, FindsTheFirstInPreOrderThroughGroupsOnly) {
  const auto first = leaf("dup");
  const LayerList tree{
      leaf("a"),
      group("g", {leaf("b"), first}),
      leaf("dup"),
      smartObject("s", {leaf("hidden")}),
  };
  // Two layers share the id "dup". The one inside the group wins over the later top-level one,
  // because a group's children are searched before its next sibling; its path is therefore {1, 1}.
  EXPECT_EQ(findLayer(tree, "dup"), first);
  EXPECT_EQ(findLayerPath(tree, "dup"), (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(findLayerPath(tree, "a"), (std::vector<std::size_t>{0}));
  EXPECT_EQ(findLayer(tree, "hidden"), nullptr);
  EXPECT_EQ(findLayerPath(tree, "hidden"), std::nullopt);
  EXPECT_EQ(findLayer({}, "a"), nullptr);
  EXPECT_EQ(findLayerPath({}, "a"), std::nullopt);

  // A text inside a smart object: only the deep walk reaches it, with the smart object's
  // ancestors.
  const auto g = group("g2", {smartObject("so", {leaf("text")})});
  // The flag proves the text was reached; without it, a walk that skipped smart objects would run
  // no assertions and pass.
  bool found = false;
  for (const auto& e : walkLayersDeep({g})) {
    if (e.layer->id == "text") {
      found = true;
      ASSERT_EQ(e.ancestors.size(), 1u);
      EXPECT_EQ(e.ancestors[0], g);
    }
  }
  EXPECT_TRUE(found);
  for (const auto& e : walkLayers({g})) EXPECT_NE(e.layer->id, "text");
}

TEST(LayerTreeReplace, CopiesOnlyThePath) {
  const auto sibling = leaf("sibling");
  const auto untouched = group("other", {leaf("o")});
  const auto g = group("g", {leaf("old"), sibling});
  const LayerList tree{untouched, g};
  const auto replacement = leaf("new");

  // The path found for "old" is {1, 0}, so the top list and group "g" are copied, while "other"
  // and "sibling" must remain the same objects.
  const LayerList result = replaceAtPath(tree, *findLayerPath(tree, "old"), replacement);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], untouched);
  EXPECT_NE(result[1], g);
  EXPECT_EQ(result[1]->id, "g");
  const LayerList& children = *result[1]->groupChildren();
  EXPECT_EQ(children[0], replacement);
  EXPECT_EQ(children[1], sibling);
  // The input is unchanged.
  EXPECT_EQ((*g->groupChildren())[0]->id, "old");

  // A path of one index replaces a top-level layer without opening any group, so g itself is kept.
  const LayerList top = replaceAtPath(tree, {0}, replacement);
  EXPECT_EQ(top[0], replacement);
  EXPECT_EQ(top[1], g);
}

TEST(LayerTreeReplace, RefusesPathsThroughNonGroupsAndPastTheEnd) {
  const LayerList tree{leaf("a"), leaf("image")};
  try {
    // Index 1 exists but is a leaf, so the remaining index 0 has nothing to select from. The
    // message names the index of that leaf, not the one after it.
    replaceAtPath(tree, {1, 0}, leaf("x"));
    FAIL() << "expected an error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "replaceAtPath: non-group at index 1");
  }
  EXPECT_THROW(replaceAtPath(tree, {5}, leaf("x")), std::out_of_range);
  EXPECT_THROW(replaceAtPath(tree, {}, leaf("x")), std::invalid_argument);
}

TEST(LayerTreePreview, WithoutPreviewLayersKeepsIdentityWhenNothingIsLeftOut) {
  const auto inner = group("inner", {leaf("x"), leaf("y")});
  // The preview leaf "p" sits in a smart object, whose contents are not filtered, so this list
  // counts as unchanged.
  const LayerList clean{leaf("a"), inner, smartObject("s", {leaf("p", true)})};
  const LayerList same = withoutPreviewLayers(clean);
  EXPECT_TRUE(same.sameAs(clean));

  // A preview inside a group: a new list with a new group; the siblings stay the objects.
  const auto keptChild = leaf("keep");
  const auto sibling = leaf("sibling");
  const auto g = group("g", {keptChild, leaf("preview", true)});
  const LayerList withPreview{sibling, g, inner};
  const LayerList filtered = withoutPreviewLayers(withPreview);
  EXPECT_FALSE(filtered.sameAs(withPreview));
  ASSERT_EQ(filtered.size(), 3u);
  EXPECT_EQ(filtered[0], sibling);
  EXPECT_NE(filtered[1], g);
  // The rebuilt group is compared by its children list, since the group object itself is new.
  EXPECT_EQ(*filtered[1]->groupChildren(), (LayerList{keptChild}));
  EXPECT_EQ(filtered[2], inner);

  // A preview group goes with all its children, whatever their flags.
  const LayerList previewGroup{group("pg", {leaf("normal")}, true), leaf("b")};
  // "normal" carries no preview flag, yet it goes because its group does; just "b" is left.
  const LayerList out = withoutPreviewLayers(previewGroup);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->id, "b");
}

}  // namespace
}  // namespace kestrune
