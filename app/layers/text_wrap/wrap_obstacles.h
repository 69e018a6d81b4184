#pragma once
// Wrap obstacles: the outlines of the layers that carry a wrap spec, resolved from a whole
// layer tree into one space, for text layers to flow around.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/geometry.h"
#include "app/core/shared_list.h"
#include "app/layers/editor_layer.h"
#include "app/layers/text_wrap/text_wrap.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/path.h"

namespace kestrune {

// A closed outline piece: its last point joins its first.
using WrapPolygon = std::vector<Point>;

class WrapObstacle {
 public:
  WrapObstacle(std::string layerId, std::vector<WrapPolygon> polygons, TextWrap wrap)
      : layerId(std::move(layerId)), polygons(std::move(polygons)), wrap(wrap) {}

  std::string layerId;
  std::vector<WrapPolygon> polygons;
  TextWrap wrap;

  // The box of every point of every polygon; the zero rectangle without points.
  Rect bounds() const;
  // Every point mapped through the matrix (with the perspective divide); order kept.
  WrapObstacle transformed(const toolkit::Matrix4& matrix) const;

  bool operator==(const WrapObstacle&) const = default;
};

using WrapObstacleList = SharedList<WrapObstacle>;

// The polygons of an image or smart-object layer in its local space, or none while they are
// not known.
using WrapContourSource = std::function<std::optional<std::vector<WrapPolygon>>(const EditorLayer& layer)>;

// The obstacles of the visible layers of the tree that carry a wrap spec, in document space and
// walk order. Groups are walked whether or not they are obstacles themselves; a hidden layer
// hides everything inside it. `revision` changes whenever the contour source's answers change:
// a list of the same layers resolved at the same revision answers from a memo.
WrapObstacleList resolveWrapObstacles(const LayerList& layers, int revision, const WrapContourSource& contourSource);

// The contours of a path sampled at ceil(length / 4) points each, held to 8..4000; contours
// left with fewer than three points are dropped, and so is a contour with a point that is not
// a number.
std::vector<WrapPolygon> flattenPathToPolygons(const toolkit::Path& path);

// Empties the obstacle memo, so a test starts from a known state.
void resetWrapObstacleMemoForTesting();

}  // namespace kestrune

template <>
struct std::hash<kestrune::WrapObstacle> {
  std::size_t operator()(const kestrune::WrapObstacle& obstacle) const noexcept;
};
