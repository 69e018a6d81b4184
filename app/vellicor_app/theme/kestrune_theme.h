#pragma once
// The toolkit theme of a palette: one value record of colours and metrics for the parts of
// the interface that read the theme instead of the palette (Qt's own widgets through the
// QPalette, scroll bars, tooltips, dividers, icon buttons and body text), its interpolation
// for the cross-fade between two themes, and the QPalette it gives the widgets.
#include <QPalette>

#include "app/core/color/color.h"
#include "app/vellicor_app/theme/kestrune_palette.h"

namespace kestrune {

struct KestruneTextStyleData {
  double size = 14;
  Color color;
  bool operator==(const KestruneTextStyleData&) const = default;
};

struct KestruneThemeData {
  Brightness brightness = Brightness::dark;
  bool splash = false;  // touch ripple: none
  Color scaffoldBackground, canvas;
  struct Scheme {
    Color primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
    bool operator==(const Scheme&) const = default;
  } scheme;
  struct AppBar {
    Color background, foreground;
    double elevation = 0;
    bool operator==(const AppBar&) const = default;
  } appBar;
  struct Icons {
    double size = 20;
    Color color;
    bool operator==(const Icons&) const = default;
  } icons;
  struct Tooltip {
    Color background;
    double radius = 6;
    KestruneTextStyleData text;
    int waitMs = 500;
    bool operator==(const Tooltip&) const = default;
  } tooltip;
  struct Divider {
    Color color;
    double thickness = 1;
    double space = 1;
    bool operator==(const Divider&) const = default;
  } divider;
  KestruneTextStyleData bodyLarge, bodyMedium, bodySmall, labelSmall;
  struct IconButton {
    Color foreground;
    double radius = 8;
    double padding = 6;
    double minSize = 32;
    bool operator==(const IconButton&) const = default;
  } iconButton;
  struct Scrollbar {
    double thickness = 4;
    double radius = 2;
    Color thumb;
    bool operator==(const Scrollbar&) const = default;
  } scrollbar;

  bool operator==(const KestruneThemeData&) const = default;

  // `a` at 0, `b` at 1: colours and sizes move linearly; the brightness, the splash and the
  // tooltip's wait switch at the half.
  static KestruneThemeData lerp(const KestruneThemeData& a, const KestruneThemeData& b, double t);
  // The widgets' QPalette: window and base from the background, text from the primary text,
  // buttons from the surface, highlight from the primary colour, tooltips from the tooltip.
  QPalette toQPalette() const;
};

class KestruneTheme {
 public:
  // The theme of `palette`; the primary colour is KestruneColors::accent at the call (the
  // root applies the palette to KestruneColors first).
  static KestruneThemeData fromPalette(const KestrunePalette& palette);
};

}  // namespace kestrune
