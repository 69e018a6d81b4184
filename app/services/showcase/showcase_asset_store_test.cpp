// The showcase asset store against the loopback stand-in, in a temporary data folder:
// downloads with their digest and the cap, the index for runs without network, built-in
// copies, the sweep of older versions and the budget, and ids that must not name files.
#include <gtest/gtest.h>

#include <chrono>

#include "app/core/asset_bundle.h"
#include "app/online/cloud/verified_blob_cache.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "app/services/showcase/showcase_backend_stand_in_test.h"
#include "toolkit/async/detach.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;
namespace fs = std::filesystem;
using toolkit::testing::ScriptedResponse;

constexpr const char* kPhone = "el_00000000000000a1";
constexpr const char* kSky = "el_00000000000000b2";

// Each row leads to a different branch of the store: phone_x and sky_x are downloaded, plain has
// neither an element id nor a bundled file, shipped_cube has only the file, and the last two are
// the named built-ins. Extra rows are pasted after the last one, so they must begin with a comma.
std::string catalogJson(const std::string& extraRows = "") {
  return std::string(R"({"assets": {
    "phone_x": {"kind": "device", "format": "glb", "scene": "iphone", "elementId": ")") + kPhone + R"("},
    "sky_x": {"kind": "environment", "format": "ktx", "elementId": ")" + kSky + R"("},
    "plain": {"kind": "device", "format": "glb", "scene": "iphone"},
    "shipped_cube": {"kind": "prop", "format": "glb", "family": "shapes", "restsOn": "any"},
    "macbook_pro": {"kind": "device", "format": "glb", "scene": "mac",
                    "lidRig": {"pivot": [0, 0, 0], "restAngle": 110, "maxAngle": 130}},
    "prop_split_basalt": {"kind": "prop", "format": "glb", "family": "rocks", "restsOn": "floor"})" +
         extraRows + "}}";
}

// Gives each test a bundle folder with three small models and one download cache, which the stores
// made in that test share.
class ShowcaseAssetStoreTest : public stand_in::StandInTest {
 public:
  void SetUp() override {
    StandInTest::SetUp();
    bundleRoot = top / "bundle";
    put(bundleRoot / "assets/appicon_showcase/macbook_pro.glb", "laptop model v1");
    put(bundleRoot / "assets/appicon_showcase/prop_split_basalt.glb", "basalt model");
    put(bundleRoot / "assets/appicon_showcase/shipped_cube.glb", "cube model");
    downloads = std::make_shared<VerifiedBlobCache>("showcase", 5000ms);
  }

  // Each call makes a store with no runs in flight over the same folder on disk, so a second call
  // in a test acts like a later run of the application.
  std::unique_ptr<ShowcaseAssetStore> store(const std::string& extraRows = "") {
    auto catalog = ShowcaseAssetCatalog::parse(catalogJson(extraRows));
    EXPECT_TRUE(catalog);
    return std::make_unique<ShowcaseAssetStore>(*catalog, std::make_shared<ParseShowcaseRemoteRows>(client),
                                                downloads, std::make_shared<FileAssetBundle>(bundleRoot));
  }
  ShowcaseAssetResult ensure(ShowcaseAssetStore& s, const std::string& id) { return await(s.ensure(id)); }
  // Gives an empty path for the other two answers, so tests check for an empty path before they
  // use the file.
  static fs::path readyFile(const ShowcaseAssetResult& r) {
    const auto* ready = std::get_if<ShowcaseAssetReady>(&r);
    return ready ? ready->file : fs::path();
  }
  // Computes the expected name from the served content, through the store's own naming function
  // and a digest taken here.
  std::string nameOf(const std::string& id, const std::string& content, const std::string& format = "glb") const {
    return ShowcaseAssetStore::fileNameOf(id, Sha256::hexOf(content), format);
  }
  nlohmann::json index() const { return toolkit::parseJsonText<nlohmann::json>(get(showcase() / "index.json")); }
  std::size_t calls(const std::string& fn) const { return server.requestCount("/api/functions/" + fn); }

  fs::path bundleRoot;
  std::shared_ptr<VerifiedBlobCache> downloads;
};

