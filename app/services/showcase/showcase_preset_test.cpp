/*
 * Checks the preset format from both sides: the exact text the encoder writes, and the result the
 * decoder picks for good, malformed, too new and unknown-device input. Another test runs two very
 * large inputs in a child process under a CPU limit, and the last covers file names. Most cases
 * share the kKnown device set.
 */
#include "app/services/showcase/showcase_preset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "toolkit/core/json_text.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune {
namespace {

// The default-device checks below depend on this set: an empty timeline is accepted with it but
// refused when only macbook_pro is known, so phone_island has to stay in it.
const std::set<std::string> kKnown = {"phone_island", "macbook_pro"};

// Sets values in the settings and in one track, so the round trip compares more than defaults.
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
  // rfind with position 0 can match only at the start, which makes this a prefix test for key
  // order and indentation.
  EXPECT_EQ(text.rfind("{\n  \"format\": \"kestrune.showcase\",\n  \"version\": 1,\n  \"timeline\": {", 0), 0u)
      << text;
  const nlohmann::ordered_json parsed = toolkit::parseJsonText<nlohmann::ordered_json>(text);
  EXPECT_EQ(parsed["timeline"], timeline.toJson());  // unchanged, paths absolute
  const ShowcasePresetResult result = decodeShowcasePreset(text, kKnown);
  ASSERT_TRUE(std::holds_alternative<ShowcasePresetOk>(result));
  EXPECT_EQ(std::get<ShowcasePresetOk>(result).timeline, timeline);
}

// Kinds follow the order of the variant's alternatives: 0 is read, 1 unreadable, 2 not a preset, 3
// too new, 4 unknown device. Reordering the variant means renumbering the table. Version 1.0 gives
// 2 because the JSON library stores it as a float, not an integer.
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
  // The same text as the last table row, with only the known devices changed, so the device check
  // alone turns the result from 0 to 4.
  EXPECT_TRUE(std::holds_alternative<ShowcasePresetUnknownDevice>(
      decodeShowcasePreset(R"({"format": "kestrune.showcase", "version": 1, "timeline": {}})", {"macbook_pro"})));
}

TEST(ShowcasePreset, APresetOfAHundredThousandKeysOrNestedThousandsDeepCostsLittle) {
  // A preset whose tracks hold 100,000 keys (an ordered reader that searches its keys on
  // every insert took about 10 s of CPU on it), and one nested 60,000 levels deep. Read in a
  // child process: a crash or a run past the CPU limit is counted, not suffered.
  std::string manyTracks = R"({"format": "kestrune.showcase", "version": 1, "timeline": {"v": 1, "settings": )"
                           R"({"device": "phone_island"}, "tracks": {)";
  // Yields "t0": [], "t1": [] and so on. The names are all different, so a reader that looks for
  // an equal key on insert has to search through all the earlier ones.
  for (int i = 0; i < 100000; ++i) manyTracks += (i ? ", \"t" : "\"t") + std::to_string(i) + "\": []";
  manyTracks += "}}}";
  // The brackets are balanced and the text is valid JSON, so only the depth limit can make it
  // unreadable.
  const std::string deep = R"({"format": "kestrune.showcase", "version": 1, "timeline": {"settings": )" +
                           std::string(60000, '[') + std::string(60000, ']') + "}}";
  toolkit::testing::CampaignOptions options;
  options.caseCount = 2;
  options.workers = 1;
  options.caseTimeout = std::chrono::milliseconds(3000);  // of CPU
  // Failures are thrown because an EXPECT failing in the child would not reach this process's test
  // result; the report carries the message back. Case 0 must be read in full, case 1 refused.
  options.runCase = [&](std::size_t i) -> std::uint64_t {
    const ShowcasePresetResult result = decodeShowcasePreset(i == 0 ? manyTracks : deep, kKnown);
    if (i == 0 && !std::holds_alternative<ShowcasePresetOk>(result)) throw std::runtime_error("not read");
    if (i == 1 && !std::holds_alternative<ShowcasePresetUnreadable>(result)) throw std::runtime_error("not refused");
    return 0;
  };
  const toolkit::testing::CampaignReport report = toolkit::testing::runCampaign(options);
  // Without this count, an empty fault list could also mean that no case ran.
  EXPECT_EQ(report.casesRun, 2u);
  for (const auto& f : report.faults) ADD_FAILURE() << (f.index == 0 ? "100,000 keys: " : "deep: ") << f.what;
}

// The inputs separate neighbouring rules: "a:b/c" has two single marks and gets two dashes, while
// "a:/b" has one run and gets one. Outer blanks go but the double space inside "Launch  day"
// stays. All nine forbidden characters in a row leave one dash, not "Preset".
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
