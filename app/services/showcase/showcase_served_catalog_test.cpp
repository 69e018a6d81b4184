// The served catalog against the loopback stand-in, in a temporary data folder: the cache
// and its reading rules, the one refresh per instance with "since", the merge of changed
// rows into the cached ones, and the catalog provider built again once after a refresh
// that wrote.
#include <gtest/gtest.h>

#include "app/services/showcase/showcase_asset_providers.h"
#include "app/services/showcase/showcase_backend_stand_in_test.h"
#include "app/services/showcase/showcase_served_catalog.h"
#include "toolkit/async/detach.h"
#include "app/viewer_client/viewer/one_shot.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
namespace fs = std::filesystem;
using toolkit::testing::ScriptedResponse;

// Two built-in devices. Their order matters, because the tests compare whole label lists, and the
// laptop is the entry that a served row must not replace.
constexpr const char* kBuiltIn = R"({"assets": {
  "phone_a": {"kind": "device", "format": "glb", "scene": "iphone", "label": "Phone A"},
  "macbook_pro": {"kind": "device", "format": "glb", "scene": "mac", "label": "Laptop"}
}})";

// The two rows differ only in their label, so the label alone tells which row won after a merge or
// an overlay.
const nlohmann::ordered_json kRowB = {{"kind", "device"}, {"format", "glb"}, {"label", "Phone B"}};
const nlohmann::ordered_json kRowC = {{"kind", "device"}, {"format", "glb"}, {"label", "Phone C"}};

// Fixture that joins the real Parse door to the loopback server, with helpers to plant a cache
// file, script the backend's answer and look at what was asked.
class ShowcaseServedCatalogTest : public stand_in::StandInTest {
 public:
  fs::path cacheFile() const { return showcase() / "served_catalog.json"; }

  // Each call makes a fresh instance that hasn't refreshed yet. No cache-file function is passed,
  // so the default location is used, which has to be the file that cacheFile() names.
  std::shared_ptr<ShowcaseServedCatalog> served() {
    return std::make_shared<ShowcaseServedCatalog>(
        std::make_shared<ParseShowcaseCatalogDoor>(client),
        []() -> QCoro::Task<ShowcaseAssetCatalog> { co_return *ShowcaseAssetCatalog::parse(kBuiltIn); });
  }
  // The payload is wrapped in "result", the envelope the cloud function's answer comes in. Calling
  // this again replaces the earlier answer for the route.
  void answer(const nlohmann::json& result) {
    server.route("POST", "/api/functions/showcaseCatalog",
                 ScriptedResponse{.body = nlohmann::json{{"result", result}}.dump()});
  }
  void cache(const nlohmann::ordered_json& content) { put(cacheFile(), content.dump()); }
  // Reads the first catalog request only, so it suits tests with a single refresh. None means the
  // backend was not asked at all.
  std::optional<std::int64_t> askedSince() const {
    for (const auto& r : server.requests()) {
      if (r.path == "/api/functions/showcaseCatalog")
        return toolkit::parseJsonText<nlohmann::json>(r.body).at("since").get<int64_t>();
    }
    return std::nullopt;
  }
  // Entries become "id=label" in catalog order, so one comparison checks which entries exist,
  // their order and which row won.
  static std::vector<std::string> labels(const ShowcaseAssetCatalog& c) {
    std::vector<std::string> out;
    for (const auto& e : c.entries()) out.push_back(e.id + "=" + e.label);
    return out;
  }
};

TEST_F(ShowcaseServedCatalogTest, WithoutCacheAndNetworkTheBuiltInCatalogServes) {
  // The settings are swapped before the instance is used. The refresh must then end as false with
  // a log line, not as an exception, and must leave no cache file behind.
  setBackendSettingsForTesting(BackendSettings{"", "", "", ""});
  auto s = served();
  EXPECT_EQ(labels(await(s->load())), (std::vector<std::string>{"phone_a=Phone A", "macbook_pro=Laptop"}));
  EXPECT_FALSE(await(s->refreshOnce()));
  EXPECT_TRUE(logged("[showcase] fine: served catalog not refreshed - "));
  EXPECT_FALSE(fs::exists(cacheFile()));
}

