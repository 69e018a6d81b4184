/*
 * Keeps the export scale and page size of the current paint in one process-wide object and derives
 * raster scales from transforms. Each scope restores the value it found, so scopes must end in
 * reverse order of their start, as nested blocks do.
 */
#include "app/layers/render_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

CanvasRenderContext& CanvasRenderContext::instance() {
  static CanvasRenderContext context;
  return context;
}

CanvasRenderContext::ExportScaleScope::ExportScaleScope(double scale) : previous_(instance().exportScale_) {
  instance().exportScale_ = scale;
}

CanvasRenderContext::ExportScaleScope::~ExportScaleScope() { instance().exportScale_ = previous_; }

CanvasRenderContext::PageSizeScope::PageSizeScope(toolkit::Size pageSize) : previous_(instance().pageSize_) {
  instance().pageSize_ = pageSize;
}

CanvasRenderContext::PageSizeScope::~PageSizeScope() { instance().pageSize_ = previous_; }

double CanvasRenderContext::deviceScaleOf(const toolkit::Matrix4& t) const {
  const double x = std::sqrt(t.m[0] * t.m[0] + t.m[1] * t.m[1]);
  const double y = std::sqrt(t.m[4] * t.m[4] + t.m[5] * t.m[5]);
  // std::max would return x when only y is NaN and so hide it.
  if (std::isnan(x) || std::isnan(y)) return std::numeric_limits<double>::quiet_NaN();
  return std::max(x, y);
}

double quantizeOffscreenScale(double s) {
  if (!std::isfinite(s) || s <= 1) return 1;
  // 2.1 / 0.5 = 4.2 rounds up to 5 steps, giving 2.5; 2 itself still takes quarter steps and stays
  // 2.
  const double step = s > 2 ? 0.5 : 0.25;
  return std::min(std::ceil(s / step) * step, 4.0);
}

SpatialRenderContext SpatialRenderContext::withGlobalLight(const GlobalLight& light) const {
  SpatialRenderContext copy = *this;
  copy.globalLight = light;
  return copy;
}

}  // namespace kestrune
