/*
 * Fits the text of a layer tree around the obstacles found in that same tree. The walk carries the
 * accumulated matrix and the ids of the enclosing groups down to each text layer. There the
 * obstacles are mapped into the text box, cut to those the text reaches, stored, and the box
 * height is refitted. An unchanged layer comes back as the same pointer, and the walk relies on
 * this to copy only the lists and groups that hold a change.
 */
#include "app/layers/text_wrap/apply_text_wrap.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "app/core/log.h"
#include "app/layers/group/group_layer.h"
#include "app/layers/text/text_layer.h"
#include "toolkit/canvas/matrix_inverse.h"

namespace kestrune {

namespace {

const Log kLog("text-wrap");
constexpr int kMaxRounds = 16;
// Height changes up to this leave a text box as it is.
constexpr double kRefitThreshold = 0.5;

using Ids = std::unordered_set<std::string>;

// The offset widens the obstacle upwards: bounds starting at 10 with a top offset of 6 count from
// 4.
double topOf(const WrapObstacle& obstacle) { return obstacle.bounds().top - obstacle.wrap.resolvedOffsets().top; }

// The comparison is strict, so an obstacle starting exactly at the height is left out. Candidate
// order is kept.
WrapObstacleList above(const WrapObstacleList& candidates, double height) {
  std::vector<WrapObstacle> out;
  for (const WrapObstacle& obstacle : candidates) {
    if (topOf(obstacle) < height) out.push_back(obstacle);
  }
  return WrapObstacleList(std::move(out));
}

bool sameObstacles(const WrapObstacleList& a, const WrapObstacleList& b) {
  // The sizes must be compared first, since this form of std::equal reads as many items from b as
  // a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::shared_ptr<const TextLayer> withObstacles(const TextLayer& layer, const WrapObstacleList& obstacles) {
  return layer.copyWith({}, {.wrapObstacles = obstacles});
}

bool takesCandidates(const TextLayer& layer) {
  return layer.hasFixedWidth && !layer.ignoreWrap && !layer.textPath && layer.LayerCommon::bounds.width() > 0;
}

EditorLayerPtr wrapText(const std::shared_ptr<const TextLayer>& layer, const toolkit::Matrix4& matrix,
                        const WrapObstacleList& obstacles, const Ids& enclosing) {
  const WrapObstacleList candidates =
      takesCandidates(*layer) ? _localObstacles(*layer, matrix, obstacles, enclosing) : WrapObstacleList();
  const WrapObstacleList reached = _reached(*layer, candidates);
  const bool hadObstacles = !layer->wrapObstacles.empty();
  std::shared_ptr<const TextLayer> out = layer;
  if (!sameObstacles(reached, layer->wrapObstacles)) out = withObstacles(*layer, reached);
  if (out->hasFixedHeight) return out;
  // Text that never wrapped keeps its box as it is. One that has just lost its last obstacle is
  // still refitted, or it would keep the height it had grown to.
  if (!out->takesWrapPath() && !(hadObstacles && out->wrapObstacles.empty())) return out;
  const double h = out->layoutBlock()->height();
  const Rect& b = out->LayerCommon::bounds;
  if (std::abs(h - b.height()) <= kRefitThreshold) return out;
  // Only the bottom edge moves. The obstacles are relative to the box's top-left and were chosen
  // by its width, so they stay valid.
  return out->copyWith({.bounds = Rect{b.left, b.top, b.right, b.top + h}}, {});
}

LayerList walk(const LayerList& list, const toolkit::Matrix4& matrix, const Ids& enclosing,
               const WrapObstacleList& obstacles) {
  std::vector<EditorLayerPtr> copy;
  bool copied = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const EditorLayerPtr& layer = list[i];
    // Parent first, then the layer's own transform, so m maps the layer's space to the document.
    const toolkit::Matrix4 m = matrix * layer->transform;
    EditorLayerPtr result = layer;
    if (auto text = std::dynamic_pointer_cast<const TextLayer>(layer)) {
      result = wrapText(text, m, obstacles, enclosing);
    } else if (const auto* group = dynamic_cast<const GroupLayer*>(layer.get())) {
      // A copy per group keeps its id from reaching the group's siblings, whose texts must still
      // wrap round it.
      Ids inner = enclosing;
      inner.insert(group->id);
      LayerList children = walk(group->children(), m, inner, obstacles);
      if (!children.sameAs(group->children())) result = group->withGroupChildren(std::move(children));
    }
    if (result != layer) {
      // The items are copied at the first change only; later changes go into the same copy.
      if (!copied) {
        copy = list.items();
        copied = true;
      }
      copy[i] = std::move(result);
    }
  }
  return copied ? LayerList(std::move(copy)) : list;
}

}  // namespace

