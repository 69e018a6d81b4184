#pragma once
// The layer handle a document holds: every layer kind derives from EditorLayer and is
// shared as an immutable std::shared_ptr<const EditorLayer>. An edit makes a new layer
// object; an unchanged layer keeps its object, so documents compare layers by identity.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class EditorLayer;
using EditorLayerPtr = std::shared_ptr<const EditorLayer>;

// An immutable list of layers shared by reference. "The same list" is the same list
// object (sameAs); == holds when both lists hold the very same layer objects in order.
class LayerList {
 public:
  using Items = std::vector<EditorLayerPtr>;
  using const_iterator = Items::const_iterator;

  LayerList();  // the shared empty list
  explicit LayerList(Items items);
  LayerList(std::initializer_list<EditorLayerPtr> items) : LayerList(Items(items)) {}

  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  const EditorLayerPtr& operator[](std::size_t i) const { return (*items_)[i]; }
  const EditorLayerPtr& at(std::size_t i) const { return items_->at(i); }
  const_iterator begin() const { return items_->begin(); }
  const_iterator end() const { return items_->end(); }
  const Items& items() const { return *items_; }

  bool sameAs(const LayerList& other) const { return items_ == other.items_; }
  bool operator==(const LayerList& other) const { return sameAs(other) || *items_ == *other.items_; }

 private:
  std::shared_ptr<const Items> items_;
};

class EditorLayer {
 public:
  virtual ~EditorLayer() = default;
  EditorLayer(const EditorLayer&) = default;
  EditorLayer& operator=(const EditorLayer&) = delete;

  std::string id;        // unique within the document; keys caches and assets
  std::string name;      // display name
  bool isVisible = true;
  bool isPreview = false;  // a transient layer that is never saved or exported

  // The kind's name ("group", "smartObject", "text", ...).
  virtual std::string_view kindName() const = 0;

  // A new layer object with the visibility replaced (none keeps it); every other value
  // is carried over. Always a new object, changed or not.
  virtual EditorLayerPtr withVisibility(std::optional<bool> isVisible) const = 0;

  // A group's (or frame's) children; null for every other kind.
  virtual const LayerList* groupChildren() const { return nullptr; }
  // A group with the given children and every other value unchanged. Only groups
  // implement it; other kinds throw std::logic_error.
  virtual EditorLayerPtr withGroupChildren(LayerList children) const;

  // A smart object's embedded content layers; null for every other kind.
  virtual const LayerList* smartObjectContent() const { return nullptr; }

 protected:
  EditorLayer(std::string id, std::string name, bool isVisible = true, bool isPreview = false)
      : id(std::move(id)), name(std::move(name)), isVisible(isVisible), isPreview(isPreview) {}
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::LayerList> {
  // The ordered hash of the layer objects' addresses.
  size_t operator()(const kestrune::LayerList& list) const noexcept;
};