// Follows one download through its whole path: the request sent, the file name and content, the
// returned entry and the index.
TEST_F(ShowcaseAssetStoreTest, DownloadsVerifiesIndexesAndAsksTheBackendForTheRow) {
  serve(kPhone, "phone model one");
  auto s = store();
  const auto result = ensure(*s, "phone_x");
  const fs::path file = readyFile(result);
  ASSERT_FALSE(file.empty()) << toString(result);
  EXPECT_EQ(file, showcase() / "models" / nameOf("phone_x", "phone model one"));
  EXPECT_EQ(get(file), "phone model one");
  EXPECT_EQ(std::get<ShowcaseAssetReady>(result).entry.id, "phone_x");
  // "phone model one" is 15 characters long, which is the size the index must record.
  EXPECT_EQ(index(), (nlohmann::json{{"phone_x", {{"name", nameOf("phone_x", "phone model one")}, {"bytes", 15}}}}));
  const auto request = server.requests().front();
  EXPECT_EQ(toolkit::parseJsonText<nlohmann::json>(request.body), (nlohmann::json{{"ids", {kPhone}}, {"tree", true}}));
  // The temporary index has been renamed over the real one, so nothing of it may remain.
  EXPECT_FALSE(fs::exists(showcase() / "index.json.tmp"));

  // Environments go to "ibl" under the same naming rule.
  serve(kSky, "sky ktx");
  EXPECT_EQ(readyFile(ensure(*s, "sky_x")), showcase() / "ibl" / nameOf("sky_x", "sky ktx", "ktx"));
  // The second asset was added to the index without dropping the first.
  EXPECT_EQ(index().size(), 2u);
}

// Covers the two kinds of not found: ids decided from the catalog and the bundle alone, and rows
// for which the backend answers without a usable item.
TEST_F(ShowcaseAssetStoreTest, NotFoundCases) {
  serve(kPhone, "phone model one");
  auto s = store();
  EXPECT_EQ(ensure(*s, "nothing_here"), ShowcaseAssetResult{ShowcaseAssetNotFound{}});
  EXPECT_EQ(ensure(*s, "plain"), ShowcaseAssetResult{ShowcaseAssetNotFound{}});  // no element id, not shipped
  // Neither of the two ids above may cause a request.
  EXPECT_EQ(server.requestCount(), 0u);
  withdraw(kPhone);
  EXPECT_EQ(ensure(*s, "phone_x"), ShowcaseAssetResult{ShowcaseAssetNotFound{}});  // the backend does not list it
  // An item of another kind or with a malformed digest is no usable row.
  serve(kPhone, "phone model one");
  lie(kPhone, [](stand_in::ServedElement& e) { e.kind = "image"; });
  EXPECT_EQ(ensure(*s, "phone_x"), ShowcaseAssetResult{ShowcaseAssetNotFound{}});
  lie(kPhone, [](stand_in::ServedElement& e) {
    e.kind = "scene3d";
    // The length is right and the characters are hexadecimal, but upper case is not accepted, so
    // rowsOf drops the item.
    e.sha256 = std::string(64, 'A');
  });
  EXPECT_EQ(ensure(*s, "phone_x"), ShowcaseAssetResult{ShowcaseAssetNotFound{}});
}

TEST_F(ShowcaseAssetStoreTest, EnsuresOfOneIdShareARunAndALaterOneStartsAnother) {
  serve(kPhone, "phone model one");
  // The delay keeps the first run suspended in its download while the second call arrives.
  server.route("GET", std::string("/files/") + kPhone,
               ScriptedResponse{.body = "phone model one", .delay = 150ms});
  auto s = store();
  std::vector<ShowcaseAssetResult> answers;
  // The pointers are passed as parameters, which the coroutine keeps in its frame; captures would
  // belong to the lambda object and could be gone after a suspension.
  auto run = [](ShowcaseAssetStore* st, std::vector<ShowcaseAssetResult>* out) -> QCoro::Task<void> {
    auto ensuring = st->ensure("phone_x");
    out->push_back(co_await std::move(ensuring));
  };
  toolkit::detach(run(s.get(), &answers), "first");
  toolkit::detach(run(s.get(), &answers), "second");
  // Both calls have started and are waiting, yet there is only one run.
  EXPECT_EQ(s->inFlightCount(), 1u);
  ASSERT_TRUE(pumpUntil([&answers] { return answers.size() == 2; }, 5s));
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_FALSE(readyFile(answers[0]).empty());
  EXPECT_EQ(calls("elementsGet"), 1u);
  EXPECT_EQ(server.requestCount(std::string("/files/") + kPhone), 1u);
  // The finished run has removed its entry, so the next call has to start a new one.
  EXPECT_EQ(s->inFlightCount(), 0u);
  // A new run asks the backend again; the file on disk of the reported size is reused.
  EXPECT_EQ(ensure(*s, "phone_x"), answers[0]);
  EXPECT_EQ(calls("elementsGet"), 2u);
  EXPECT_EQ(server.requestCount(std::string("/files/") + kPhone), 1u);
}

