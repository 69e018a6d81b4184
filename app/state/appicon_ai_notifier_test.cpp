/*
 * Checks how results put into the AI results store turn into concept sets per document, and how
 * sets and reimagine history are released. Most tests only write to `results` and then read the
 * sets' state: both notifiers live in one container, and the sets follow the store without a
 * further call. The error cases use a pair outside the container instead, so that the exception
 * reaches the test. The last test covers the reimagine history together with the shared thumbnail
 * cache.
 */
#include "app/state/appicon_ai_notifier.h"

#include <gtest/gtest.h>

#include "app/services/image/appicon_look_thumbnail_cache.h"
#include "toolkit/canvas/image.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// The image bytes are just the first letter of the id, so a filled slot shows which result it came
// from: "b" gives {'b'}. An empty id gives a zero byte.
AiResult conceptResult(const std::string& id, Json extra, std::int64_t createdAt = 1) {
  AiResult r;
  r.id = id;
  r.sha = id;
  r.bytes = {static_cast<std::uint8_t>(id.empty() ? 0 : id[0])};
  r.createdAt = createdAt;
  r.prompt = "p-" + id;
  r.extra = std::move(extra);
  return r;
}

class ConceptSetsTest : public ::testing::Test {
 protected:
  toolkit::ProviderContainer container;
  AiResultsNotifier& results = container.notifier(aiResultsProvider);
  // The container is declared first because the two references are initialized from it in
  // declaration order. Fetching the sets notifier here makes it exist before a test adds its first
  // result.
  AppIconAiNotifier& sets = container.notifier(appIconAiProvider);

  const std::vector<AppIconConceptSet>& of(const std::string& doc) { return sets.state().at(doc); }
};

TEST_F(ConceptSetsTest, ASetFillsItsSlotsAndListsTheMissingOnes) {
  // The count of 4 on "a" gives slots 0 to 3 for the whole set. "a" takes slot 0, and the index
  // 2.7 of "b" is cut to 2.
  results.add("doc", {conceptResult("a", {{"setId", "s1"}, {"count", 4}, {"index", 0}, {"styles", {"glass"}},
                                           {"brief", {{"name", "Fox"}}}}),
                      conceptResult("b", {{"setId", "s1"}, {"index", 2.7}}),
                      conceptResult("c", {{"setId", "s1"}, {"index", 9}}),  // outside the slots
                      conceptResult("d", {{"setId", 5}}),                    // no set
                      conceptResult("e", {{"setId", "s1"}})});               // no slot
  ASSERT_EQ(of("doc").size(), 1u);
  const AppIconConceptSet& set = of("doc")[0];
  EXPECT_EQ(set.key, "s1");
  ASSERT_EQ(set.images.size(), 4u);
  EXPECT_EQ(set.images[0], (AiEntryBytes{'a'}));
  EXPECT_EQ(set.images[2], (AiEntryBytes{'b'}));
  // Only slots 0 and 2 were claimed; "c" and "e" belong to the set but fill nothing.
  EXPECT_EQ(set.missing, (std::vector<int>{1, 3}));
  // One style is given for four slots, and the rest are filled up with flat.
  EXPECT_EQ(set.styles, (std::vector<AppIconConceptStyle>{AppIconConceptStyle::glass, AppIconConceptStyle::flat,
                                                          AppIconConceptStyle::flat, AppIconConceptStyle::flat}));
  EXPECT_EQ(set.prompt, "p-a");
  EXPECT_EQ(set.brief, AppIconBrief::fromJson(Json{{"name", "Fox"}}));
}

TEST_F(ConceptSetsTest, TheCountDefaultsToTheResultsAndTheOlderClaimOfASlotWins) {
  // Without a count, two results make two slots. Both have createdAt 1 and claim slot 0, so
  // position decides: the later list entry counts as the older and wins. The style list is cut to
  // the two slots.
  results.add("doc", {conceptResult("new", {{"setId", "s"}, {"index", 0}, {"styles", {"minimal", "nope", "auto"}}}),
                      conceptResult("old", {{"setId", "s"}, {"index", 0}})});
  const AppIconConceptSet& set = of("doc")[0];
  ASSERT_EQ(set.images.size(), 2u);
  EXPECT_EQ(set.images[0], (AiEntryBytes{'o'}));
  EXPECT_EQ(set.missing, (std::vector<int>{1}));
  EXPECT_EQ(set.styles, (std::vector<AppIconConceptStyle>{AppIconConceptStyle::minimal, AppIconConceptStyle::flat}));
}

