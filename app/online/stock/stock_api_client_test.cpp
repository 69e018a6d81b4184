/*
 * Checks StockApiClient against scripted answers of a local server: what it sends, how it reads
 * odd replies and which text each download failure gives. The fixture joins the client to a token
 * the getter reads at call time, and a test sets a route before awaiting the call that uses it.
 * Setting a route again for the same path replaces its answer, which lets one test try several
 * replies. The last test needs no server and covers the provider names, label and logo path.
 */
#include "app/online/stock/stock_api_client.h"

#include <gtest/gtest.h>

#include "app/online/account/backend_test_support_test.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/cut_off_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::await;
using toolkit::testing::ScriptedResponse;

class StockApiClientTest : public BackendTest {
 protected:
  std::optional<std::string> token = "r:abc";
  // The 400 ms limit applies to downloads only. It keeps the timeout case short, and the other
  // local answers have to arrive within it. The null client makes StockApiClient create its own.
  StockApiClient client{[this] { return token; }, nullptr, std::chrono::milliseconds(400)};
};

TEST_F(StockApiClientTest, SearchSendsItsParametersInOrderAndReadsThePage) {
  // Three entries give two photos, since the bare string is not an object. The numeric id 42
  // becomes "42", the width 640.9 is cut to 640 and the page 3.7 to 3.
  server.route("POST", "/api/functions/stockSearch",
               ScriptedResponse{.body = R"({"result":{"photos":[
                 {"id":42,"thumbUrl":"/img/t.jpg","insertUrl":"https://cdn.example/i.jpg","width":640.9,"height":480,
                  "authorName":"Ana","authorUrl":null,"downloadLocation":"https://api.example/dl/42"},
                 "not a photo",
                 {"id":"x/../y","insertUrl":null}],"page":3.7,"hasMore":false}})"});
  const StockSearchResult r = await(client.search(StockProvider::unsplash, " sea ", 2));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The body is compared as parsed JSON, not as text. The blanks around " sea " must survive, as
  // the query is sent untrimmed.
  EXPECT_EQ(toolkit::parseJsonText<json>(requests[0].body),
            (json{{"provider", "unsplash"}, {"query", " sea "}, {"page", 2}, {"perPage", 30}}));
  EXPECT_EQ(requests[0].header("X-Parse-Session-Token"), "r:abc");
  ASSERT_EQ(r.photos.size(), 2u);
  EXPECT_EQ(r.page, 3);
  EXPECT_FALSE(r.hasMore);
  const StockPhoto& p = r.photos[0];
  EXPECT_EQ(p.id, "42");
  EXPECT_EQ(p.provider, StockProvider::unsplash);
  EXPECT_EQ(p.thumbUrl, BackendConfig::origin() + "/img/t.jpg");  // the backend origin in front
  EXPECT_EQ(p.insertUrl, "https://cdn.example/i.jpg");             // absolute: kept
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  EXPECT_EQ(p.authorName, "Ana");
  EXPECT_EQ(p.authorUrl, "");
  EXPECT_EQ(p.downloadLocation, "https://api.example/dl/42");
  EXPECT_EQ(p.suggestedFileName(), "unsplash-42.jpg");
  // An id from outside never names another folder.
  EXPECT_EQ(r.photos[1].suggestedFileName(), "unsplash-x____y.jpg");
  // A null address stays empty and does not get the backend origin in front.
  EXPECT_EQ(r.photos[1].insertUrl, "");
}

TEST_F(StockApiClientTest, WithoutPageOrHasMoreThePageIsKeptAndPagingGoesOnWhilePhotosCome) {
  // With neither "page" nor "hasMore" in the answer, the requested 5 is kept and the single photo
  // makes hasMore true.
  server.route("POST", "/api/functions/stockSearch", ScriptedResponse{.body = R"({"result":{"photos":[{"id":1}]}})"});
  StockSearchResult r = await(client.search(StockProvider::pexels, "a", 5));
  EXPECT_EQ(r.page, 5);
  EXPECT_TRUE(r.hasMore);
  // A "photos" that is not an array counts as no photos, which also ends the paging.
  server.route("POST", "/api/functions/stockSearch", ScriptedResponse{.body = R"({"result":{"photos":"none"}})"});
  r = await(client.search(StockProvider::pexels, "a", 6));
  EXPECT_TRUE(r.photos.empty());
  EXPECT_FALSE(r.hasMore);
}

TEST_F(StockApiClientTest, DownloadsAndTheirFailures) {
  server.route("GET", "/img/ok.jpg", ScriptedResponse{.body = "JPEGDATA", .contentType = "image/jpeg"});
  server.route("GET", "/img/missing.jpg", ScriptedResponse{.status = 404, .body = "no"});
  server.route("GET", "/img/empty.jpg", ScriptedResponse{.body = ""});
  // The answer comes after 1500 ms, well past the fixture's 400 ms limit.
  server.route("GET", "/img/slow.jpg", ScriptedResponse{.body = "late", .delay = std::chrono::milliseconds(1500)});
  // The first address is allowed; only the target of the redirect, plain http to another machine,
  // is refused.
  server.route("GET", "/img/away.jpg",
               ScriptedResponse{.status = 302, .headers = {{"Location", "http://192.0.2.1/x.jpg"}}});
  const auto bytes = await(client.fetchBytes(server.url("/img/ok.jpg")));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "JPEGDATA");
  // No backend headers on a download.
  EXPECT_FALSE(server.requests().back().hasHeader("X-Parse-Application-Id"));

  // Pairs of address and exact message. The file address and the plain http address to another
  // machine are refused before a request is made, so they need no route.
  const std::pair<std::string, std::string> failures[] = {
      {server.url("/img/missing.jpg"), "Download failed (404)"},
      {server.url("/img/empty.jpg"), "Downloaded image was empty"},
      {server.url("/img/slow.jpg"), "Download timed out"},
      {"file:///etc/passwd", "Network error: the address must be https (or http to this machine)"},
      {"http://192.0.2.1/x.jpg", "Network error: the address must be https (or http to this machine)"},
      {server.url("/img/away.jpg"), "Network error: a redirect led to an address that is not allowed"},
  };
  // ADD_FAILURE is reached only when fetchBytes returned instead of throwing. An exception of
  // another type is not caught here and fails the test by itself.
  for (const auto& [url, message] : failures) {
    try {
      await(client.fetchBytes(url));
      ADD_FAILURE() << url;
    } catch (const StockDownloadException& e) {
      EXPECT_EQ(std::string(e.what()), message) << url;
      EXPECT_EQ(e.toString(), "StockDownloadException: " + message);
    }
  }
  // A port nobody listens on: the HTTP client's own error.
  try {
    // The rest of this message is Qt's own wording, so only the prefix is compared.
    await(client.fetchBytes("http://127.0.0.1:1/x.jpg"));
    ADD_FAILURE() << "closed port";
  } catch (const StockDownloadException& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Network error: ")) << e.what();
  }
}

