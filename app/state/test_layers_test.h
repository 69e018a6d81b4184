/*
 * Each kind overrides just the hooks it needs, so a tree walk meets a layer without children, one
 * whose children it may enter, and one whose content is reached by a separate call. The factories
 * at the end return them as plain layer pointers.
 */
#pragma once
// Small layer kinds for the tests of the layer tree and the document state: a leaf, a
// group that counts how often its children are read, and a smart object.
#include <memory>
#include <string>

#include "app/layers/editor_layer.h"

namespace kestrune::testing {

// Inline, so all files of a test program share one counter. Nothing here resets it: a test has to
// set it to zero or compare the values before and after.
inline int groupChildrenReads = 0;

class TestLeaf final : public EditorLayer {
 public:
  TestLeaf(std::string id, bool preview = false, bool visible = true)
      : EditorLayer(LayerCommon{.id = std::move(id), .name = "leaf", .isVisible = visible, .isPreview = preview}) {}
  std::string_view kindName() const override { return "testLeaf"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
};

class TestGroup final : public EditorLayer {
 public:
  // In the initializer, the inner `children` is the parameter, which hides the member.
  TestGroup(std::string id, LayerList children, bool preview = false, bool visible = true)
      : EditorLayer(LayerCommon{.id = std::move(id), .name = "group", .isVisible = visible, .isPreview = preview}),
        children(std::move(children)) {}
  LayerList children;
  std::string_view kindName() const override { return "testGroup"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  // The pointer leads into this layer and is valid only while the layer lives. An empty group
  // still returns a list, not null.
  const LayerList* groupChildren() const override {
    ++groupChildrenReads;
    return &children;
  }
  // Changes a copy and leaves this group as it was. It uses the member directly, so the read
  // counter does not move.
  EditorLayerPtr withGroupChildren(LayerList c) const override {
    auto copy = std::make_shared<TestGroup>(*this);
    copy->children = std::move(c);
    return copy;
  }
};

class TestSmartObject final : public EditorLayer {
 public:
  TestSmartObject(std::string id, LayerList content)
      : EditorLayer(LayerCommon{.id = std::move(id), .name = "smart"}), content(std::move(content)) {}
  LayerList content;
  std::string_view kindName() const override { return "testSmartObject"; }
  EditorLayerPtr copyWith(const LayerCommonChanges& c) const override { return copiedWith(*this, c); }
  // groupChildren is not overridden here, so code that follows only group children does not get
  // inside.
  const LayerList* smartObjectContent() const override { return &content; }
};

// Visibility cannot be set through the factories; a hidden layer is built from its class.
inline EditorLayerPtr leaf(std::string id, bool preview = false) {
  return std::make_shared<TestLeaf>(std::move(id), preview);
}
inline EditorLayerPtr group(std::string id, LayerList children, bool preview = false) {
  return std::make_shared<TestGroup>(std::move(id), std::move(children), preview);
}
inline EditorLayerPtr smartObject(std::string id, LayerList content) {
  return std::make_shared<TestSmartObject>(std::move(id), std::move(content));
}

}  // namespace kestrune::testing
