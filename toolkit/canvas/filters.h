#pragma once
// Colour filters, mask filters and image filters, and the pixel kernels behind them
// (Gaussian blur, morphology, colour matrices) on premultiplied RGBA8.
#include <QImage>
#include <QTransform>
#include <array>
#include <memory>
#include <vector>

#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/shader.h"

namespace toolkit {

class ColorFilter {
 public:
  enum class Kind { mode, matrix, linearToSrgbGamma, srgbToLinearGamma, compose };

  // The colour is the source and the filtered pixel the destination of `mode`.
  static ColorFilter mode(Color color, BlendMode mode);
  // 5x4 row-major matrix on straight RGBA; the fifth column is in 0..255 units.
  static ColorFilter matrix(const std::array<double, 20>& m);
  static ColorFilter linearToSrgbGamma();
  static ColorFilter srgbToLinearGamma();
  // Applies inner first, then outer.
  static ColorFilter compose(const ColorFilter& outer, const ColorFilter& inner);

  Kind kind() const { return kind_; }
  void apply(std::uint8_t* premultipliedRgba, std::size_t pixelCount) const;
  Color apply(Color straight) const;

 private:
  ColorFilter() = default;
  Kind kind_ = Kind::matrix;
  Color color_;
  BlendMode mode_ = BlendMode::srcOver;
  std::array<double, 20> matrix_{};
  std::shared_ptr<const std::pair<ColorFilter, ColorFilter>> parts_;
};

enum class BlurStyle { normal, solid, outer, inner };

struct MaskFilter {
  BlurStyle style = BlurStyle::normal;
  double sigma = 0;
  static MaskFilter blur(BlurStyle style, double sigma) { return {style, sigma}; }
  bool operator==(const MaskFilter&) const = default;
};

class ImageFilter {
 public:
  enum class Kind { blur, matrix, dilate, erode, colorFilter, compose };

  static ImageFilter blur(double sigmaX, double sigmaY, TileMode tileMode = TileMode::clamp);
  static ImageFilter matrix(const Matrix4& m, FilterQuality quality = FilterQuality::low);
  static ImageFilter dilate(double radiusX, double radiusY);
  static ImageFilter erode(double radiusX, double radiusY);
  static ImageFilter colorFilter(const ColorFilter& filter);
  // Applies inner first, then outer.
  static ImageFilter compose(const ImageFilter& outer, const ImageFilter& inner);

  Kind kind() const { return kind_; }
  // How far the output may reach beyond the input, in local units.
  double outset() const;
  // Filters a device-space layer. `localToDevice` scales the filter's local parameters.
  QImage apply(const QImage& premultipliedRgba, const QTransform& localToDevice, QPoint deviceOrigin) const;

 private:
  ImageFilter() = default;
  Kind kind_ = Kind::blur;
  double a_ = 0, b_ = 0;
  TileMode tile_ = TileMode::clamp;
  Matrix4 matrix_;
  FilterQuality quality_ = FilterQuality::low;
  std::shared_ptr<const ColorFilter> color_;
  std::shared_ptr<const std::pair<ImageFilter, ImageFilter>> parts_;
};

// ---- kernels ----

// Gaussian blur in place on RGBA8 (any premultiplied 4-byte format) or Alpha8 images; sigma in
// pixels. Small sigmas use a true Gaussian kernel of radius ceil(3 sigma); larger ones three
// sliding box passes per axis. Multithreaded over bands.
void gaussianBlur(QImage& image, double sigmaX, double sigmaY, TileMode tileMode = TileMode::decal);
// Max (dilate) or min (erode) over a (2rx+1) x (2ry+1) rectangle, per channel.
void morphology(QImage& image, int radiusX, int radiusY, bool dilate);

}  // namespace toolkit
