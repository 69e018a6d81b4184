// Fuzz target: SVG path data as a vector icon layer's record or an icon set brings it: the
// tokens, the parsed path, its bounds and lengths, fitted into a box and painted there.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/core/svg_path.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/testing/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  toolkit::fuzzing::startGuiApplication();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = toolkit::fuzzing::textOf(data, size);
  kestrune::tokenizeSvgPath(text);
  const toolkit::Path path = kestrune::parseSvgPath(text);
  path.getBounds();
  for (const auto& metric : path.computeMetrics()) metric.length();
  const toolkit::Path fitted = kestrune::fitSvgPath(path, toolkit::Size(24, 24), toolkit::Rect::fromLTWH(4, 4, 56, 56));
  fitted.contains(toolkit::Offset(32, 32));
  toolkit::drawToImageSync(64, 64, [&](toolkit::Canvas& canvas) {
    toolkit::Paint fill(toolkit::Color(0xFF202020));
    canvas.drawPath(fitted, fill);
    toolkit::Paint stroke(toolkit::Color(0xFFFF8000));
    stroke.style = toolkit::PaintingStyle::stroke;
    stroke.strokeWidth = 2;
    canvas.drawPath(fitted, stroke);
  });
  return 0;
}
