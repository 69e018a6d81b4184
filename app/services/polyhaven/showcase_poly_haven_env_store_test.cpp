/*
 * Checks the pure helpers and record conversion directly, then drives both stores against a
 * scripted server and real files on disk. The store fixtures inject a small fake bake that counts
 * its calls and marks its output, so the tests can tell a reused file from a new bake. Folders are
 * left at their defaults, which also pins the paths under the data directory. One last test leaves
 * the bake at its default and sends a tiny image through the real one.
 */
#include "app/services/polyhaven/showcase_poly_haven_env_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

TEST(ShowcasePolyHavenEnv, KeysTravelFromAtLeast35DegreesUp) {
  // The sine and cosine of the 35 degree limit: lights below it end up with height s and
  // horizontal length c.
  const double c = std::cos(0.6108652381980153), s = std::sin(0.6108652381980153);
  struct Case {
    std::array<double, 3> in, out;
  };
  // {0, h, -h} stands 45 degrees up, above the limit, so it is only negated.
  const double h = std::sqrt(0.5);
  for (const Case& k : {Case{{0, 1, 0}, {0, -1, 0}}, Case{{1, 0, 0}, {-c, -s, 0}},
                        Case{{0, -1, 0}, {0, -s, 0}},  // straight down: no horizontal part to keep
                        Case{{0, h, -h}, {0, -h, h}}, Case{{0.6, 0, 0.8}, {-0.6 * c, -s, -0.8 * c}}}) {
    const auto t = showcaseKeyTravel(k.in);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t[i], k.out[i], 1e-9) << k.in[0] << "," << k.in[1] << "," << k.in[2];
  }
}

TEST(ShowcasePolyHavenEnv, IdsAndNames) {
  EXPECT_EQ(showcasePolyHavenEnvId("abc"), "ph:abc");
  EXPECT_TRUE(isShowcasePolyHavenEnv("ph:abc"));
  EXPECT_FALSE(isShowcasePolyHavenEnv("studio_soft"));
  EXPECT_EQ(showcasePolyHavenAssetIdOf("ph:abc"), "abc");
  // The prefix is cut by length, not matched.
  EXPECT_EQ(showcasePolyHavenAssetIdOf("xyabc"), "bc");
  EXPECT_EQ(showcasePolyHavenNameOf("studio__small_09_"), "Studio Small 09");
  EXPECT_EQ(showcasePolyHavenNameOf("aBc_dEF"), "ABc DEF");
  EXPECT_EQ(showcasePolyHavenNameOf("___"), "");
}

TEST(ShowcasePolyHavenEnv, RecordsBecomeCatalogEntries) {
  ShowcasePolyHavenEnvRecord r;
  r.assetId = "room";
  r.name = "Room";
  r.keyTravel = {0.1, -0.9, 0.2};
  r.keyColor = {0.5, 1.0, 0.25};
  r.directional = 0.5;
  const ShowcaseCatalogEntry e = r.entry();
  EXPECT_EQ(e.id, "ph:room");
  EXPECT_EQ(e.kind, ShowcaseAssetKind::environment);
  EXPECT_EQ(e.label, "Room");
  EXPECT_EQ(e.format, "ktx");
  EXPECT_EQ(e.intensity, 30000);
  EXPECT_EQ(e.rotation, 0);
  EXPECT_EQ(e.backdropGain, 2.022);
  // `entry()` does not set finishes or an element id, so they keep the defaults of a catalog
  // entry.
  EXPECT_TRUE(e.finishes.empty());
  EXPECT_FALSE(e.elementId);
  ASSERT_TRUE(e.keyLight);
  EXPECT_EQ(e.keyLight->direction, (ShowcaseVector3{0.1, -0.9, 0.2}));
  // 25000 + 45000 * 0.5 = 47500, and 14 - 9 * 0.5 = 9.5.
  EXPECT_DOUBLE_EQ(e.keyLight->intensity, 47500);
  EXPECT_DOUBLE_EQ(e.keyLight->softness, 9.5);
  EXPECT_EQ(e.keyLight->color, 0xFF80FF40u);
  // 1.7 is clamped to 1, giving the upper intensity of 70000 and the lower softness of 5. The
  // black colour set next covers the division by the strongest channel.
  r.directional = 1.7;
  r.keyColor = {0, 0, 0};
  EXPECT_DOUBLE_EQ(r.entry().keyLight->intensity, 70000);
  EXPECT_DOUBLE_EQ(r.entry().keyLight->softness, 5);
  EXPECT_EQ(r.entry().keyLight->color, 0xFF000000u);
  r.directional = -1;
  EXPECT_DOUBLE_EQ(r.entry().keyLight->intensity, 25000);
}

