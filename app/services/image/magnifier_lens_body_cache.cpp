/*
 * Reduces a lens rectangle to a normalised outline drawing and keeps the recent ones for reuse. A
 * lens first becomes a spec whose longer side is 512, so lenses of the same proportions can share
 * one picture whatever their size or position. The spec's key is then looked up in a list ordered
 * by use: a hit moves to the back, while a miss draws from the spec alone, is appended, and trims
 * the front.
 */
#include "app/services/image/magnifier_lens_body_cache.h"

#include <algorithm>
#include <cmath>

#include "app/layers/magnifier/magnifier_geometry.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/picture.h"

namespace kestrune {

namespace {

struct LensBodySpec {
  std::string key;
  int width = MagnifierLensBodyCache::kMinSide;
  int height = MagnifierLensBodyCache::kMinSide;
  int quantum = 0;
  ShapeType shape = ShapeType::rectangle;
};

LensBodySpec lensBodySpecOf(const toolkit::Rect& rect, ShapeType shape, double cornerRadius) {
  LensBodySpec spec;
  spec.shape = shape;
  const double width = rect.width(), height = rect.height();
  const double longest = std::max(width, height);
  // Written as a negation so that a NaN longest side also lands here, before it can reach the
  // division and the integer cast.
  if (!(longest > 0)) {
    spec.key = "degenerate";
    return spec;
  }
  auto side = [&](double extent) {
    return static_cast<int>(std::clamp(std::round(extent / longest * MagnifierLensBodyCache::kMaxSide),
                                       double(MagnifierLensBodyCache::kMinSide),
                                       double(MagnifierLensBodyCache::kMaxSide)));
  };
  spec.width = side(width);
  spec.height = side(height);
  // A lens with just one zero side is not degenerate: that side becomes 16, and the corner
  // fraction stays 0 instead of dividing by zero.
  const double shortest = std::min(width, height);
  const double fraction =
      shape == ShapeType::rectangle && shortest > 0 ? std::clamp(cornerRadius / shortest, 0.0, 1.0) : 0.0;
  spec.quantum = static_cast<int>(std::round(fraction * 256));
  spec.key = std::string(shapeTypeName(shape)) + "|" + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
             "|r" + std::to_string(spec.quantum);
  return spec;
}

toolkit::Image buildLensBody(const LensBodySpec& spec) {
  const int w = spec.width, h = spec.height;
  // Worked back from the quantum, not the caller's radius, so radii that round to one quantum get
  // identical corners: r64 on 512 x 171 gives 64 / 256 * 171 = 42.75.
  const double radius = spec.quantum / 256.0 * std::min(w, h);
  return toolkit::drawToImageSync(w, h, [&](toolkit::Canvas& canvas) {
    toolkit::Paint white(toolkit::Color(0xFFFFFFFF));
    white.isAntiAlias = true;
    canvas.drawPath(magnifierLensPath(toolkit::Rect::fromLTWH(0, 0, w, h), spec.shape, radius), white);
  });
}

}  // namespace

MagnifierLensBodyCache& MagnifierLensBodyCache::instance() {
  static MagnifierLensBodyCache cache;
  return cache;
}

std::string MagnifierLensBodyCache::keyFor(const toolkit::Rect& rect, ShapeType shape, double cornerRadius) {
  return lensBodySpecOf(rect, shape, cornerRadius).key;
}

toolkit::Image MagnifierLensBodyCache::obtain(const toolkit::Rect& rect, ShapeType shape, double cornerRadius) {
  const LensBodySpec spec = lensBodySpecOf(rect, shape, cornerRadius);
  const auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == spec.key; });
  if (hit != entries_.end()) {
    // Splicing relinks the node without copying the entry, so only the order of use changes.
    entries_.splice(entries_.end(), entries_, hit);
    return entries_.back().image;
  }
  // The degenerate body is a plain 16 x 16 of the shape, without corners.
  entries_.push_back({spec.key, buildLensBody(spec)});
  while (entries_.size() > kMaxEntries) entries_.pop_front();
  return entries_.back().image;
}

std::vector<std::string> MagnifierLensBodyCache::keys() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) out.push_back(e.key);
  return out;
}

}  // namespace kestrune
