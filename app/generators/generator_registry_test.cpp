/*
 * Exercises the pixel registry, the stored form of pixel recipes, and the running and baking of
 * generators. Recipes are made from JSON through the general reader and then compared by JSON,
 * signature or baked bytes. Several tests loop over the registry's entries, so a newly added
 * generator is covered without a new test, provided it has an entry. Error cases pin the exception
 * type as well, since a bad size, a stray record and an oversized raster fail in different ways.
 */
#include "app/generators/generator_registry.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/generators/generator_families.h"
#include "app/generators/pixel/gradient_generator.h"
#include "app/generators/pixel/noise_generator.h"
#include "app/generators/run_generator.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

// The tests read recipes through GeneratorRecipe::fromJson, which finds the pixel reader by its
// family name, so the families are installed first.
class GeneratorRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { installGeneratorFamilies(); }
};

TEST_F(GeneratorRegistryTest, KindsAreFoundByTheirExactToken) {
  EXPECT_EQ(GeneratorRegistry::kindForToken("noise"), GeneratorKind::noise);
  EXPECT_EQ(GeneratorRegistry::kindForToken("gradient"), GeneratorKind::gradient);
  EXPECT_EQ(GeneratorRegistry::kindForToken("Noise"), std::nullopt);
  EXPECT_EQ(GeneratorRegistry::kindForToken(""), std::nullopt);
  const GeneratorMeta& noise = GeneratorRegistry::meta(GeneratorKind::noise);
  EXPECT_EQ(noise.title, "Noise");
  EXPECT_EQ(noise.menuLabel, "Noise\u2026");
  EXPECT_TRUE(noise.flag);
  EXPECT_FALSE(GeneratorRegistry::meta(GeneratorKind::gradient).flag);
  EXPECT_EQ(generatorKindText(GeneratorKind::gradient), "GeneratorKind.gradient");
  // Ties the two sources of a name together: the switch in generatorKindName and the token in the
  // schema. An empty map must give parameters that write themselves as an empty map, meaning pure
  // defaults.
  for (const GeneratorMeta& m : GeneratorRegistry::entries()) {
    EXPECT_EQ(m.schema().token(), generatorKindName(m.kind));
    EXPECT_EQ(m.paramsFromJson(json::object())->toJson(), json::object());
  }
}

TEST_F(GeneratorRegistryTest, ARecipeWritesOnlyWhatDiffersAndReadsBackWithTheSameSignature) {
  const auto plain =
      std::make_shared<const PixelGeneratorRecipe>(GeneratorKind::noise, std::make_shared<const NoiseParams>(), 0);
  EXPECT_EQ(plain->toJson().dump(), R"({"family":"pixel","token":"noise"})");
  EXPECT_EQ(plain->signature(), "px|noise|amount=0.5|monochrome=true|gaussian=false|seed=0");

  // Just the amount leaves its default, so it is the one parameter that may appear in the JSON;
  // the non-zero seed appears too.
  const auto seeded = std::make_shared<const PixelGeneratorRecipe>(
      GeneratorKind::noise, std::make_shared<const NoiseParams>(NoiseParams{}.copyWith({.amount = 0.8})), 7);
  EXPECT_EQ(seeded->toJson().dump(), R"({"family":"pixel","token":"noise","seed":7,"params":{"amount":0.8}})");
  EXPECT_NE(seeded->signature(), plain->signature());

  for (const auto& recipe : {plain, seeded}) {
    const GeneratorRecipePtr read = GeneratorRecipe::fromJson(recipe->toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->family(), "pixel");
    EXPECT_EQ(read->signature(), recipe->signature());
    EXPECT_EQ(read->toJson(), recipe->toJson());
  }
  // An amount of 0.5 is the default. Although stored explicitly, it must vanish on writing and
  // sign like the plain recipe.
  const auto explicitDefault = GeneratorRecipe::fromJson(
      toolkit::parseJsonText<json>(R"({"family":"pixel","token":"noise","params":{"amount":0.5}})"));
  EXPECT_EQ(explicitDefault->signature(), plain->signature());
  EXPECT_EQ(explicitDefault->toJson(), plain->toJson());
  // The amount matches the seeded recipe's, so the seed, 8 against 7, is the sole cause of the
  // different signature.
  const auto differentSeed = GeneratorRecipe::fromJson(
      toolkit::parseJsonText<json>(R"({"family":"pixel","token":"noise","seed":8,"params":{"amount":0.8}})"));
  EXPECT_NE(differentSeed->signature(), seeded->signature());
}

TEST_F(GeneratorRegistryTest, TheReaderTakesDefaultsForMissingParamsAndRefusesUnknownTokens) {
  const auto read = [](const char* text) { return GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(text)); };
  EXPECT_FALSE(read(R"({"family":"pixel","token":"clouds9"})"));
  EXPECT_FALSE(read(R"({"family":"pixel"})"));
  // Two odd values at once: params that are an array count as no params, and a fractional seed of
  // 3.9 is cut to 3.
  const auto notAMap = read(R"({"family":"pixel","token":"gradient","params":[1,2],"seed":3.9})");
  ASSERT_TRUE(notAMap);
  const auto& pixel = dynamic_cast<const PixelGeneratorRecipe&>(*notAMap);
  EXPECT_EQ(pixel.kind, GeneratorKind::gradient);
  EXPECT_EQ(pixel.seed, 3);
  EXPECT_EQ(dynamic_cast<const GradientParams&>(*pixel.params), GradientParams{});
  // The type is stored by name and held as a number, "angular" being 2. The unusable x0 beside it
  // must not spoil the key that can be read.
  const auto typed = read(R"({"family":"pixel","token":"gradient","params":{"type":"angular","x0":"a"}})");
  EXPECT_EQ(dynamic_cast<const GradientParams&>(*dynamic_cast<const PixelGeneratorRecipe&>(*typed).params).type, 2);
}