TEST(ShowcasePolyHavenEnv, RecordJsonKeepsFieldsAndFallsBackToDefaults) {
  ShowcasePolyHavenEnvRecord r;
  r.assetId = "a";
  r.name = "A";
  r.keyTravel = {1, 2, 3};
  r.keyColor = {0.1, 0.2, 0.3};
  r.directional = 0.9;
  r.author = "X, Y";
  r.bake = 2;
  EXPECT_EQ(ShowcasePolyHavenEnvRecord::fromJson(r.toJson()), r);
  // "keyTravel" fails on its length and "keyColor" on its text element; each falls back as a
  // whole, not element by element.
  const auto d = ShowcasePolyHavenEnvRecord::fromJson(json{{"assetId", "b"}, {"keyTravel", {1, 2}}, {"keyColor", {1, "x", 3}}});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "b");
  EXPECT_EQ(d->keyTravel, (std::array<double, 3>{-0.4, -0.8, -0.4}));
  EXPECT_EQ(d->keyColor, (std::array<double, 3>{1, 1, 1}));
  EXPECT_EQ(d->directional, 0.5);
  EXPECT_EQ(d->author, "");
  // Version 1 marks the record as older than the current bake, so a store would install it again.
  EXPECT_EQ(d->bake, 1);
  EXPECT_FALSE(ShowcasePolyHavenEnvRecord::fromJson(json{{"name", "n"}}));
}

// Runs an environment store with its default folder and a fake bake. `bakes_` and `downloads()`
// together show whether a request was answered from disk.
class ShowcaseEnvStoreTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    store_ = std::make_unique<ShowcasePolyHavenEnvStore>(
        client_, ShowcaseFolder{}, [this](std::vector<std::uint8_t> bytes) -> QCoro::Task<hdri::ShowcaseIblBake> {
          ++bakes_;
          // Stands for a bake that fails after a successful download.
          if (failBake_) throw std::runtime_error("bake broke");
          hdri::ShowcaseIblBake b;
          b.ktx.assign(bytes.begin(), bytes.end());
          // The prefix proves that the stored file passed through the bake and is not the raw
          // download.
          b.ktx.insert(b.ktx.begin(), {'K', 'T', 'X'});
          b.keyDirection = {0, 1, 0};
          b.keyColor = {0.5, 1, 0.25};
          b.directionalRatio = 0.5;
          co_return b;
        });
  }
  void serve(const std::string& id, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    // The list offers 1k and 2k but only the 1k file is served, so asking for another resolution
    // would fail.
    server_.route("GET", "/files/" + id, ScriptedResponse{.body = fileList(id, {"1k", "2k"})});
    server_.route("GET", "/dl/" + id + "_1k.hdr", ScriptedResponse{.body = "hdr of " + id, .delay = delay});
  }
  fs::path folder() const { return data() / "showcase" / "ibl_ph"; }
  std::size_t downloads() const {
    std::size_t n = 0;
    // Adds 1 for each request path that starts with "/dl/"; file list lookups are not counted.
    for (const auto& r : server_.requests()) n += r.path.rfind("/dl/", 0) == 0;
    return n;
  }
  ShowcaseAssetResult ensure(const std::string& envId, std::optional<PolyHavenAsset> a = std::nullopt) {
    return await(store_->ensure(envId, std::move(a)));
  }

  std::unique_ptr<ShowcasePolyHavenEnvStore> store_;
  int bakes_ = 0;
  bool failBake_ = false;
};

