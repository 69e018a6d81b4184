/*
 * Checks the JSON text and archive entries that brand records and design chats are written to, and
 * how a document-keyed store lets go of its states. Records are filled field by field and compared
 * by key order and by exact dumped text, so a reordered key or a changed number format fails. Bare
 * values come first and filled ones after, which shows the parts that are left out when unset. The
 * chat test shares the helpers but needs nothing from the brand record.
 */
#include "app/state/brand_record_store.h"

#include <gtest/gtest.h>

#include "app/state/design_chat_store.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

std::string brandFileText(const AiEntryBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

VectorPath square() {
  // Three anchors are enough here: the tests look at whether a path is written and how many there
  // are, not at its outline.
  return VectorPath{{PathAnchor{Point{0, 0}}, PathAnchor{Point{1, 0}}, PathAnchor{Point{1, 1}}}, true};
}

// Keys come back in insertion order, so comparing the result also pins the order in which they
// were written.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(BrandRecord, TheSnapshotWritesItsKeysInOrder) {
  BrandRecord r;
  r.id = "b1";
  r.revision = 2;
  r.name = "Acme";
  r.brief.description = "Rockets";
  r.options = {BrandLogoOption{"o1", "a rocket", 512, 512, 7}};
  r.voice = Json{{"tone", "bold"}};
  // The unset parts have no key, "colors" is there although empty, and "revisions" belongs to
  // toJson alone.
  EXPECT_EQ(keysOf(r.snapshotJson()),
            (std::vector<std::string>{"schemaVersion", "id", "revision", "name", "brief", "options", "colors", "voice"}));
  EXPECT_EQ(r.snapshotJson()["brief"].dump(),
            R"({"description":"Rockets","industry":null,"audience":null,"personality":null,"tagline":""})");
  EXPECT_EQ(r.snapshotJson()["options"].dump(),
            R"([{"id":"o1","prompt":"a rocket","width":512,"height":512,"createdAt":7}])");

  r.selectedOptionId = "o1";
  r.vectorMark = BrandVectorMark{BrandSize{100, 50}, {BrandMarkRegion{0xFF102030u, square(), {}}}, "o1", {}};
  r.logoSystem = BrandLogoSystem{};
  // One colour has a partial alpha to be dropped, the other a value that needs leading zeros to
  // fill six digits.
  r.colors = {BrandColorGroup{"c", "Core", {0x80ABCDEFu, 0xFF000001u}}};
  r.heading = StyleFontRole{"Lora", 700, std::nullopt, std::nullopt};
  r.revisions = {BrandRevision{1, 99, Json{{"id", "b1"}}}};
  const Json json = r.toJson();
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"schemaVersion", "id", "revision", "name", "brief", "options",
                                                    "selectedOptionId", "vectorMark", "logoSystem", "colors",
                                                    "heading", "voice", "revisions"}));
  // The alpha is dropped: six upper-case digits.
  EXPECT_EQ(json["colors"].dump(), R"([{"id":"c","name":"Core","colors":["#ABCDEF","#000001"]}])");
  EXPECT_EQ(json["heading"].dump(), R"({"family":"Lora","weight":700})");
  EXPECT_EQ(keysOf(json["vectorMark"]), (std::vector<std::string>{"width", "height", "regions", "sourceOptionId", "report"}));
  EXPECT_EQ(json["vectorMark"]["regions"][0]["color"], 0xFF102030u);
  EXPECT_FALSE(json["vectorMark"]["regions"][0].contains("holes"));
  EXPECT_EQ(json["revisions"].dump(), R"([{"revision":1,"savedAt":99,"snapshot":{"id":"b1"}}])");
  // An unset export flag, wordmark and refusal are left out.
  EXPECT_EQ(keysOf(json["logoSystem"]),
            (std::vector<std::string>{"inputs", "monoMark", "monoViewBox", "monoDetailLoss", "lockups"}));
}

TEST(BrandRecord, TheLogoSystemWritesItsWordmarkLockupsAndRectangles) {
  BrandLogoSystem system;
  system.inputs = BrandSystemInputs{"o1", "Acme", StyleFontRole{"Inter", std::nullopt, true, std::nullopt}};
  system.wordmark = BrandWordmark{"ACME", StyleFontRole{"Inter", 800, std::nullopt, std::nullopt}, "OFL",
                                  {BrandMarkRegion{1, square(), {square()}}}, BrandSize{300, 80}, 60, 70};
  // Wordmark and refusal can be set together: the writer tests them separately and writes both.
  system.wordmarkRefused = Json("too long");
  system.lockups["horizontal"] =
      BrandLockupGeometry{BrandSize{400, 100}, Rect{0, 0, 100, 100}, Rect{120, 20, 400, 80}, 10, 24, 15, 18};
  system.packageExported = true;
  const Json json = system.toJson();
  EXPECT_EQ(json["inputs"].dump(), R"({"optionId":"o1","name":"Acme","font":{"family":"Inter","uppercase":true}})");
  EXPECT_EQ(keysOf(json["wordmark"]),
            (std::vector<std::string>{"text", "font", "licence", "glyphs", "viewBox", "capHeight", "baseline"}));
  EXPECT_EQ(json["wordmark"]["glyphs"][0]["holes"].size(), 1u);
  EXPECT_EQ(json["wordmark"]["viewBox"].dump(), R"({"w":300.0,"h":80.0})");
  EXPECT_EQ(json["wordmarkRefused"], "too long");
  EXPECT_EQ(json["lockups"]["horizontal"]["markRect"].dump(), "[0.0,0.0,100.0,100.0]");
  // Rect takes its edges, the JSON gives sizes: 400 - 120 = 280 wide and 80 - 20 = 60 high.
  EXPECT_EQ(json["lockups"]["horizontal"]["wordRect"].dump(), "[120.0,20.0,280.0,60.0]");
  EXPECT_EQ(json["packageExported"], true);
}

