#pragma once
// Draws a magnifier lens from the snapshot of the page below it, plain or through the
// liquid-glass program, and its shadow and ring. The glass program and the lens-body pictures
// belong to the image services, which install the hooks below at start-up; until then (and
// while the program is not loaded) every lens draws plain.
#include <array>
#include <functional>
#include <optional>

#include "app/core/geometry.h"
#include "app/layers/magnifier/magnifier_layer.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/path.h"
#include "toolkit/canvas/shader.h"

namespace toolkit {
class Canvas;
}

namespace kestrune {

// What the liquid-glass program is built with, in its argument order.
struct LiquidGlassShaderInputs {
  toolkit::Image backdrop;   // what lies behind the glass
  toolkit::Image body;       // the glass shape, white where the glass is
  toolkit::Offset origin;    // top-left of the glass rectangle in drawing coordinates
  toolkit::Size size;        // size of the glass rectangle
  toolkit::Offset uvOrigin;  // the glass rectangle's top-left in the backdrop, as fractions
  double dispersion = 0;
  double refraction = 0;
  double edgeHighlight = 0;
  double surfaceReach = 0;
  toolkit::Offset uvScale;  // backdrop fraction per drawing unit
  toolkit::FilterQuality backdropFilterQuality = toolkit::FilterQuality::none;
  toolkit::FilterQuality bodyFilterQuality = toolkit::FilterQuality::none;
  double frostGrainPx = 8;
  double frostPx = 0;
  std::optional<toolkit::Image> noise{};
  double surfaceExponent = 4;
  bool useGlyphSurface = false;
};

struct MagnifierGlassHooks {
  // Whether the liquid-glass program is loaded.
  std::function<bool()> programLoaded{};
  // The cached white picture of a lens outline for a lens rectangle, shape and corner radius.
  std::function<std::optional<toolkit::Image>(const toolkit::Rect& lens, ShapeType shape, double cornerRadius)>
      lensBody{};
  // A new shader of the program with these inputs; none when the program is not loaded.
  std::function<std::optional<toolkit::Shader>(const LiquidGlassShaderInputs& inputs)> buildShader{};
};
void setMagnifierGlassHooks(MagnifierGlassHooks hooks);

class MagnifierRenderer {
 public:
  // The lens with its magnified content, then its ring. `backdrop` is the page below the layer,
  // `backdropWorldRect` the page rectangle it covers, `bodyWorldRect` the layer's box on the page;
  // without any of them only the ring is drawn. The canvas is in the layer's local space.
  static void paint(toolkit::Canvas& canvas, const MagnifierLayer& layer, const std::optional<toolkit::Image>& backdrop,
                    const std::optional<Rect>& backdropWorldRect, const std::optional<Rect>& bodyWorldRect);
  // The soft shadow outside the lens and the ring whose outer edge lies on the lens outline.
  static void paintRing(toolkit::Canvas& canvas, const MagnifierLayer& layer);
  // The lens outline of the layer's box, shape and corner radius, shrunk by `inset`.
  static toolkit::Path lensPathOf(const MagnifierLayer& layer, double inset = 0);

  // The page region a lens shows, in backdrop pixels (S); empty when the inputs give none.
  static toolkit::Rect sourceRect(const MagnifierLayer& layer, toolkit::Size backdropSize,
                                   const Rect& backdropWorldRect, const Rect& bodyWorldRect);
  // The glass shader for source rectangle S of the backdrop; none without glass, without the
  // hooks or while the program is not loaded.
  static std::optional<toolkit::Shader> _buildGlassShader(const MagnifierLayer& layer, const toolkit::Image& backdrop,
                                                          const toolkit::Rect& source);
};

}  // namespace kestrune
