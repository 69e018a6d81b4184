/*
 * Runs the client against a scripted local server and checks its records, error texts and
 * requests. Most tests use the PolyHavenTest fixture: they route an answer to a path, await a
 * client call and compare the result, and some also look at what the server received. Clients with
 * special options are built inside the tests that need them. The last test sends nothing and
 * covers attribution values and option handling.
 */
#include "app/online/polyhaven/poly_haven_client.h"

#include <gtest/gtest.h>

#include "app/online/polyhaven/poly_haven_test_support_test.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

// Returns the error text, or a marker that matches no expected message, so that a call which
// wrongly succeeds shows up as a readable mismatch.
std::string expectFailure(QCoro::Task<std::vector<PolyHavenAsset>>&& task) {
  try {
    await(std::move(task));
  } catch (const PolyHavenException& e) {
    return e.what();
  }
  return "(no failure)";
}

// Two usable rows and six that must be skipped, each for its own reason. The less downloaded room
// comes first both here and in id order, so only the sort can put the hill ahead of it.
const char* const kListing = R"({
  "small_room": {"name": "Small Room", "type": 0, "download_count": 10, "categories": ["indoor"],
                 "tags": ["Studio", "soft"], "authors": {"Ann Lee": "All", "Bo": "Photo"},
                 "max_resolution": [8192, 4096], "thumbnail_url": "https://cdn.test/t.png"},
  "sunny_hill": {"name": "Sunny Hill", "type": 0, "download_count": 500.7, "polycount": 3},
  "no_name": {"type": 0, "download_count": 1},
  "empty_name": {"name": "", "type": 0},
  "odd_type": {"name": "Odd", "type": 7},
  "fraction_type": {"name": "Frac", "type": 0.5},
  "../escape": {"name": "Escape", "type": 0},
  "not_a_row": 3
})";

TEST_F(PolyHavenTest, ListingReadsRowsMostDownloadedFirstAndSkipsUnusableOnes) {
  server_.route("GET", "/assets", ScriptedResponse{.body = kListing});
  const auto assets = await(client_->listHdris());
  ASSERT_EQ(assets.size(), 2u);
  EXPECT_EQ(assets[0].id, "sunny_hill");
  // 500.7 in the listing; the fraction is cut, not rounded.
  EXPECT_EQ(assets[0].downloadCount, 500);
  EXPECT_EQ(assets[0].polycount, 3);
  const PolyHavenAsset& room = assets[1];
  EXPECT_EQ(room.name, "Small Room");
  // Only the keys of the authors object are kept; "All" and "Photo" are dropped.
  EXPECT_EQ(room.authors, (std::vector<std::string>{"Ann Lee", "Bo"}));
  EXPECT_EQ(room.largestResolution, 8192);
  EXPECT_EQ(room.thumbnail, "https://cdn.test/t.png");
  // Tags come before categories, and "Studio" is lowered along with the name.
  EXPECT_EQ(room.searchText(), "small_room small room studio soft indoor");
  // The smaller 4096 is not kept, so the written pair repeats the larger number.
  EXPECT_EQ(room.toRowJson()["max_resolution"], json::array({8192, 8192}));
  EXPECT_FALSE(room.toRowJson().contains("polycount"));
  // The row differs from the original one, yet reading it gives an equal asset, which is what a
  // cache of rows relies on.
  EXPECT_EQ(PolyHavenAsset::fromJson(room.id, room.toRowJson()), room);
  EXPECT_EQ(room.attribution(), (PolyHavenAttribution{"small_room", "Small Room", {"Ann Lee", "Bo"}}));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The route names only the path, so the query has to be checked on the recorded request.
  EXPECT_EQ(requests[0].target, "/assets?t=hdris");
  EXPECT_EQ(requests[0].header("User-Agent"), "Kestrune/2.5.0 (https://example.test)");
}

