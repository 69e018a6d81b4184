/*
 * Checks how stored smart filter entries are read, written back, logged on failure and gathered
 * into lists. The fixture registers a reader for a made-up kind, so the tests reach the registered
 * path of SmartFilterEntry::fromJson as well as the built-in adjust path and the raw fallback.
 * Most checks parse a JSON string, read it and compare the dumped result with exact text, so key
 * order matters throughout. The last tests cover which items a list keeps and how lists are told
 * apart.
 */
#include "app/layers/smart_object/smart_filter_entry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "toolkit/core/json_text.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;

// A kind read by a registered reader, as the filter registry's kinds are.
class TestToneEntry final : public SmartFilterEntry {
 public:
  // In the initializer the name outside the parentheses is the member and the one inside is the
  // parameter, which is moved from.
  TestToneEntry(std::string id, bool enabled, std::string mode) : SmartFilterEntry(std::move(id), enabled), mode(std::move(mode)) {}
  std::string kind() const override { return "testTone"; }
  // The head goes first and the entry's own key after it, which is the order the expected texts
  // are written in.
  ordered_json toJson() const override {
    ordered_json out = headJson();
    out["mode"] = mode;
    return out;
  }
  std::string mode;
};

// The reader table is process-wide, so TearDown removes what SetUp added; otherwise testTone would
// stay readable in tests outside this fixture.
struct SmartFilterEntryTest : ::testing::Test {
  void SetUp() override {
    // Shows the three outcomes a reader can have: an entry for tone and contrast, null for another
    // or missing mode, and an exception for boom. Both returns are spelled as SmartFilterEntryPtr
    // because a lambda with no stated return type needs them to agree.
    registerSmartFilterEntryReader("testTone", [](const ordered_json& map, const std::string& id, bool enabled) {
      const auto mode = map.value("mode", std::string());
      if (mode == "boom") throw std::runtime_error("mode cannot be read");
      if (mode != "tone" && mode != "contrast") return SmartFilterEntryPtr();
      return SmartFilterEntryPtr(std::make_shared<const TestToneEntry>(id, enabled, mode));
    });
  }
  void TearDown() override { registerSmartFilterEntryReader("testTone", {}); }
};