// One refresh from a given cache and answer: what it asks, reports and leaves on disk.
struct RefreshCase {
  const char* name;
  // Raw text rather than JSON, so a case can plant a malformed cache and the test can compare the
  // file byte for byte afterwards.
  std::optional<std::string> cacheText;  // none: no cache file
  nlohmann::json answer;
  std::int64_t expectSince;
  bool expectWrote;
  std::optional<nlohmann::ordered_json> expectCache;  // none: the file is as before
};

class ShowcaseServedCatalogRefresh : public ShowcaseServedCatalogTest,
                                     public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(ShowcaseServedCatalogRefresh, AsksSinceTheCachedVersion) {
  const auto& c = GetParam();
  if (c.cacheText) put(cacheFile(), *c.cacheText);
  answer(c.answer);
  auto s = served();
  EXPECT_EQ(await(s->refreshOnce()), c.expectWrote);
  // An optional is compared with a number, so this also fails when no request reached the server.
  EXPECT_EQ(askedSince(), c.expectSince);
  if (c.expectCache) {
    // Row contents as written (the client's JSON does not keep key order inside rows), and
    // the rows in their order: replaced ones in place, new ones after them.
    const auto written = toolkit::parseJsonText<nlohmann::ordered_json>(get(cacheFile()));
    EXPECT_EQ(toolkit::parseJsonText<nlohmann::json>(written.dump()),
              toolkit::parseJsonText<nlohmann::json>(c.expectCache->dump()));
    std::vector<std::string> order, expectedOrder;
    for (const auto& [id, row] : written["assets"].items()) order.push_back(id);
    for (const auto& [id, row] : (*c.expectCache)["assets"].items()) expectedOrder.push_back(id);
    EXPECT_EQ(order, expectedOrder);
  } else if (c.cacheText) {
    // The exact text must survive: even rewriting the same rows with other spacing would fail
    // here.
    EXPECT_EQ(get(cacheFile()), *c.cacheText);
  } else {
    EXPECT_FALSE(fs::exists(cacheFile()));
  }
  // Holds for every case: the temporary file was either renamed into place or never created.
  EXPECT_FALSE(fs::exists(fs::path(cacheFile()) += ".tmp"));
}

// Built from kRowB while the program starts, and such objects are initialised in file order, so
// this has to stay below the rows.
const std::string kCache7 =
    nlohmann::ordered_json{{"version", 7}, {"assets", {{"phone_b", kRowB}}}}.dump();