TEST_F(ShowcaseEnvStoreTest, ConcurrentRequestsInstallOnceAndLaterOnesReuseTheFiles) {
  // The delay keeps the first install pending while the second request arrives.
  serve("sunny_hill", std::chrono::milliseconds(200));
  PolyHavenAsset a;
  a.id = "sunny_hill";
  a.name = "Sunny Hill";
  a.authors = {"Ann", "Bo"};
  auto first = store_->ensure("ph:sunny_hill", a);
  // Passed without an asset on purpose: it joins the first run and still gets the name "Sunny
  // Hill".
  auto second = store_->ensure("ph:sunny_hill");
  // Checked before anything is awaited: a task runs up to its first suspension when called, so the
  // first call has already registered its run.
  EXPECT_EQ(store_->inFlightCount(), 1u);
  const ShowcaseAssetResult r1 = await(std::move(first));
  const ShowcaseAssetResult r2 = await(std::move(second));
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_EQ(bakes_, 1);
  EXPECT_EQ(store_->inFlightCount(), 0u);
  EXPECT_EQ(server_.requests().back().path, "/dl/sunny_hill_1k.hdr");
  const auto* ready = std::get_if<ShowcaseAssetReady>(&r1);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->file, folder() / "sunny_hill.ktx");
  EXPECT_EQ(get(ready->file), "KTXhdr of sunny_hill");
  EXPECT_EQ(ready->entry.label, "Sunny Hill");
  EXPECT_EQ(ready->entry.keyLight->color, 0xFF80FF40u);
  const json record = toolkit::parseJsonText<json>(get(folder() / "sunny_hill.json"));
  EXPECT_EQ(record["author"], "Ann, Bo");
  EXPECT_EQ(record["bake"], 2);
  // The fake key points straight up, {0, 1, 0}, and negating its zeros gives -0.0, which compares
  // equal to 0.0.
  EXPECT_EQ(record["keyTravel"], json::array({-0.0, -1.0, -0.0}));
  // Reused: no download, the same entry.
  EXPECT_EQ(ensure("ph:sunny_hill"), r1);
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(ShowcaseEnvStoreTest, OlderBakesAndMissingLightFilesAreBakedAgainKeepingNameAndAuthor) {
  serve("old");
  // Without a "bake" field the record counts as version 1, so the light file next to it is not
  // reused.
  put(folder() / "old.json", json{{"assetId", "old"}, {"name", "Old Name"}, {"author", "Cy"}}.dump());
  put(folder() / "old.ktx", "from an older bake");
  ASSERT_TRUE(std::holds_alternative<ShowcaseAssetReady>(ensure("ph:old")));
  EXPECT_EQ(downloads(), 1u);
  const json record = toolkit::parseJsonText<json>(get(folder() / "old.json"));
  EXPECT_EQ(record["name"], "Old Name");
  EXPECT_EQ(record["author"], "Cy");
  EXPECT_EQ(record["bake"], 2);
  // The record is current now; the missing light file alone must cause the second download.
  fs::remove(folder() / "old.ktx");
  ASSERT_TRUE(std::holds_alternative<ShowcaseAssetReady>(ensure("ph:old")));
  EXPECT_EQ(downloads(), 2u);
  // Without a record or an asset, the name comes from the id.
  serve("misty_pines_02");
  const auto fresh = std::get<ShowcaseAssetReady>(ensure("ph:misty_pines_02"));
  EXPECT_EQ(fresh.entry.label, "Misty Pines 02");
}

TEST_F(ShowcaseEnvStoreTest, ADamagedRecordIsLoggedAndInstalledAgain) {
  serve("bad");
  // The light file exists, but a record that does not parse cannot vouch for it, so the asset is
  // downloaded again.
  put(folder() / "bad.json", "{ nope");
  put(folder() / "bad.ktx", "x");
  ASSERT_TRUE(std::holds_alternative<ShowcaseAssetReady>(ensure("ph:bad")));
  EXPECT_TRUE(logged("[showcase] poly haven env record " + (folder() / "bad.json").string() + ": "));
  EXPECT_EQ(downloads(), 1u);
}

