#pragma once
// How a shape is drawn: colour or shader, blend mode, fill or stroke, filters.
#include <memory>
#include <optional>

#include "toolkit/canvas/blend.h"
#include "toolkit/canvas/filters.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/shader.h"

namespace toolkit {

enum class PaintingStyle { fill, stroke };
enum class StrokeCap { butt, round, square };
enum class StrokeJoin { miter, round, bevel };

struct Paint {
  Color color{0xFF000000};
  BlendMode blendMode = BlendMode::srcOver;
  PaintingStyle style = PaintingStyle::fill;
  double strokeWidth = 0;  // 0 draws a one-pixel hairline
  StrokeCap strokeCap = StrokeCap::butt;
  StrokeJoin strokeJoin = StrokeJoin::miter;
  double strokeMiterLimit = 4;
  bool isAntiAlias = true;
  FilterQuality filterQuality = FilterQuality::none;
  std::optional<Shader> shader;  // the colour's alpha still scales the shader's output
  std::optional<ColorFilter> colorFilter;
  std::optional<MaskFilter> maskFilter;
  std::optional<ImageFilter> imageFilter;
  bool invertColors = false;

  Paint() = default;
  explicit Paint(Color c) : color(c) {}
};

}  // namespace toolkit
