#include "app/layers/editor_layer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestrune {
namespace {

class Plain final : public EditorLayer {
 public:
  explicit Plain(std::string id) : EditorLayer(std::move(id), "Plain") {}
  std::string_view kindName() const override { return "plain"; }
  EditorLayerPtr withVisibility(std::optional<bool> v) const override {
    auto copy = std::make_shared<Plain>(*this);
    if (v) copy->isVisible = *v;
    return copy;
  }
};

TEST(LayerList, SameListAndSameObjects) {
  const EditorLayerPtr a = std::make_shared<Plain>("a");
  const EditorLayerPtr b = std::make_shared<Plain>("b");
  const LayerList list{a, b};
  const LayerList shared = list;
  EXPECT_TRUE(shared.sameAs(list));
  const LayerList rebuilt{a, b};
  EXPECT_FALSE(rebuilt.sameAs(list));
  EXPECT_EQ(rebuilt, list);
  EXPECT_EQ(std::hash<LayerList>{}(rebuilt), std::hash<LayerList>{}(list));
  const LayerList copied{a, b->withVisibility(std::nullopt)};
  EXPECT_NE(copied, list);
  EXPECT_TRUE(LayerList().sameAs(LayerList()));
  EXPECT_EQ(LayerList(), LayerList(LayerList::Items{}));
}

TEST(EditorLayer, HandleDefaultsAndCopies) {
  const EditorLayerPtr a = std::make_shared<Plain>("a");
  EXPECT_TRUE(a->isVisible);
  EXPECT_FALSE(a->isPreview);
  EXPECT_EQ(a->groupChildren(), nullptr);
  EXPECT_EQ(a->smartObjectContent(), nullptr);
  const auto hidden = a->withVisibility(false);
  EXPECT_FALSE(hidden->isVisible);
  EXPECT_EQ(hidden->id, "a");
  EXPECT_TRUE(a->isVisible);
  EXPECT_THROW(a->withGroupChildren({}), std::logic_error);
}

}  // namespace
}  // namespace kestrune