TEST_F(ShowcaseEnvStoreTest, FailuresAreNotFoundOrUnreachableAndLogged) {
  // Only an EXR is listed: the lookup succeeds without a usable file, which is NotFound rather
  // than Unreachable.
  server_.route("GET", "/files/exr_only", ScriptedResponse{.body = R"({"hdri": {"1k": {"exr": {"url": "u"}}}})"});
  EXPECT_EQ(ensure("ph:exr_only"), ShowcaseAssetResult{ShowcaseAssetNotFound{}});
  server_.route("GET", "/files/answer", ScriptedResponse{.status = 500});
  EXPECT_EQ(ensure("ph:answer"), ShowcaseAssetResult{ShowcaseAssetUnreachable{}});
  // The server did answer, so the log says "failed" and not "offline".
  EXPECT_TRUE(logged("[showcase] poly haven env answer failed: Poly Haven answered 500"));
  serve("baking");
  failBake_ = true;
  EXPECT_EQ(ensure("ph:baking"), ShowcaseAssetResult{ShowcaseAssetUnreachable{}});
  EXPECT_TRUE(logged("[showcase] poly haven env baking failed: bake broke"));
  // The bake runs before either file is written, so its failure leaves no record behind.
  EXPECT_FALSE(fs::exists(folder() / "baking.json"));
  PolyHavenClient::Options o;
  // Points the client at a local port where nothing is expected to listen, to get the "offline"
  // wording.
  o.apiBase = "http://127.0.0.1:1";
  ShowcasePolyHavenEnvStore offline(std::make_shared<PolyHavenClient>("1", o));
  EXPECT_EQ(await(offline.ensure("ph:far")), ShowcaseAssetResult{ShowcaseAssetUnreachable{}});
  EXPECT_TRUE(logged("[showcase] poly haven env far offline: Could not reach Poly Haven ("));
}

TEST_F(ShowcaseEnvStoreTest, UnsafeIdsAreRefusedBeforeDiskOrNetwork) {
  // The ids cover parent folders, both kinds of slash and an empty name after the prefix.
  for (const std::string envId : {"ph:../../escape", "ph:a/b", "ph:", "ph:..", "ph:x\\y"}) {
    EXPECT_EQ(ensure(envId), ShowcaseAssetResult{ShowcaseAssetNotFound{}}) << envId;
  }
  EXPECT_EQ(server_.requestCount(), 0u);
  // Not even the folder was created, so the refusal comes before any disk work.
  EXPECT_FALSE(fs::exists(data() / "showcase"));
}

TEST_F(ShowcaseEnvStoreTest, ListingGivesTheRecordsNewestFirst) {
  // Nothing has been installed, so the folder itself is missing here.
  EXPECT_TRUE(await(store_->list()).empty());
  put(folder() / "one.json", json{{"assetId", "one"}}.dump());
  put(folder() / "two.json", json{{"assetId", "two"}}.dump());
  // Valid JSON but not an object, so the record is skipped although its file is the newest.
  put(folder() / "broken.json", "[]");
  put(folder() / "two.ktx", "not a record");
  const auto now = fs::file_time_type::clock::now();
  // Times are set explicitly because files written in quick succession may share a timestamp,
  // which would leave their order open.
  fs::last_write_time(folder() / "one.json", now - std::chrono::hours(2));
  fs::last_write_time(folder() / "two.json", now - std::chrono::hours(1));
  const auto records = await(store_->list());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].assetId, "two");
  EXPECT_EQ(records[1].assetId, "one");
}

// The same arrangement for the sky store; the fake bake puts "n:" or "r:" in front of the bytes to
// show which variant was asked for.
class ShowcaseSkyStoreTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    store_ = std::make_unique<ShowcaseSkyStore>(
        client_, ShowcaseFolder{}, [this](std::vector<std::uint8_t> bytes, bool normalized) -> QCoro::Task<std::vector<std::uint8_t>> {
          ++bakes_;
          std::string tag = normalized ? "n:" : "r:";
          std::vector<std::uint8_t> out(tag.begin(), tag.end());
          out.insert(out.end(), bytes.begin(), bytes.end());
          co_return out;
        });
  }
  fs::path folder() const { return data() / "showcase" / "sky"; }
  std::unique_ptr<ShowcaseSkyStore> store_;
  int bakes_ = 0;
};