// How an entry reads: the kind of object it becomes, and what it writes back.
TEST_F(SmartFilterEntryTest, EachKindReadsAndWritesInItsKeyOrder) {
  // Stored text must be compact when written is null, because dump() puts no spaces between tokens
  // and the comparison is exact.
  struct Case {
    const char* stored;
    const char* type;  // "adjust", "unknown" or "reader"
    bool enabled;
    const char* written;  // null: written back byte-identical
  };
  // The flag is read before the kind, so u1 is disabled although its kind is unknown. Rows u5 to
  // u7 are refused by readAdjust for a missing set, an unknown token and a set that is an array;
  // u8 and u9 have no string kind to look up.
  const Case cases[] = {
      {R"({"id":"a1","kind":"adjust","adjustmentKind":"hueSaturation","adjustments":{"saturation":0.5}})", "adjust",
       true, nullptr},
      {R"({"id":"a2","kind":"adjust","enabled":false,"adjustmentKind":"levels","adjustments":{}})", "adjust", false,
       nullptr},
      // "enabled": true is not written back; keys come out in the entry's own order.
      {R"({"adjustments":{"brightness":0.25},"kind":"adjust","id":"a3","enabled":true,"adjustmentKind":"exposure"})",
       "adjust", true, R"({"id":"a3","kind":"adjust","adjustmentKind":"exposure","adjustments":{"brightness":0.25}})"},
      {R"({"id":"t1","kind":"testTone","mode":"contrast"})", "reader", true, nullptr},
      {R"({"id":"t2","kind":"testTone","enabled":false,"mode":"tone"})", "reader", false, nullptr},
      {R"({"mode":"tone","enabled":false,"kind":"testTone","id":"t3"})", "reader", false,
       R"({"id":"t3","kind":"testTone","enabled":false,"mode":"tone"})"},
      // Only exactly false disables.
      {R"({"id":"e1","kind":"testTone","enabled":"false","mode":"tone"})", "reader", true,
       R"({"id":"e1","kind":"testTone","mode":"tone"})"},
      {R"({"id":"e2","kind":"testTone","enabled":0,"mode":"tone"})", "reader", true,
       R"({"id":"e2","kind":"testTone","mode":"tone"})"},
      {R"({"id":"e3","kind":"testTone","enabled":null,"mode":"tone"})", "reader", true,
       R"({"id":"e3","kind":"testTone","mode":"tone"})"},
      // Kept as read: unknown kinds, a refusal of the kind's reader, kinds without a reader yet.
      {R"({"id":"u1","kind":"liquify3","enabled":false,"z":[1,{"q":null}],"a":"x","n":1.5})", "unknown", false,
       nullptr},
      {R"({"id":"u2","kind":"testTone","mode":"sepia"})", "unknown", true, nullptr},
      {R"({"id":"u3","kind":"filter","specId":"gaussian_blur","values":{"radius":4.0}})", "unknown", true, nullptr},
      {R"({"id":"u4","kind":"autoTone","mode":"contrast"})", "unknown", true, nullptr},
      {R"({"id":"u5","kind":"adjust","adjustmentKind":"hueSaturation"})", "unknown", true, nullptr},
      {R"({"id":"u6","kind":"adjust","adjustmentKind":"glow","adjustments":{}})", "unknown", true, nullptr},
      {R"({"id":"u7","kind":"adjust","adjustmentKind":"levels","adjustments":[]})", "unknown", true, nullptr},
      {R"({"id":"u8","enabled":true,"values":{}})", "unknown", true, nullptr},
      {R"({"id":"u9","kind":7})", "unknown", true, nullptr},
  };
  for (const Case& c : cases) {
    // ordered_json keeps the keys as parsed, which the raw entries need to come back in the same
    // order.
    const SmartFilterEntryPtr entry = SmartFilterEntry::fromJson(toolkit::parseJsonText<ordered_json>(c.stored));
    ASSERT_TRUE(entry) << c.stored;
    // The three classes are final and none derives from another, so at most one cast succeeds. A
    // question mark matches no row and fails the next check.
    const std::string type = dynamic_cast<const AdjustSmartEntry*>(entry.get())     ? "adjust"
                             : dynamic_cast<const UnknownSmartEntry*>(entry.get()) ? "unknown"
                             : dynamic_cast<const TestToneEntry*>(entry.get())     ? "reader"
                                                                                   : "?";
    EXPECT_EQ(type, c.type) << c.stored;
    EXPECT_EQ(entry->enabled(), c.enabled) << c.stored;
    // In e2 the stored 0 is not a boolean, so the entry counts as enabled and headJson writes no
    // enabled key. In u8 the stored true does come back, because an unknown entry returns its raw
    // map.
    EXPECT_EQ(entry->toJson().dump(), c.written ? c.written : c.stored) << c.stored;
  }
}

// An invert entry stored with brightness 0.2 and saturation -1 keeps both values: readAdjust hands
// the whole set to the parser and does not consult the kind.
TEST_F(SmartFilterEntryTest, AnAdjustSetIsKeptWhateverItsKindOffers) {
  const auto entry = SmartFilterEntry::fromJson(toolkit::parseJsonText<ordered_json>(
      R"({"id":"a","kind":"adjust","adjustmentKind":"invert","adjustments":{"brightness":0.2,"saturation":-1}})"));
  const auto* adjust = dynamic_cast<const AdjustSmartEntry*>(entry.get());
  ASSERT_TRUE(adjust);
  EXPECT_EQ(adjust->adjustmentKind(), AdjustmentKind::invert);
  EXPECT_DOUBLE_EQ(adjust->adjustments()->brightness, 0.2);
  EXPECT_DOUBLE_EQ(adjust->adjustments()->saturation, -1);
}

