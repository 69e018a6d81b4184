#pragma once
// A shader whose colours come from code (fragment-shader programs run as C++ kernels).
// The canvas asks it for the pixels of a device rectangle and masks them with the drawn shape.
#include <QRect>
#include <QTransform>
#include <cstdint>

namespace toolkit {

class CustomShader {
 public:
  virtual ~CustomShader() = default;

  // Fills `out` (premultiplied RGBA8, `strideBytes` per row) for every pixel of `deviceRect`.
  // Pixel centres are at (x + 0.5, y + 0.5) in device space; `deviceToLocal` maps them to the
  // coordinates the shader's uniforms are expressed in (the canvas's local space at draw time).
  // Must be safe to call from any thread and from several threads on disjoint rectangles.
  virtual void shade(const QRect& deviceRect, const QTransform& deviceToLocal, std::uint8_t* out,
                     int strideBytes) const = 0;
};

}  // namespace toolkit