// What the store answers when the download cannot be had, with and without an intact
// indexed file of an earlier version.
struct FallbackCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Runs after the second version is served and just before the call under test, so the earlier
  // download is not affected.
  std::function<void(ShowcaseAssetStoreTest&)> breakIt;
  bool withEarlierVersion;
  // Has an effect only together with withEarlierVersion.
  bool truncateEarlier;
  // True when the answer must be the earlier file, false when it must be unreachable.
  bool expectIndexed;
};

// Derives from the store fixture so that a case's function can be given the running test and
// change what its backend serves.
class ShowcaseAssetStoreFallbacks : public ShowcaseAssetStoreTest,
                                    public ::testing::WithParamInterface<FallbackCase> {};

// Optionally downloads a first version, then offers a second one that cannot be had, and checks
// which of the two answers comes back.
TEST_P(ShowcaseAssetStoreFallbacks, AnswersTheIndexedFileOrUnreachable) {
  const auto& c = GetParam();
  auto s = store();
  fs::path earlier;
  if (c.withEarlierVersion) {
    serve(kPhone, "phone model one");
    earlier = readyFile(ensure(*s, "phone_x"));
    ASSERT_FALSE(earlier.empty());
    // The index still says 15 bytes, so a file of 3 bytes must no longer be offered.
    if (c.truncateEarlier) fs::resize_file(earlier, 3);
  }
  serve(kPhone, "phone model two, a newer one");
  c.breakIt(*this);
  const auto result = ensure(*s, "phone_x");
  if (c.expectIndexed) {
    EXPECT_EQ(readyFile(result), earlier) << toString(result);
  } else {
    EXPECT_EQ(result, ShowcaseAssetResult{ShowcaseAssetUnreachable{}});
  }
  // Whatever the answer was, the rejected version must not have left a file under its final name.
  EXPECT_FALSE(fs::exists(showcase() / "models" / nameOf("phone_x", "phone model two, a newer one")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowcaseAssetStoreFallbacks,
    ::testing::Values(
        FallbackCase{"CapWithEarlier",
                     [](ShowcaseAssetStoreTest& t) {
                       // The reported 9000000 bytes are above kDownloadCap, which is 8388608.
                       t.lie(kPhone, [](stand_in::ServedElement& e) { e.bytes = 9000000; });
                     },
                     true, false, true},
        FallbackCase{"CapWithoutEarlier",
                     [](ShowcaseAssetStoreTest& t) {
                       // The same size over the cap, but the index has no entry to fall back on.
                       t.lie(kPhone, [](stand_in::ServedElement& e) { e.bytes = 9000000; });
                     },
                     false, false, false},
        FallbackCase{"DigestMismatchWithEarlier",
                     [](ShowcaseAssetStoreTest& t) {
                       // The digest is well formed, so the row passes rowsOf; the mismatch shows
                       // only against the downloaded content.
                       t.lie(kPhone, [](stand_in::ServedElement& e) { e.sha256 = Sha256::hexOf("something else"); });
                     },
                     true, false, true},
        FallbackCase{"DigestMismatchWithoutEarlier",
                     [](ShowcaseAssetStoreTest& t) {
                       // The same mismatch without an earlier file, so unreachable is the only
                       // answer left.
                       t.lie(kPhone, [](stand_in::ServedElement& e) { e.sha256 = Sha256::hexOf("something else"); });
                     },
                     false, false, false},
        FallbackCase{"OfflineWithEarlier", [](ShowcaseAssetStoreTest& t) { t.elementsFail = true; }, true, false,
                     true},
        FallbackCase{"OfflineWithTruncatedEarlier", [](ShowcaseAssetStoreTest& t) { t.elementsFail = true; }, true,
                     true, false},
        FallbackCase{"OfflineWithoutEarlier", [](ShowcaseAssetStoreTest& t) { t.elementsFail = true; }, false, false,
                     false}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(ShowcaseAssetStoreTest, OfflineIsLoggedAndAnsweredFromAnEarlierRunsIndex) {
  serve(kPhone, "phone model one");
  // The store is a temporary that is gone after this statement; only the files on disk carry over
  // to the second one.
  const fs::path first = readyFile(ensure(*store(), "phone_x"));
  ASSERT_FALSE(first.empty());
  // A later run without a backend at all.
  setBackendSettingsForTesting(BackendSettings{"", "", "", ""});
  auto later = store();
  // The row still has its element id, so the store tries the backend first and reaches the index
  // only after that failed.
  EXPECT_EQ(readyFile(ensure(*later, "phone_x")), first);
  EXPECT_TRUE(logged("[showcase] fine: catalog row for phone_x unreachable - "));
}

TEST_F(ShowcaseAssetStoreTest, ANewVersionRemovesTheOlderFilesOfThatAssetOnly) {
  // Adds the id "phone", which is the beginning of "phone_x", to show that a shared beginning does
  // not make a file a version.
  auto s = store(R"(, "phone": {"kind": "device", "format": "glb", "elementId": "el_00000000000000c3"})");
  serve(kPhone, "phone model one");
  const fs::path one = readyFile(ensure(*s, "phone_x"));
  ASSERT_FALSE(one.empty());
  // Files of other assets whose names begin the same way, an unfinished download, and a
  // file that only looks like a version.
  const fs::path models = showcase() / "models";
  // Four characters longer than a version of phone_x, so the length check spares it.
  put(models / "phone_x_max-0123456789ab.glb", "another asset");
  put(models / "phone_x-0123456789ab.glb.tmp", "being written");
  // The length of 24 fits, but the capitals AB are not digits that isVersionOf accepts.
  put(models / "phone_x-0123456789AB.glb", "not our name form");
  put(models / "phone-0123456789ab.glb", "the phone asset");
  serve(kPhone, "phone model two");
  const fs::path two = readyFile(ensure(*s, "phone_x"));
  ASSERT_FALSE(two.empty());
  EXPECT_NE(one, two);
  // The files here are only a few bytes long, far below the budget, so the first one went as an
  // older version and not by eviction.
  EXPECT_FALSE(fs::exists(one));
  std::vector<std::string> expected{"phone-0123456789ab.glb", "phone_x-0123456789AB.glb",
                                    "phone_x-0123456789ab.glb.tmp", two.filename().string(),
                                    "phone_x_max-0123456789ab.glb"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(models), expected);
  EXPECT_EQ(index()["phone_x"]["name"], two.filename().string());
}

// Fills the folders beyond 64 MiB by hand, lets one download trigger the sweep, and checks which
// files remain.
TEST_F(ShowcaseAssetStoreTest, TheBudgetEvictsTheOldestUnreferencedFilesAndLeavesTmpFiles) {
  auto s = store();
  serve(kPhone, "phone model one");
  ASSERT_FALSE(readyFile(ensure(*s, "phone_x")).empty());
  const fs::path models = showcase() / "models";
  const fs::path ibl = showcase() / "ibl";
  // 10 MiB the index refers to (an earlier indexed asset), 70 MiB of leftovers (sparse
  // files: only their length counts), and a large download still being written.
  constexpr std::int64_t MiB = 1 << 20;
  // The time is set last, because creating and resizing the file would change it again.
  auto sized = [](const fs::path& p, std::int64_t size, int ageSeconds) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, size);
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  };
  // Older than all the leftovers, so only its index entry can save it from being evicted first.
  sized(ibl / "indexed-aaaaaaaaaaaa.ktx", 10 * MiB, 5000);
  nlohmann::json idx = index();
  idx["indexed"] = {{"name", "indexed-aaaaaaaaaaaa.ktx"}, {"bytes", 10 * MiB}};
  put(showcase() / "index.json", idx.dump());
  // The ages run from 4000 seconds for left_0 down to 3400 for left_6, so a lower number means an
  // older file.
  for (int i = 0; i < 7; ++i) sized(models / ("left_" + std::to_string(i) + ".glb"), 10 * MiB, 4000 - i * 100);
  // If this file were counted, the total would be 180 MiB and all seven leftovers would go without
  // getting below the budget.
  sized(models / "coming-bbbbbbbbbbbb.glb.tmp", 100 * MiB, 9000);
  // The next download sweeps: 80 MiB + the phone files, so the two oldest leftovers go.
  serve(kPhone, "phone model two");
  ASSERT_FALSE(readyFile(ensure(*s, "phone_x")).empty());
  const auto left = filesIn(models);
  // Removing left_0 brings 80 MiB down to 70, and removing left_1 brings it to 60, which is under
  // 64, so the sweep stops there.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(std::count(left.begin(), left.end(), "left_" + std::to_string(i) + ".glb"), 0);
  for (int i = 2; i < 7; ++i) EXPECT_EQ(std::count(left.begin(), left.end(), "left_" + std::to_string(i) + ".glb"), 1);
  EXPECT_TRUE(fs::exists(models / "coming-bbbbbbbbbbbb.glb.tmp"));
  EXPECT_TRUE(fs::exists(ibl / "indexed-aaaaaaaaaaaa.ktx"));
  std::int64_t total = 0;
  for (const auto& folder : {models, ibl}) {
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().extension() != ".tmp") total += std::int64_t(e.file_size());
    }
  }
  EXPECT_LE(total, ShowcaseAssetStore::kFolderBudget);
  // About 60 MiB should remain. The upper limit shows that enough was removed; this lower limit of
  // 54 MiB shows that no third leftover went, which would have left 50.
  EXPECT_GT(total, ShowcaseAssetStore::kFolderBudget - 10 * MiB);
}

