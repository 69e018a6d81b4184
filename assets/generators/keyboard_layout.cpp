/*
 * Turns a table of key legends and widths into cap rectangles, placed left to right and from the
 * back row to the front. The bottom row and its arrow keys are added separately because their
 * heights differ. The layout is built on first use and then shared, and the legends image takes
 * its height from it so that caps and picture keep matching proportions.
 */
#include "keyboard_layout.h"

#include <cmath>

namespace showcase_models {

namespace {

struct Row {
  double height;
  std::vector<std::pair<std::string, double>> keys;  // legend, width in units
};

KeyboardLayout build() {
  const std::vector<Row> rows = {
      {0.6, {{"esc", 1.5}, {"F1", 1}, {"F2", 1}, {"F3", 1}, {"F4", 1}, {"F5", 1}, {"F6", 1}, {"F7", 1},
             {"F8", 1}, {"F9", 1}, {"F10", 1}, {"F11", 1}, {"F12", 1}, {"", 1.5}}},
      {1, {{"`", 1}, {"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"5", 1}, {"6", 1}, {"7", 1}, {"8", 1}, {"9", 1},
           {"0", 1}, {"-", 1}, {"=", 1}, {"delete", 2}}},
      {1, {{"tab", 1.5}, {"Q", 1}, {"W", 1}, {"E", 1}, {"R", 1}, {"T", 1}, {"Y", 1}, {"U", 1}, {"I", 1},
           {"O", 1}, {"P", 1}, {"[", 1}, {"]", 1}, {"\\", 1.5}}},
      {1, {{"caps lock", 1.75}, {"A", 1}, {"S", 1}, {"D", 1}, {"F", 1}, {"G", 1}, {"H", 1}, {"J", 1},
           {"K", 1}, {"L", 1}, {";", 1}, {"'", 1}, {"return", 2.25}}},
      {1, {{"shift", 2.25}, {"Z", 1}, {"X", 1}, {"C", 1}, {"V", 1}, {"B", 1}, {"N", 1}, {"M", 1}, {",", 1},
           {".", 1}, {"/", 1}, {"shift", 2.75}}},
  };
  KeyboardLayout layout;
  double y = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    double x = 0;
    for (size_t k = 0; k < rows[r].keys.size(); ++k) {
      const auto& [legend, width] = rows[r].keys[k];
      KeyCap cap{legend, x, y, width, rows[r].height, false};
      // Marks the last key of the first row, the one with no legend.
      cap.touchId = r == 0 && k + 1 == rows[r].keys.size();
      layout.keys.push_back(cap);
      x += width;
    }
    // Each row overwrites this, which works because every row adds up to 15 units. Keep that sum
    // when changing a width.
    layout.columns = x;
    y += rows[r].height;
  }
  // The bottom row, with the arrow keys in an inverted T of half-height keys.
  double x = 0;
  // These widths add up to 12, leaving 3 units for the arrow columns.
  for (const auto& [legend, width] : std::vector<std::pair<std::string, double>>{
           {"fn", 1}, {"control", 1}, {"option", 1}, {"command", 1.25}, {"", 5.5}, {"command", 1.25},
           {"option", 1}}) {
    layout.keys.push_back({legend, x, y, width, 1, false});
    x += width;
  }
  // Since y grows towards the front, adding 0.5 selects the front half of the row. Up and down
  // share one column.
  layout.keys.push_back({"\u2190", x, y + 0.5, 1, 0.5, false});
  layout.keys.push_back({"\u2191", x + 1, y, 1, 0.5, false});
  layout.keys.push_back({"\u2193", x + 1, y + 0.5, 1, 0.5, false});
  layout.keys.push_back({"\u2192", x + 2, y + 0.5, 1, 0.5, false});
  layout.rows = y + 1;
  return layout;
}

}  // namespace

const KeyboardLayout& laptopKeyboard() {
  // Initialised once, on the first call; the returned reference stays valid until the program
  // ends.
  static const KeyboardLayout layout = build();
  return layout;
}

int legendsHeight() {
  // The image keeps the key field's proportions, rounded to a multiple of 16 pixels.
  const KeyboardLayout& k = laptopKeyboard();
  // With 15 x 5.6 units, 2048 * 5.6 / 15 is about 764.6; that is 47.8 sixteens, rounded to 48, so
  // 768 pixels.
  return int(std::lround(kLegendsWidth * k.rows / k.columns / 16.0)) * 16;
}

}  // namespace showcase_models
