/*
 * Checks the catalogue's rows and lookups, then the pictures behind them. The later tests load
 * each cube from the asset bundle, decode it and read single grid levels through one helper that
 * knows the tile layout. They look for the direction of a grade rather than exact colours, so a
 * recipe can be tuned without touching them.
 */
#include "app/layers/image/lut_filter.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/asset_bundle.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune {
namespace lut_filter_test {

struct Row {
  const char* id;
  const char* name;
  FilterCategory category;
};

TEST(LutFilter, CatalogueInOrder) {
  using C = FilterCategory;
  // A second copy of the catalogue, so that a changed id, name, category or position has to be
  // made here as well.
  const Row want[] = {
      {"warm", "Warm", C::basic},           {"cool", "Cool", C::basic},
      {"rosy", "Rosy", C::basic},           {"golden", "Golden", C::basic},
      {"forest", "Forest", C::basic},       {"cinematic_teal", "Cinematic", C::film},
      {"film_noir", "Film Noir", C::film},  {"warm_print", "Warm Print", C::film},
      {"vivid_slide", "Vivid Slide", C::film}, {"porcelain", "Porcelain", C::portrait},
      {"peach_glow", "Peach", C::portrait}, {"honey_light", "Honey", C::portrait},
      {"appetize", "Appetize", C::food},    {"fresh_green", "Fresh", C::food},
      {"melancholy", "Melancholy", C::mood}, {"sunset_blaze", "Sunset", C::mood},
      {"ocean_calm", "Ocean", C::mood},     {"twilight", "Twilight", C::mood},
      {"vintage", "Vintage", C::vintage},   {"retro_70s", "Retro 70s", C::vintage},
      {"faded_memory", "Faded", C::vintage}, {"instant_film", "Instant", C::vintage},
      {"high_contrast", "Hi-Con", C::artistic}, {"pastel_dream", "Pastel", C::artistic},
      {"bw", "B&W", C::bw},
  };
  const auto catalogue = lutFilterCatalog();
  ASSERT_EQ(catalogue.size(), std::size(want));
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].id, want[i].id) << i;
    EXPECT_EQ(catalogue[i].name, want[i].name) << i;
    EXPECT_EQ(catalogue[i].category, want[i].category) << i;
  }
  EXPECT_EQ(catalogue[24].assetPath(), "assets/luts/bw.png");
}

TEST(LutFilter, LookupsResolveRetiredIdsAndNothingElse) {
  // A null second value means that no entry may answer. Those rows cover wrong case, a trailing
  // space, the empty id, a user table and a retired id in the wrong case.
  const std::pair<const char*, const char*> cases[] = {
      {"polaroid", "instant_film"}, {"kodak_warmth", "warm_print"}, {"fuji_velvia", "vivid_slide"},
      {"warm_print", "warm_print"}, {"bw", "bw"},                   {"Warm", nullptr},
      {"", nullptr},                {"user_my-look", nullptr},      {"warm ", nullptr},
      {"Polaroid", nullptr},
  };
  for (const auto& [id, want] : cases) {
    const LutFilter* found = lutFilterById(id);
    if (!want) {
      EXPECT_EQ(found, nullptr) << id;
      continue;
    }
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found->id, want) << id;
  }
  // Compares addresses: the lookup returns the catalogue's own entry, here the eighth, not a copy.
  EXPECT_EQ(lutFilterById("warm_print"), &lutFilterCatalog()[7]);
  EXPECT_EQ(lutFilterById("polaroid")->assetPath(), "assets/luts/instant_film.png");
}

// The shipped cube of `id`, decoded.
toolkit::RgbaImage shippedCube(const std::string& assetPath) {
  const std::string bytes = rootAssetBundle()->loadString(assetPath);
  // The string carries raw PNG bytes, zeros included, so its size is passed along instead of
  // relying on a terminator.
  return toolkit::decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).image;
}

struct Rgb {
  int r, g, b;
};

// What the cube maps the grid levels (i, j, k) to.
Rgb mapped(const toolkit::RgbaImage& cube, int i, int j, int k) {
  // The 64 blue slices lie in 8 rows of 8 tiles, each 64 pixels square, with red running across a
  // tile and green down it. Level k = 10 is tile column 2, row 1, so its pixels start at x = 128,
  // y = 64.
  const int x = (k % 8) * 64 + i, y = (k / 8) * 64 + j;
  const std::uint8_t* p = cube.data() + (static_cast<std::size_t>(y) * cube.width() + x) * 4;
  return {p[0], p[1], p[2]};
}

TEST(LutFilter, EveryEntryShipsADecodableCube) {
  for (const LutFilter& entry : lutFilterCatalog()) {
    SCOPED_TRACE(std::string(entry.id));
    toolkit::RgbaImage cube;
    ASSERT_NO_THROW(cube = shippedCube(entry.assetPath()));
    // Eight tiles of 64 pixels make 512 each way; the offsets below rely on it.
    ASSERT_EQ(cube.width(), 512);
    ASSERT_EQ(cube.height(), 512);
    // Opaque, and an actual grade: some level moves.
    bool moves = false;
    // Steps of 9 visit 0, 9, up to 63, so both ends of each axis are among the 512 samples.
    for (int k = 0; k < 64; k += 9) {
      for (int j = 0; j < 64; j += 9) {
        for (int i = 0; i < 64; i += 9) {
          const Rgb m = mapped(cube, i, j, k);
          // The red value an unchanged cube would have, level times 255 / 63 rounded: level 9
          // gives 2326 / 63 = 36. Differences of up to 3 do not count as a grade.
          const int want = [](int l) { return (l * 255 + 31) / 63; }(i);
          if (std::abs(m.r - want) > 3) moves = true;
          // The fourth byte of the same pixel is its alpha.
          ASSERT_EQ(cube.data()[((static_cast<std::size_t>((k / 8) * 64 + j) * 512) + (k % 8) * 64 + i) * 4 + 3], 255);
        }
      }
    }
    EXPECT_TRUE(moves);
  }
}

TEST(LutFilter, ShippedCubesGradeAsNamed) {
  // Mid grey through the looks whose names say which way they go.
  const Rgb warm = mapped(shippedCube("assets/luts/warm.png"), 32, 32, 32);
  EXPECT_GT(warm.r, warm.b + 10);
  const Rgb cool = mapped(shippedCube("assets/luts/cool.png"), 32, 32, 32);
  EXPECT_GT(cool.b, cool.r + 10);
  const auto bw = shippedCube("assets/luts/bw.png");
  // Pure red, pure green and a mixed colour, all far from grey, so equal channels show that the
  // colour was really removed.
  for (const auto& [i, j, k] : {std::array{63, 0, 0}, std::array{0, 63, 0}, std::array{10, 40, 60}}) {
    const Rgb m = mapped(bw, i, j, k);
    EXPECT_EQ(m.r, m.g);
    EXPECT_EQ(m.g, m.b);
  }
  EXPECT_GT(mapped(bw, 0, 63, 0).r, mapped(bw, 63, 0, 0).r);  // green weighs more than red
  const auto contrast = shippedCube("assets/luts/high_contrast.png");
  // Unchanged, level 16 would be 65 and level 48 would be 194; more contrast pushes them below 60
  // and above 200.
  EXPECT_LT(mapped(contrast, 16, 16, 16).r, 60);
  EXPECT_GT(mapped(contrast, 48, 48, 48).r, 200);
  const auto faded = shippedCube("assets/luts/faded_memory.png");
  EXPECT_GT(mapped(faded, 0, 0, 0).r, 20);  // blacks lifted
}

}  // namespace lut_filter_test
}  // namespace kestrune
