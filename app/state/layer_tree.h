#pragma once
// Walks, searches and rebuilds of a page's layer tree. Nothing here changes its input:
// new lists are made only where something changes.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/editor_layer.h"

namespace kestrune {

struct LayerWalkEntry {
  std::vector<EditorLayerPtr> ancestors;  // enclosing groups, outermost first
  EditorLayerPtr layer;
};

// A lazy pre-order, depth-first sequence of walk entries: each step does only the work
// for the next entry, so a consumer that stops early pays nothing for the rest.
class LayerWalk {
 public:
  LayerWalk(LayerList layers, std::vector<EditorLayerPtr> ancestors, bool enterSmartObjects);

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = LayerWalkEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const LayerWalkEntry*;
    using reference = const LayerWalkEntry&;

    iterator() = default;
    reference operator*() const { return entry_; }
    pointer operator->() const { return &entry_; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return done_; }

   private:
    friend class LayerWalk;
    struct Frame {
      LayerList list;
      std::size_t next = 0;
      std::vector<EditorLayerPtr> ancestors;
    };
    void advanceToNext();
    std::vector<Frame> stack_;
    LayerWalkEntry entry_;
    bool enterSmartObjects_ = false;
    bool done_ = true;
  };

  iterator begin() const;
  std::default_sentinel_t end() const { return {}; }

 private:
  LayerList layers_;
  std::vector<EditorLayerPtr> ancestors_;
  bool enterSmartObjects_;
};

// Through groups.
LayerWalk walkLayers(LayerList layers, std::vector<EditorLayerPtr> ancestors = {});
// Through groups and smart-object contents (a smart object is not an ancestor).
LayerWalk walkLayersDeep(LayerList layers, std::vector<EditorLayerPtr> ancestors = {});

// The first layer with the id in pre-order through groups (not smart objects), or null.
EditorLayerPtr findLayer(const LayerList& layers, const std::string& id);
// The indices leading to that same layer: the first selects a top-level layer, each
// further one a child of the group before it.
std::optional<std::vector<std::size_t>> findLayerPath(const LayerList& layers, const std::string& id);

// A new list with the layer at the path replaced; only the lists and groups on the path
// are copied. Throws std::invalid_argument "replaceAtPath: non-group at index N" when the
// path runs through a layer that is not a group, std::out_of_range for an index past the
// end of a list, and std::invalid_argument for an empty path.
LayerList replaceAtPath(const LayerList& layers, const std::vector<std::size_t>& path, EditorLayerPtr replacement);

// The list without preview layers (and everything below them). Returns the very input
// list, and keeps unchanged groups as the same objects, when nothing is left out.
// Smart-object contents are not filtered.
LayerList withoutPreviewLayers(const LayerList& layers);

}  // namespace kestrune
