/*
 * Writes a library file under the test's data folder, loads it through a store of its own and
 * checks which presets come through and whether listeners are told.
 */
#include "app/services/catalog/user_text_style_library.h"

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"

namespace kestrune {
namespace {

using testing::await;

class UserTextStyleLibraryTest : public testing::StorageTest {};

TEST_F(UserTextStyleLibraryTest, ReadsPresetsAndDropsOnesWhoseEffectsCouldNeverShow) {
  put(data() / "text_styles" / "library.json", R"({"styles": [
      {"id": "bold", "name": "Bold", "typography": {"fontFamily": "Inter", "weight": 700}},
      {"id": "ghost", "name": "Ghost", "fill": {"type": "solid", "color": 16777215},
       "effects": [{"type": "dropShadow"}]},
      {"id": "bold", "name": "Bold again"},
      {"name": "no id"}
    ]})");
  JsonFileStore store("text_styles", "library.json");
  UserTextStyleLibrary library(store);
  await(library.load().get());
  // One of four entries is left: the ghost's colour 16777215 is 0x00FFFFFF, so its alpha is zero,
  // the second "bold" repeats an id already taken, and the last has no id.
  ASSERT_EQ(library.items().size(), 1u);
  EXPECT_EQ(library.items()[0].name, "Bold");
  EXPECT_EQ(library.items()[0].fontFamily, std::optional<std::string>("Inter"));
  EXPECT_TRUE(logged("text style \"ghost\" has a fully transparent fill"));
}

TEST_F(UserTextStyleLibraryTest, AFileWithoutTheListReadsEmpty) {
  // Here "styles" is an object, not a list; loading must still finish and tell the listener once.
  put(data() / "text_styles" / "library.json", R"({"styles": {"id": "x", "name": "y"}})");
  JsonFileStore store("text_styles", "library.json");
  UserTextStyleLibrary library(store);
  int told = 0;
  auto listening = library.addListener([&] { ++told; });
  await(library.load().get());
  EXPECT_TRUE(library.items().empty());
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace kestrune
