/*
 * Checks how stored recipes are read and how recipes are baked, using two families registered for
 * each test. "testgen" reads maps and bakes images on the event loop; "testpixels" has no reader
 * and makes raw bytes on a worker. The tokens "unknown", "broken" and "short" choose the failures:
 * a refused token, a baker that throws and a buffer of the wrong size. The family table is shared
 * by the process, so each test installs its families and removes them afterwards.
 */
#include "app/layers/generator/generator_recipe.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/json_read.h"
#include "app/layers/generator/generator_test_recipe_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;
using testing::TestRecipe;

struct GeneratorRecipeTest : ::testing::Test {
  // Tokens the reader was handed, which shows whether fromJson got as far as asking the family.
  std::vector<std::string> tokensRead;
  void SetUp() override {
    GeneratorFamily family;
    // The reader captures this fixture, so it must leave the table in TearDown before the fixture
    // goes.
    family.read = [this](const ordered_json& map, const std::string& token, std::int64_t seed) -> GeneratorRecipePtr {
      tokensRead.push_back(token);
      if (token == "unknown") return nullptr;
      // Values that are not objects are turned away by fromJson, so a reader can rely on getting a
      // map.
      EXPECT_TRUE(map.is_object());
      return std::make_shared<const TestRecipe>(token, seed);
    };
    family.bakeImage = [](GeneratorRecipePtr recipe, int width, int height) -> QCoro::Task<toolkit::Image> {
      // This is a coroutine, so the exception is kept in its task and surfaces where the task is
      // awaited, not at the call.
      if (static_cast<const TestRecipe&>(*recipe).token == "broken") throw std::runtime_error("cannot draw");
      co_return toolkit::Image::fromPremultiplied(width, height, std::vector<std::uint8_t>(width * height * 4, 255));
    };
    registerGeneratorFamily("testgen", family);
    GeneratorFamily pixels;
    pixels.bakePixels = [](const GeneratorRecipe& recipe, int width, int height) {
      const auto& r = static_cast<const TestRecipe&>(recipe);
      // Straight red at half alpha; a "short" recipe makes one pixel too few.
      std::vector<std::uint8_t> rgba;
      // For 3x2 a "short" recipe yields 5 pixels, or 20 bytes where 24 are expected.
      for (int i = 0; i < width * height - (r.token == "short" ? 1 : 0); ++i) rgba.insert(rgba.end(), {255, 0, 0, 128});
      return rgba;
    };
    registerGeneratorFamily("testpixels", pixels);
  }
  void TearDown() override {
    // An empty definition erases the entry; erasing a name that a test removed already does
    // nothing.
    registerGeneratorFamily("testgen", {});
    registerGeneratorFamily("testpixels", {});
  }
};

// A recipe of another family name, baked by that family's pixel function.
class PixelRecipe final : public GeneratorRecipe {
 public:
  explicit PixelRecipe(std::string token) : token(std::move(token)) {}
  std::string family() const override { return "testpixels"; }
  ordered_json toJson() const override { return {}; }
  std::string token;

 protected:
  std::string computeSignature() const override { return "px|" + token; }
};

TEST_F(GeneratorRecipeTest, ReadsTheSeedAndTokenAndAsksTheFamily) {
  struct Case {
    const char* stored;
    const char* token;  // null: no recipe
    std::int64_t seed;
  };
  // The numbers take different paths to the same limits: 18446744073709551615 is stored as
  // unsigned and capped there, while 1e300 is a double that is capped after truncation. A null
  // seed counts as absent and gives 0.
  const Case cases[] = {
      {R"({"family":"testgen","token":"noise"})", "noise", 0},
      {R"({"family":"testgen","token":"noise","seed":7.9})", "noise", 7},
      {R"({"family":"testgen","token":"noise","seed":-7.9})", "noise", -7},
      {R"({"family":"testgen","token":"noise","seed":42})", "noise", 42},
      {R"({"family":"testgen","token":"noise","seed":1e300})", "noise", INT64_MAX},
      {R"({"family":"testgen","token":"noise","seed":-1e300})", "noise", INT64_MIN},
      {R"({"family":"testgen","token":"noise","seed":18446744073709551615})", "noise", INT64_MAX},
      {R"({"family":"testgen","token":"noise","seed":null})", "noise", 0},
      {R"({"family":"testgen","token":"unknown"})", nullptr, 0},
      {R"({"family":"testgen"})", nullptr, 0},
      {R"({"family":"testgen","token":null})", nullptr, 0},
      {R"({"family":"nobody","token":"noise"})", nullptr, 0},
      {R"({"token":"noise"})", nullptr, 0},
      {R"({"family":3,"token":"noise"})", nullptr, 0},
      {R"([])", nullptr, 0},
  };
  for (const Case& c : cases) {
    const GeneratorRecipePtr recipe = GeneratorRecipe::fromJson(toolkit::parseJsonText<ordered_json>(c.stored));
    if (!c.token) {
      EXPECT_FALSE(recipe) << c.stored;
      continue;
    }
    ASSERT_TRUE(recipe) << c.stored;
    const auto& read = static_cast<const TestRecipe&>(*recipe);
    EXPECT_EQ(read.token, c.token) << c.stored;
    EXPECT_EQ(read.seed, c.seed) << c.stored;
  }
}

