// Writes the seed corpora of the fuzz targets (cmake/FuzzTargets.cmake) from the program's own
// writers: pictures from the image encoders, project and family files from the project writers,
// presets, library files, recipes and wire records from their records' own toJson. Where the
// program writes no such file (GIF, BMP, Radiance HDR, glTF), the tests' fixture builders make
// it. Every seed is small, and named "writer_<what>"; the crafted fixtures and the findings that
// sit beside them in a corpus ("crafted_...", "finding_...") are left alone.
//   vellicor_fuzz_seeds SOURCE_ROOT [TARGET...]
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/hdri/radiance_hdr_fixture_test.h"
#include "toolkit/raster/fixtures_test.h"
#include "toolkit/raster/image_codec.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

// ---- pictures ------------------------------------------------------------------------------

namespace rf = toolkit::raster_fixtures;

Seeds pngSeeds() {
  const toolkit::RgbaImage image = rf::gradient(12, 9);
  Seeds out;
  out.emplace_back("writer_rgba.png", toolkit::encodePng(image));
  out.emplace_back("writer_rgb_paeth.png", toolkit::encodePng(image, {.filter = toolkit::PngFilter::paeth,
                                                                       .layout = toolkit::PngLayout::rgb}));
  out.emplace_back("writer_grey_none.png", toolkit::encodePng(image, {.compressionLevel = 0,
                                                                       .filter = toolkit::PngFilter::none,
                                                                       .layout = toolkit::PngLayout::grey}));
  out.emplace_back("writer_icc_text.png",
                   toolkit::encodePng(rf::gradient(4, 4), {.iccProfile = rf::iccProfile("Seed"),
                                                           .textChunks = {{"Software", "Vellicor"}, {"Title", "Ünïcode"}}}));
  // The layouts the writer has no way to make: a palette with transparency, 16 bits, interlaced.
  rf::RawPng palette;
  palette.width = 4, palette.height = 3, palette.colorType = PNG_COLOR_TYPE_PALETTE, palette.bitDepth = 4;
  for (int y = 0; y < 3; ++y) palette.rows.push_back({std::uint8_t(0x01 + y), 0x23});
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  palette.paletteAlpha = {255, 128};
  out.emplace_back("writer_palette_trns.png", rf::writeRawPng(palette));
  rf::RawPng deep;
  deep.width = 3, deep.height = 3, deep.colorType = PNG_COLOR_TYPE_RGB_ALPHA, deep.bitDepth = 16, deep.interlaced = true;
  for (int y = 0; y < 3; ++y) deep.rows.push_back(Bytes(3 * 8, std::uint8_t(40 * y + 7)));
  out.emplace_back("writer_rgba16_interlaced.png", rf::writeRawPng(deep));
  return out;
}

Seeds jpegSeeds() {
  Seeds out;
  out.emplace_back("writer_q90.jpg", toolkit::encodeJpeg(rf::gradient(16, 8)));
  out.emplace_back("writer_q20_icc_exif6.jpg", toolkit::encodeJpeg(rf::gradient(9, 5), {.quality = 20,
                                                                                        .iccProfile = rf::iccProfile("Seed"),
                                                                                        .exif = rf::exifWithOrientation(6)}));
  out.emplace_back("writer_exif8_big_endian.jpg",
                   toolkit::encodeJpeg(rf::gradient(5, 7), {.exif = rf::exifWithOrientation(8, true)}));
  return out;
}

Seeds webpSeeds() {
  Seeds out;
  out.emplace_back("writer_lossy.webp", toolkit::encodeWebp(rf::gradient(16, 8)));
  out.emplace_back("writer_lossless.webp", toolkit::encodeWebp(rf::gradient(7, 5), {.lossless = true}));
  out.emplace_back("writer_animated.webp",
                   rf::animatedWebp({{rf::gradient(6, 4), 40}, {rf::gradient(6, 4, false), 60}, {rf::gradient(6, 4), 30}}));
  return out;
}

