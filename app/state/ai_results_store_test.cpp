/*
 * Exercises the AI results store at three levels: the extension and index text of one result, the
 * archive entries encoded for a document, and the notifier that adds, adopts, drops and clears.
 * The notifier tests mostly use a bare store without a container, so they see the map alone. The
 * last test takes the store from a container together with the session manager and checks that
 * opening and closing documents drives the same operations.
 */
#include "app/state/ai_results_store.h"

#include <gtest/gtest.h>

#include "app/state/brand_record_store.h"
#include "app/state/design_chat_store.h"
#include "app/state/document_session_manager.h"
#include "app/state/project_notifier.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;
using Bytes = AiEntryBytes;

// The full eight-byte PNG signature and one byte of payload.
const Bytes kPng{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1};

// The creation time is fixed so that the index text can be compared as a whole; prompt, model and
// size stay unset unless a test fills them.
AiResult result(const std::string& id, std::string sha = "abc", Bytes bytes = kPng) {
  AiResult r;
  r.id = id;
  r.sha = std::move(sha);
  r.bytes = std::move(bytes);
  r.createdAt = 10;
  return r;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(AiResult, TheExtensionComesFromTheSignature) {
  // A RIFF header alone does not make a WebP: bytes 8 to 11 must spell WEBP, so WAVE data and an
  // eleven-byte prefix both give "bin".
  const struct {
    Bytes bytes;
    const char* ext;
  } cases[] = {
      {kPng, "png"},
      {Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, "bin"},  // 7 bytes
      {Bytes{0xFF, 0xD8, 0xFF}, "jpg"},
      {Bytes{0xFF, 0xD8}, "bin"},
      {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "webp"},
      {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "bin"},
      {Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, "bin"},
      {Bytes{}, "bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(aiResultExtensionOf(c.bytes), c.ext) << text(c.bytes);
}

TEST(AiResult, TheIndexObjectKeepsItsKeyOrder) {
  AiResult r = result("r1");
  // Comparing the dumped text makes a changed key order fail as well as a changed value.
  EXPECT_EQ(r.toIndexJson().dump(),
            R"({"id":"r1","source":"appIcon","sha":"abc","ext":"png","createdAt":10,"prompt":null,"model":null})");
  r.prompt = "a fox";
  r.model = "m";
  // The height stays 0, so the index shows a width without a height: each dimension is written on
  // its own.
  r.width = 512;
  r.extra = Json{{"setId", "s"}};
  EXPECT_EQ(r.toIndexJson().dump(), R"({"id":"r1","source":"appIcon","sha":"abc","ext":"png","createdAt":10,)"
                                    R"("prompt":"a fox","model":"m","width":512,"extra":{"setId":"s"}})");
}

TEST(AiResults, EncodingNamesTheEntriesAndWritesNothingForAnEmptyDocument) {
  EXPECT_FALSE(encodeAiResults(DocumentAiResults{}));
  // Only preserved entries: exactly those.
  DocumentAiResults preserved;
  preserved.preservedEntries["ai_results.unreadable.json"] = Bytes{'{', '}'};
  const auto kept = encodeAiResults(preserved);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, preserved.preservedEntries);

  DocumentAiResults doc;
  // Two results share the digest d1 and have no known signature, so both map to one ".bin" entry;
  // the last two digests contain a path separator and cannot be used as names.
  doc.results = {result("new", "d1", Bytes{1, 2}), result("dup", "d1", Bytes{3, 4}),
                 result("jpeg", "d2", Bytes{0xFF, 0xD8, 0xFF}), result("odd", "../x"), result("odd2", "a/x")};
  const auto entries = encodeAiResults(doc);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : *entries) names.push_back(name);
  // An unusable digest becomes "id_" and the hex of its bytes: "../x" gives 2e 2e 2f 78. The
  // entries are a std::map, so the names come out sorted, with "." before "/".
  EXPECT_EQ(names, (std::vector<std::string>{"ai_results.json", "ai_results/d1.bin", "ai_results/d2.jpg",
                                             "ai_results/id_2e2e2f78.png", "ai_results/id_612f78.png"}));
  EXPECT_EQ(entries->at("ai_results/d1.bin"), (Bytes{3, 4}));  // the later result's bytes
  const Json index = toolkit::parseJsonText<Json>(text(entries->at("ai_results.json")));
  EXPECT_EQ(index["version"], 1);
  // The index lists all five results although they share four image entries.
  ASSERT_EQ(index["items"].size(), 5u);
  EXPECT_EQ(index["items"][0]["id"], "new");
  // No entry name leaves the folder.
  for (const std::string& name : names) EXPECT_EQ(name.find(".."), std::string::npos) << name;
}

TEST(AiResults, AddPrependsNewIdsOnce) {
  AiResultsNotifier store;
  store.add("doc", {result("a")});
  const AiResultsMap before = store.state();
  store.add("doc", {result("a")});  // already stored
  EXPECT_EQ(store.state(), before);
  // The repeated "b" is skipped within the same call too, and the new ids go ahead of "a" in the
  // order given.
  store.add("doc", {result("b"), result("c"), result("b")});
  std::vector<std::string> ids;
  for (const AiResult& r : store.of("doc").results) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
  store.add("doc", {});
  EXPECT_EQ(store.of("doc").results.size(), 3u);
  // Asking for an unknown document yields the empty value.
  EXPECT_TRUE(store.of("other").isEmpty());
}

TEST(AiResults, UnfiledResultsMoveToTheNextOpenedDocumentAndSurviveTheClear) {
  AiResultsNotifier store;
  // Adoption without unfiled results must not leave an empty entry behind.
  store.adoptUnfiled("doc");  // nothing unfiled
  EXPECT_TRUE(store.state().empty());
  store.add(AiResultsNotifier::kUnfiled, {result("u")});
  // Adopting into the reserved key itself must leave its results in place.
  store.adoptUnfiled(AiResultsNotifier::kUnfiled);
  EXPECT_EQ(store.of(AiResultsNotifier::kUnfiled).results.size(), 1u);

  store.add("other", {result("o")});
  // clearAll keeps the unfiled entry and drops the rest.
  store.clearAll();
  EXPECT_EQ(store.state().size(), 1u);
  EXPECT_EQ(store.state().begin()->first, AiResultsNotifier::kUnfiled);
  const AiResultsMap onlyUnfiled = store.state();
  store.clearAll();
  EXPECT_EQ(store.state(), onlyUnfiled);

  store.adoptUnfiled("doc");
  EXPECT_EQ(store.of("doc").results.size(), 1u);
  // Adoption moves the results, so the reserved key is gone afterwards.
  EXPECT_FALSE(store.state().count(AiResultsNotifier::kUnfiled));
  store.drop("doc");
  EXPECT_TRUE(store.state().empty());
}

TEST(AiResults, TheSessionsAdoptDropAndClearThroughTheirLifecycle) {
  toolkit::ProviderContainer container;
  DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
  AiResultsNotifier& results = container.notifier(aiResultsProvider);
  results.add(AiResultsNotifier::kUnfiled, {result("u")});
  // Only the difference between two readings of this count is checked at the end, so its starting
  // value does not matter.
  int heard = 0;
  auto sub = container.listen(aiResultsProvider, [&heard](const AiResultsMap&) { ++heard; });

  const std::string a = sessions.openSession(EditorDocumentState{}, std::nullopt, false, false);
  EXPECT_EQ(results.of(a).results.size(), 1u);
  EXPECT_TRUE(container.read(projectProvider).isDirty);  // the active document took results

  const std::string b = sessions.openSession(EditorDocumentState{}, std::nullopt, false, false);
  results.add(a, {result("x")});  // an inactive document's session turns dirty
  bool aDirty = false;
  for (const DocumentSession& s : sessions.state().sessions)
    if (s.id == a) aDirty = s.isDirty;
  EXPECT_TRUE(aDirty);
  // The brand record and the chat belong to b and the held picture to a, so closing a must remove
  // the picture and leave b's brand record.
  container.notifier(brandRecordProvider).setState({{b, BrandRecordState{BrandRecord{}, {}}}});
  container.notifier(designChatProvider).setState({{b, DesignConversation{{}, Json("brief"), {}, {}}}});
  container.notifier(designThreadPicturesProvider).setState({{a, {HeldPicture{"p", {1}}}}});

  toolkit::testing::await(sessions.closeTab(a));
  EXPECT_FALSE(results.state().count(a));
  EXPECT_TRUE(container.read(designThreadPicturesProvider).empty());
  EXPECT_EQ(container.read(brandRecordProvider).size(), 1u);

  // Added while b is already open, so no opening adopts it; closing the last document clears the
  // rest and must leave this entry waiting.
  results.add(AiResultsNotifier::kUnfiled, {result("later")});
  toolkit::testing::await(sessions.closeTab(b));  // no document left
  EXPECT_TRUE(container.read(brandRecordProvider).empty());
  EXPECT_TRUE(container.read(designChatProvider).empty());
  ASSERT_EQ(results.state().size(), 1u);
  EXPECT_EQ(results.of(AiResultsNotifier::kUnfiled).results.front().id, "later");
  // Clearing again, or dropping a document without results, tells nobody.
  const int before = heard;
  results.clearAll();
  results.drop("nobody");
  EXPECT_EQ(heard, before);
}

}  // namespace
}  // namespace kestrune
