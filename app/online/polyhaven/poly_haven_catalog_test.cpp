/*
 * Runs the catalog against a scripted server, a real cache file and a fixed clock. Each cache test
 * puts a file of a chosen age or shape in place, or none, and then checks which listing comes
 * back. Cached and fresh ids differ, so the ids reveal the source, while the request count and the
 * file content show what was fetched and stored. The filter tests need neither server nor file.
 */
#include "app/online/polyhaven/poly_haven_catalog.h"

#include <gtest/gtest.h>

#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

constexpr std::int64_t kHour = 3600000;
// A fixed present, so that cache ages are exact: kNow - 71 * kHour is one hour inside the limit,
// kNow - 73 * kHour one hour past it.
constexpr std::int64_t kNow = 1800000000000;

const char* const kFresh = R"({"fresh_one": {"name": "Fresh One", "type": 0, "download_count": 9}})";

class PolyHavenCatalogTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    PolyHavenCatalog::debugNow = [] { return kNow; };
    // The default answer; tests that need a failing server route the same path again.
    server_.route("GET", "/assets", ScriptedResponse{.body = kFresh});
  }
  fs::path cacheFile() const { return data() / "polyhaven" / "hdris.json"; }
  // The two rows have 4 and 8 downloads, in the opposite order to their keys, so the expected
  // lists also show that the higher count comes first.
  void putCache(std::int64_t fetchedAt) {
    put(cacheFile(), json{{"fetchedAt", fetchedAt},
                          {"assets", {{"cached_one", {{"name", "Cached One"}, {"type", 0}, {"download_count", 4}}},
                                      {"cached_two", {{"name", "Cached Two"}, {"type", 0}, {"download_count", 8}}}}}}
                         .dump());
  }
  std::vector<std::string> idsOf(const std::vector<PolyHavenAsset>& assets) {
    std::vector<std::string> ids;
    for (const auto& a : assets) ids.push_back(a.id);
    return ids;
  }
};

TEST_F(PolyHavenCatalogTest, ACacheYoungerThan72HoursIsUsedWithoutARequest) {
  putCache(kNow - 71 * kHour);
  EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"cached_two", "cached_one"}));
  // No request at all: the file alone answered.
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(PolyHavenCatalogTest, AnOlderCacheIsRefreshedAndWrittenInTheApiShape) {
  putCache(kNow - 73 * kHour);
  EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"fresh_one"}));
  EXPECT_EQ(server_.requestCount(), 1u);
  await(JsonFileStore::settle());
  const json written = toolkit::parseJsonText<json>(get(cacheFile()));
  EXPECT_EQ(written["fetchedAt"], kNow);
  EXPECT_EQ(written["assets"]["fresh_one"]["name"], "Fresh One");
  // The scripted row has no authors, yet the file has an empty object: rows are written from the
  // parsed asset, not copied from the answer.
  EXPECT_EQ(written["assets"]["fresh_one"]["authors"], json::object());
  // Held for the rest of the run: no second request, whatever the clock says.
  PolyHavenCatalog::debugNow = [] { return kNow + 1000 * kHour; };
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"fresh_one"}));
  }
  EXPECT_EQ(server_.requestCount(), 1u);
}

// The failure must show in the log but not reach the caller.
TEST_F(PolyHavenCatalogTest, AStaleCacheIsServedWhenTheRefreshFails) {
  putCache(kNow - 73 * kHour);
  server_.route("GET", "/assets", ScriptedResponse{.status = 500});
  EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"cached_two", "cached_one"}));
  EXPECT_TRUE(logged("PolyHavenCatalog: serving the cached listing (Poly Haven answered 500)"));
  // The date stays old, since renewing it would make the stale rows pass as fresh.
  EXPECT_EQ(toolkit::parseJsonText<json>(get(cacheFile()))["fetchedAt"], kNow - 73 * kHour);
}

