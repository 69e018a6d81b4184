#pragma once
// The water surface of a reflection: the mirrored body drawn row by row, each row moved by the
// wave field; the blur that grows towards the reflection's bottom; and the tint over it. Every
// row is one rectangle fill through one clamped image shader of the body. UI thread only.
#include <functional>

#include "app/layers/effects/kinds/reflection_effect.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

// Draws onto the canvas it is given.
using ReflectionLayerPainter = std::function<void(toolkit::Canvas& canvas)>;

// The water reflection of the body at `bodyOffset` mirrored about the axis y into `rect`
// (the caller has clipped to it), blurred with depth and tinted. Nothing when the rectangle has
// no height or no body row lies above the axis.
void paintWaterReflection(toolkit::Canvas& canvas, const toolkit::Image& body, toolkit::Offset bodyOffset,
                          const ReflectionFields& effect, const toolkit::Rect& rect, double axis);

// The painter's output sharp at the top of `rect` and blurred at its bottom (sigma `blur`
// sideways and half of it vertically), mixed linearly in between. A blur of 0 or less runs the
// painter once, without offscreen layers.
void paintDepthBlur(toolkit::Canvas& canvas, const toolkit::Rect& rect, const ReflectionLayerPainter& painter,
                    double blur);

// The tint laid over what is drawn in `rect` at the tint amount (held to 0..1); nothing without
// a tint or with an amount of 0 or less.
void paintReflectionTint(toolkit::Canvas& canvas, const toolkit::Rect& rect, const ReflectionFields& effect);

}  // namespace kestrune