TEST_F(GeneratorRecipeTest, ASeedOrTokenOfTheWrongTypeIsAnError) {
  // The last map has no token, which alone would give null. It throws because the seed is checked
  // first.
  for (const char* stored : {R"({"family":"testgen","token":"noise","seed":"7"})",
                             R"({"family":"testgen","token":"noise","seed":true})",
                             R"({"family":"testgen","token":5})", R"({"family":"testgen","seed":[1]})"}) {
    EXPECT_THROW(GeneratorRecipe::fromJson(toolkit::parseJsonText<ordered_json>(stored)), JsonFormatError) << stored;
  }
  // The type checks come before the family lookup, so the reader was not asked for any of these
  // maps.
  EXPECT_TRUE(tokensRead.empty());
}

TEST_F(GeneratorRecipeTest, ALayerWhoseRecipeCannotBeReadIsRefusedByItsId) {
  const auto recipe = generatorLayerRecipe(
      toolkit::parseJsonText<ordered_json>(R"({"recipe":{"family":"testgen","token":"noise","seed":3}})"), "g1");
  ASSERT_TRUE(recipe);
  EXPECT_EQ(static_cast<const TestRecipe&>(*recipe).seed, 3);
  // Each of these ends in a null recipe, whether the layer is no object, the key is absent, or the
  // value, family or token is refused. They share one message, which names the layer.
  for (const char* stored : {R"({})", R"({"recipe":null})", R"({"recipe":[1]})",
                             R"({"recipe":{"family":"testgen","token":"unknown"}})",
                             R"({"recipe":{"family":"nobody","token":"noise"}})", R"([])"}) {
    try {
      generatorLayerRecipe(toolkit::parseJsonText<ordered_json>(stored), "g1");
      ADD_FAILURE() << stored << " was read";
    } catch (const JsonFormatError& e) {
      EXPECT_STREQ(e.what(), "Unknown generator recipe in layer g1") << stored;
    }
  }
  // A mistyped seed is a read error of its own.
  EXPECT_THROW(
      generatorLayerRecipe(
          toolkit::parseJsonText<ordered_json>(R"({"recipe":{"family":"testgen","token":"n","seed":"7"}})"), "g1"),
      JsonFormatError);
}

TEST_F(GeneratorRecipeTest, TheSignatureIsComputedOnce) {
  const auto recipe = testing::recipe("noise", 3);
  EXPECT_EQ(recipe->signature(), "test|noise|seed=3");
  EXPECT_EQ(recipe->signature(), "test|noise|seed=3");
  // Two calls, one computation: the second returns the stored string.
  EXPECT_EQ(recipe->signatureCount(), 1);
}

TEST_F(GeneratorRecipeTest, BakesThroughTheRecipesFamily) {
  // The sides are clamped separately, 0 up to 1 and 20000 down to 16384, so the shape is not
  // preserved. The raster stays small at 65536 bytes.
  const auto image = toolkit::testing::await(bakeGeneratorRecipe(testing::recipe("noise"), 0, 20000));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1);  // clamped to 1 .. 16384
  EXPECT_EQ(image->height(), 16384);
  EXPECT_THROW(toolkit::testing::await(bakeGeneratorRecipe(testing::recipe("broken"), 4, 4)), std::runtime_error);
  // The recipe object remains valid without its family; baking it then gives no image instead of
  // an error.
  registerGeneratorFamily("testgen", {});
  EXPECT_FALSE(toolkit::testing::await(bakeGeneratorRecipe(testing::recipe("noise"), 4, 4)));
}

TEST_F(GeneratorRecipeTest, PixelFamiliesBakeOnAWorkerIntoStraightPixels) {
  // The family leaves premultipliedPixels false, so its bytes are taken as straight and converted.
  const auto image = toolkit::testing::await(bakeGeneratorRecipe(std::make_shared<const PixelRecipe>("red"), 3, 2));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 3);
  EXPECT_EQ(image->height(), 2);
  const std::uint8_t* p = image->premultipliedData();
  // Red 255 at alpha 128 becomes 255 * 128 / 255 = 128, while alpha itself is unchanged.
  EXPECT_EQ(p[0], 128);  // premultiplied from straight red at half alpha
  EXPECT_EQ(p[3], 128);
  // The size check runs after the worker returns, and its exception reaches the awaiting caller
  // like a baker's own.
  EXPECT_THROW(toolkit::testing::await(bakeGeneratorRecipe(std::make_shared<const PixelRecipe>("short"), 3, 2)),
               std::runtime_error);
}

}  // namespace
}  // namespace kestrune
