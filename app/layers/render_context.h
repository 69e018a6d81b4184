#pragma once
// The two contexts every document paint carries: the process-wide export scale with the
// helpers that pick an offscreen raster scale, and the immutable render context handed down
// the layer tree (global light, playback time, export frames). UI thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/layers/global_light.h"
#include "toolkit/canvas/geometry.h"

namespace kestrune {

class CanvasRenderContext {
 public:
  static CanvasRenderContext& instance();

  // The pixel density of the flatten in progress: the larger of its horizontal and vertical
  // scale from page units to output pixels; 1 outside a flatten.
  double exportScale() const { return exportScale_; }

  // Sets the export scale for the life of one synchronous paint and puts the previous value
  // back when it ends, also when the paint throws.
  class ExportScaleScope {
   public:
    explicit ExportScaleScope(double scale);
    ~ExportScaleScope();
    ExportScaleScope(const ExportScaleScope&) = delete;
    ExportScaleScope& operator=(const ExportScaleScope&) = delete;

   private:
    double previous_;
  };

  // The size of the page being painted, for the kinds whose pixels are placed by the page
  // instead of their box (a spotlight's overlay covers the whole page); none outside a paint.
  std::optional<toolkit::Size> pageSize() const { return pageSize_; }

  // Sets the page size for the life of one synchronous page paint and puts the previous value
  // back when it ends, also when the paint throws.
  class PageSizeScope {
   public:
    explicit PageSizeScope(toolkit::Size pageSize);
    ~PageSizeScope();
    PageSizeScope(const PageSizeScope&) = delete;
    PageSizeScope& operator=(const PageSizeScope&) = delete;

   private:
    std::optional<toolkit::Size> previous_;
  };

  // The larger length of the transformed x and y unit vectors of a canvas transform
  // (column-major): max(hypot(m0, m1), hypot(m4, m5)). NaN stays NaN.
  double deviceScaleOf(const toolkit::Matrix4& transform) const;

 private:
  CanvasRenderContext() = default;
  double exportScale_ = 1.0;
  std::optional<toolkit::Size> pageSize_{};
};

// A raster scale in 1..4: 1 for a scale that is not finite or not above 1, else the scale
// rounded up to a quarter (up to 2) or a half (above 2), at most 4.
double quantizeOffscreenScale(double scale);

// The frames of an animated export, decoded before it runs (defined by the animated layers'
// playback).
class AnimatedExportFrames;

// The holder an animated export advances from frame to frame.
struct AnimatedExportFramesHolder {
  std::shared_ptr<const AnimatedExportFrames> current{};
};

// Immutable; created per paint and forwarded unchanged to the layers a painter paints. The
// default value has every field absent.
struct SpatialRenderContext {
  // When present, playing animated image layers paint the frame at this time.
  std::optional<std::int64_t> playbackTimeMs{};
  // With a playback time: animated layers paint these pre-decoded frames.
  std::shared_ptr<AnimatedExportFramesHolder> exportFrames{};
  std::optional<GlobalLight> globalLight{};

  // The global light when present, else the light of the document set last.
  GlobalLight light() const { return globalLight.value_or(GlobalLightScope::current()); }
  SpatialRenderContext withGlobalLight(const GlobalLight& light) const;
};

}  // namespace kestrune
