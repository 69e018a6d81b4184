// Writes the home-screen pictures of the showcase:
//   generate_home_screen_art <output folder>
// "macbook_pro_wallpaper.jpg" (the default wallpaper), "macbook_dock.png" (21 laptop dock
// tiles in 6 columns) and "iphone_home_apps.png" (16 phone grid tiles, then 4 dock tiles,
// in 4 columns).
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <QGuiApplication>

#include "home_screen_art.h"

namespace fs = std::filesystem;

namespace {

void save(const QImage& image, const fs::path& path, const char* format, int quality) {
  const fs::path partial = path.string() + ".tmp";
  if (!image.save(QString::fromStdString(partial.string()), format, quality))
    throw std::runtime_error("cannot write " + partial.string());
  fs::rename(partial, path);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate_home_screen_art <output folder>\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    fs::create_directories(out);
    using namespace showcase_models;
    save(drawShowcaseWallpaper(1600, 1000), out / "macbook_pro_wallpaper.jpg", "JPEG", 88);
    save(drawAppAtlas(kLaptopDockColumns, kLaptopDockCells, kAtlasCell), out / "macbook_dock.png", "PNG", -1);
    save(drawAppAtlas(kPhoneAppsColumns, kPhoneAppsCells, kAtlasCell), out / "iphone_home_apps.png", "PNG", -1);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generate_home_screen_art: %s\n", e.what());
    return 1;
  }
}