TEST(BrandRecord, TheArchiveHoldsTheRecordAndTheOptionImages) {
  EXPECT_FALSE(encodeBrandArchive(BrandRecordState{}));
  BrandRecordState state;
  state.record = BrandRecord{};
  state.record->options = {BrandLogoOption{"o1"}, BrandLogoOption{"o2"}, BrandLogoOption{"../up"}};
  // Without images only "brand.json".
  const auto plain = encodeBrandArchive(state);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(toolkit::parseJsonText<Json>(brandFileText(plain->at("brand.json"))), state.record->toJson());

  state.optionImages["o2"] = {1, 2};
  state.optionImages["../up"] = {3};
  state.optionImages["stray"] = {4};  // no option of that id
  const auto entries = encodeBrandArchive(state);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : *entries) names.push_back(name);
  // "../up" does not serve as an entry name, so its bytes are written in hexadecimal after "id_":
  // 2e 2e 2f 75 70. The option "o1" has no image and "stray" no option, so neither appears. The
  // entries are listed by name, not in the order of the options.
  EXPECT_EQ(names,
            (std::vector<std::string>{"brand.json", "brand/options/id_2e2e2f7570.png", "brand/options/o2.png"}));
}

TEST(DesignChat, MessagesAndConversationsWriteOnlyWhatTheyHold) {
  DesignChatMessage m;
  m.id = "m1";
  m.at = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
  // Without text the "text" key is left out, while the id, role and time are there. The time is
  // UTC with milliseconds and a closing Z.
  EXPECT_EQ(m.toJson().dump(), R"({"id":"m1","role":"user","at":"2026-03-04T05:06:07.890Z"})");
  m.role = DesignChatRole::assistant;
  m.text = "Here";
  m.run = Json("r");
  m.page = Json(2);
  m.pages = {Json(1)};
  m.status = DesignChatStatus::pending;
  m.thumbs = {Json("t")};
  m.choices = {DesignChatChoice{"c1", "Keep", false}, DesignChatChoice{"c2", "Logo", true}};
  m.ans = Json("c1");
  const Json full = m.toJson();
  EXPECT_EQ(keysOf(full), (std::vector<std::string>{"id", "role", "text", "at", "run", "page", "pages", "status",
                                                    "thumbs", "choices", "ans"}));
  EXPECT_EQ(full["status"], "pending");
  // "brandOption" is written when true and left out when false.
  EXPECT_EQ(full["choices"].dump(), R"([{"id":"c1","label":"Keep"},{"id":"c2","label":"Logo","brandOption":true}])");

  DesignConversation keyOnly;
  keyOnly.key = "k";
  EXPECT_TRUE(keyOnly.isEmpty());
  // A key alone does not make a conversation worth storing; once a tier is set the conversation is
  // written, and the key goes with it.
  EXPECT_FALSE(encodeDesignChat(keyOnly));
  DesignConversation withTier = keyOnly;
  withTier.tier = Json("pro");
  const auto bytes = encodeDesignChat(withTier);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(brandFileText(*bytes), R"({"v":1,"messages":[],"tier":"pro","key":"k"})");
}

TEST(DocumentStores, DropAndClearChangeOnlyWhatTheyHold) {
  DesignChatNotifier chats;
  EXPECT_TRUE(chats.of("d").isEmpty());
  EXPECT_FALSE(chats.of("d").key);
  // Document "e" holds an empty conversation yet still counts as an entry until dropped or
  // cleared.
  chats.setState({{"d", DesignConversation{{}, Json("b"), {}, {}}}, {"e", DesignConversation{}}});
  // Dropping an unknown id leaves the map alone.
  chats.drop("nobody");
  EXPECT_EQ(chats.state().size(), 2u);
  chats.drop("d");
  EXPECT_EQ(chats.state().size(), 1u);
  chats.clearAll();
  EXPECT_TRUE(chats.state().empty());
}

}  // namespace
}  // namespace kestrune
