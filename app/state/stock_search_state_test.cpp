/*
 * Tests the stock search notifier against a scripted local backend, then its error texts, its
 * copyWith and the recent searches list. A search test submits, may check the state set at once,
 * pumps the event loop until the notifier is idle, and then checks what the answer left behind.
 * Request counts show which calls reached the network and which stopped at a guard. The last two
 * tests need no server.
 */
#include "app/state/stock_search_state.h"

#include <gtest/gtest.h>

#include "app/online/account/backend_test_support_test.h"
#include "app/online/stock/stock_provider_registry.h"
#include "app/state/recent_searches_state.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

const toolkit::StateNotifierProvider<StockSearchNotifier> searchProvider(
    [](toolkit::Ref& ref) { return std::make_unique<StockSearchNotifier>(ref); }, "testStockSearch");

// Answers "stockSearch" by query: "<query>:<page>" photos, each page holding one photo
// whose id names its query and page; queries starting with "slow" wait 300 ms, "fail"
// answers the given error.
class StockSearchTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // The handler reads the fail members at each request, so a test can change the outcome between
    // two searches.
    server.route("POST", "/api/functions/stockSearch", [this](const toolkit::testing::RecordedRequest& r) {
      const json p = toolkit::parseJsonText<json>(r.body);
      const std::string query = p.at("query");
      const int page = p.at("page");
      ScriptedResponse answer;
      if (query.starts_with("slow")) answer.delay = std::chrono::milliseconds(300);
      if (query.starts_with("fail")) {
        answer.status = failStatus;
        answer.body = failBody;
        return answer;
      }
      // Spares page 1, so a test can load a first page and have only the further ones fail.
      if (page >= 2 && failMore) {
        answer.status = 500;
        answer.body = "{}";
        return answer;
      }
      const std::string id = std::string(p.at("provider")) + "-" + query + "-" + std::to_string(page);
      // Pages 1 and 2 report more and page 3 does not, so each successful query ends after three
      // pages.
      answer.body = json{{"result", {{"photos", json::array({json{{"id", id}}})}, {"page", page}, {"hasMore", page < 3}}}}.dump();
      return answer;
    });
  }
  StockSearchNotifier& search() { return container.notifier(searchProvider); }
  const StockSearchState& state() { return search().state(); }
  bool idle() { return !state().isLoading && !state().isLoadingMore; }

  toolkit::ProviderContainer container;
  int failStatus = 400;
  std::string failBody = "{}";
  bool failMore = false;
};

TEST_F(StockSearchTest, ATrimmedQueryLoadsItsFirstPageAndBlanksClearWithoutARequest) {
  search().submit("  sea  ");
  // Holds before any pumping, because submit publishes the loading state before the answer can
  // arrive.
  EXPECT_TRUE(state().isLoading);
  EXPECT_EQ(state().query, "sea");
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  ASSERT_EQ(state().photos.size(), 1u);
  EXPECT_EQ(state().photos[0].id, "unsplash-sea-1");
  EXPECT_EQ(state().page, 1);
  EXPECT_TRUE(state().hasMore);
  EXPECT_EQ(server.requestCount(), 1u);

  search().submit("   ");
  // Equal to a default state because the provider is still the default one; a reset keeps
  // whichever provider is set.
  EXPECT_EQ(state(), (StockSearchState{}));
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(StockSearchTest, AnAnswerToAReplacedQueryIsDroppedAlsoWhenItFails) {
  search().submit("slow one");
  search().submit("quick");
  // The quick answer alone makes the notifier idle, while the slow one is still held back for 300
  // ms. The request count makes sure both searches reached the server.
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 2 && idle(); }));
  // The slow answer arrives and is dropped.
  ASSERT_TRUE(pumpUntil([&] { return server.answerCount() == 2; }));
  // The server having answered does not mean the client has handled it, so the loop is run until
  // settled before checking that nothing changed.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(state().query, "quick");
  ASSERT_EQ(state().photos.size(), 1u);
  EXPECT_EQ(state().photos[0].id, "unsplash-quick-1");

  search().submit("slowfail");  // fails late...
  search().submit("fine");
  // The count runs on from the first half: two answers there and two here.
  ASSERT_TRUE(pumpUntil([&] { return server.answerCount() == 4; }));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(state().query, "fine");
  EXPECT_FALSE(state().error.has_value());
}

