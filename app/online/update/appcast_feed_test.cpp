/*
 * Tests the way from a release feed's address to the newest release in it, against local servers
 * that answer late, too long, cut off or with the wrong status. The same failures look different
 * at each level: readFeed throws, diagnoseFeed turns the exception into one line of text, and
 * fetchLatestRelease gives no value. parseLatestRelease is tested on plain strings, without a
 * server. The feeds are assembled from small helpers, so a case shows little more than the part
 * that matters to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/online/account/backend_config.h"
#include "app/online/update/appcast_diagnosis.h"
#include "app/online/update/appcast_latest.h"
#include "app/online/update/feed_reader.h"
#include "toolkit/testing/cut_off_http_server.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;
using toolkit::testing::LoopbackHttpServer;
using toolkit::testing::ScriptedResponse;

constexpr const char* kPath = "/appcast-win.xml";

// Builds a feed with a single item. Both texts go in unescaped, so they must already be valid
// inside XML. With signed_ false the signature attribute is left out and the rest stays the same.
std::string feedWith(const std::string& enclosure, const std::string& version, bool signed_ = true) {
  return R"(<?xml version="1.0"?><rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel><item><title>Release</title>)"
         "<sparkle:version>" + version + "</sparkle:version>"
         R"(<enclosure url=")" + enclosure + R"(" length="10")" +
         (signed_ ? R"( sparkle:edSignature="c2lnbmF0dXJl")" : "") + R"( type="application/octet-stream"/>)"
         "</item></channel></rss>";
}

ScriptedResponse xml(std::string body, int status = 200) {
  return ScriptedResponse{.status = status, .body = std::move(body), .contentType = "application/rss+xml"};
}

TEST(DiagnoseFeed, NamesTheFirstProblemOfTheFeed) {
  LoopbackHttpServer server;
  const std::string url = server.url(kPath);
  const std::string installer = "https://downloads.example/Vellicor-1.3.0-Setup.exe";
  struct Case {
    const char* what;
    ScriptedResponse response;
    std::string answer;
  };
  // The cases follow the order of the checks: status, RSS body, item, readable release. The first
  // one fails several of them at once, having status 404 and a body without "<rss", and the status
  // must be the one that is named.
  const std::vector<Case> cases = {
      {"not published", ScriptedResponse{.status = 404, .body = "missing", .contentType = "text/plain"},
       "feed returned HTTP 404 for " + url + " - the appcast is probably not published yet"},
      {"an HTML page", ScriptedResponse{.body = "<html>sign in</html>", .contentType = "text/html"},
       "not an RSS feed (content-type: text/html) at " + url},
      {"no item", xml("<rss><channel><title>none yet</title></channel></rss>"), "feed has no <item> at " + url},
      {"no build in the version", xml(feedWith(installer, "1.3.0")),
       "feed has no release the Linux updater can read (an <item> with a sparkle:version ending in its build, such as "
       "1.3.0+42) at " + url},
      {"no version", xml(R"(<rss><channel><item><enclosure url=")" + installer + R"("/></item></channel></rss>)"),
       "feed has no release the Linux updater can read (an <item> with a sparkle:version ending in its build, such as "
       "1.3.0+42) at " + url},
      // What the Windows installer needs is no rule here: the Linux updater never downloads.
      {"no enclosure", xml("<rss><channel><item><sparkle:version>1.3.0+42</sparkle:version></item></channel></rss>"),
       "looks OK - " + url + " offers 1.3.0 (build 42)"},
      {"an archive", xml(feedWith("https://downloads.example/Vellicor.zip", "1.3.0+42")),
       "looks OK - " + url + " offers 1.3.0 (build 42)"},
      {"unsigned", xml(feedWith(installer, "1.3.0+42", false)), "looks OK - " + url + " offers 1.3.0 (build 42)"},
      {"a build alone with a display version",
       xml("<rss><channel><item><sparkle:version> 42 </sparkle:version><sparkle:shortVersionString>1.3"
           "</sparkle:shortVersionString></item></channel></rss>"),
       "looks OK - " + url + " offers 1.3 (build 42)"},
      {"the newest of two items",
       xml("<rss><channel><item><sparkle:version>1.2.0+40</sparkle:version></item><item><sparkle:version>1.3.0+42"
           "</sparkle:version></item></channel></rss>"),
       "looks OK - " + url + " offers 1.3.0 (build 42)"},
  };
  for (const Case& c : cases) {
    // Each case replaces the answer at the same path, which is why the expected texts can all be
    // built from one url.
    server.route("GET", kPath, c.response);
    EXPECT_EQ(await(diagnoseFeed(url)), c.answer) << c.what;
  }
}

TEST(DiagnoseFeed, SaysUnknownWhenTheAnswerHasNoContentType) {
  LoopbackHttpServer server;
  // The body has to lack "<rss", since the content type is only mentioned in that answer.
  server.route("GET", kPath, ScriptedResponse{.body = "plain words", .contentType = ""});
  const std::string answer = await(diagnoseFeed(server.url(kPath)));
  EXPECT_EQ(answer, "not an RSS feed (content-type: unknown) at " + server.url(kPath));
}

TEST(DiagnoseFeed, ExplainsAFeedThatCannotBeRead) {
  LoopbackHttpServer server;
  const std::string url = server.url(kPath);
  // The answer would take 20 seconds, but the limit of 100 ms below ends the wait, so the test
  // stays short.
  server.route("GET", kPath, ScriptedResponse{.body = feedWith("https://d.example/S.exe", "1.3.0+42"),
                                              .delay = std::chrono::seconds(20)});
  EXPECT_EQ(await(diagnoseFeed(url, std::chrono::milliseconds(100))),
            "could not reach " + url + ": the request timed out");

  // More than 1 MiB, announced or streamed without a length: refused, not read.
  const std::string huge = "<rss>" + std::string(kMaxFeedBytes, ' ') + "</rss>";
  // The two tags add 11 bytes to kMaxFeedBytes blanks, so this feed is just 11 bytes over the cap.
  server.route("GET", kPath, xml(huge));
  EXPECT_EQ(await(diagnoseFeed(url)), "could not reach " + url + ": feed larger than 1 MiB");
  // Sent in chunks, the body has no announced length, so the excess shows only in the bytes that
  // arrive.
  server.route("GET", kPath, ScriptedResponse{.body = huge, .contentType = "application/rss+xml", .chunkSize = 64 * 1024});
  EXPECT_EQ(await(diagnoseFeed(url)), "could not reach " + url + ": feed larger than 1 MiB");

  // A refused address is also answered with text: diagnoseFeed catches the exception from the
  // reading.
  const std::string refused = "ftp://127.0.0.1/appcast-win.xml";
  EXPECT_EQ(await(diagnoseFeed(refused)),
            "could not reach " + refused + ": the address must be https (or http to this machine)");
}

TEST(ReadFeed, ABodyOfExactlyTheCapIsRead) {
  LoopbackHttpServer server;
  std::string body = feedWith("https://d.example/S.exe", "1.3.0+42");
  // Pads the feed to the cap exactly. Together with the refusal of 11 bytes more in the test
  // above, this pins the limit as inclusive. The subtraction is unsigned and relies on the feed
  // being shorter than the cap.
  body.append(kMaxFeedBytes - body.size(), '\n');
  server.route("GET", kPath, ScriptedResponse{.body = body, .contentType = "application/rss+xml", .chunkSize = 100000});
  const FeedAnswer answer = await(readFeed(server.url(kPath), std::chrono::seconds(10)));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.size(), kMaxFeedBytes);
  EXPECT_EQ(answer.contentType, "application/rss+xml");
}

TEST(FetchLatestRelease, ReadsOnlyAWholeAnswerWithStatus200) {
  LoopbackHttpServer server;
  const std::string url = server.url(kPath);
  server.route("GET", kPath, xml(feedWith("https://d.example/S.exe", "1.3.0+42")));
  EXPECT_EQ(await(fetchLatestRelease(url)), (LatestRelease{"1.3.0", 42}));

  // The body is the same readable feed as before, so the status alone decides.
  server.route("GET", kPath, xml(feedWith("https://d.example/S.exe", "1.3.0+42"), 404));
  EXPECT_EQ(await(fetchLatestRelease(url)), std::nullopt) << "only 200 counts";

  // The start of a good feed with status 200 must not count as an answer when the rest is missing.
  server.route("GET", kPath, ScriptedResponse{.body = feedWith("https://d.example/S.exe", "1.3.0+42"),
                                              .contentType = "application/rss+xml", .cutOffAfter = 40});
  EXPECT_EQ(await(fetchLatestRelease(url)), std::nullopt) << "a body cut off part way";

  server.route("GET", kPath, ScriptedResponse{.body = "", .delay = std::chrono::seconds(20)});
  EXPECT_EQ(await(fetchLatestRelease(url, std::chrono::milliseconds(100))), std::nullopt) << "timed out";

  int closedPort = 0;
  {
    // The server lives only inside this block. Its port was free to listen on and is closed once
    // the block ends, so the request below finds nobody there and must give no value rather than
    // throw.
    LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  EXPECT_EQ(await(fetchLatestRelease("http://127.0.0.1:" + std::to_string(closedPort) + kPath)), std::nullopt);
}

TEST(ReadFeed, AFeedCutOffPartWayIsAFailureNotAShorterFeed) {
  const std::string feed = feedWith("https://d.example/S.exe", "1.3.0+42");
  // The head announces the whole length and 40 bytes follow. Those 40 already contain "<rss" but
  // no "<item", so taking them as the feed would lead to the wrong diagnosis that it has no item.
  toolkit::testing::CutOffHttpServer cut(
      {toolkit::testing::responseHead(200, feed.size(), "Content-Type: application/rss+xml\r\n") +
           feed.substr(0, 40),
       std::chrono::milliseconds(50)});
  // Qt's outcome depends on timing: a few rounds meet both of its ways.
  for (int round = 0; round < 8; ++round) {
    try {
      const FeedAnswer answer = await(readFeed(cut.url(kPath), std::chrono::seconds(10)));
      ADD_FAILURE() << "round " << round << ": read " << answer.body.size() << " bytes as the feed";
    } catch (const FeedReadError& e) {
      EXPECT_EQ(std::string(e.what()), "the connection closed after 40 of " + std::to_string(feed.size()) + " bytes")
          << round;
    }
  }
}

TEST(FetchLatestRelease, ReadsNothingWithoutAPermittedFeed) {
  LoopbackHttpServer server;
  server.route("GET", kPath, xml(feedWith("https://d.example/S.exe", "1.3.0+42")));
  // An empty setting, a local file and plain http to another machine: none may be read, and
  // fetchLatestRelease, called without an address, takes the one in the settings.
  for (const std::string& setting : std::vector<std::string>{"", "file:///tmp/appcast-win.xml",
                                                             "http://updates.example" + std::string(kPath)}) {
    setBackendSettingsForTesting(BackendSettings{.updateFeedUrl = setting});
    EXPECT_EQ(await(fetchLatestRelease()), std::nullopt) << setting;
  }
  setBackendSettingsForTesting(BackendSettings{.updateFeedUrl = server.url(kPath)});
  EXPECT_EQ(await(fetchLatestRelease()), (LatestRelease{"1.3.0", 42}));
  // The single request belongs to the permitted address just above; the refused settings added
  // none.
  EXPECT_EQ(server.requestCount(kPath), 1u);
  // The settings outlast the test unless they are put back. The checks above use EXPECT, so a
  // failed one still lets the test get here.
  setBackendSettingsForTesting(std::nullopt);
}

// These three build fragments that the cases join freely. A case that needs an attribute or a
// different tag writes the item by hand.
std::string item(const std::string& inner) { return "<item>" + inner + "</item>"; }
std::string version(const std::string& v) { return "<sparkle:version>" + v + "</sparkle:version>"; }
std::string shortVersion(const std::string& v) {
  return "<sparkle:shortVersionString>" + v + "</sparkle:shortVersionString>";
}

TEST(ParseLatestRelease, TakesTheHighestBuildWithADisplayVersion) {
  struct Case {
    const char* what;
    std::string feed;
    std::optional<LatestRelease> expected;
  };
  // The text before the first "+" is the display version and the integer after the last one is the
  // build: "1.3.0+rc+43" gives 1.3.0 and 43. A short version string replaces the display version.
  // An item lacking either part is skipped, so "+45" and a bare "42" give nothing, while "42" with
  // the short version 1.3.0 is a release. The highest build wins wherever it stands, and with
  // equal builds the first item stays.
  const std::vector<Case> cases = {
      {"highest build", item(version("1.2.0+40")) + item(version("1.3.0+42")), LatestRelease{"1.3.0", 42}},
      {"highest first", item(version("1.3.0+42")) + item(version("1.2.0+40")), LatestRelease{"1.3.0", 42}},
      {"short version string wins", item(version("1.3.0+42") + shortVersion(" 1.3 ")), LatestRelease{"1.3", 42}},
      {"no build: skipped", item(version("1.3.0")), std::nullopt},
      {"build alone has no display version", item(version("42")), std::nullopt},
      {"build alone with a short version", item(version("42") + shortVersion("1.3.0")), LatestRelease{"1.3.0", 42}},
      {"ties keep the first", item(version("1.3.0+42")) + item(version("1.3.1+42")), LatestRelease{"1.3.0", 42}},
      {"the last + gives the build", item(version("1.3.0+rc+43")), LatestRelease{"1.3.0", 43}},
      {"blanks are trimmed", item(version("  1.4.0 + 44\n")), LatestRelease{"1.4.0", 44}},
      {"non-integer build skipped", item(version("1.3.0+4x")) + item(version("1.0.0+1")), LatestRelease{"1.0.0", 1}},
      {"empty display version skipped", item(version("+45")), std::nullopt},
      {"attributes on the item", "<item id=\"a\">" + version("2.0.0+50") + "</item>", LatestRelease{"2.0.0", 50}},
      {"<items> is no item", "<items>" + version("2.0.0+50") + "</items>", std::nullopt},
      {"version outside any item", version("2.0.0+50"), std::nullopt},
      {"no items", "<rss></rss>", std::nullopt},
  };
  // The wrapping is the same for all cases, so a version outside an item still sits inside the
  // channel and must be ignored there.
  for (const Case& c : cases) EXPECT_EQ(parseLatestRelease("<rss><channel>" + c.feed + "</channel></rss>"), c.expected) << c.what;
  EXPECT_EQ((LatestRelease{"1.3.0", 42}).toString(), "LatestRelease(1.3.0+42)");
}

}  // namespace
}  // namespace kestrune
