/*
 * Walks a layer tree, finds layers by id and rebuilds lists around a change. The walk keeps its
 * own stack of frames, one for each list it is inside, while the searches and rebuilds recurse
 * through group children. A path from findLayerPath can be passed to replaceAtPath as long as the
 * tree is the same one.
 */
#include "app/state/layer_tree.h"

#include <stdexcept>

namespace kestrune {

LayerWalk::LayerWalk(LayerList layers, std::vector<EditorLayerPtr> ancestors, bool enterSmartObjects)
    : layers_(std::move(layers)), ancestors_(std::move(ancestors)), enterSmartObjects_(enterSmartObjects) {}

LayerWalk::iterator LayerWalk::begin() const {
  iterator it;
  it.enterSmartObjects_ = enterSmartObjects_;
  it.stack_.push_back({layers_, 0, ancestors_});
  it.advanceToNext();
  return it;
}

// Popping used-up frames in a loop copes with empty groups and with several lists ending at once.
// When the last frame goes, the iterator equals the end sentinel.
void LayerWalk::iterator::advanceToNext() {
  while (!stack_.empty() && stack_.back().next >= stack_.back().list.size()) stack_.pop_back();
  if (stack_.empty()) {
    done_ = true;
    entry_ = {};
    return;
  }
  Frame& top = stack_.back();
  // The index moves on before any children are pushed, so the frame already points at the next
  // sibling when the walk returns to it.
  entry_.layer = top.list[top.next++];
  entry_.ancestors = top.ancestors;
  done_ = false;
}

// Children are pushed here and not when the group is handed out, so stopping at a group never
// reads its children. The layer reference points into entry_, so it must not be used after
// advanceToNext.
LayerWalk::iterator& LayerWalk::iterator::operator++() {
  if (done_) return *this;
  // Enter the current layer before moving on to its next sibling.
  const EditorLayerPtr& layer = entry_.layer;
  if (const LayerList* children = layer->groupChildren()) {
    std::vector<EditorLayerPtr> inner = entry_.ancestors;
    inner.push_back(layer);
    stack_.push_back({*children, 0, std::move(inner)});
  } else if (enterSmartObjects_) {
    if (const LayerList* content = layer->smartObjectContent()) {
      stack_.push_back({*content, 0, entry_.ancestors});
    }
  }
  advanceToNext();
  return *this;
}

LayerWalk walkLayers(LayerList layers, std::vector<EditorLayerPtr> ancestors) {
  return LayerWalk(std::move(layers), std::move(ancestors), false);
}

LayerWalk walkLayersDeep(LayerList layers, std::vector<EditorLayerPtr> ancestors) {
  return LayerWalk(std::move(layers), std::move(ancestors), true);
}

EditorLayerPtr findLayer(const LayerList& layers, const std::string& id) {
  for (const auto& layer : layers) {
    if (layer->id == id) return layer;
    if (const LayerList* children = layer->groupChildren()) {
      if (auto hit = findLayer(*children, id)) return hit;
    }
  }
  return nullptr;
}

std::optional<std::vector<std::size_t>> findLayerPath(const LayerList& layers, const std::string& id) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const auto& layer = layers[i];
    if (layer->id == id) return std::vector<std::size_t>{i};
    if (const LayerList* children = layer->groupChildren()) {
      if (auto inner = findLayerPath(*children, id)) {
        // Indices are put in front as the recursion unwinds: a hit at 1 inside the group at 1
        // returns {1}, which becomes {1, 1}.
        inner->insert(inner->begin(), i);
        return inner;
      }
    }
  }
  return std::nullopt;
}

namespace {

// Needs depth < path.size(), which replaceAtPath ensures by refusing an empty path. With path {1,
// 0}, depth 0 picks the group at 1 and depth 1 replaces its child 0. The copied items are
// pointers, so siblings stay shared.
LayerList replaceFrom(const LayerList& layers, const std::vector<std::size_t>& path, std::size_t depth,
                      EditorLayerPtr replacement) {
  const std::size_t index = path[depth];
  if (index >= layers.size()) {
    throw std::out_of_range("replaceAtPath: index " + std::to_string(index) + " is past the end of a list of " +
                            std::to_string(layers.size()));
  }
  LayerList::Items items = layers.items();
  if (depth + 1 == path.size()) {
    items[index] = std::move(replacement);
    return LayerList(std::move(items));
  }
  const EditorLayerPtr& group = layers[index];
  const LayerList* children = group->groupChildren();
  if (!children) throw std::invalid_argument("replaceAtPath: non-group at index " + std::to_string(index));
  items[index] = group->withGroupChildren(replaceFrom(*children, path, depth + 1, std::move(replacement)));
  return LayerList(std::move(items));
}

}  // namespace

LayerList replaceAtPath(const LayerList& layers, const std::vector<std::size_t>& path, EditorLayerPtr replacement) {
  if (path.empty()) throw std::invalid_argument("replaceAtPath: empty path");
  return replaceFrom(layers, path, 0, std::move(replacement));
}

LayerList withoutPreviewLayers(const LayerList& layers) {
  LayerList::Items kept;
  bool changed = false;
  for (const auto& layer : layers) {
    // The flag is tested before the children, so a preview group is dropped with its whole
    // subtree.
    if (layer->isPreview) {
      changed = true;
      continue;
    }
    if (const LayerList* children = layer->groupChildren()) {
      LayerList filtered = withoutPreviewLayers(*children);
      // Identity, not equality, tells whether anything was removed below; an untouched group falls
      // through and is kept as the same object.
      if (!filtered.sameAs(*children)) {
        kept.push_back(layer->withGroupChildren(std::move(filtered)));
        changed = true;
        continue;
      }
    }
    kept.push_back(layer);
  }
  if (!changed) return layers;
  return LayerList(std::move(kept));
}

}  // namespace kestrune
