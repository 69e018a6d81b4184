/*
 * Checks corner arts from the anchor mirroring up to a baked image. The first group calls the
 * drawing helpers, rasterizer, style and catalog directly, using a dot whose pixels are easy to
 * predict. The recipe group goes through stored JSON and the bake, so its fixture installs the
 * generator families first. Errors raised inside an awaited task surface as exceptions in the
 * test. Signatures and JSON are compared as exact text, so a changed default, field name or field
 * order fails here.
 */
#include "app/generators/corner_art/corner_art.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "app/generators/corner_art/arts/signature_art.h"
#include "app/generators/corner_art/arts/soft_glow_art.h"
#include "app/generators/corner_art/arts/swoosh_art.h"
#include "app/generators/corner_art/corner_art_catalog.h"
#include "app/generators/corner_art/corner_art_recipe.h"
#include "app/generators/corner_art/rasterizer.h"
#include "app/generators/generator_families.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

// A test kind: an opaque dot of radius 3 at (10, 20) from the anchored corner, in the first
// ramp colour; it records the size it was painted for.
class DotArt final : public CornerArt {
 public:
  static const BoundParamsSchema<DotArt, CornerArt>& typeSchema() {
    // The schema is written for DotArt, and the wrapper makes it usable as the schema of the
    // CornerArt base that schema() has to return. The anchor is its one field, so paintedSize
    // stays out of the JSON and the signature.
    static const BoundParamsSchema<DotArt, CornerArt> schema(ParamsSchema<DotArt>(
        "dotTest", DotArt{}, {fields::enumeration<DotArt>("anchor", artAnchorChoices(), &DotArt::anchor)}));
    return schema;
  }
  const RecordSchema<CornerArt>& schema() const override { return typeSchema(); }
  void paint(toolkit::Canvas& canvas, toolkit::Size size, const ArtStyle& style, std::int64_t) const override {
    *paintedSize = size;
    withAnchor(canvas, size, anchor, [&] { canvas.drawCircle({10, 20}, 3, toolkit::Paint(firstRampColor(style))); });
  }
  // paint() is const, so it reports the size through a pointer. Copies of a DotArt share the same
  // cell.
  std::shared_ptr<toolkit::Size> paintedSize = std::make_shared<toolkit::Size>();
};

// Returns the concrete type instead of CornerArtPtr so that a test can still read paintedSize
// after handing the art to the rasterizer.
std::shared_ptr<const DotArt> dot(ArtAnchor anchor) {
  auto art = std::make_shared<DotArt>();
  art->anchor = anchor;
  return art;
}

// Rows are packed with four bytes a pixel and alpha last: in an image 200 wide, (10, 20) is at
// (200 * 20 + 10) * 4 + 3 = 16043. The point must lie inside the image, as nothing checks it.
int alphaAt(const toolkit::Image& image, int x, int y) {
  return image.premultipliedData()[(static_cast<std::size_t>(image.width()) * y + x) * 4 + 3];
}

// The default spec gives one opaque white ramp colour, full opacity and no accent line.
ArtStyle white() { return ArtStyleSpec{}.toArtStyle(); }

TEST(CornerArtTest, TheAnchorMirrorsATopLeftDrawingIntoItsCorner) {
  struct Case {
    ArtAnchor anchor;
    int x, y;
  };
  // In the 200 x 100 area the dot at (10, 20) mirrors to x = 200 - 10 = 190 on the right and y =
  // 100 - 20 = 80 at the bottom. The centre anchor does not move it.
  const Case cases[] = {{ArtAnchor::topLeft, 10, 20},
                        {ArtAnchor::center, 10, 20},
                        {ArtAnchor::topRight, 190, 20},
                        {ArtAnchor::bottomLeft, 10, 80},
                        {ArtAnchor::bottomRight, 190, 80}};
  for (const Case& c : cases) {
    const toolkit::Image image =
        toolkit::testing::await(CornerArtRasterizer::rasterize(dot(c.anchor), white(), 0, {200, 100}));
    ASSERT_EQ(image.width(), 200);
    ASSERT_EQ(image.height(), 100);
    EXPECT_EQ(alphaAt(image, c.x, c.y), 255) << static_cast<int>(c.anchor);
    // A circle of radius 3 around a whole-number centre fits in 6 x 6 = 36 pixels, so 60 leaves
    // room for smoothed edges, while a filled background would count 20000.
    int covered = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 200; ++x) covered += alphaAt(image, x, y) > 0;
    }
    EXPECT_LT(covered, 60) << "only the dot is painted; the rest stays transparent";
  }
}