TEST_F(StockSearchTest, MorePagesAppendAndAFailedPageIsTriedAgainOnTheNextScroll) {
  search().submit("hills");
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  search().loadMore();
  EXPECT_TRUE(state().isLoadingMore);
  search().loadMore();  // one at a time
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  // One request for the first page and one for the second; the repeated loadMore stopped at the
  // isLoadingMore guard.
  EXPECT_EQ(server.requestCount(), 2u);
  ASSERT_EQ(state().photos.size(), 2u);
  EXPECT_EQ(state().photos[1].id, "unsplash-hills-2");
  EXPECT_EQ(state().page, 2);

  // The next page asked for is 3. Its failure leaves both photos, hasMore and the empty error as
  // they were, so the later call asks for page 3 again.
  failMore = true;
  search().loadMore();
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  EXPECT_EQ(state().photos.size(), 2u);
  EXPECT_TRUE(state().hasMore);
  EXPECT_FALSE(state().error.has_value());
  failMore = false;
  search().loadMore();
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  EXPECT_EQ(state().page, 3);
  // Page 3 is the last the fixture offers, so the next loadMore returns at its hasMore guard.
  EXPECT_FALSE(state().hasMore);
  const std::size_t before = server.requestCount();
  search().loadMore();  // no more pages
  EXPECT_EQ(server.requestCount(), before);
}

TEST_F(StockSearchTest, SwitchingProviderRepeatsTheQueryOrOnlyResets) {
  search().setProvider(StockProvider::unsplash);  // the current one: nothing
  search().setProvider(StockProvider::pexels);    // no query: only a reset
  EXPECT_EQ(state().provider, StockProvider::pexels);
  EXPECT_EQ(server.requestCount(), 0u);
  search().submit("dunes");
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  search().setProvider(StockProvider::pixabay);
  // Checked before pumping: the switch has dropped the old photos and kept the query, and the
  // repeated search is still waiting.
  EXPECT_TRUE(state().photos.empty());
  EXPECT_EQ(state().query, "dunes");
  // Waiting for photos as well as idleness ties the check to the new provider's answer.
  ASSERT_TRUE(pumpUntil([&] { return idle() && !state().photos.empty(); }));
  EXPECT_EQ(state().photos[0].id, "pixabay-dunes-1");
  search().clear();
  EXPECT_EQ(state().provider, StockProvider::pixabay);
  EXPECT_TRUE(state().query.empty());
}

TEST_F(StockSearchTest, AFailedFirstPageShowsItsMessage) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // Rows one and two show that the backend's text wins for code 8001 when it has one. For code
  // 6007 the fixed message replaces "down".
  const Case cases[] = {
      {429, R"({"code":8001,"error":""})", "Too many searches. Please wait a moment."},
      {429, R"({"code":8001,"error":"Slow down"})", "Slow down"},
      {503, R"({"code":6007,"error":"down"})", "Stock service is unavailable right now. Try again."},
      {400, R"({"code":141,"error":"Bad query"})", "Bad query"},
      // Without the backend's own text the client's failure text stands (the fixture's language).
      {400, R"({"code":141})", "Yeu cau that bai (400)"},
  };
  for (const Case& c : cases) {
    failStatus = c.status;
    failBody = c.body;
    // The pointer difference is the row's index, giving "fail 0" to "fail 4". Each still starts
    // with "fail" and so gets the row's status and body.
    search().submit("fail " + std::to_string(&c - cases));
    ASSERT_TRUE(pumpUntil([&] { return idle(); }));
    EXPECT_EQ(state().error, c.message) << c.body;
    EXPECT_TRUE(state().photos.empty());
  }
  // No answer at all.
  EXPECT_EQ(stockSearchMessageFor(std::make_exception_ptr(ParseException(0, -1, "Request timed out"))),
            "Network error. Check your connection and try again.");
  // Any other exception type ends in the general message, and its own text "boom" is not shown.
  EXPECT_EQ(stockSearchMessageFor(std::make_exception_ptr(std::runtime_error("boom"))), "Search failed. Try again.");
  // Status 400 is not the no-answer case and code 141 has no text of its own, so an empty error
  // falls back to the general message.
  EXPECT_EQ(stockSearchMessageFor(std::make_exception_ptr(ParseException(400, 141, ""))), "Search failed. Try again.");
  // The next search clears the error.
  search().submit("ok");
  // No pumping is needed, since submit removes the old error in the same state change that starts
  // loading.
  EXPECT_FALSE(state().error.has_value());
}

