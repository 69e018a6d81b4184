#pragma once
// The colour matrix of an adjustment set: brightness, contrast, saturation, hue, temperature and
// tint as one 4 x 5 matrix that the toolkit applies as a colour filter on straight RGBA
// (toolkit::ColorFilter::matrix). Rows are output red, green, blue and alpha; the columns are
// the factors of input red, green, blue and alpha, then an offset in 0..255 units.
#include <array>
#include <optional>
#include <span>

#include "app/layers/image/image_adjustments.h"

namespace kestrune {

using ColorMatrix = std::array<double, 20>;

const ColorMatrix& identityColorMatrix();

// Each gives the identity for exactly 0 (either sign).
ColorMatrix brightnessMatrix(double brightness);    // offset brightness x 255
ColorMatrix contrastMatrix(double contrast);        // pivot 128
ColorMatrix saturationMatrix(double saturation);    // luminance weights 0.2126, 0.7152, 0.0722
ColorMatrix hueMatrix(double hueShiftDegrees);      // the usual hue rotation
ColorMatrix temperatureMatrix(double temperature);  // +60 red, -60 blue per unit
ColorMatrix tintMatrix(double tint);                // +20 red and blue, -40 green per unit

// M0 x M1 x ... x Mn-1: a pixel passes through the last matrix first. Empty gives the identity.
ColorMatrix composeMatrices(std::span<const ColorMatrix> matrices);

// The set's matrix: tint first, then temperature, contrast, hue, saturation and brightness
// last. Without hue and saturation the adjustment kernel applies those itself.
ColorMatrix composedMatrixFor(const ImageAdjustments& set, bool includeHueSat = true);

// How a set is drawn: through the adjustment kernel, or through a colour filter of its matrix
// (none: the image is drawn unfiltered).
struct AdjustmentPathChoice {
  bool useShader = false;
  std::optional<ColorMatrix> colorFilter;
};

// An image layer takes the kernel when the set needs it or asks for bloom or halation, and the
// kernel's program has loaded; otherwise the matrix, attached only when the set changes pixels.
AdjustmentPathChoice imageLayerAdjustmentPath(const ImageAdjustments& set, bool needsShaderPath,
                                              bool programLoaded);
// An adjustment layer's backdrop and the adjustment bakes take the kernel when the set needs it
// and the program has loaded; otherwise they are drawn once through the matrix, identity or not.
AdjustmentPathChoice backdropAdjustmentPath(const ImageAdjustments& set, bool needsShaderPath,
                                            bool programLoaded);

}  // namespace kestrune
