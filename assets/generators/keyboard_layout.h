#pragma once
// The laptop keyboard of the showcase models: key rectangles on the deck and the
// legends image their caps sample. The model generator draws the image and maps the
// caps with it; the tests read the same layout to check the image against the caps.
#include <string>
#include <vector>

namespace showcase_models {

struct KeyCap {
  std::string legend;  // drawn on the cap; empty for a plain cap
  // The cap in keyboard units: x from the left edge of the key field, y from its back
  // edge (towards the hinge), one unit being one key pitch.
  double x = 0, y = 0, width = 1, height = 1;
  bool touchId = false;  // the sensor key, a node of its own
};

struct KeyboardLayout {
  std::vector<KeyCap> keys;
  double columns = 0, rows = 0;  // size of the key field in units
};

const KeyboardLayout& laptopKeyboard();

// Size in pixels of the legends image; the whole image spans the key field.
constexpr int kLegendsWidth = 2048;
int legendsHeight();

// Texture coordinates of a point of the key field given in units: (0, 0) at the
// back-left corner, (1, 1) at the front-right.
inline double legendsU(double x) { return x / laptopKeyboard().columns; }
inline double legendsV(double y) { return y / laptopKeyboard().rows; }

}  // namespace showcase_models
