#pragma once
// The envelope warp as a function of the unit square: where each point of a layer's
// undeformed box lands, in the same unit coordinates (x from the left edge, y down from the
// top edge; results may leave [0, 1]). Lattice specs go through their Bezier patches, the
// others through their style preset, orientation and distortion. The renderer samples it on a
// grid, the layer model measures its envelope and samples it to store shaped presets.
#include <cstddef>
#include <vector>

#include "app/core/geometry.h"
#include "app/layers/warp/warp_spec.h"

namespace kestrune {

// The warped position of the unit point (x, y).
Point warpPoint(const WarpSpec& spec, double x, double y);

// The style preset alone, without orientation and distortion.
Point warpUnit(WarpStyle style, double x, double y, double bend, double balance, double curve, double tilt);
// warpUnit with the spec's style, bend and shape parameters.
Point _unitOf(const WarpSpec& spec, double x, double y);

// (x, y + top * (1 - y) + bottom * y): the top edge moves down by `top`, the bottom edge by
// `bottom`, the rows between by the linear mix.
Point movedByEdges(double x, double y, double top, double bottom);
// A ramp from -1 to 1 across x, bent towards a sine (curve > 0) or a cube (curve < 0).
double slopeRamp(double x, double curve);
// 1 - 4 (x - 0.5)^2 (not below 0), raised to curveExponent(curve) when curve is not 0.
double shapedBow(double x, double curve);
// 1 / (2a + 1) for a >= 0, 1 - 2a below, a being curve clamped to [-1, 1].
double curveExponent(double curve);

// For each pair of neighbouring knots, `samplesPerCell` evenly spaced values from the left
// knot, then the last knot: cells * samplesPerCell + 1 values (a count below 1 counts as 1).
std::vector<double> warpSampleParams(const std::vector<double>& knots, int samplesPerCell);

// (left + x * width, top + y * height) for every y (outer) and x (inner), as float pairs.
std::vector<float> restPositionsAt(const Rect& rect, const std::vector<double>& xs, const std::vector<double>& ys);
// The same grid with every point passed through warpPoint first.
std::vector<float> warpPositionsAt(const Rect& rect, const WarpSpec& spec, const std::vector<double>& xs,
                                   const std::vector<double>& ys);

// Samples per cell of the envelope: 16 for one cell, else 32 / cells within 8 .. 16.
int envelopePerCell(std::size_t cells);

// The rectangle a layer occupying `rect` covers once warped: `rect` itself for an identity
// spec or an empty (or not finite) rect, otherwise the sampled extents, never smaller than
// `rect`, grown by 1 unit on every side. The last answer is kept and given again for an equal
// rect and spec (one memo per thread).
Rect warpEnvelope(const Rect& rect, const WarpSpec& spec);

}  // namespace kestrune
