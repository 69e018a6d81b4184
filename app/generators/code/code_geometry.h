#pragma once
// A QR code or barcode as resolution-independent geometry: simple shapes in canvas pixels, each
// tagged with the ink that paints it, an optional clearance erased after them and an optional
// line of text under a barcode.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/canvas/geometry.h"

namespace kestrune {

// `module`: the ink paint; `finder`: the finder paint (the ink paint without a finder fill).
enum class CodeInk { module, finder };

struct CodeRect {
  CodeInk ink = CodeInk::module;
  toolkit::Rect rect;
  toolkit::Radius topLeft{}, topRight{}, bottomLeft{}, bottomRight{};

  bool isRounded() const;
  toolkit::RRect toRRect() const;
  bool operator==(const CodeRect&) const = default;
};

// The ellipse inscribed in `rect`.
struct CodeOval {
  CodeInk ink = CodeInk::module;
  toolkit::Rect rect;
  bool operator==(const CodeOval&) const = default;
};

// A closed polygon.
struct CodePolygon {
  CodeInk ink = CodeInk::module;
  std::vector<toolkit::Offset> points;
  bool operator==(const CodePolygon&) const = default;
};

// The area inside `outer` and outside `inner`.
struct CodeRing {
  CodeInk ink = CodeInk::module;
  std::variant<CodeRect, CodeOval> outer;
  std::variant<CodeRect, CodeOval> inner;
  bool operator==(const CodeRing&) const = default;
};

using CodeShape = std::variant<CodeRect, CodeOval, CodePolygon, CodeRing>;

// A human-readable line centred in its band.
struct CodeTextBand {
  std::string text;
  toolkit::Rect rect;
  bool operator==(const CodeTextBand&) const = default;
};

struct CodeGeometry {
  toolkit::Rect canvasRect;  // filled with the background
  toolkit::Rect symbolRect;  // where ink and finder shaders are laid: the symbol without its quiet zone
  std::vector<CodeShape> shapes;
  std::optional<CodeShape> clearance;  // erased from shapes and text, showing the background
  std::optional<CodeTextBand> textBand;

  bool isEmpty() const { return shapes.empty(); }
};

}  // namespace kestrune