// Checks that an unchanged model is copied once and reused, and that a changed one appears under
// another name.
TEST_F(ShowcaseAssetStoreTest, BuiltInModelsAreCopiedOnceAndAChangedOneGetsANewName) {
  auto s = store();
  const fs::path laptop = readyFile(ensure(*s, "macbook_pro"));
  EXPECT_EQ(laptop, showcase() / "models" / nameOf("macbook_pro", "laptop model v1"));
  EXPECT_EQ(get(laptop), "laptop model v1");
  const auto written = fs::last_write_time(laptop);
  EXPECT_EQ(readyFile(ensure(*s, "macbook_pro")), laptop);
  // The unchanged time shows that the second call found the copy and did not write it again.
  EXPECT_EQ(fs::last_write_time(laptop), written);
  EXPECT_EQ(get(readyFile(ensure(*s, "prop_split_basalt"))), "basalt model");
  // Shipped rows without an element id are copied the same way.
  EXPECT_EQ(get(readyFile(ensure(*s, "shipped_cube"))), "cube model");
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(showcase() / "index.json"));  // copies are not indexed
  // Both texts are 15 characters long, so the size cannot tell them apart; only the digest in the
  // name does.
  put(bundleRoot / "assets/appicon_showcase/macbook_pro.glb", "laptop model v2");
  const fs::path changed = readyFile(ensure(*store(), "macbook_pro"));
  EXPECT_EQ(changed, showcase() / "models" / nameOf("macbook_pro", "laptop model v2"));
  // The folders used for staging a copy must be gone once the copy is in place.
  for (const auto& name : filesIn(showcase() / "models")) EXPECT_EQ(name.rfind("bundle-", 0), std::string::npos);
}