Seeds gifSeeds() {
  Seeds out;
  rf::GifFrame still{.indices = Bytes(8 * 6)};
  for (std::size_t i = 0; i < still.indices.size(); ++i) still.indices[i] = std::uint8_t(i * 5);
  out.emplace_back("writer_still.gif", rf::makeGif(8, 6, {still}));
  rf::GifFrame first{.indices = Bytes(6 * 4, 3), .delayCentiseconds = 5};
  rf::GifFrame patch{.indices = Bytes(2 * 2, 200), .delayCentiseconds = 7, .x = 1, .y = 1, .width = 2, .height = 2,
                     .transparent = 200, .disposal = 2};
  rf::GifFrame interlaced{.indices = Bytes(6 * 4, 77), .delayCentiseconds = 0, .disposal = 3, .interlaced = true};
  out.emplace_back("writer_animated.gif", rf::makeGif(6, 4, {first, patch, interlaced}));
  return out;
}

Seeds bmpSeeds() {
  Seeds out;
  out.emplace_back("writer_24bit.bmp", rf::makeBmp24(rf::gradient(5, 3)));
  rf::BitFieldBmp fields{.width = 3, .height = 2, .bits = 32, .headerSize = 108, .compression = 3,
                         .masks = {0x00FF0000, 0x0000FF00, 0x000000FF}, .alphaMask = 0xFF000000, .topDown = true,
                         .pixels = {0x80FF0000, 0xFF00FF00, 0x400000FF, 0x00FFFFFF, 0xFF123456, 0x7F654321}};
  out.emplace_back("writer_bitfields_alpha_top_down.bmp", rf::makeBitFieldBmp(fields));
  rf::BitFieldBmp plain16{.width = 4, .height = 2, .bits = 16, .pixels = {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0, 1, 2, 3}};
  out.emplace_back("writer_16bit.bmp", rf::makeBitFieldBmp(plain16));
  return out;
}

// ---- Radiance HDR --------------------------------------------------------------------------

Seeds hdrSeeds() {
  namespace rt = kestrune::hdri::radiance_testing;
  const int w = 40, h = 3;
  std::vector<std::array<std::uint8_t, 4>> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pixels.push_back(x == 20 ? std::array<std::uint8_t, 4>{255, 240, 200, 140}
                               : std::array<std::uint8_t, 4>{std::uint8_t(x < 16 ? 128 : 64 + x), std::uint8_t(100 + y),
                                                             std::uint8_t(x * 3), 128});
    }
  }
  Seeds out;
  out.emplace_back("writer_rle_40x3.hdr", rt::rleFile(w, h, pixels));
  out.emplace_back("writer_flat_40x3.hdr", rt::flatFile(w, h, pixels));
  // Narrower than eight pixels: always flat.
  std::vector<std::array<std::uint8_t, 4>> narrow(4 * 2, {10, 20, 30, 129});
  out.emplace_back("writer_flat_4x2_rgbe.hdr", [&] {
    Bytes b = rt::text("#?RGBE\nEXPOSURE=1.0\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 4\n");
    for (const auto& p : narrow) b.insert(b.end(), p.begin(), p.end());
    return b;
  }());
  return out;
}

// ---- the list ------------------------------------------------------------------------------

struct TargetSeeds {
  std::string name;
  std::string folder;  // the reader's folder, relative to the source root
  std::function<Seeds()> make;
};

std::vector<TargetSeeds> allTargets() {
  return {
      {"png_decode", "toolkit/raster", pngSeeds},
      {"jpeg_decode", "toolkit/raster", jpegSeeds},
      {"webp_decode", "toolkit/raster", webpSeeds},
      {"gif_decode", "toolkit/raster", gifSeeds},
      {"bmp_decode", "toolkit/raster", bmpSeeds},
      {"radiance_hdr", "app/services/hdri", hdrSeeds},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vellicor_fuzz_seeds SOURCE_ROOT [TARGET...]\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const fs::path root(argv[1]);
  const std::set<std::string> only(argv + 2, argv + argc);
  int written = 0;
  for (const TargetSeeds& target : allTargets()) {
    if (!only.empty() && !only.contains(target.name)) continue;
    const fs::path corpus = root / target.folder / "fuzz" / target.name;
    fs::create_directories(corpus);
    for (const auto& entry : fs::directory_iterator(corpus)) {
      if (entry.path().filename().string().starts_with("writer_")) fs::remove(entry.path());
    }
    for (const auto& [name, bytes] : target.make()) {
      if (bytes.empty()) {
        std::fprintf(stderr, "%s: the writer made nothing for %s\n", target.name.c_str(), name.c_str());
        return 1;
      }
      std::ofstream(corpus / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
      ++written;
    }
    std::printf("%s: %s\n", target.name.c_str(), corpus.c_str());
  }
  std::printf("%d seeds written\n", written);
  return 0;
}
