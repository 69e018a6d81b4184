#pragma once
// The colour recipes of the built-in LUTs: one function per catalogue id from an input colour
// to the graded colour (straight RGB, 0..1), and the 64-level cube image each becomes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace builtin_luts {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

using Recipe = std::function<Rgb(Rgb)>;

// The recipe of a catalogue id; none for an id without one.
std::optional<Recipe> recipeFor(std::string_view id);

constexpr int kLevels = 64;     // levels of the cube per channel
constexpr int kTilesPerRow = 8;  // 8 x 8 tiles of 64 x 64
constexpr int kSide = kLevels * kTilesPerRow;

// The cube as 512 x 512 straight RGBA pixels: blue selects the tile in row-major order, red
// runs along x and green along y within a tile.
std::vector<std::uint8_t> cubePixels(const Recipe& recipe);

}  // namespace builtin_luts