TEST_F(ConceptSetsTest, NewSetsComeFirstInCreationOrderAndGoWithTheirResults) {
  results.add("doc", {conceptResult("x", {{"setId", "old"}, {"index", 0}})});
  // The new sets are ordered among themselves by setCreatedAt, 100 before 200, and go in front of
  // "old", which is already there.
  results.add("doc", {conceptResult("a", {{"setId", "late"}, {"setCreatedAt", 200}, {"index", 0}}),
                      conceptResult("b", {{"setId", "early"}, {"setCreatedAt", 100}, {"index", 0}})});
  std::vector<std::string> keys;
  for (const AppIconConceptSet& s : of("doc")) keys.push_back(s.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"early", "late", "old"}));

  // A built set is not rebuilt while its key keeps a group.
  const AppIconConceptSets before = container.read(appIconAiProvider);
  // Index 1 would be a further image for "old", yet the state compares equal afterwards.
  results.add("doc", {conceptResult("y", {{"setId", "old"}, {"index", 1}})});
  EXPECT_EQ(container.read(appIconAiProvider), before);

  // The results go: the sets go, and the document's entry with the last one.
  results.drop("doc");
  EXPECT_FALSE(container.read(appIconAiProvider).count("doc"));
}

TEST_F(ConceptSetsTest, WrongExtraDataEndsTheReconciliation) {
  // The store is declared before the notifier that reads it, so it is destroyed after it.
  AiResultsNotifier standalone;
  AppIconAiNotifier notifier(standalone);
  const struct {
    Json extra;
  } cases[] = {{{{"setId", "s"}, {"count", "3"}}},
               {{{"setId", "s"}, {"count", -1}}},
               {{{"setId", "s"}, {"index", "0"}}},
               {{{"setId", "s"}, {"setCreatedAt", "now"}}},
               {{{"setId", "s"}, {"styles", "glass"}}}};
  for (const auto& c : cases) {
    // Emptying the store first means each throw comes from that case's own extra data.
    standalone.setState({});
    standalone.add("doc", {conceptResult("r", c.extra)});
    EXPECT_THROW(notifier.reconciledWith({}), AppIconConceptSetError) << c.extra.dump();
  }
  // Through the listener the state stays as it was.
  results.add("doc", {conceptResult("ok", {{"setId", "good"}})});
  const AppIconConceptSets before = container.read(appIconAiProvider);
  // The same kind of error does not leave add() here, and the "good" set survives next to the
  // broken one.
  results.add("doc", {conceptResult("bad", {{"setId", "broken"}, {"count", "x"}})});
  EXPECT_EQ(container.read(appIconAiProvider), before);
}

TEST_F(ConceptSetsTest, ReleaseRemovesOnlyADocumentItHolds) {
  results.add("doc", {conceptResult("a", {{"setId", "s"}})});
  sets.release("other");
  EXPECT_TRUE(container.read(appIconAiProvider).count("doc"));
  // The results are not dropped, so it is the release alone that removes the entry.
  sets.release("doc");
  EXPECT_FALSE(container.read(appIconAiProvider).count("doc"));
}

TEST(ReimagineHistory, ReleaseDropsTheDocumentAndItsLookThumbnails) {
  AppIconLookThumbnailCache& cache = AppIconLookThumbnailCache::instance();
  // The cache is one shared instance, so it is cleared before and after to keep this test apart
  // from others.
  cache.clear();
  const std::string key = AppIconLookThumbnailCache::keyFor("doc", "look");
  cache.put(key, {toolkit::Image()});
  AppIconReimagineHistoryNotifier history;
  EXPECT_TRUE(history.state().empty());
  history.release("doc");  // no entry: the thumbnails stay
  EXPECT_TRUE(cache.contains(key));
  // The batch has no looks, yet the thumbnail goes: release works by document, not by walking the
  // looks.
  history.setState({{"doc", {ReimagineBatch{}}}});
  history.release("doc");
  EXPECT_TRUE(history.state().empty());
  EXPECT_FALSE(cache.contains(key));
  cache.clear();
}

}  // namespace
}  // namespace kestrune