// Unlike the row "plain", which is not found, a named built-in without its file is reported as
// unreachable, because the failed load is caught only in runEnsure.
TEST_F(ShowcaseAssetStoreTest, AMissingNamedBuiltInIsUnreachableAndLogged) {
  fs::remove(bundleRoot / "assets/appicon_showcase/macbook_pro.glb");
  auto s = store();
  EXPECT_EQ(ensure(*s, "macbook_pro"), ShowcaseAssetResult{ShowcaseAssetUnreachable{}});
  EXPECT_TRUE(logged("[showcase] fine: asset macbook_pro failed - "));
}

TEST_F(ShowcaseAssetStoreTest, ConcurrentEnsuresOfTwoIdsKeepBothIndexEntries) {
  serve(kPhone, "phone model one");
  serve(kSky, "sky ktx");
  // The delay lets sky_x record its entry first. The later phone_x run has to read the index again
  // when it writes, or it would lose that entry.
  server.route("GET", std::string("/files/") + kPhone, ScriptedResponse{.body = "phone model one", .delay = 100ms});
  auto s = store();
  int done = 0;
  auto run = [](ShowcaseAssetStore* st, std::string id, int* out) -> QCoro::Task<void> {
    auto ensuring = st->ensure(id);
    co_await std::move(ensuring);
    // Counts a call only after its answer has arrived, so the index is read when both runs are
    // over.
    ++*out;
  };
  toolkit::detach(run(s.get(), "phone_x", &done), "phone");
  toolkit::detach(run(s.get(), "sky_x", &done), "sky");
  ASSERT_TRUE(pumpUntil([&done] { return done == 2; }, 5s));
  const auto idx = index();
  EXPECT_TRUE(idx.contains("phone_x"));
  EXPECT_TRUE(idx.contains("sky_x"));
}

