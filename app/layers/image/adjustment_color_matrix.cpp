/*
 * Turns image adjustments into colour matrices of four rows by five columns, stored row by row,
 * with the fifth column an offset on the 0 to 255 scale. Each adjustment yields its own matrix,
 * and these are folded into a single one. The two path functions then decide whether a caller
 * draws with the shader program, with that matrix, or, for image layers, with neither.
 */
#include "app/layers/image/adjustment_color_matrix.h"

#include <cmath>
#include <vector>

namespace kestrune {
namespace adjustment_matrix_detail {

// P = A x B: B applies first, then A. The offset column carries B's offsets through A and
// adds A's own.
ColorMatrix multiply(const ColorMatrix& a, const ColorMatrix& b) {
  // Order matters: doubling contrast after adding 51 gives an offset of 2 x 51 - 128 = -26, while
  // the reverse order gives -128 + 51 = -77.
  ColorMatrix p{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[i * 5 + k] * b[k * 5 + j];
      p[i * 5 + j] = sum;
    }
    double offset = 0;
    for (int k = 0; k < 4; ++k) offset += a[i * 5 + k] * b[k * 5 + 4];
    p[i * 5 + 4] = offset + a[i * 5 + 4];
  }
  return p;
}

// The identity with the red, green and blue offsets set.
ColorMatrix offsets(double red, double green, double blue) {
  ColorMatrix m = identityColorMatrix();
  m[4] = red;
  m[9] = green;
  m[14] = blue;
  return m;
}

}  // namespace adjustment_matrix_detail

const ColorMatrix& identityColorMatrix() {
  static const ColorMatrix m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  return m;
}

ColorMatrix brightnessMatrix(double x) {
  // A neutral value returns the exact identity, free of rounding; the other builders do the same.
  if (x == 0) return identityColorMatrix();
  return adjustment_matrix_detail::offsets(x * 255, x * 255, x * 255);
}

ColorMatrix contrastMatrix(double x) {
  if (x == 0) return identityColorMatrix();
  const double a = x + 1;
  // Keeps mid-grey 128 fixed. For x = 0.5 the offset is -64, so 128 stays 128 and 200 becomes 236.
  const double b = (1 - a) * 128;
  return {a, 0, 0, 0, b, 0, a, 0, 0, b, 0, 0, a, 0, b, 0, 0, 0, 1, 0};
}

ColorMatrix saturationMatrix(double x) {
  if (x == 0) return identityColorMatrix();
  const double s = x + 1;
  // The three weights sum to 1, so each colour row does too and greys keep their value. At x = -1
  // the rows become equal and the result is grey.
  const double r = 0.2126 * (1 - s), g = 0.7152 * (1 - s), b = 0.0722 * (1 - s);
  return {r + s, g, b, 0, 0, r, g + s, b, 0, 0, r, g, b + s, 0, 0, 0, 0, 0, 1, 0};
}

ColorMatrix hueMatrix(double x) {
  if (x == 0) return identityColorMatrix();
  // x is in degrees. In each colour row the cosine and sine terms cancel out and the constants sum
  // to 1, so greys do not shift.
  const double theta = x * 3.141592653589793 / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  return {0.213 + 0.787 * c - 0.213 * s, 0.715 - 0.715 * c - 0.715 * s, 0.072 - 0.072 * c + 0.928 * s, 0, 0,
          0.213 - 0.213 * c + 0.143 * s, 0.715 + 0.285 * c + 0.140 * s, 0.072 - 0.072 * c - 0.283 * s, 0, 0,
          0.213 - 0.213 * c - 0.787 * s, 0.715 - 0.715 * c + 0.715 * s, 0.072 + 0.928 * c + 0.072 * s, 0, 0,
          0, 0, 0, 1, 0};
}

ColorMatrix temperatureMatrix(double x) {
  if (x == 0) return identityColorMatrix();
  return adjustment_matrix_detail::offsets(x * 60, 0, -(x * 60));
}

ColorMatrix tintMatrix(double x) {
  if (x == 0) return identityColorMatrix();
  // Green moves against red and blue, and the offsets sum to 0: x = 1 gives 20, -40, 20.
  return adjustment_matrix_detail::offsets(x * 40 / 2, -(x * 40), x * 40 / 2);
}

ColorMatrix composeMatrices(std::span<const ColorMatrix> matrices) {
  if (matrices.empty()) return identityColorMatrix();
  ColorMatrix result = matrices.back();
  // Walks from the end, so the last matrix in the list applies first. The empty check above keeps
  // size() - 1 from wrapping.
  for (std::size_t i = matrices.size() - 1; i-- > 0;) {
    result = adjustment_matrix_detail::multiply(matrices[i], result);
  }
  return result;
}

ColorMatrix composedMatrixFor(const ImageAdjustments& set, bool includeHueSat) {
  // Applied to a colour, the list runs backwards: tint first, brightness last.
  std::vector<ColorMatrix> list;
  list.reserve(6);
  list.push_back(brightnessMatrix(set.brightness));
  if (includeHueSat) {
    list.push_back(saturationMatrix(set.saturation));
    list.push_back(hueMatrix(set.hueShift));
  }
  list.push_back(contrastMatrix(set.contrast));
  list.push_back(temperatureMatrix(set.temperature));
  list.push_back(tintMatrix(set.tint));
  return composeMatrices(list);
}

AdjustmentPathChoice imageLayerAdjustmentPath(const ImageAdjustments& set, bool needsShaderPath,
                                              bool programLoaded) {
  // Bloom and halation have no matrix form, so they ask for the shader by themselves.
  const bool glow = set.bloom > 1e-4 || set.halation > 1e-4;
  if ((needsShaderPath || glow) && programLoaded) return {true, std::nullopt};
  if (set.isIdentity()) return {false, std::nullopt};
  return {false, composedMatrixFor(set)};
}

AdjustmentPathChoice backdropAdjustmentPath(const ImageAdjustments& set, bool needsShaderPath,
                                            bool programLoaded) {
  if (needsShaderPath && programLoaded) return {true, std::nullopt};
  // Unlike the image layer path, a neutral set still yields a matrix here.
  return {false, composedMatrixFor(set)};
}

}  // namespace kestrune