bool _anyWrapped(const LayerList& layers) {
  for (const EditorLayerPtr& layer : layers) {
    if (const auto* text = dynamic_cast<const TextLayer*>(layer.get()); text && !text->wrapObstacles.empty()) return true;
    if (const auto* group = dynamic_cast<const GroupLayer*>(layer.get()); group && _anyWrapped(group->children())) {
      return true;
    }
  }
  return false;
}

WrapObstacleList _localObstacles(const TextLayer& layer, const toolkit::Matrix4& matrix,
                                 const WrapObstacleList& obstacles, const Ids& enclosingIds) {
  const std::optional<toolkit::Matrix4> inverse = toolkit::invertMatrix4(matrix);
  if (!inverse) return WrapObstacleList();
  const Rect& box = layer.LayerCommon::bounds;
  // Applied right to left: the inverse takes document points into the layer's space, then the
  // shift puts the box's corner at the origin.
  const toolkit::Matrix4 local = toolkit::Matrix4::translationValues(-box.left, -box.top) * *inverse;
  const double width = box.width();
  std::vector<WrapObstacle> out;
  for (const WrapObstacle& obstacle : obstacles) {
    if (enclosingIds.contains(obstacle.layerId)) continue;
    WrapObstacle t = obstacle.transformed(local);
    const Rect b = t.bounds();
    const WrapInsets o = t.wrap.resolvedOffsets();
    // The bottom of the box is not tested here, because an automatic height is not known yet;
    // _reached decides on that side. An obstacle that only touches an edge is dropped.
    if (b.right + o.right > 0 && b.left - o.left < width && b.bottom + o.bottom > 0) out.push_back(std::move(t));
  }
  return WrapObstacleList(std::move(out));
}

WrapObstacleList reachedFixedPoint(const WrapObstacleList& candidates, double unwrappedHeight,
                                    const std::function<double(const WrapObstacleList&)>& heightWith) {
  if (candidates.empty()) return WrapObstacleList();
  double h = unwrappedHeight;
  WrapObstacleList current;
  for (int round = 0; round < kMaxRounds; ++round) {
    WrapObstacleList next = above(candidates, h);
    // Both sets are cut from the same candidates by height alone, so one contains the other and
    // equal sizes mean equal sets. With tops at 10 and 50, a start of 20 takes one; if that
    // measures 55, two are taken.
    if (next.size() == current.size()) return current;
    h = heightWith(next);
    current = std::move(next);
  }
  static std::atomic<bool> logged{false};
  // The exchange lets a single caller log, even when several threads reach the cap together.
  if (!logged.exchange(true)) {
    kLog.warning("the obstacles a text box reaches did not settle in " + std::to_string(kMaxRounds) +
                 " rounds - the last ones are kept");
  }
  return current;
}

WrapObstacleList _reached(const TextLayer& layer, const WrapObstacleList& candidates) {
  if (candidates.empty()) return WrapObstacleList();
  if (layer.hasFixedHeight) return above(candidates, layer.LayerCommon::bounds.height());
  // Measured without the layer's present obstacles, so the result does not depend on an earlier
  // pass.
  const double unwrapped = withObstacles(layer, WrapObstacleList())->layoutBlock()->height();
  return reachedFixedPoint(candidates, unwrapped, [&](const WrapObstacleList& obstacles) {
    return withObstacles(layer, obstacles)->layoutBlock()->height();
  });
}

LayerList applyTextWrap(const LayerList& layers, int revision, const WrapContourSource& contourSource) {
  const WrapObstacleList obstacles = resolveWrapObstacles(layers, revision, contourSource);
  // Without obstacles the walk is still needed while some text holds old ones, as it is what
  // clears them.
  if (obstacles.empty() && !_anyWrapped(layers)) return layers;
  return walk(layers, toolkit::Matrix4::identity(), {}, obstacles);
}

}  // namespace kestrune