// These ids are in the catalog and have an element id that is served, so only the check of the id
// itself keeps them from being downloaded.
TEST_F(ShowcaseAssetStoreTest, CraftedIdsWriteNothingOutsideTheShowcaseFolder) {
  serve(kPhone, "phone model one");
  auto s = store(std::string(R"(, "../../escape": {"kind": "device", "format": "glb", "elementId": ")") + kPhone +
                 R"("}, "a/b": {"kind": "device", "format": "glb", "elementId": ")" + kPhone +
                 R"("}, "Upper": {"kind": "device", "format": "glb", "elementId": ")" + kPhone + R"("})");
  for (const char* id : {"../../escape", "a/b", "Upper"}) {
    EXPECT_EQ(ensure(*s, id), ShowcaseAssetResult{ShowcaseAssetNotFound{}}) << id;
    EXPECT_TRUE(logged(std::string("[showcase] fine: asset ") + id + " refused - ")) << id;
  }
  // The refusal comes before the backend is asked.
  EXPECT_EQ(server.requestCount(), 0u);
  for (const auto& f : allFiles()) {
    // The bundle folder is the fixture's own input. Everything else must lie below home/ and in a
    // showcase folder.
    if (f.rfind("bundle/", 0) == 0) continue;
    EXPECT_EQ(f.rfind("home/", 0), 0u) << f;
    EXPECT_NE(f.find("/showcase/"), std::string::npos) << f;
  }
}

TEST_F(ShowcaseAssetStoreTest, IndexNamesThatAreNotOnePlainFileNameAreIgnored) {
  const fs::path outside = showcase() / "stolen.glb";
  // Five bytes, the same as the index claims, so the size check would accept this file and only
  // the check of the name can refuse it.
  put(outside, "12345");
  put(showcase() / "index.json",
      nlohmann::json{{"phone_x", {{"name", "../stolen.glb"}, {"bytes", 5}}}}.dump());
  // With the backend failing, the store has to consult the index.
  elementsFail = true;
  EXPECT_EQ(ensure(*store(), "phone_x"), ShowcaseAssetResult{ShowcaseAssetUnreachable{}});
}

// The first two items share an id and the second must win, with 11 bytes. The others fail one
// check each: a fractional size, a numeric id, a numeric url and an item that is no object.
TEST_F(ShowcaseAssetStoreTest, RemoteRowsKeepOnlyUsableItemsTheLaterWinning) {
  const std::string sha(64, 'a');
  const auto rows = ParseShowcaseRemoteRows::rowsOf(toolkit::parseJsonText<nlohmann::json>(R"({"items": [
    {"kind": "scene3d", "id": "el_1", "asset": {"url": "https://x/1", "sha256": ")" + sha + R"(", "bytes": 10}},
    {"kind": "scene3d", "id": "el_1", "asset": {"url": "https://x/2", "sha256": ")" + sha + R"(", "bytes": 11}},
    {"kind": "scene3d", "id": "el_2", "asset": {"url": "https://x/3", "sha256": ")" + sha + R"(", "bytes": 1.5}},
    {"kind": "scene3d", "id": 3, "asset": {"url": "https://x/4", "sha256": ")" + sha + R"(", "bytes": 1}},
    {"kind": "scene3d", "id": "el_4", "asset": {"url": 4, "sha256": ")" + sha + R"(", "bytes": 1}},
    "not an object"]})"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at("el_1"), (ShowcaseRemoteAsset{"https://x/2", sha, 11}));
  // An empty list of ids must be answered without a request, as the count below confirms.
  EXPECT_TRUE(await(ParseShowcaseRemoteRows(client).fetch({})).empty());
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
}  // namespace kestrune