TEST_F(StockApiClientTest, APictureCutOffPartWayIsANetworkErrorNotAShorterPicture) {
  // The head announces 100 bytes and 40 follow, so the status of 200 alone would let the part
  // through as a picture.
  toolkit::testing::CutOffHttpServer cut(
      {toolkit::testing::responseHead(200, 100, "Content-Type: image/jpeg\r\n") + std::string(40, 'j'),
       std::chrono::milliseconds(50)});
  // Qt's outcome depends on timing: a few rounds meet both of its ways.
  for (int round = 0; round < 8; ++round) {
    try {
      const auto bytes = await(client.fetchBytes(cut.url("/img/cut.jpg")));
      ADD_FAILURE() << "round " << round << ": took " << bytes.size() << " bytes of 100";
    } catch (const StockDownloadException& e) {
      // The message must be the same in every round, whichever way Qt reports the closed
      // connection.
      EXPECT_EQ(std::string(e.what()), "Network error: the connection closed after 40 of 100 bytes") << round;
    }
  }
}

TEST_F(StockApiClientTest, OnlyUnsplashPhotosWithALocationReportTheirDownload) {
  // The route answers with an error, so the one report that is sent also shows that a failure does
  // not reach the caller.
  server.route("POST", "/api/functions/stockTrackDownload", ScriptedResponse{.status = 500, .body = "{}"});
  StockPhoto unsplash{.id = "7", .provider = StockProvider::unsplash, .downloadLocation = "https://api.example/dl/7"};
  StockPhoto noLocation{.id = "8", .provider = StockProvider::unsplash};
  StockPhoto emptyLocation{.id = "9", .provider = StockProvider::unsplash, .downloadLocation = ""};
  StockPhoto pexels{.id = "10", .provider = StockProvider::pexels, .downloadLocation = "https://x"};
  // A missing location, an empty one and another provider each end trackDownload before a request,
  // which the empty request list below confirms.
  for (const StockPhoto& p : {noLocation, emptyLocation, pexels}) await(client.trackDownload(p));
  EXPECT_TRUE(server.requests().empty());
  await(client.trackDownload(unsplash));  // the failure is swallowed
  const auto r = server.requests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(toolkit::parseJsonText<json>(r[0].body),
            (json{{"provider", "unsplash"}, {"id", "7"}, {"downloadLocation", "https://api.example/dl/7"}}));
}

TEST_F(StockApiClientTest, ShowcaseBackdropsKeepOnlyKnownProviders) {
  // Five entries leave two: "flickr" is no known provider, "c" names none and 7 is not an object.
  // The kept ones stay in the order of the answer.
  server.route("POST", "/api/functions/showcaseBackdrops",
               ScriptedResponse{.body = R"({"result":{"photos":[{"id":"a","provider":"pixabay"},{"id":"b","provider":"flickr"},
                                          {"id":"c"},{"id":"d","provider":"pexels"},7]}})"});
  const auto photos = await(client.showcaseBackdrops());
  ASSERT_EQ(photos.size(), 2u);
  EXPECT_EQ(photos[0].provider, StockProvider::pixabay);
  EXPECT_EQ(photos[1].id, "d");
  // A call without parameters still sends an empty object as its body.
  EXPECT_EQ(toolkit::parseJsonText<json>(server.requests()[0].body), json::object());
  // Unlike a failed download report, a backend error here passes through to the caller.
  server.route("POST", "/api/functions/showcaseBackdrops", ScriptedResponse{.status = 400, .body = R"({"code":141,"error":"x"})"});
  EXPECT_THROW(await(client.showcaseBackdrops()), ParseException);
}

// The indexes pin the order of kStockProviders, so moving an entry fails here. The lookup by name
// is exact, and a capital letter is enough to find nothing.
TEST(StockProvider, NamesLabelsAndLogosInMenuOrder) {
  EXPECT_STREQ(stockProviderWireName(kStockProviders[0]), "pexels");
  EXPECT_STREQ(stockProviderWireName(kStockProviders[1]), "unsplash");
  EXPECT_STREQ(stockProviderWireName(kStockProviders[2]), "pixabay");
  EXPECT_EQ(stockProviderNamed("pixabay"), StockProvider::pixabay);
  EXPECT_EQ(stockProviderNamed("Pixabay"), std::nullopt);
  EXPECT_EQ(stockProviderLabel(StockProvider::unsplash), "Unsplash");
  EXPECT_EQ(stockProviderLogoAsset(StockProvider::pexels), "assets/images/stock/pexels.png");
}

}  // namespace
}  // namespace kestrune
