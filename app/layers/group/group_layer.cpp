/*
 * Derives a group's two boxes from its children and makes edited copies of the group. Each child's
 * box is mapped through the child's transform, checked for finite numbers and joined to the
 * others; a frame takes its first child's box instead. The raster box starts from the plain bounds
 * and only grows from there. Both are kept in caches that a copy does not inherit, so an edit has
 * to go through copyWith, which builds a new group from the old fields.
 */
#include "app/layers/group/group_layer.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/core/log.h"
#include "app/layers/base/layer_rects.h"
#include "app/layers/effects/reach/effect_reach.h"

namespace kestrune {

namespace {

// Smallest and largest, with a NaN in either operand giving NaN.
double nanMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b); }
// std::max alone could lose a NaN, because a comparison with NaN is false and the first operand is
// returned; the loss would hide a bad transform from finiteChildBox.
double nanMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b); }

Rect inflated(const Rect& r, double by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// `mapped` when it is finite; otherwise none, and the first such child of the process is
// logged.
std::optional<Rect> finiteChildBox(const Rect& mapped, const EditorLayer& child) {
  if (isFiniteRect(mapped)) return mapped;
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    Log("layers").warning("group bounds: layer " + child.id +
                          " has a transform that maps its box outside finite numbers - left out of its group's box");
  }
  return std::nullopt;
}

}  // namespace

std::string_view frameFitModeName(FrameFitMode mode) { return mode == FrameFitMode::contain ? "contain" : "cover"; }

FrameFitMode frameFitModeFromName(std::string_view name) {
  return name == "contain" ? FrameFitMode::contain : FrameFitMode::cover;
}

GroupLayer::GroupLayer(LayerCommon common, GroupFields fields)
    : EditorLayer(std::move(common)), fields_(std::move(fields)) {
  // The stored field is zeroed so that it cannot disagree with the derived box; the qualified name
  // is needed because bounds is a method here.
  LayerCommon::bounds = Rect{};
}


Point GroupLayer::_apply(const toolkit::Matrix4& matrix, Point p) {
  const auto& m = matrix.m;
  return Point{m[0] * p.x + m[4] * p.y + m[12], m[1] * p.x + m[5] * p.y + m[13]};
}

Rect mappedCornerBox(const toolkit::Matrix4& matrix, const Rect& rect) {
  const Point corners[4] = {GroupLayer::_apply(matrix, {rect.left, rect.top}),
                            GroupLayer::_apply(matrix, {rect.right, rect.top}),
                            GroupLayer::_apply(matrix, {rect.left, rect.bottom}),
                            GroupLayer::_apply(matrix, {rect.right, rect.bottom})};
  // Starts at a real corner, not at zero, so the origin is not pulled into the box.
  Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& c : corners) {
    out.left = nanMin(out.left, c.x);
    out.right = nanMax(out.right, c.x);
    out.top = nanMin(out.top, c.y);
    out.bottom = nanMax(out.bottom, c.y);
  }
  return out;
}

Rect GroupLayer::transformRect(const toolkit::Matrix4& matrix, const Rect& rect) {
  // The test must come before the mapping: taking the smallest and largest corner would turn edges
  // given in reverse, such as top 5 and bottom 4, into a box of height 1.
  return isEmptyRect(rect) ? Rect{} : mappedCornerBox(matrix, rect);
}

Rect GroupLayer::_transformedRect(const EditorLayer& layer) { return transformRect(layer.transform, layer.renderBounds()); }

Rect GroupLayer::bounds() const {
  // Nothing reached from computeBounds may ask this same group for bounds(), since re-entering one
  // std::call_once flag can deadlock. computeRasterBounds may, as its cache has a flag of its own.
  return boundsCache_.get([this] { return computeBounds(); });
}

Rect GroupLayer::computeBounds() const {
  const LayerList& children = fields_.children;
  if (fields_.isFrame) {
    if (children.empty() || !children[0]->isVisible) return Rect{};
    return finiteChildBox(_transformedRect(*children[0]), *children[0]).value_or(Rect{});
  }
  // None until a child covers something; starting from a zero rectangle would join the origin to
  // the union.
  std::optional<Rect> box;
  for (const EditorLayerPtr& child : children) {
    if (!child->isVisible) continue;
    const std::optional<Rect> mapped = finiteChildBox(_transformedRect(*child), *child);
    if (!mapped || isEmptyRect(*mapped)) continue;
    box = box ? unionOf(*box, *mapped) : *mapped;
  }
  if (!box) return Rect{};  // a laurel alone never gives a group a box
  if (const auto laurel = laurelPathsOf(*this)) *box = grownToInclude(*box, laurel->bounds);
  return *box;
}

Rect GroupLayer::rasterBounds() const {
  return rasterBoundsCache_.get([this] { return computeRasterBounds(); });
}

Rect GroupLayer::computeRasterBounds() const {
  Rect raster = bounds();
  if (fields_.isFrame) {
    // The content is clipped to the mask; only the border, centred on the outline, reaches out.
    if (fields_.frameBorder && !isEmptyRect(raster)) raster = inflated(raster, fields_.frameBorder->width / 2);
    return raster;
  }
  for (const EditorLayerPtr& child : fields_.children) {
    if (!child->isVisible) continue;
    Rect own = child->rasterBounds();
    if (own == child->paintBounds()) continue;  // inside its paint bounds, which bounds covers
    const double reach = effectOutwardReach(child->effects, own.height(), own.width());
    // A NaN reach is let through on purpose: it makes the mapped box NaN, so finiteChildBox leaves
    // the child out, where skipping it would add the child with its reach ignored.
    if (reach > 0 || std::isnan(reach)) own = inflated(own, reach);
    const std::optional<Rect> mapped = finiteChildBox(transformRect(child->transform, own), *child);
    if (!mapped || isEmptyRect(*mapped)) continue;
    // An empty raster is replaced, not joined, for the same reason as in computeBounds.
    raster = isEmptyRect(raster) ? *mapped : unionOf(raster, *mapped);
  }
  return raster;
}

Rect GroupLayer::maskSourceRect(const LayerMask&) const { return bounds(); }

EditorLayerPtr GroupLayer::withGroupChildren(LayerList children) const {
  GroupChanges changes;
  changes.children = std::move(children);
  return copyWith(changes);
}

EditorLayerPtr GroupLayer::copyWith(const LayerCommonChanges& changes) const {
  GroupChanges group;
  group.common = changes;
  return copyWith(group);
}

std::shared_ptr<const GroupLayer> GroupLayer::copyWith(const GroupChanges& c) const {
  LayerCommonChanges common = c.common;
  common.bounds.reset();  // a group's box is derived
  // Starts from a full copy of the fields, so a field with no matching change is carried over
  // without being named here.
  GroupFields f = fields_;
  if (c.children) f.children = *c.children;
  if (c.isExpanded) f.isExpanded = *c.isExpanded;
  if (c.frameBorder) f.frameBorder = *c.frameBorder;
  if (c.laurel) f.laurel = *c.laurel;
  if (c.clearMask) {
    f.mask.reset();
  } else if (c.mask) {
    f.mask = c.mask;
  }
  if (c.clearTextWrap) {
    f.textWrap.reset();
  } else if (c.textWrap) {
    f.textWrap = c.textWrap;
  }
  return std::make_shared<const GroupLayer>(withChanges(common), std::move(f));
}

const EditorLayerPtr& maskLayer(const GroupLayer& frame) { return frame.children()[0]; }

}  // namespace kestrune
