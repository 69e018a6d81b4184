#pragma once
// Pixel kernels over 8-bit single-channel planes (row-major, one byte per pixel, width x
// height bytes, 0 transparent, 255 opaque): the refinement of layer masks (threshold,
// contract/expand, smooth edges, feather) and the signed distance fields that the mask
// refinement and the bevel fields share.
//
// Every function leaves its input alone and allocates its result (except the ones named
// ...InPlace), touches no shared state and may run on any thread. A plane or field whose
// length is not width x height (or a negative size) is refused with std::invalid_argument
// before any work.
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrune {

using AlphaPlane = std::vector<std::uint8_t>;

struct MaskRefineOptions {
  // Pixels to grow (positive) or shrink (negative) the mask by.
  int contractExpand = 0;
  // Edge smoothing, 0..100.
  double smooth = 0;
  // The alpha level, in percent, that becomes the edge; 50 leaves the plane as it is.
  double threshold = 50;
};

class MaskRefineService {
 public:
  // Threshold, contract/expand, smooth and feather (a Gaussian with the variance of a box
  // blur of radius `feather`), in this order, each only when its setting asks for it. With
  // nothing to do the plane comes back as it was passed in (moved, not copied).
  static AlphaPlane apply(AlphaPlane plane, int width, int height, double feather,
                         const MaskRefineOptions& options = {});

 private:
  static AlphaPlane applyThreshold(const AlphaPlane& plane, double threshold);
};

// Square maximum (expand) or minimum (contract) filter up to a radius of 3 pixels; beyond
// that a round, anti-aliased growth from the Euclidean distance field.
AlphaPlane expandContractMask(const AlphaPlane& plane, int width, int height, int radius, bool expand);

// Re-draws the edges from a blurred distance field, with a ramp as wide as the mask's own
// edge, blended in only near edges; `smooth` is 0..100.
AlphaPlane smoothMaskEdges(const AlphaPlane& plane, int width, int height, double smooth);

// A Gaussian of the given variance by three extended box filters per axis, in 16-bit fixed
// point. Refused (std::invalid_argument) when the box radius would pass 65535 pixels.
AlphaPlane gaussianBlurMask(const AlphaPlane& plane, int width, int height, double variance);

// The extended box filter of a variance: its outer weight alpha in [0, 1] and radius r >= 0.
struct ExtendedBox {
  double alpha = 0;
  int radius = 0;
  bool operator==(const ExtendedBox&) const = default;
};
ExtendedBox extendedBoxFor(double variance);

// Distance in pixels to the other side of the 128 level: positive inside (1 at an inside
// pixel next to the outside), zero or negative outside (0 next to the inside).
std::vector<float> signedInsideField(const AlphaPlane& plane, int width, int height);

// The exact squared Euclidean distance transform of a sampled function, in place.
void squaredDistanceTransformInPlace(std::vector<double>& field, int width, int height);

// The width in pixels over which the anti-aliased edge climbs from 0 to 255, in [1, 32].
double estimateEdgeWidth(const AlphaPlane& plane, int width, int height);

}  // namespace kestrune
