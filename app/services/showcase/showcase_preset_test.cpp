#include "app/services/showcase/showcase_preset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

const std::set<std::string> kKnown = {"phone_island", "macbook_pro"};

ShowcaseTimeline sampleTimeline() {
  ShowcaseTimeline t;
  t.settings.deviceId = "macbook_pro";
  t.settings.durationMs = 8000;
  t.settings.backdropImage = "/home/user/backdrop.png";
  t.orbit.push_back({0, ShowcaseOrbitKey{}});
  t.orbit.push_back({4000, ShowcaseOrbitKey{}});
  return t;
}

TEST(ShowcasePreset, WritesThreeKeysIndentedAndReadsBack) {
  const ShowcaseTimeline timeline = sampleTimeline();
  const std::string text = encodeShowcasePreset(timeline);
  EXPECT_EQ(text.rfind("{\n  \"format\": \"kestrune.showcase\",\n  \"version\": 1,\n  \"timeline\": {", 0), 0u)
      << text;
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(parsed["timeline"], timeline.toJson());  // unchanged, paths absolute
  const ShowcasePresetResult result = decodeShowcasePreset(text, kKnown);
  ASSERT_TRUE(std::holds_alternative<ShowcasePresetOk>(result));
  EXPECT_EQ(std::get<ShowcasePresetOk>(result).timeline, timeline);
}

TEST(ShowcasePreset, ResultKindsInCheckOrder) {
  struct Case {
    const char* text;
    std::size_t kind;  // index in ShowcasePresetResult
  };
  const std::vector<Case> cases = {
      {"{not json", 1},
      {"", 1},
      {"[1, 2]", 2},
      {R"({"format": "other", "version": 1, "timeline": {}})", 2},
      {R"({"version": 1, "timeline": {}})", 2},
      {R"({"format": "kestrune.showcase", "version": 1, "timeline": []})", 2},
      {R"({"format": "kestrune.showcase", "version": "1", "timeline": {}})", 2},
      {R"({"format": "kestrune.showcase", "version": 1.0, "timeline": {}})", 2},
      {R"({"format": "kestrune.showcase", "timeline": {}})", 2},
      // too new wins over an unknown device
      {R"({"format": "kestrune.showcase", "version": 2, "timeline": {"settings": {"device": "toaster"}}})", 3},
      {R"({"format": "kestrune.showcase", "version": 1, "timeline": {"settings": {"device": "toaster"}}})", 4},
      // old versions are read
      {R"({"format": "kestrune.showcase", "version": 0, "timeline": {"settings": {"device": "macbook_pro"}}})", 0},
      {R"({"format": "kestrune.showcase", "version": -3, "timeline": {"settings": {"device": "macbook_pro"}}})", 0},
      // no settings: the reader's default device
      {R"({"format": "kestrune.showcase", "version": 1, "timeline": {}})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decodeShowcasePreset(c.text, kKnown).index(), c.kind);
  }
  EXPECT_TRUE(std::holds_alternative<ShowcasePresetUnknownDevice>(
      decodeShowcasePreset(R"({"format": "kestrune.showcase", "version": 1, "timeline": {}})", {"macbook_pro"})));
}

TEST(ShowcasePreset, FileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My App", "My App.ksshowcase"},
      {"a:b/c", "a-b-c.ksshowcase"},
      {"a:/b", "a-b.ksshowcase"},
      {"  Launch  day ", "Launch  day.ksshowcase"},
      {"   ", "Preset.ksshowcase"},
      {"", "Preset.ksshowcase"},
      {"\\/:*?\"<>|", "-.ksshowcase"},
      {"x*y?z", "x-y-z.ksshowcase"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(showcasePresetFileName(name), expected) << name;
}

}  // namespace
}  // namespace kestrune