TEST(CornerArtTest, TheRasterizerRoundsAndClampsTheSizeAndPaintsForIt) {
  const auto art = dot(ArtAnchor::topLeft);
  // The width 0.4 rounds to 0 and is raised to 1; the height 20000 is cut to 16384.
  const toolkit::Image image = toolkit::testing::await(CornerArtRasterizer::rasterize(art, white(), 0, {0.4, 20000}));
  EXPECT_EQ(image.width(), 1);
  EXPECT_EQ(image.height(), 16384);
  // The art must be told the final pixel size, not the requested one, or its drawing would not fit
  // the image.
  EXPECT_EQ(*art->paintedSize, toolkit::Size(1, 16384));
  // A half rounds up, 20.5 to 21, while 30.49 goes down to 30.
  const toolkit::Image half = toolkit::testing::await(CornerArtRasterizer::rasterize(art, white(), 0, {20.5, 30.49}));
  EXPECT_EQ(half.width(), 21);
  EXPECT_EQ(half.height(), 30);
  ArtStyle none;
  none.ramp.clear();
  EXPECT_THROW(toolkit::testing::await(CornerArtRasterizer::rasterize(art, none, 0, {20, 20})), std::invalid_argument);
}

TEST(CornerArtTest, OpacityFadesTheAlphaOnly) {
  struct Case {
    toolkit::Color color;
    double opacity;
    int alpha;
  };
  // Opacities outside 0..1 are clamped first. Then 255 * 0.5 = 127.5 rounds to 128, and 0x80,
  // which is 128, halves to 64.
  const Case cases[] = {{toolkit::Color(0xFF102030), 1.7, 255},
                        {toolkit::Color(0xFF102030), -0.2, 0},
                        {toolkit::Color(0xFF102030), 0.5, 128},
                        {toolkit::Color(0x80102030), 0.5, 64},
                        {toolkit::Color(0xFF102030), std::nan(""), 0}};
  for (const Case& c : cases) {
    const toolkit::Color faded = applyOpacity(c.color, c.opacity);
    EXPECT_EQ(faded.alpha(), c.alpha) << c.opacity;
    // The low 24 bits hold red, green and blue, which must survive even when the alpha drops to 0.
    EXPECT_EQ(faded.value & 0xFFFFFF, 0x102030u);
  }
}

TEST(CornerArtTest, RampColoursFollowTheKindsRules) {
  const toolkit::Color a(0xFF0000AA), b(0xFF00BB00);
  ArtStyle one, two, none;
  one.ramp = {a};
  two.ramp = {a, b};
  // The indices run past the end of both ramps: with two colours the roles give a, b, b, b and the
  // cycle gives a, b, a, b.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rampColorForRole(one, i), a);
    EXPECT_EQ(rampColorForRole(two, i), i == 0 ? a : b);
    EXPECT_EQ(rampColorCycling(two, i), i % 2 == 0 ? a : b);
  }
  EXPECT_EQ(firstRampColor(two), a);
  EXPECT_THROW(rampColorForRole(none, 0), std::invalid_argument);
  // A remainder by a ramp size of 0 is undefined, so the empty check has to come before the index
  // is worked out.
  EXPECT_THROW(rampColorCycling(none, 3), std::invalid_argument);
  EXPECT_THROW(firstRampColor(none), std::invalid_argument);
}

TEST(CornerArtTest, TheStyleSpecWritesWhatDiffersAndClearingTheAccentWins) {
  const ArtStyleSpec defaults;
  EXPECT_EQ(defaults.toJson(), json::object());
  EXPECT_EQ(defaults.signature(), "artStyle|ramp=4294967295|opacity=1.0|accentLine=null");
  const ArtStyleSpec accented = defaults.copyWith({.accentLineArgb = 0xFF00FF00});
  EXPECT_EQ(accented.accentLineArgb, 0xFF00FF00);
  EXPECT_EQ(accented.copyWith({.opacity = 0.5}).accentLineArgb, 0xFF00FF00) << "an absent accent keeps it";
  // An absent accent in the changes means "keep", so removing one takes the separate flag, which
  // beats the 5 given beside it.
  EXPECT_EQ(accented.copyWith({.accentLineArgb = 5, .clearAccentLine = true}).accentLineArgb, std::nullopt);

  // The text entry in the ramp is dropped on its own; the numbers around it stay, in their order.
  const ArtStyleSpec stored = ArtStyleSpec::fromJson(
      toolkit::parseJsonText<json>(R"({"ramp":[4278190335,"x",16711680],"opacity":0.25,"accentLine":7})"));
  EXPECT_EQ(stored.rampArgb, (std::vector<std::int64_t>{4278190335, 16711680}));
  EXPECT_EQ(stored.toJson().dump(), R"({"ramp":[4278190335,16711680],"opacity":0.25,"accentLine":7})");
  EXPECT_EQ(ArtStyleSpec::fromJson(stored.toJson()), stored);
  // A stored null reads as no accent line.
  EXPECT_EQ(ArtStyleSpec::fromJson(toolkit::parseJsonText<json>(R"({"accentLine":null})")).accentLineArgb,
            std::nullopt);
  EXPECT_EQ(stored.copyWith({}), stored);

  const ArtStyle style = stored.toArtStyle();
  // 16711680 is 0x00FF0000, so this colour keeps its alpha of 0; the conversion does not make it
  // opaque.
  EXPECT_EQ(style.ramp, (std::vector<toolkit::Color>{toolkit::Color(0xFF0000FF), toolkit::Color(0x00FF0000)}));
  EXPECT_EQ(style.opacity, 0.25);
  EXPECT_EQ(style.accentLine, toolkit::Color(7));
  EXPECT_EQ(ArtStyleSpec{}.copyWith({.opacity = 3.0}).toArtStyle().opacity, 3.0) << "copied unclamped";
}

