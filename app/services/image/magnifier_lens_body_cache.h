#pragma once
// White-on-transparent pictures of lens outlines (white where the glass is), at most 512
// pixels on the longer side and 16 on each side, for the six most recently used lens shapes.
// The images handed out are shared handles: evicting a body never takes the pixels from a
// paint that still holds it. UI thread only.
#include <cstddef>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "app/layers/shape/shape_layer.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class MagnifierLensBodyCache {
 public:
  static constexpr std::size_t kMaxEntries = 6;
  static constexpr int kMaxSide = 512;
  static constexpr int kMinSide = 16;

  static MagnifierLensBodyCache& instance();

  // The body of a lens of the rectangle's size, shape and corner radius; built on a miss,
  // when it also evicts the least recently used body beyond the sixth.
  toolkit::Image obtain(const toolkit::Rect& rect, ShapeType shape, double cornerRadius);
  // Drops every body.
  void clear() { entries_.clear(); }

  // The key of a lens: shape name "|" width "x" height "|r" corner quantum (1/256 of the
  // shortest side), e.g. "rectangle|512x171|r64"; "degenerate" for an empty lens.
  static std::string keyFor(const toolkit::Rect& rect, ShapeType shape, double cornerRadius);
  // The held keys, least recently used first.
  std::vector<std::string> keys() const;

 private:
  MagnifierLensBodyCache() = default;
  struct Entry {
    std::string key;
    toolkit::Image image;
  };
  std::list<Entry> entries_;  // least recently used first
};

}  // namespace kestrune