TEST_F(PolyHavenTest, ListingFailuresSayWhatWentWrong) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    std::string message;
  };
  // The 503 answer carries a valid empty listing, so it fails only if the status is looked at
  // before the body. In the last two cases the row is usable apart from one field, which shows
  // that a wrong type fails the listing instead of skipping the row.
  const std::vector<Case> cases = {
      {"status", ScriptedResponse{.status = 503, .body = "{}"}, "Poly Haven answered 503"},
      {"not JSON", ScriptedResponse{.body = "<html>"}, "Poly Haven sent something unreadable"},
      {"not an object", ScriptedResponse{.body = "[1, 2]"}, "Poly Haven sent something unreadable"},
      {"count as text", ScriptedResponse{.body = R"({"a": {"name": "A", "type": 0, "download_count": "9"}})"},
       "Poly Haven sent something unreadable"},
      {"thumbnail as number", ScriptedResponse{.body = R"({"a": {"name": "A", "type": 0, "thumbnail_url": 4}})"},
       "Poly Haven sent something unreadable"},
  };
  for (const Case& c : cases) {
    // The same path gets a new answer on each turn, so the cases must run one after another.
    server_.route("GET", "/assets", c.response);
    EXPECT_EQ(expectFailure(client_->listHdris()), c.message) << c.name;
  }
}

TEST_F(PolyHavenTest, AnUnansweredListingIsUnreachable) {
  // The answer takes ten times as long as the 150 ms this client waits, which leaves slow machines
  // some room.
  server_.route("GET", "/assets", ScriptedResponse{.body = "{}", .delay = std::chrono::milliseconds(1500)});
  auto impatient = makeClient(std::chrono::milliseconds(150));
  try {
    await(impatient->listHdris());
    ADD_FAILURE() << "listed";
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Could not reach Poly Haven (the request timed out)");
    EXPECT_TRUE(e.unreachable());
    EXPECT_EQ(e.toString(), "PolyHavenException: Could not reach Poly Haven (the request timed out)");
  }
  PolyHavenClient::Options o;
  // A loopback port where no server is expected, so the connection itself fails.
  o.apiBase = "http://127.0.0.1:1";
  PolyHavenClient refused("1", o);
  const std::string message = expectFailure(refused.listHdris());
  // Only the start is compared, since the reason in parentheses comes from the network layer and
  // may vary.
  EXPECT_EQ(message.rfind("Could not reach Poly Haven (", 0), 0u) << message;
  // The address setting is checked before anything is sent.
  o.apiBase = "ftp://127.0.0.1:1";
  PolyHavenClient ftp("1", o);
  EXPECT_EQ(expectFailure(ftp.listHdris()),
            "Could not reach Poly Haven (the address must be https (or http to this machine))");
}

TEST_F(PolyHavenTest, HdrFilesFallBackToOtherResolutionsLargestFirst) {
  server_.route("GET", "/files/two_res", ScriptedResponse{.body = fileList("two_res", {"1k", "2k"})});
  server_.route("GET", "/files/all_res", ScriptedResponse{.body = fileList("all_res", {"1k", "2k", "4k"})});
  server_.route("GET", "/files/only_1k", ScriptedResponse{.body = fileList("only_1k", {"1k"})});
  struct Case {
    std::string id;
    PolyHavenResolution asked;
    std::string got;
  };
  // Covers both paths: a resolution that exists is taken as asked, even when larger ones are
  // there, and a missing 4k falls to 2k or, failing that, to 1k.
  const std::vector<Case> cases = {
      {"two_res", PolyHavenResolution::r4k, "two_res_2k"}, {"two_res", PolyHavenResolution::r1k, "two_res_1k"},
      {"all_res", PolyHavenResolution::r1k, "all_res_1k"}, {"all_res", PolyHavenResolution::r2k, "all_res_2k"},
      {"only_1k", PolyHavenResolution::r4k, "only_1k_1k"},
  };
  for (const Case& c : cases) {
    const auto ref = await(client_->hdriFile(c.id, c.asked));
    ASSERT_TRUE(ref) << c.id;
    EXPECT_EQ(ref->url, server_.url("/dl/" + c.got + ".hdr"));
    EXPECT_EQ(ref->size, 10);
  }
}