TEST_F(PolyHavenCatalogTest, WithoutACacheTheFailureReachesTheCallerAndTheNextCallTriesAgain) {
  // The request itself succeeds here; it is the unparsable body that must raise the exception.
  server_.route("GET", "/assets", ScriptedResponse{.body = "garbage"});
  EXPECT_THROW(await(PolyHavenCatalog::hdris(client_)), PolyHavenException);
  server_.route("GET", "/assets", ScriptedResponse{.body = kFresh});
  EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"fresh_one"}));
  // Two requests prove that the failed attempt left nothing in memory.
  EXPECT_EQ(server_.requestCount(), 2u);
}

// The broken file counts as no cache for reading, but its content has to survive the refresh byte
// for byte.
TEST_F(PolyHavenCatalogTest, AnUnreadableCacheIsRefreshedButNeverOverwritten) {
  put(cacheFile(), "{ not json");
  EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"fresh_one"}));
  await(JsonFileStore::settle());
  EXPECT_EQ(get(cacheFile()), "{ not json");
}

// The row itself parses; it is the missing fetchedAt that forces the request.
TEST_F(PolyHavenCatalogTest, ACacheWithoutUsableRowsOrDateCountsAsStale) {
  put(cacheFile(), json{{"assets", {{"x", {{"name", "X"}, {"type", 0}}}}}}.dump());
  EXPECT_EQ(idsOf(await(PolyHavenCatalog::hdris(client_))), (std::vector<std::string>{"fresh_one"}));
  EXPECT_EQ(server_.requestCount(), 1u);
}

// Uses the id as the name too, so a query can match through id, name, categories or tags without
// further setup.
PolyHavenAsset asset(std::string id, std::vector<std::string> categories, std::vector<std::string> tags) {
  PolyHavenAsset a;
  a.id = id;
  a.name = id;
  a.categories = std::move(categories);
  a.tags = std::move(tags);
  return a;
}

TEST(PolyHavenFilter, QueriesAndCategoriesNarrowTheList) {
  const std::vector<PolyHavenAsset> all = {asset("room", {"indoor", "studio"}, {"studio", "soft"}),
                                           asset("field", {"outdoor", "nature"}, {"grass"}),
                                           asset("garage", {"indoor"}, {"Concrete"})};
  // Blanks alone are no query, so the whole list comes back in its order.
  EXPECT_EQ(filterTextures(all, TextureBrowserFilter{"   ", std::nullopt}), all);
  EXPECT_EQ(filterTextures(all, TextureBrowserFilter{" Studio ", std::nullopt}), (std::vector<PolyHavenAsset>{all[0]}));
  // The tag is written "Concrete", so the match shows that the search text is lower-case like the
  // query.
  EXPECT_EQ(filterTextures(all, TextureBrowserFilter{"concrete", std::nullopt}), (std::vector<PolyHavenAsset>{all[2]}));
  EXPECT_EQ(filterTextures(all, TextureBrowserFilter{"", "indoor"}),
            (std::vector<PolyHavenAsset>{all[0], all[2]}));
  // "soft" fits only the room and "outdoor" only the field; since both must hold, nothing is left.
  EXPECT_EQ(filterTextures(all, TextureBrowserFilter{"soft", "outdoor"}).size(), 0u);
  // "indoor" occurs in two assets and leads; the three with one each stay in order of first
  // appearance.
  EXPECT_EQ(textureCategories(all), (std::vector<std::pair<std::string, int>>{
                                        {"indoor", 2}, {"studio", 1}, {"outdoor", 1}, {"nature", 1}}));
}

TEST(PolyHavenFilter, TheFilterStateTogglesAndCopies) {
  const TextureBrowserFilter f{.query = "q", .category = "a", .resolution = PolyHavenResolution::r4k};
  // The category "b" is given along with the clear flag, and the flag wins; query and resolution
  // are kept.
  EXPECT_EQ(f.copyWith(std::nullopt, std::string("b"), true), (TextureBrowserFilter{"q", std::nullopt, PolyHavenResolution::r4k}));
  EXPECT_EQ(f.copyWith(std::string("z")), (TextureBrowserFilter{"z", "a", PolyHavenResolution::r4k}));
  HdriBrowserFilterNotifier n;
  EXPECT_EQ(n.state(), TextureBrowserFilter{});
  EXPECT_EQ(n.state().resolution, PolyHavenResolution::r2k);
}

}  // namespace
}  // namespace kestrune::testing