TEST_F(StockSearchTest, TheSeedRunsOnceAndNeverOverAUserSearch) {
  search().submit("mine");
  // Refused because a query is set. The refusal does not spend the seed, which is why the same
  // call works after the clear below.
  search().seedQuery("topic");  // the user searched already
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  EXPECT_EQ(state().query, "mine");
  search().clear();
  search().seedQuery("topic");
  EXPECT_EQ(state().query, "topic");
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  search().clear();
  // The query is empty again, so it is the spent seed alone that stops this call.
  search().seedQuery("again");  // seeded before
  EXPECT_TRUE(state().query.empty());
}

TEST(StockSearchStateCopy, ClearErrorWinsAndTheProviderNeverChanges) {
  StockSearchState s;
  s.provider = StockProvider::pexels;
  s.error = "old";
  // Both error and clearError are given here, and the result has no error.
  const StockSearchState next = s.copyWith({.query = "q", .error = "new", .clearError = true});
  EXPECT_EQ(next.provider, StockProvider::pexels);
  EXPECT_EQ(next.query, "q");
  EXPECT_FALSE(next.error.has_value());
  // A change that mentions neither error nor clearError leaves the old error in place.
  EXPECT_EQ(s.copyWith({.page = 4}).error, "old");
}

TEST(RecentSearches, LoadsTheFirstTenNonBlankEntriesAndWritesBackRemovals) {
  auto prefs = std::make_shared<toolkit::InMemoryPreferences>();
  std::vector<std::string> stored;
  for (int i = 0; i < 12; ++i) stored.push_back(" q" + std::to_string(i));
  // Both blanks land among the first ten stored entries. Cutting at ten before skipping blanks
  // would end at " q7"; skipping them first ends at " q9".
  stored.insert(stored.begin() + 3, "   ");
  stored.insert(stored.begin() + 7, "");
  ASSERT_EQ(stored.size(), 14u);
  prefs->setStringList(kRecentStockSearchesPreference, stored);
  RecentSearchesNotifier recent(prefs);
  ASSERT_EQ(recent.state().size(), 10u);
  EXPECT_EQ(recent.state().front(), " q0");  // kept untrimmed
  EXPECT_EQ(recent.state().back(), " q9");

  recent.remove("not there");
  EXPECT_EQ(prefs->getStringList(kRecentStockSearchesPreference)->size(), 14u);  // nothing written
  // A real removal writes the nine entries held in state, so the blanks and the unloaded " q10"
  // and " q11" leave the stored list too.
  recent.remove(" q4");
  EXPECT_EQ(recent.state().size(), 9u);
  EXPECT_EQ(*prefs->getStringList(kRecentStockSearchesPreference), recent.state());
  recent.clear();
  EXPECT_TRUE(recent.state().empty());
  // Clearing stores an empty list, so the preference still has a value to read.
  EXPECT_TRUE(prefs->getStringList(kRecentStockSearchesPreference)->empty());
}

}  // namespace
}  // namespace kestrune
