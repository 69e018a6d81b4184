#pragma once
// Shaders colour the pixels a paint covers: gradients, images, or code-defined kernels.
// All of them shade device rectangles into premultiplied RGBA8.
#include <QRect>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/canvas/custom_shader.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"

namespace toolkit {

enum class TileMode { clamp, repeated, mirror, decal };
enum class FilterQuality { none, low, medium, high };

class Shader {
 public:
  enum class Kind { linear, radial, conical, sweep, image, custom };

  // Colours are interpolated straight (not premultiplied); stops default to even spacing.
  static Shader linear(Offset from, Offset to, std::vector<Color> colors, std::vector<double> stops = {},
                       TileMode tileMode = TileMode::clamp, const Matrix4* matrix = nullptr);
  // A focal point other than the centre (or a focal radius) makes a two-point conical gradient
  // from the focal circle to the outer circle.
  static Shader radial(Offset center, double radius, std::vector<Color> colors, std::vector<double> stops = {},
                       TileMode tileMode = TileMode::clamp, const Matrix4* matrix = nullptr,
                       std::optional<Offset> focal = std::nullopt, double focalRadius = 0.0);
  static Shader twoPointConical(Offset start, double startRadius, Offset end, double endRadius,
                                std::vector<Color> colors, std::vector<double> stops = {},
                                TileMode tileMode = TileMode::clamp, const Matrix4* matrix = nullptr);
  // Angles in radians, clockwise on screen from the +x axis.
  static Shader sweep(Offset center, std::vector<Color> colors, std::vector<double> stops = {},
                      TileMode tileMode = TileMode::clamp, double startAngle = 0.0,
                      double endAngle = 6.283185307179586, const Matrix4* matrix = nullptr);
  // `matrix` maps image pixels to the canvas's local space.
  static Shader image(Image image, TileMode tmx = TileMode::clamp, TileMode tmy = TileMode::clamp,
                      const Matrix4& matrix = Matrix4(), FilterQuality quality = FilterQuality::low);
  static Shader custom(std::shared_ptr<const CustomShader> program);

  Kind kind() const { return kind_; }
  // Fills `out` for every pixel of deviceRect; deviceToLocal maps device pixels to the local space
  // at draw time. Large rectangles are shaded in bands on the thread pool.
  void shade(const QRect& deviceRect, const QTransform& deviceToLocal, std::uint8_t* out, int strideBytes) const;
  const std::shared_ptr<const CustomShader>& program() const { return impl_; }

 private:
  Shader(Kind k, std::shared_ptr<const CustomShader> impl) : kind_(k), impl_(std::move(impl)) {}
  Kind kind_;
  std::shared_ptr<const CustomShader> impl_;
};

}  // namespace toolkit
