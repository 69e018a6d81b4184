// Writes the built-in LUT images: one "<id>.png" per catalogue entry into the folder given,
// then the stamp file given. Fails (exit 1) when an entry has no recipe or a file cannot be
// written, so the build never ships a catalogue entry without its table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/layers/image/lut_filter.h"
#include "builtin_lut_recipes.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate_builtin_luts <output folder> <stamp file>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const kestrune::LutFilter& entry : kestrune::lutFilterCatalog()) {
    const auto recipe = builtin_luts::recipeFor(entry.id);
    if (!recipe) {
      std::fprintf(stderr, "generate_builtin_luts: no recipe for \"%.*s\"\n", static_cast<int>(entry.id.size()),
                   entry.id.data());
      return 1;
    }
    const toolkit::RgbaImage image(builtin_luts::kSide, builtin_luts::kSide, builtin_luts::cubePixels(*recipe));
    const auto png = toolkit::encodePng(image, {.compressionLevel = 9, .layout = toolkit::PngLayout::rgb});
    const std::filesystem::path file = folder / (std::string(entry.id) + ".png");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) {
      std::fprintf(stderr, "generate_builtin_luts: cannot write %s\n", file.c_str());
      return 1;
    }
  }
  std::ofstream stamp(argv[2], std::ios::trunc);
  stamp << "built-in LUTs written\n";
  return stamp ? 0 : 1;
}
