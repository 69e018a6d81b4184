// The user look library read from its store, and the develop preset JSON form.
#include "app/services/image/user_look_library.h"

#include <gtest/gtest.h>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using nlohmann::json;
using testing::await;

// A preset with just the fields fromJson demands, so that a test can spoil one field at a time.
json look(const std::string& id, const std::string& name = "Warm") {
  return {{"id", id}, {"name", name}, {"group", "Film"}, {"format", "xmp"}, {"settings", json::object()}};
}

TEST(DevelopPresetTest, ReadsOnlyValidPresets) {
  struct Case {
    const char* name;
    json value;
    bool valid;
  };
  // Changes one field of a valid preset. A discarded value stands for "remove the key", since null
  // is itself a case to be tested.
  auto with = [](const char* key, json v) {
    json j = look("ulook_a");
    if (v.is_discarded()) j.erase(key);
    else j[key] = std::move(v);
    return j;
  };
  const std::vector<Case> cases = {
      {"complete", look("ulook_a"), true},
      {"lrtemplate", with("format", "lrtemplate"), true},
      {"format in capitals", with("format", "XMP"), false},
      {"format by index", with("format", 0), false},
      {"unknown format", with("format", "dng"), false},
      {"id a number", with("id", 7), false},
      {"no name", with("name", json::value_t::discarded), false},
      {"group null", with("group", nullptr), false},
      {"settings a list", with("settings", json::array()), false},
      {"no settings", with("settings", json::value_t::discarded), false},
      {"not an object", json::array({1, 2}), false},
      {"uuid a number is ignored", with("uuid", 12), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only acceptance is checked in the loop; what the accepted presets hold is looked at below
    // it.
    EXPECT_EQ(DevelopPreset::fromJson(c.value).has_value(), c.valid);
  }
  // A uuid of the wrong kind is treated as absent, whereas a wrong kind in a required field
  // rejects the preset.
  EXPECT_FALSE(DevelopPreset::fromJson(with("uuid", 12))->uuid);
  EXPECT_EQ(DevelopPreset::fromJson(with("format", "lrtemplate"))->format, PresetSourceFormat::lrtemplate);
  EXPECT_EQ(toString(PresetSourceFormat::lrtemplate), "PresetSourceFormat.lrtemplate");
}

TEST(DevelopPresetTest, KeepsNumbersBooleansTextsAndNumberListsAndWritesThemBack) {
  json value = look("ulook_b");
  value["uuid"] = "8F2C";
  // Braces make an object when every element is a pair that begins with a text, so "Nested" holds
  // {"a": 1}, while {1, "two"} stays a list. "Mixed", "Nested" and "Nothing" are the three
  // settings that must be dropped.
  value["settings"] = {{"Exposure2012", 1},     {"Curve", {0, 64, 128, 255}}, {"Mixed", {1, "two"}},
                       {"Nested", {{"a", 1}}},   {"Clarity", 0.25},            {"Auto", true},
                       {"Look", "Vivid"},        {"Empty", json::array()},     {"Nothing", nullptr}};
  const std::optional<DevelopPreset> preset = DevelopPreset::fromJson(value);
  ASSERT_TRUE(preset);
  const auto& s = preset->settings;
  // std::get throws when another kind is held, so these lines check the kind as well as the value.
  EXPECT_EQ(std::get<std::int64_t>(s.at("Exposure2012")), 1);
  EXPECT_EQ(std::get<std::vector<double>>(s.at("Curve")), (std::vector<double>{0, 64, 128, 255}));
  EXPECT_EQ(std::get<double>(s.at("Clarity")), 0.25);
  EXPECT_TRUE(std::get<bool>(s.at("Auto")));
  EXPECT_EQ(std::get<std::string>(s.at("Look")), "Vivid");
  EXPECT_TRUE(std::get<std::vector<double>>(s.at("Empty")).empty());
  EXPECT_FALSE(s.count("Mixed") || s.count("Nested") || s.count("Nothing"));

  const nlohmann::ordered_json written = preset->toJson();
  std::vector<std::string> keys;
  for (const auto& [key, v] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "uuid", "name", "group", "format", "settings"}));
  // The list went in as whole numbers and comes back as reals, while the single integer setting
  // stays an integer.
  EXPECT_EQ(written["settings"]["Curve"].dump(), "[0.0,64.0,128.0,255.0]");
  EXPECT_EQ(written["settings"]["Exposure2012"].dump(), "1");
  // Through text and back the preset must compare equal, which holds only if each setting returns
  // as the same variant kind: 1 as an integer, 64.0 as a real.
  EXPECT_EQ(DevelopPreset::fromJson(toolkit::parseJsonText<json>(written.dump())), preset);
  DevelopPreset noUuid = *preset;
  noUuid.uuid.reset();
  EXPECT_FALSE(noUuid.toJson().contains("uuid"));
}

class UserLookLibraryTest : public testing::StorageTest {
 protected:
  std::filesystem::path file() const { return data() / "user_looks" / "library.json"; }
};

TEST_F(UserLookLibraryTest, LoadsUserLooksOnceFirstOfEachIdWins) {
  // In order: kept; not an object; wrong prefix; an id already taken; an object without the other
  // required fields; kept. That leaves two looks, "First" and "Fourth".
  json looks = json::array({look("ulook_1", "First"), "not an object", look("preset_2"), look("ulook_1", "Again"),
                            json{{"id", "ulook_3"}}, look("ulook_4", "Fourth")});
  put(file(), json{{"looks", looks}}.dump());
  JsonFileStore store("user_looks", "library.json");
  UserLookLibrary library(store);
  int heard = 0;
  library.addListener([&] { ++heard; });
  // Both calls are made before either is awaited, so the second meets a read already begun. The
  // third, further down, comes after the read has ended; one notification in all shows that the
  // three shared it.
  QCoro::Task<void> first = library.load();
  QCoro::Task<void> second = library.load();
  await(std::move(first));
  await(std::move(second));
  await(library.load());
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(library.storeResolved());
  ASSERT_EQ(library.looks().size(), 2u);
  EXPECT_EQ(library.looks()[0].name, "First");
  EXPECT_EQ(library.looks()[1].id, "ulook_4");
}

TEST_F(UserLookLibraryTest, AMissingOrDamagedStoreGivesAnEmptyLibraryAndStillTells) {
  // An empty text means that no file is written at all. The second content does not parse, and in
  // the third "looks" is an object where a list is expected.
  for (const char* content : {"", "{not json", "{\"looks\": {\"id\": \"ulook_1\"}}"}) {
    SCOPED_TRACE(content);
    // Each round starts without the folder, so nothing left by the content before it can be read.
    std::filesystem::remove_all(data() / "user_looks");
    if (*content) put(file(), content);
    JsonFileStore store("user_looks", "library.json");
    UserLookLibrary library(store);
    int heard = 0;
    library.addListener([&] { ++heard; });
    await(library.load());
    EXPECT_TRUE(library.looks().empty());
    EXPECT_EQ(heard, 1);
  }
}

}  // namespace
}  // namespace kestrune