TEST(CornerArtTest, TheCatalogHoldsEachKindsDefaultsByToken) {
  const auto& catalog = CornerArtCatalog::defaultsByToken();
  std::vector<std::string> tokens;
  for (const auto& [token, art] : catalog) {
    tokens.push_back(token);
    EXPECT_EQ(art->schema().token(), token);
    // An empty map shows that the catalog's instance and its schema agree on every default.
    EXPECT_EQ(art->toJson(), json::object()) << token << " is its schema's default";
  }
  // The vector comparison checks the order as well as the set of tokens.
  EXPECT_EQ(tokens, (std::vector<std::string>{"cornerBlob", "ripplesArt", "dotFieldArt", "swoosh", "softGlow",
                                              "signature", "speckles", "awardBadge", "wave", "flame", "pictureFrame",
                                              "tree"}));
  EXPECT_EQ(catalog.find("tree9"), catalog.end());
}

TEST(CornerArtTest, EachKindsSchemaListsTheAnchorFirstAndItsDefaultsInOrder) {
  // Recipes omit default values, so altering one of these numbers would also alter how recipes
  // already stored are drawn.
  const std::vector<std::string> expected{
      "cornerBlob|anchor=topLeft|layerCount=3|waviness=0.4|reach=0.72|layerStep=0.18|accentLine=true|layerFalloff=0.0",
      "ripplesArt|anchor=topLeft|ringCount=8|spacing=0.09|thickness=0.006|waviness=0.3|waveCount=7|fullCircle=false",
      "dotFieldArt|anchor=topLeft|spacing=0.025|dotSize=0.004|reach=0.78|waviness=0.5|waveCount=6",
      "speckles|anchor=topLeft|count=60|minSize=0.004|maxSize=0.012|scatter=0.6",
      "wave|anchor=topLeft|edge=bottom|bandCount=4|waviness=0.35|spread=0.45|accentLines=1|bandFalloff=0.0",
      "awardBadge|anchor=topLeft|leafPairs=7|wreathRadius=0.36|opening=0.36|leafScale=0.09|stemThickness=0.008|"
      "medallionRadius=0.17|ribbonLength=0.22|showMedallion=true|showRibbons=true",
      "flame|anchor=center|pathXY=0.18,0.78,0.4,0.7,0.6,0.7,0.82,0.78|style=rising|length=0.3|width=0.06|count=12|"
      "turbulence=0.45|jaggedness=0.3|glow=0.5",
      "pictureFrame|anchor=center|style=garden|margin=0.03|bandWidth=0.07|repeats=28|waviness=0.6|ornamentSize=0.8|"
      "showRails=true|cornerRosettes=true",
      "tree|anchor=center|shape=round|levels=6|height=0.85|spread=0.5|trunkWidth=0.035|bend=0.3|leafAmount=0.7|"
      "leafSize=0.022|lean=0.0",
  };
  for (const std::string& signature : expected) {
    // The token is the text before the first bar, so each expected line also names the catalog
    // entry to look up.
    const std::string token = signature.substr(0, signature.find('|'));
    const auto found = CornerArtCatalog::defaultsByToken().find(token);
    ASSERT_NE(found, CornerArtCatalog::defaultsByToken().end()) << token;
    EXPECT_EQ(found->second->signature(), signature);
  }
}

class CornerArtRecipeTest : public ::testing::Test {
 protected:
  // GeneratorRecipe::fromJson reads through the installed families, so "art" has to be among them
  // before a test parses a recipe.
  void SetUp() override { installGeneratorFamilies(); }
};

