#pragma once
// The pictures of the showcase's home screens, drawn by our own code: a wallpaper of soft
// abstract colour fields, and the two atlases of neighbour app tiles (neutral rounded
// squares with simple geometric marks, one hue per cell). Cell names are only labels.
#include <QImage>

namespace showcase_models {

constexpr int kLaptopDockColumns = 6;
constexpr int kLaptopDockCells = 21;
constexpr int kPhoneAppsColumns = 4;
constexpr int kPhoneAppsCells = 20;  // 16 grid apps, then 4 dock apps
constexpr int kAtlasCell = 160;      // pixels per square cell

QImage drawShowcaseWallpaper(int width, int height);
// `cells` tiles laid out row by row in `columns` columns of square cells.
QImage drawAppAtlas(int columns, int cells, int cell);

}  // namespace showcase_models