// Covers both sources of an exception: b1 fails while its adjustment set is parsed and b2 inside
// the registered reader. The same catch in fromJson handles them, and the text after the dash is
// the exception's own message.
TEST_F(SmartFilterEntryTest, AFailedReadIsLoggedAndTheEntryKept) {
  toolkit::testing::CapturedLog log;
  const char* stored[] = {
      R"({"id":"b1","kind":"adjust","adjustmentKind":"levels","adjustments":{"brightness":"bright"}})",
      R"({"id":"b2","kind":"testTone","mode":"boom"})",
  };
  for (const char* s : stored) {
    const SmartFilterEntryPtr entry = SmartFilterEntry::fromJson(toolkit::parseJsonText<ordered_json>(s));
    // The cast of a null entry is null too, so this one check also guards the dereference below.
    ASSERT_TRUE(dynamic_cast<const UnknownSmartEntry*>(entry.get())) << s;
    EXPECT_EQ(entry->toJson().dump(), s);
  }
  EXPECT_TRUE(log.contains("SmartFilterEntry.fromJson: dropped entry b1 - \"brightness\" is not a number")) << log.lines[0];
  EXPECT_TRUE(log.contains("SmartFilterEntry.fromJson: dropped entry b2 - mode cannot be read"));
}

// Of eight items three survive. The empty id, the missing id, the number 5, the bare string and
// the null are dropped, while the repeated id x stays, since ids are not checked for duplicates.
TEST_F(SmartFilterEntryTest, ListsDropEntriesWithoutAnIdAndKeepTheFileOrder) {
  const SmartFilterList list = smartFiltersFromJson(toolkit::parseJsonText<ordered_json>(R"([
      {"id":"x","kind":"autoTone"}, {"id":"","kind":"autoTone"}, {"kind":"autoTone"}, {"id":5}, "entry", null,
      {"id":"y","kind":"adjust","adjustmentKind":"levels","adjustments":{}}, {"id":"x","kind":"other"}])"));
  // Stops the test here on a wrong count, because the indexing below does no bounds check.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->id(), "x");
  EXPECT_EQ(list[1]->id(), "y");
  EXPECT_EQ(list[2]->kind(), "other");
  // None of the three kept items stores an enabled key, so all of them count as enabled.
  EXPECT_TRUE(list.anyEnabled());
  EXPECT_EQ(smartFiltersToJson(list).dump(),
            R"([{"id":"x","kind":"autoTone"},{"id":"y","kind":"adjust","adjustmentKind":"levels","adjustments":{}},)"
            R"({"id":"x","kind":"other"}])");
  // An object with a valid id is still not a list: a lone entry is not wrapped into one.
  for (const char* notAList : {R"({"id":"x"})", R"("filters")", "null", "3"}) {
    EXPECT_TRUE(smartFiltersFromJson(toolkit::parseJsonText<ordered_json>(notAList)).empty()) << notAList;
  }
}

// The two lists come from identical text and still differ, because each read builds its own list
// object and draws its own serial. Copying a list shares the object, so the copy compares equal
// and a cache keyed on the serial still matches.
TEST_F(SmartFilterEntryTest, ListsAreKnownByIdentity) {
  const SmartFilterList a =
      smartFiltersFromJson(toolkit::parseJsonText<ordered_json>(R"([{"id":"x","kind":"k","enabled":false}])"));
  const SmartFilterList b =
      smartFiltersFromJson(toolkit::parseJsonText<ordered_json>(R"([{"id":"x","kind":"k","enabled":false}])"));
  const SmartFilterList copy = a;
  EXPECT_FALSE(a == b);
  EXPECT_NE(a.serial(), b.serial());
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(copy.serial(), a.serial());
  // The only entry is of an unknown kind, yet its stored false is honoured.
  EXPECT_FALSE(a.anyEnabled());
  EXPECT_TRUE(SmartFilterList() == SmartFilterList());  // the one shared empty list
}

}  // namespace
}  // namespace kestrune