TEST_F(CornerArtRecipeTest, RecipesWriteOnlyWhatDiffersAndKeepTheirSignatures) {
  const auto plain = std::make_shared<const CornerArtRecipe>(std::make_shared<const SwooshArt>(), ArtStyleSpec{}, 0);
  EXPECT_EQ(plain->toJson().dump(), R"({"family":"art","token":"swoosh"})");
  EXPECT_EQ(plain->signature(),
            "art|swoosh|anchor=topLeft|lineCount=4|curvature=0.6|thickness=0.008|spread=0.18|seed=0|"
            "artStyle|ramp=4294967295|opacity=1.0|accentLine=null");

  SoftGlowArt glow;
  glow.anchor = ArtAnchor::center;
  glow.radius = 0.3;
  // Seed, art and style each differ from the defaults here, so all three optional keys are
  // written, each part with just its changed fields.
  const auto full = std::make_shared<const CornerArtRecipe>(std::make_shared<const SoftGlowArt>(glow),
                                                            ArtStyleSpec{}.copyWith({.opacity = 0.5}), 12);
  EXPECT_EQ(
      full->toJson().dump(),
      R"({"family":"art","token":"softGlow","seed":12,"art":{"anchor":"center","radius":0.3},"style":{"opacity":0.5}})");
  for (const auto& recipe : {std::static_pointer_cast<const CornerArtRecipe>(plain), full}) {
    const GeneratorRecipePtr read = GeneratorRecipe::fromJson(recipe->toJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->family(), "art");
    EXPECT_EQ(read->signature(), recipe->signature());
    EXPECT_EQ(read->toJson(), recipe->toJson());
  }
  const auto reseeded =
      GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(R"({"family":"art","token":"swoosh","seed":1})"));
  // The seed alone must change the signature, or two different pictures would count as the same.
  EXPECT_NE(reseeded->signature(), plain->signature());
}

TEST_F(CornerArtRecipeTest, TheReaderTakesDefaultsForMissingPartsAndRefusesUnknownTokens) {
  EXPECT_FALSE(GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(R"({"family":"art","token":"tree9"})")));
  // The list given for "art" and the text given for "style" both count as empty maps, and the seed
  // -4.5 loses its fraction, giving -4.
  const auto read = GeneratorRecipe::fromJson(
      toolkit::parseJsonText<json>(R"({"family":"art","token":"signature","art":[1],"style":"red","seed":-4.5})"));
  ASSERT_TRUE(read);
  const auto& recipe = dynamic_cast<const CornerArtRecipe&>(*read);
  EXPECT_EQ(recipe.seed, -4);
  EXPECT_EQ(dynamic_cast<const SignatureArt&>(*recipe.art), SignatureArt{});
  EXPECT_EQ(recipe.style, ArtStyleSpec{});
  const auto anchored = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"family":"art","token":"signature","art":{"anchor":"bottomRight","complexity":"9"}})"));
  EXPECT_EQ(dynamic_cast<const CornerArtRecipe&>(*anchored).art->anchor, ArtAnchor::bottomRight);
}

TEST_F(CornerArtRecipeTest, ABakedArtRecipeIsRasterizedAtTheLayersSize) {
  // 4294901760 is 0xFFFF0000, opaque red.
  const auto recipe = GeneratorRecipe::fromJson(toolkit::parseJsonText<json>(
      R"({"family":"art","token":"softGlow","art":{"anchor":"center"},"style":{"ramp":[4294901760]}})"));
  const auto image = toolkit::testing::await(bakeGeneratorRecipe(recipe, 96, 64));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 96);
  EXPECT_EQ(image->height(), 64);
  // The middle pixel (48, 32) of the 96 x 64 image starts at byte (32 * 96 + 48) * 4 = 12480.
  const std::uint8_t* centre = image->premultipliedData() + (32 * 96 + 48) * 4;
  // The default softness blurs even the middle of the oval a little.
  EXPECT_GT(centre[3], 120);
  EXPECT_EQ(centre[0], centre[3]) << "opaque red, premultiplied";
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(alphaAt(*image, 0, 0), 0);

  // An empty ramp list is kept as stored and not replaced by the default white, so the recipe
  // still reads and the failure comes at the bake.
  const auto empty = GeneratorRecipe::fromJson(
      toolkit::parseJsonText<json>(R"({"family":"art","token":"swoosh","style":{"ramp":[]}})"));
  EXPECT_THROW(toolkit::testing::await(bakeGeneratorRecipe(empty, 96, 64)), std::invalid_argument);
}

}  // namespace
}  // namespace kestrune
