/*
 * Runs the layer style library over a file store in a temporary folder and in-memory preferences.
 * Each case plants the file, the older preference or both, loads the library and checks which
 * presets arrive: what the item rules keep, when the preference is imported and which source wins.
 */
#include "app/services/style/layer_style_library.h"

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;
using testing::await;

class LayerStyleLibraryTest : public testing::StorageTest {
 protected:
  // The layer style store as the program makes it, over this test's folder and preferences.
  JsonFileStore store{"styles", "library.json", "kestrune_layer_styles",
                      JsonFileStore::legacyJsonList("kestrune_layer_styles", "styles")};
};

TEST_F(LayerStyleLibraryTest, ItemRulesOfTheFile) {
  put(data() / "styles" / "library.json", R"({"styles": [
      {"id": "a", "name": "First", "effects": [{"type": "dropShadow"}, 3, {"type": "stroke"}],
       "material": {"type": "metal"}},
      {"id": "a", "name": "Second a"},
      {"id": "b", "name": "Object effects", "effects": {"type": "dropShadow"}, "material": [1]},
      {"id": 5, "name": "numeric id"},
      {"name": "no id"}
    ]})");
  LayerStyleLibrary library(store);
  await(library.load().get());
  // Of five entries two remain: the second "a" loses to the first, and the numeric and the absent
  // id make fromJson return none.
  ASSERT_EQ(library.items().size(), 2u);
  const LayerStylePreset& a = library.items()[0];
  EXPECT_EQ(a.name, "First");
  ASSERT_EQ(a.effects.size(), 2u);
  // The 3 between the two objects is gone, so "stroke" has moved from index 2 to 1.
  EXPECT_EQ(a.effects[1]["type"], "stroke");
  ASSERT_TRUE(a.material);
  EXPECT_EQ((*a.material)["type"], "metal");
  const LayerStylePreset& b = library.items()[1];
  EXPECT_TRUE(b.effects.empty());
  EXPECT_FALSE(b.material);
  // "effects" is always written, "material" only when there is one.
  const ordered_json written = b.toJson();
  EXPECT_EQ(written, (ordered_json{{"id", "b"}, {"name", "Object effects"}, {"effects", ordered_json::array()}}));
  // The defaulted comparison covers all four fields, so a round trip that lost the effects or the
  // material would show here.
  EXPECT_EQ(LayerStylePreset::fromJson(a.toJson()), a);
}

TEST_F(LayerStyleLibraryTest, ImportsTheLegacyPreferenceWhileNoFileExists) {
  prefs_->setString("kestrune_layer_styles", R"([{"id": "old", "name": "From preferences"}])");
  LayerStyleLibrary library(store);
  await(library.load().get());
  ASSERT_EQ(library.items().size(), 1u);
  EXPECT_EQ(library.items()[0].id, "old");
  // Nothing was written: the next start imports it again.
  EXPECT_FALSE(std::filesystem::exists(data() / "styles" / "library.json"));
}

TEST_F(LayerStyleLibraryTest, LegacyObjectOrEmptyPreferenceImportsNothing) {
  for (const std::string value : {R"({"id": "old", "name": "An object"})", ""}) {
    SCOPED_TRACE(value);
    prefs_->setString("kestrune_layer_styles", value);
    // A new store for each value keeps the first round's load out of the second.
    JsonFileStore fresh("styles", "library.json", "kestrune_layer_styles",
                        JsonFileStore::legacyJsonList("kestrune_layer_styles", "styles"));
    LayerStyleLibrary library(fresh);
    int told = 0;
    auto listening = library.addListener([&] { ++told; });
    await(library.load().get());
    EXPECT_TRUE(library.items().empty());
    // Listeners are told once even though the load brings no item.
    EXPECT_EQ(told, 1);
  }
  // Lines from both rounds are kept, so this proves the message for at least one of the values,
  // not for each.
  EXPECT_TRUE(logged("kestrune_layer_styles is not a list"));
}

TEST_F(LayerStyleLibraryTest, TheFileWinsOverThePreference) {
  prefs_->setString("kestrune_layer_styles", R"([{"id": "old", "name": "From preferences"}])");
  put(data() / "styles" / "library.json", R"({"styles": [{"id": "new", "name": "From the file"}]})");
  LayerStyleLibrary library(store);
  await(library.load().get());
  // One item, not two: the preference is left out rather than merged in.
  ASSERT_EQ(library.items().size(), 1u);
  EXPECT_EQ(library.items()[0].id, "new");
}

}  // namespace
}  // namespace kestrune
