/*
 * Checks which palette rows are usable, how their colours are normalised and in what order they
 * are written. Most cases go through read(), which supplies the id and name so that a test spells
 * out only the fields it is about.
 */
#include "app/services/catalog/palette_recipe.h"

#include <gtest/gtest.h>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = CatalogJson;

std::optional<PaletteRecipe> read(const std::string& rolesAndMore) {
  // The argument is spliced in as raw members of the object, so it must not be empty or end in a
  // comma.
  return PaletteRecipe::fromJson(toolkit::parseJsonText<Json>(R"({"id": "p", "name": "Dusk", )" + rolesAndMore + "}"));
}

TEST(PaletteRecipe, NeedsABackgroundAndAPrimaryInAnObject) {
  struct Case {
    const char* rest;
    bool usable;
  };
  // Role names are case-sensitive, and a colour must be text: 4294901760 is 0xFFFF0000, opaque
  // red, yet it is refused as a number. Pairs in an array do not stand in for an object.
  const Case cases[] = {
      {R"("roles": {"background": "#101010", "primary": "#ff0000"})", true},
      {R"("roles": {"background": "#101010", "accent": "#ff0000"})", false},
      {R"("roles": {"background": "#101010", "Primary": "#ff0000"})", false},
      {R"("roles": {"background": "#101010", "primary": 4294901760})", false},
      {R"("roles": [["background", "#101010"], ["primary", "#ff0000"]])", false},
      {R"("noroles": 1)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.rest).has_value(), c.usable) << c.rest;
  // The roles are complete here, so the missing name alone rejects the row.
  EXPECT_FALSE(PaletteRecipe::fromJson(
      toolkit::parseJsonText<Json>(R"({"id": "p", "roles": {"background": "#101010", "primary": "#ff0000"}})")));
}

TEST(PaletteRecipe, SwatchesAreAllOrNothingAndMadeOpaque) {
  const std::string roles = R"("roles": {"background": "#101010", "primary": "#ff0000"}, )";
  // The number 12 does not read as a colour, so the two good swatches before it go as well, but
  // the palette itself stays usable.
  EXPECT_TRUE(read(roles + R"("swatches": ["#ff0000", "#00ff00", 12])")->swatches.empty());
  EXPECT_EQ(read(roles + R"("swatches": ["#ff0000", "#8000ff00"])")->swatches,
            (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u}));
  EXPECT_TRUE(read(roles + R"("swatches": "#ff0000")")->swatches.empty());
  // Extras keep their alpha and skip what does not read.
  const PaletteRecipe recipe = *read(roles + R"("extras": ["#80ffffff", "nope", "#00ff00"])");
  EXPECT_EQ(recipe.extras, (std::vector<std::uint32_t>{0x80FFFFFFu, 0xFF00FF00u}));
  // Alpha is written only when it is not full: 0x80FFFFFF takes eight digits, 0xFF00FF00 takes
  // six.
  EXPECT_EQ(recipe.toJson()["extras"], toolkit::parseJsonText<Json>(R"(["#80ffffff", "#00ff00"])"));
}

TEST(PaletteRecipe, RoundTripsWithRolesInDeclarationOrder) {
  const PaletteRecipe recipe = *read(R"("tags": ["calm"], "industries": ["tea"], "moods": ["soft"],
      "roles": {"decorative": "#c0ffee", "primary": "#ff0000", "ink": "#40000000", "background": "#101010", "x": "#fff000"},
      "extras": ["#80ffffff"], "swatches": ["#111111", "#80222222"], "rev": 2)");
  // The role keeps its alpha of 0x40, while the swatch written with 0x80 becomes opaque.
  EXPECT_EQ(recipe.roles.at(PaletteRole::ink), 0x40000000u);
  EXPECT_EQ(recipe.swatches, (std::vector<std::uint32_t>{0xFF111111u, 0xFF222222u}));
  const Json written = recipe.toJson();
  // The roles were given out of order; they come back in declaration order, without the unknown
  // "x".
  EXPECT_EQ(written["roles"].dump(),
            R"({"background":"#101010","ink":"#40000000","primary":"#ff0000","decorative":"#c0ffee"})");
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "tags", "industries", "moods", "roles", "extras", "swatches", "rev"}));
  EXPECT_EQ(PaletteRecipe::fromJson(written), recipe);
  EXPECT_EQ(toString(PaletteRole::decorative), "PaletteRole.decorative");
}

}  // namespace
}  // namespace kestrune
