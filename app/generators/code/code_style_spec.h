#pragma once
// The colours of a QR code or barcode: the stored style with its JSON form and signature, and
// the paints resolved from it for one rasterization.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "toolkit/canvas/paint.h"

namespace kestrune {

// The fills of one rasterization: ink of modules, bars and text, the background, and the ink of
// the three QR finder patterns (none: the ink).
struct CodeStyle {
  FillStylePtr ink;
  FillStylePtr background;
  FillStylePtr finder;  // may be null

  // Anti-aliased fill paints whose shader, if any, is laid over `rect`.
  toolkit::Paint inkPaint(const toolkit::Rect& rect) const;
  toolkit::Paint backgroundPaint(const toolkit::Rect& rect) const;
  // The finder fill's paint, or exactly inkPaint without one.
  toolkit::Paint finderPaint(const toolkit::Rect& rect) const;
};

struct CodeStyleSpec {
  FillStylePtr fg = solidFill(0xFF000000);
  FillStylePtr bg = solidFill(0xFFFFFFFF);
  FillStylePtr finder;  // none: the fg fill draws the finders
  bool followTheme = false;  // carried through; drawing does not read it

  // A fill that is not a map or that the fill reader refuses falls back to black, white or
  // none; a followTheme that is not a boolean reads as false.
  static CodeStyleSpec fromJson(const nlohmann::ordered_json& map);
  // "fg" unless opaque black, "bg" unless opaque white, "finder" whenever set, "followTheme"
  // only when true.
  nlohmann::ordered_json toJson() const;
  // "codeStyle|fg=" + fg's JSON + "|bg=" + bg's JSON + "|finder=" + finder's JSON or "null" +
  // "|followTheme=" + true or false.
  std::string signature() const;
  CodeStyle toCodeStyle() const { return CodeStyle{fg, bg, finder}; }
};

}  // namespace kestrune