TEST_F(PolyHavenTest, FileListsWithoutAnHdrGiveNothing) {
  // In order: not an object, no "hdr" entry, an empty address, a checksum of the wrong type, no
  // "hdri" section. Routes b and c hold only 1k while 2k is asked for, so the fallback has to
  // reject them too.
  server_.route("GET", "/files/a", ScriptedResponse{.body = "[]"});
  server_.route("GET", "/files/b", ScriptedResponse{.body = R"({"hdri": {"1k": {"exr": {"url": "x"}}}})"});
  server_.route("GET", "/files/c", ScriptedResponse{.body = R"({"hdri": {"1k": {"hdr": {"url": ""}}}})"});
  server_.route("GET", "/files/d", ScriptedResponse{.body = R"({"hdri": {"2k": {"hdr": {"url": "u", "md5": 5}}}})"});
  server_.route("GET", "/files/e", ScriptedResponse{.body = R"({"textures": {}})"});
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    EXPECT_FALSE(await(client_->hdriFile(id, PolyHavenResolution::r2k))) << id;
  }
  // Text that is not JSON is an error, unlike the well-formed lists above that merely lack a file.
  server_.route("GET", "/files/f", ScriptedResponse{.body = "nope"});
  try {
    await(client_->hdriFile("f", PolyHavenResolution::r2k));
    ADD_FAILURE();
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Poly Haven sent something unreadable");
  }
  // A missing asset is also reported as an error, not as an empty result.
  server_.route("GET", "/files/g", ScriptedResponse{.status = 404});
  try {
    await(client_->hdriFile("g", PolyHavenResolution::r2k));
    ADD_FAILURE();
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Poly Haven answered 404");
  }
}

TEST_F(PolyHavenTest, UnsafeIdsAreRefusedBeforeAnyRequest) {
  // Includes an escaped slash, which fails on its percent sign, an accented letter given as two
  // UTF-8 bytes, and a length one above the limit of 128.
  for (const std::string& id : std::vector<std::string>{"", "../etc", "a/b", "a%2Fb", "a b", "x?y=1", std::string(129, 'a'), "caf\xc3\xa9"}) {
    EXPECT_FALSE(isSafePolyHavenId(id)) << id;
    EXPECT_FALSE(await(client_->hdriFile(id, PolyHavenResolution::r1k))) << id;
  }
  // An empty result alone could also come from a server answer; the count proves that nothing was
  // sent.
  EXPECT_EQ(server_.requestCount(), 0u);
  for (const std::string& id : std::vector<std::string>{"a", "Kloppenheim-06", "studio_small_09", std::string(128, 'z')}) {
    EXPECT_TRUE(isSafePolyHavenId(id)) << id;
  }
}

