#pragma once
// The region blur of a showcase frame: sharp inside a circle around the focus point,
// Gaussian-blurred beyond an outer circle, with a radial ramp between. The export blurs the
// rendered pixels with it; the showcase screen's live preview uses the same mask.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/canvas/shader.h"

namespace kestrune {

class ShowcaseRegionBlurParams {
 public:
  // The blur of `key` (fractions of the frame, clamped here) on a frame of `size` pixels.
  static ShowcaseRegionBlurParams of(toolkit::Size size, const ShowcaseBlurKey& key);

  double sigma = 0;
  toolkit::Offset center;
  double innerRadius = 0;
  double outerRadius = 0;

  // A Gaussian blur of `sigma` on both axes with clamped edges.
  toolkit::ImageFilter filter() const;
  // Transparent inside the inner radius, opaque black from the outer radius on, centred at
  // `center` + `offset`.
  toolkit::Shader mask(toolkit::Offset offset = toolkit::Offset()) const;

 private:
  ShowcaseRegionBlurParams() = default;
};

// Paints `content` sharp, then a blurred copy of it kept only where the mask is opaque.
void paintShowcaseRegionBlur(toolkit::Canvas& canvas, toolkit::Size size, const ShowcaseBlurKey& key,
                             const std::function<void(toolkit::Canvas&)>& content);

// The region-blurred copy of straight RGBA pixels of `size` (the same layout back).
QCoro::Task<std::vector<std::uint8_t>> regionBlurredPixels(std::vector<std::uint8_t> pixels, toolkit::Size size,
                                                           ShowcaseBlurKey key);

}  // namespace kestrune