// A record no generator takes.
struct StrayParams final : GeneratorParams {
  // The schema is a local static because schema() hands out a reference, which must outlive the
  // call.
  static const BoundParamsSchema<StrayParams, GeneratorParams>& typeSchema() {
    static const BoundParamsSchema<StrayParams, GeneratorParams> schema(ParamsSchema<StrayParams>("stray", {}, {}));
    return schema;
  }
  const RecordSchema<GeneratorParams>& schema() const override { return typeSchema(); }
  // The error for an unregistered record quotes this name, and the test below compares the whole
  // message.
  std::string typeName() const override { return "StrayParams"; }
};

// A raster of one pixel takes four bytes, so the size alone shows that a generator was found for
// the record and ran.
TEST_F(GeneratorRegistryTest, RunningDispatchesByTheRecordsTypeAndNamesAStrayOne) {
  EXPECT_EQ(runGenerator(GenContext{1, 1, 0, std::make_shared<const NoiseParams>()}).size(), 4u);
  EXPECT_EQ(runGenerator(GenContext{1, 1, 0, std::make_shared<const GradientParams>()}).size(), 4u);
  try {
    runGenerator(GenContext{1, 1, 0, std::make_shared<const StrayParams>()});
    // Reached when nothing was thrown; without it the test would pass silently in that case.
    FAIL() << "a stray record ran";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No generator registered for StrayParams");
  }
  // An empty raster is a bad argument, unlike one too large to allocate, which is a runtime_error
  // in the next test.
  EXPECT_THROW(runGenerator(GenContext{0, 1, 0, std::make_shared<const NoiseParams>()}), std::invalid_argument);
}

// 2^29 x 2^29 pixels are 2^60 bytes, more than the address space holds; the largest sides are
// more than a vector can count. Each kind fails with an error before it draws, nothing aborts.
TEST_F(GeneratorRegistryTest, ARasterWhoseBytesCannotBeHadFailsTheRunWithAnError) {
  constexpr int beyondMemory = 1 << 29;
  constexpr int largest = std::numeric_limits<int>::max();
  for (const GeneratorMeta& m : GeneratorRegistry::entries()) {
    // With the largest sides the byte count is 4 x (2^31 - 1)^2, just short of 2^64, so it still
    // fits an unsigned 64-bit number and is refused for its size, not by wrapping round to a small
    // one.
    for (const auto& [width, height] : {std::pair{beyondMemory, beyondMemory}, std::pair{largest, largest}}) {
      try {
        runGenerator(GenContext{width, height, 3, m.defaultParams});
        // A non-fatal failure, so the loop goes on and names each kind that fails to throw.
        ADD_FAILURE() << generatorKindName(m.kind) << " made " << width << " x " << height << " pixels";
      } catch (const std::runtime_error& e) {
        // The standard library's own bad_alloc and length_error do not derive from runtime_error,
        // so they would escape this catch and fail the test. The message must also name the size
        // that was asked for.
        EXPECT_NE(std::string(e.what()).find(std::to_string(width) + " x " + std::to_string(height) + " raster"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

TEST_F(GeneratorRegistryTest, ABakedPixelRecipeIsTheGeneratorsPremultipliedBytes) {
  const auto recipe = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"family":"pixel","token":"gradient","params":{"colorA":16711680,"colorB":4294901760,"x0":0,"x1":1}})"));
  const auto image = toolkit::testing::await(bakeGeneratorRecipe(recipe, 2, 1));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 2);
  // The gradient runs from transparent red to opaque red across two pixels. A quarter and three
  // quarters of the way, alpha is 63.75 and 191.25, rounded to 64 and 191, and the premultiplied
  // red equals the alpha.
  const std::vector<std::uint8_t> expected = {64, 0, 0, 64, 191, 0, 0, 191};
  EXPECT_EQ(image->premultipliedBytes(), expected);

  // A type of 5 gets past the reader and fails during the bake; the exception has to travel
  // through the task to whoever awaits it.
  const auto broken = GeneratorRecipe::fromJson(
      toolkit::parseJsonText<json>(R"({"family":"pixel","token":"gradient","params":{"type":5}})"));
  EXPECT_THROW(toolkit::testing::await(bakeGeneratorRecipe(broken, 2, 2)), std::out_of_range);
}

TEST_F(GeneratorRegistryTest, EveryKindsRecipeReadsBackUnchangedAndBakesItsGeneratorsBytes) {
  for (const GeneratorMeta& m : GeneratorRegistry::entries()) {
    const std::string token = m.schema().token();
    // The seed is not 0 because a zero seed is left out on writing, and the JSON would then differ
    // from what was stored.
    const json stored = toolkit::parseJsonText<json>(R"({"family":"pixel","token":")" + token + R"(","seed":3})");
    const GeneratorRecipePtr recipe = GeneratorRecipe::fromJson(stored);
    ASSERT_TRUE(recipe) << token;
    EXPECT_EQ(recipe->toJson(), stored) << token;
    EXPECT_EQ(recipe->signature(), "px|" + m.defaultParams->signature() + "|seed=3") << token;
    const auto image = toolkit::testing::await(bakeGeneratorRecipe(recipe, 9, 6));
    ASSERT_TRUE(image) << token;
    // The direct run gets the same size, seed and default parameters, so equal bytes show that
    // none of them changed on the way through the recipe and the baker.
    EXPECT_EQ(image->premultipliedBytes(), runGenerator(GenContext{9, 6, 3, m.defaultParams})) << token;
  }
}

}  // namespace
}  // namespace kestrune