TEST_F(PolyHavenTest, DownloadsGiveTheBytesOrSayWhy) {
  // The length is given explicitly because the zero byte would otherwise end the text after two
  // bytes.
  server_.route("GET", "/dl/x.hdr", ScriptedResponse{.body = std::string("\x01\x02\0\x03", 4)});
  EXPECT_EQ(await(client_->download(server_.url("/dl/x.hdr"))), (std::vector<std::uint8_t>{1, 2, 0, 3}));
  EXPECT_EQ(server_.requests().back().header("User-Agent"), "Kestrune/2.5.0 (https://example.test)");
  auto failure = [&](const std::string& url) -> std::string {
    try {
      await(client_->download(url));
    } catch (const PolyHavenException& e) {
      return e.what();
    }
    return "(downloaded)";
  };
  server_.route("GET", "/dl/gone.hdr", ScriptedResponse{.status = 410});
  EXPECT_EQ(failure(server_.url("/dl/gone.hdr")), "Download answered 410");
  // The connection breaks after 100 of 5000 bytes, and the part received must not be passed off as
  // a whole file.
  server_.route("GET", "/dl/cut.hdr", ScriptedResponse{.body = std::string(5000, 'x'), .cutOffAfter = 100});
  EXPECT_EQ(failure(server_.url("/dl/cut.hdr")).rfind("Download failed (", 0), 0u);
  // A body past its cap is refused as it arrives: past the listed size and its margin
  // (1 MiB here), and past the largest download whatever the list says.
  const std::string twoMegabytes(std::size_t{2} << 20, 'h');
  // Sent in 32 pieces of 64 KiB, so the cap is tested while the body is still arriving.
  server_.route("GET", "/dl/big.hdr", ScriptedResponse{.body = twoMegabytes, .chunkSize = 65536});
  EXPECT_EQ(failure(server_.url("/dl/big.hdr")), "(downloaded)");  // nothing listed, within the largest
  try {
    // The cap is 1000 + 1048576 = 1049576 bytes, about half of the 2097152 being sent.
    await(client_->download(server_.url("/dl/big.hdr"), 1000));
    ADD_FAILURE() << "downloaded";
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Download refused: more than " + std::to_string(1000 + (1 << 20)) + " bytes");
    // The server did answer, so a refusal by size must not look like a connection problem.
    EXPECT_FALSE(e.unreachable());
  }
  // With the true size listed, the cap is 3 MiB and the whole body passes.
  EXPECT_EQ(await(client_->download(server_.url("/dl/big.hdr"), std::int64_t{2} << 20)).size(), twoMegabytes.size());
  PolyHavenClient::Options small;
  small.apiBase = server_.baseUrl();
  // Below the listed 2 MiB, so the margin plays no part and the maximum itself is the cap.
  small.maxDownloadBytes = 100000;
  PolyHavenClient capped("2.5.0", small);
  try {
    await(capped.download(server_.url("/dl/big.hdr"), std::int64_t{2} << 20));
    ADD_FAILURE() << "downloaded";
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Download refused: more than 100000 bytes");
  }
  const std::size_t before = server_.requestCount();
  // A file list is outside input: only web addresses are fetched.
  EXPECT_EQ(failure("file:///etc/passwd"), "Download failed (the address must be https (or http to this machine))");
  // Plain http is accepted for this machine alone, as the test server's own addresses show.
  EXPECT_EQ(failure("http://example.test/x.hdr"), "Download failed (the address must be https (or http to this machine))");
  EXPECT_EQ(server_.requestCount(), before);
}

TEST(PolyHavenValues, AttributionsReadBackAndCompareByAllFields) {
  const PolyHavenAttribution a{"id_1", "Name", {"X", "Y"}};
  EXPECT_EQ(PolyHavenAttribution::fromJson(a.toJson()), a);
  // The order of the authors counts, both for equality and for the hash below.
  EXPECT_NE(a, (PolyHavenAttribution{"id_1", "Name", {"Y", "X"}}));
  EXPECT_NE(a.hashCode(), (PolyHavenAttribution{"id_1", "Name", {"Y", "X"}}).hashCode());
  // The asset id is the one required field: empty or missing, it gives nothing.
  EXPECT_FALSE(PolyHavenAttribution::fromJson(json{{"assetId", ""}}));
  EXPECT_FALSE(PolyHavenAttribution::fromJson(json{{"name", "n"}}));
  // An absent name is the asset id; authors keep only the texts of a list.
  EXPECT_EQ(PolyHavenAttribution::fromJson(json{{"assetId", "z"}}), (PolyHavenAttribution{"z", "z", {}}));
  // A name that is present but empty stays empty; only an absent one is replaced by the id. The
  // number among the authors is dropped.
  EXPECT_EQ(PolyHavenAttribution::fromJson(json{{"assetId", "z"}, {"name", ""}, {"authors", {"A", 1, "B"}}}),
            (PolyHavenAttribution{"z", "", {"A", "B"}}));
  // A single text in place of the list gives no authors, not one.
  EXPECT_EQ(PolyHavenAttribution::fromJson(json{{"assetId", "z"}, {"authors", "A"}}), (PolyHavenAttribution{"z", "z", {}}));
  PolyHavenClient::Options o;
  // The slash at the end must be gone from apiBase, and the empty site must leave no empty
  // parentheses in the user agent.
  o.apiBase = "https://api.test/";
  o.siteUrl = "";
  PolyHavenClient noSite("3.1", o);
  EXPECT_EQ(noSite.userAgent(), "Kestrune/3.1");
  EXPECT_EQ(noSite.apiBase(), "https://api.test");
}

}  // namespace
}  // namespace kestrune::testing