// The cases differ in the version asked from and in whether a file is written. "Unchanged" carries
// a row as well, to show that the flag wins over it. In the merge case phone_b takes the new row
// but keeps its first place, and phone_c follows it. With a text version in the cache the old rows
// don't count either: the refresh asks from 0 and writes phone_c alone, without phone_b.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseServedCatalogRefresh,
    ::testing::Values(
        RefreshCase{"Unchanged", kCache7, {{"unchanged", true}, {"version", 7}, {"assets", {{"x", kRowC}}}}, 7, false,
                    std::nullopt},
        // The answer holds only what changed: the cached row stays beside the new one.
        RefreshCase{"NewRowsMergeIntoTheCache", kCache7,
                    {{"version", 8}, {"assets", {{"phone_c", kRowC}, {"phone_b", kRowC}}}}, 7, true,
                    nlohmann::ordered_json{{"version", 8}, {"assets", {{"phone_b", kRowC}, {"phone_c", kRowC}}}}},
        RefreshCase{"OnlyTrueMeansUnchanged", std::nullopt,
                    {{"unchanged", "yes"}, {"version", 8}, {"assets", {{"phone_c", kRowC}}}}, 0, true,
                    nlohmann::ordered_json{{"version", 8}, {"assets", {{"phone_c", kRowC}}}}},
        RefreshCase{"NoCacheWritesTheAnswer", std::nullopt, {{"version", 8}, {"assets", {{"phone_c", kRowC}}}}, 0,
                    true, nlohmann::ordered_json{{"version", 8}, {"assets", {{"phone_c", kRowC}}}}},
        RefreshCase{"EmptyAssetsWriteNothing", kCache7, {{"version", 8}, {"assets", nlohmann::json::object()}}, 7,
                    false, std::nullopt},
        RefreshCase{"AVersionThatIsNoIntegerWritesNothing", kCache7, {{"version", "8"}, {"assets", {{"x", kRowC}}}},
                    7, false, std::nullopt},
        RefreshCase{"ATextVersionInTheCacheIsNoCache",
                    std::string(R"({"version": "7", "assets": {"phone_b": {"kind": "device", "format": "glb"}}})"),
                    {{"version", 8}, {"assets", {{"phone_c", kRowC}}}}, 0, true,
                    nlohmann::ordered_json{{"version", 8}, {"assets", {{"phone_c", kRowC}}}}}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

TEST_F(ShowcaseServedCatalogTest, LoadOverlaysTheCachedRowsAndIgnoresBadCaches) {
  // The cached order differs from the built-in one on purpose. The result keeps phone_a and
  // macbook_pro in their built-in places and adds phone_b at the end.
  cache({{"version", 7}, {"assets", {{"phone_b", kRowB}, {"macbook_pro", kRowC}, {"phone_a", kRowC}}}});
  auto s = served();
  // Served rows replace and extend, but never the built-in laptop.
  EXPECT_EQ(labels(await(s->load())),
            (std::vector<std::string>{"phone_a=Phone C", "macbook_pro=Laptop", "phone_b=Phone B"}));
  // The same instance is used for all the bad files, since each load reads the file anew. Nothing
  // of the rows loaded before may remain.
  put(cacheFile(), "{not json");
  EXPECT_EQ(labels(await(s->load())), (std::vector<std::string>{"phone_a=Phone A", "macbook_pro=Laptop"}));
  EXPECT_TRUE(logged("[showcase] fine: served catalog unreadable - "));
  put(cacheFile(), R"({"version": "7", "assets": {"phone_b": {"kind": "device", "format": "glb"}}})");
  // Two entries are the built-in ones alone, so phone_b from the rejected cache was not added.
  EXPECT_EQ(labels(await(s->load())).size(), 2u);
  // Here the version is valid but the assets are a list, which must reject the whole cache just
  // the same.
  put(cacheFile(), R"({"version": 7, "assets": []})");
  EXPECT_EQ(labels(await(s->load())).size(), 2u);
}

TEST_F(ShowcaseServedCatalogTest, OneRefreshPerInstance) {
  cache({{"version", 7}, {"assets", {{"phone_b", kRowB}}}});
  // The delay keeps the first refresh waiting for its answer while the second caller arrives, so
  // the two really overlap.
  server.route("POST", "/api/functions/showcaseCatalog",
               ScriptedResponse{.body = nlohmann::json{{"result", {{"version", 8}, {"assets", {{"phone_c", kRowC}}}}}}
                                            .dump(),
                                .delay = 100ms});
  auto s = served();
  std::vector<bool> answers;
  // The lambda captures nothing and takes what it needs as parameters, because those are copied
  // into the coroutine. Captures would live in the lambda object, which the coroutine could
  // outlast.
  auto run = [](std::shared_ptr<ShowcaseServedCatalog> sc, std::vector<bool>* out) -> QCoro::Task<void> {
    auto refreshing = sc->refreshOnce();
    out->push_back(co_await std::move(refreshing));
  };
  toolkit::detach(run(s, &answers), "first");
  toolkit::detach(run(s, &answers), "second");
  ASSERT_TRUE(pumpUntil([&answers] { return answers.size() == 2; }, 5s));
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  // A call after the refresh has finished gets the stored result, true, and the request count
  // below stays at one.
  EXPECT_TRUE(await(s->refreshOnce()));
  EXPECT_EQ(server.requestCount("/api/functions/showcaseCatalog"), 1u);
  // A new instance refreshes again, from the new version.
  answer({{"unchanged", true}});
  EXPECT_FALSE(await(served()->refreshOnce()));
  // The first instance wrote version 8, so the new one must have read it back from the file. The
  // last request is inspected because the first one asked from 7.
  EXPECT_EQ(toolkit::parseJsonText<nlohmann::json>(server.requests().back().body)["since"], 8);
}

// The catalog provider over a door the test answers when it wants.
class GatedDoor final : public ShowcaseCatalogDoor {
 public:
  std::shared_ptr<viewer::OneShot> gate = std::make_shared<viewer::OneShot>();
  std::optional<ShowcaseServedRows> rows;
  // Counts the calls, so the test can tell that building the catalog again doesn't ask the door a
  // second time.
  int fetches = 0;
  QCoro::Task<std::optional<ShowcaseServedRows>> fetch(std::int64_t) override {
    ++fetches;
    // A local reference keeps the gate alive for as long as this coroutine waits on it.
    auto g = gate;
    auto waiting = g->wait();
    co_await std::move(waiting);
    // The rows are read only after the gate has opened, so the test may set them at any time
    // before that.
    co_return std::optional<ShowcaseServedRows>(rows);
  }
};

struct ProviderCase {
  const char* name;
  std::optional<ShowcaseServedRows> answer;
  // Every catalog the provider is expected to publish, in order, each as its list of labels.
  std::vector<std::vector<std::string>> expectValues;
};

class ShowcaseCatalogProviderTest : public ShowcaseServedCatalogTest,
                                    public ::testing::WithParamInterface<ProviderCase> {};

TEST_P(ShowcaseCatalogProviderTest, StartsFromTheCacheAndChangesOnlyAfterARefreshThatWrote) {
  cache({{"version", 7}, {"assets", {{"phone_b", kRowB}}}});
  auto door = std::make_shared<GatedDoor>();
  door->rows = GetParam().answer;
  // The cache-file function is left out, so this instance reads the file planted above.
  auto servedCatalog = std::make_shared<ShowcaseServedCatalog>(
      door, []() -> QCoro::Task<ShowcaseAssetCatalog> { co_return *ShowcaseAssetCatalog::parse(kBuiltIn); });
  toolkit::ProviderContainer container;
  container.overrideWith(showcaseServedCatalogProvider, [servedCatalog](toolkit::Ref&) { return servedCatalog; });
  std::vector<std::vector<std::string>> values;
  auto sub = container.listen(
      showcaseCatalogProvider,
      [&values](const toolkit::AsyncValue<ShowcaseAssetCatalog>& v) {
        // States without a value, such as loading, are skipped, so the list holds published
        // catalogs only.
        if (v.value()) values.push_back(labels(*v.value()));
      },
      true);
  // The gate is still closed here, so the first catalog must come from the built-in and cached
  // rows without waiting for the backend.
  ASSERT_TRUE(pumpUntil([&values] { return !values.empty(); }, 5s));
  EXPECT_EQ(container.read(showcaseAssetStoreProvider)->catalog()["phone_b"]->label, "Phone B");
  door->gate->complete();
  ASSERT_TRUE(pumpUntil([&servedCatalog] { return servedCatalog->refreshStarted(); }, 5s));
  // A loaded machine may take a while to publish the written catalog; once the expected values are there,
  // a short wait more shows that no further change follows.
  const auto expectedCount = GetParam().expectValues.size();
  pumpUntil([&values, expectedCount] { return values.size() >= expectedCount; }, 5s);
  ASSERT_TRUE(toolkit::testing::pumpUntilSettledAfter(std::chrono::milliseconds(100)));
  // The whole history is compared, so a repeated catalog would fail as well as a missing one.
  EXPECT_EQ(values, GetParam().expectValues);
  EXPECT_EQ(door->fetches, 1);
  // The store follows the catalog.
  const auto store = container.read(showcaseAssetStoreProvider);
  ASSERT_TRUE(store);
  EXPECT_EQ(labels(store->catalog()), values.back());
}

// With an answer of phone_c at version 8, the merged cache holds phone_b and phone_c, so a second
// catalog of four entries follows the first of three. With no answer nothing is written, and the
// first catalog stays the only one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseCatalogProviderTest,
    ::testing::Values(
        ProviderCase{"Wrote",
                     ShowcaseServedRows{{{"phone_c", kRowC}}, 8},
                     {{"phone_a=Phone A", "macbook_pro=Laptop", "phone_b=Phone B"},
                      {"phone_a=Phone A", "macbook_pro=Laptop", "phone_b=Phone B", "phone_c=Phone C"}}},
        ProviderCase{"Unchanged", std::nullopt, {{"phone_a=Phone A", "macbook_pro=Laptop", "phone_b=Phone B"}}}),
    [](const ::testing::TestParamInfo<ProviderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune
