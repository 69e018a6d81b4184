#pragma once
// The embedded content of a smart object: its own layers with their natural size, and how the
// content lands in the layer's box (the fit and the placement maths).
//
// A source is known by its identity: it is shared by pointer, never copied, and two layers
// that hold the same source object share one bake of its raster. Caches key on `serial`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/geometry.h"
#include "app/layers/editor_layer.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

class SmartObjectSource;
using SmartObjectSourcePtr = std::shared_ptr<const SmartObjectSource>;

class SmartObjectSource {
 public:
  SmartObjectSource(toolkit::Size contentSize, LayerList content, std::int64_t contentVersion = 0,
                    std::optional<std::string> originFileName = std::nullopt,
                    std::optional<std::string> placedId = std::nullopt);
  SmartObjectSource(const SmartObjectSource&) = delete;
  SmartObjectSource& operator=(const SmartObjectSource&) = delete;

  static SmartObjectSourcePtr create(toolkit::Size contentSize, LayerList content, std::int64_t contentVersion = 0,
                                     std::optional<std::string> originFileName = std::nullopt,
                                     std::optional<std::string> placedId = std::nullopt);

  // Natural size of the content, in the content's own units.
  toolkit::Size contentSize() const { return contentSize_; }
  // The content's layers, bottom first.
  const LayerList& content() const { return content_; }
  // Raised by edits of the content; the raster cache bakes again when it differs.
  std::int64_t contentVersion() const { return contentVersion_; }
  const std::optional<std::string>& originFileName() const { return originFileName_; }
  const std::optional<std::string>& placedId() const { return placedId_; }
  // No layers: such a source yields no raster.
  bool isEmpty() const { return content_.empty(); }
  // This source's identity, never given to another object in the process.
  std::uint64_t serial() const { return serial_; }

 private:
  toolkit::Size contentSize_;
  LayerList content_;
  std::int64_t contentVersion_;
  std::optional<std::string> originFileName_;
  std::optional<std::string> placedId_;
  std::uint64_t serial_;
};

// Stored by name under "fit".
enum class SmartObjectFit { cover, contain, stretch };
std::string_view smartObjectFitName(SmartObjectFit fit);
// A missing or unknown name reads as cover.
SmartObjectFit smartObjectFitFromName(std::string_view name);

// The part of the content that is drawn (`src`, in content units) and where (`dst`, in
// layer-local coordinates).
struct SmartObjectPlacement {
  Rect src{};
  Rect dst{};
  bool operator==(const SmartObjectPlacement&) const = default;
};

// Where content of `contentSize` lands in `box` by `fit`: cover fills the box and crops the
// long axis around the centre, contain shows the whole content centred at the largest scale
// that fits, stretch fills the box with the whole content. When a side of the box or of the
// content is not above 0 (or not a number), `src` is the empty rectangle at the origin and
// `dst` the box: nothing is drawn.
SmartObjectPlacement smartObjectPlacement(const Rect& box, SmartObjectFit fit, toolkit::Size contentSize);

}  // namespace kestrune