TEST_F(ShowcaseSkyStoreTest, TwoRequestsForOneKeyDownloadAndBakeOnce) {
  server_.route("GET", "/files/dusk", ScriptedResponse{.body = fileList("dusk", {"1k", "2k", "4k"})});
  // Only the 2k file is served, the resolution used for skies, and the delay keeps the first run
  // open for the second request.
  server_.route("GET", "/dl/dusk_2k.hdr", ScriptedResponse{.body = "dusk", .delay = std::chrono::milliseconds(200)});
  auto a = store_->ensure("dusk", true);
  auto b = store_->ensure("dusk", true);
  const auto fa = await(std::move(a));
  const auto fb = await(std::move(b));
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(*fa, folder() / "dusk.n.v1.ktx");
  EXPECT_EQ(get(*fa), "n:dusk");
  EXPECT_EQ(bakes_, 1);
  EXPECT_EQ(store_->inFlightCount(), 0u);
  // The raw variant is a file of its own; existing files are reused.
  const auto raw = await(store_->ensure("dusk", false));
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, folder() / "dusk.r.v1.ktx");
  EXPECT_EQ(get(*raw), "r:dusk");
  EXPECT_EQ(await(store_->ensure("dusk", true)), fa);
  EXPECT_EQ(bakes_, 2);
  // One download for each variant: the raw request fetches the source again, while the repeated
  // normalised one is answered from disk.
  EXPECT_EQ(server_.requestCount("/dl/dusk_2k.hdr"), 2u);
}

TEST_F(ShowcaseSkyStoreTest, FailuresGiveNothingAndALogLine) {
  server_.route("GET", "/files/none", ScriptedResponse{.body = "{}"});
  EXPECT_FALSE(await(store_->ensure("none", true)));
  server_.route("GET", "/files/gone", ScriptedResponse{.body = fileList("gone", {"2k"})});
  server_.route("GET", "/dl/gone_2k.hdr", ScriptedResponse{.status = 404});
  EXPECT_FALSE(await(store_->ensure("gone", false)));
  EXPECT_TRUE(logged("[showcase] sky gone: Download answered 404"));
  // A failed download must leave no file, because an existing one would be taken for a finished
  // sky.
  EXPECT_FALSE(fs::exists(folder() / "gone.r.v1.ktx"));
  const std::size_t before = server_.requestCount();
  EXPECT_FALSE(await(store_->ensure("../gone", true)));
  // An unchanged count shows that the id was refused before any request went out.
  EXPECT_EQ(server_.requestCount(), before);
  EXPECT_EQ(ShowcaseSkyStore::keyOf("x", false), "x.r.v1");
}

}  // namespace
}  // namespace kestrune::testing

namespace kestrune::testing {
namespace {

// Builds a minimal Radiance image of 4 rows by 8 columns. The loop count must match the size in
// the header: 4 * 8 = 32 pixels of 4 bytes each.
std::string tinyRgbe() {
  std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n";
  for (int i = 0; i < 32; ++i) s += std::string("\x80\x80\x80\x81", 4);
  return s;
}

TEST_F(PolyHavenTest, TheDefaultSkyBakeWritesAKtxCubeMapOnAWorker) {
  server_.route("GET", "/files/tiny", ScriptedResponse{.body = fileList("tiny", {"2k"})});
  server_.route("GET", "/dl/tiny_2k.hdr", ScriptedResponse{.body = tinyRgbe()});
  // No bake is passed, so the store's own default does the work.
  ShowcaseSkyStore store(client_);
  const auto file = await(store.ensure("tiny", false));
  ASSERT_TRUE(file);
  const std::string ktx = get(*file);
  // A KTX 1.1 file opens with this 12-byte identifier.
  EXPECT_EQ(ktx.substr(0, 12), std::string("\xABKTX 11\xBB\r\n\x1A\n", 12));
  // A lower bound of 14,155,776 bytes, room for six faces of 768 by 768 at 4 bytes per texel, so a
  // header without image data would not pass.
  EXPECT_GT(ktx.size(), 6u * 768 * 768 * 4);
}

}  // namespace
}  // namespace kestrune::testing
