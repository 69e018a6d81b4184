/*
 * Runs the showcase fetch providers in a container against a scripted server and the fixture's
 * data folder. SetUp replaces the library client and the environment and sky stores, so baking
 * becomes a small byte change that can be traced in the result. Tests that need an asset store or
 * a stock client override that provider before they read what depends on it. Fetches are awaited
 * directly, while the notifiers publish from detached coroutines and have to be pumped for.
 */
#include "app/state/showcase/showcase_asset_fetch_providers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

#include "app/online/account/backend_config.h"
#include "app/online/account/parse_client.h"
#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "app/online/stock/stock_provider_registry.h"
#include "app/services/showcase/showcase_asset_providers.h"
#include "app/state/polyhaven/poly_haven_providers.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

// Answers each request with no rows and counts it, so a test can show that the catalog store did
// not ask for any.
class CountingRows : public ShowcaseRemoteRows {
 public:
  QCoro::Task<std::map<std::string, ShowcaseRemoteAsset>> fetch(std::vector<std::string>) override {
    ++calls;
    co_return std::map<std::string, ShowcaseRemoteAsset>{};
  }
  int calls = 0;
};

class ShowcaseAssetFetchTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    container_ = std::make_unique<toolkit::ProviderContainer>();
    container_->overrideWith(polyHavenClientProvider, [this](toolkit::Ref&) { return client_; });
    // The bake hands back its input as the ktx bytes, so the stored environment file holds exactly
    // what the server sent.
    container_->overrideWith(showcasePolyHavenEnvStoreProvider, [this](toolkit::Ref&) {
      return std::make_shared<ShowcasePolyHavenEnvStore>(
          client_, ShowcaseFolder{}, [](std::vector<std::uint8_t> bytes) -> QCoro::Task<hdri::ShowcaseIblBake> {
            hdri::ShowcaseIblBake b;
            b.ktx = bytes;
            co_return b;
          });
    });
    container_->overrideWith(showcaseSkyStoreProvider, [this](toolkit::Ref&) {
      return std::make_shared<ShowcaseSkyStore>(
          client_, ShowcaseFolder{}, [this](std::vector<std::uint8_t> bytes, bool normalized) -> QCoro::Task<std::vector<std::uint8_t>> {
            // The last letter records how the sky was asked for: "sky of dusk" becomes "sky of
            // duskn" when normalised and "sky of duskr" when raw. The counter shows how many bakes
            // the store really ran.
            ++skyBakes_;
            bytes.push_back(normalized ? 'n' : 'r');
            co_return bytes;
          });
    });
  }
  void TearDown() override {
    // The container goes first, so its stores and notifiers are gone before the backend settings
    // are reset and the base fixture is taken down.
    container_.reset();
    setBackendSettingsForTesting(std::nullopt);
    PolyHavenTest::TearDown();
  }
  // The catalog is empty, so this store makes the fetcher ready but finds no id.
  void withAssetStore() {
    container_->overrideWith(showcaseAssetStoreProvider, [this](toolkit::Ref&) {
      return std::make_shared<ShowcaseAssetStore>(ShowcaseAssetCatalog{}, rows_);
    });
  }
  // Scripts the file list and the download of one asset: serve("hall", "1k") answers /files/hall
  // and /dl/hall_1k.hdr. The 150 ms delay keeps a download open long enough for a second request
  // to overlap it.
  void serve(const std::string& id, const std::string& res) {
    server_.route("GET", "/files/" + id, ScriptedResponse{.body = fileList(id, {res})});
    server_.route("GET", "/dl/" + id + "_" + res + ".hdr",
                  ScriptedResponse{.body = "sky of " + id, .delay = std::chrono::milliseconds(150)});
  }

  std::unique_ptr<toolkit::ProviderContainer> container_;
  std::shared_ptr<CountingRows> rows_ = std::make_shared<CountingRows>();
  int skyBakes_ = 0;
};

TEST_F(ShowcaseAssetFetchTest, LibraryEnvironmentsNeverGoToTheCatalogStore) {
  withAssetStore();
  serve("hall", "1k");
  const ShowcaseAssetFetcher fetcher = container_->read(showcaseAssetFetchProvider);
  ASSERT_TRUE(fetcher.ready());
  const ShowcaseAssetResult r = await(fetcher.fetch("ph:hall"));
  const auto* ready = std::get_if<ShowcaseAssetReady>(&r);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->entry.id, "ph:hall");
  EXPECT_EQ(get(ready->file), "sky of hall");
  EXPECT_EQ(rows_->calls, 0);
  // Any other id is a catalog id (this catalog has none).
  EXPECT_EQ(await(fetcher.fetch("hall")), ShowcaseAssetResult{ShowcaseAssetNotFound{}});
  // The count is still one, so the id "hall" without its prefix was not looked up in the library.
  EXPECT_EQ(server_.requestCount("/files/hall"), 1u);
}

// The override gives a null store, as while the catalog loads.
TEST_F(ShowcaseAssetFetchTest, NoFetchIsReadyBeforeTheAssetStore) {
  container_->overrideWith(showcaseAssetStoreProvider, [](toolkit::Ref&) { return std::shared_ptr<ShowcaseAssetStore>(); });
  EXPECT_FALSE(container_->read(showcaseAssetFetchProvider).ready());
}

TEST_F(ShowcaseAssetFetchTest, SkiesComeFromTheLibraryAssetOrTheEntrysSource) {
  serve("dusk", "2k");
  const auto sky = container_->read(showcaseSkyFetchProvider);
  // Both fetches are started before either is awaited, so they overlap; the single bake checked
  // below shows that they shared one download.
  auto a = sky("ph:dusk", std::nullopt);
  auto b = sky("ph:dusk", std::nullopt);
  const auto bytesA = await(std::move(a));
  const auto bytesB = await(std::move(b));
  ASSERT_TRUE(bytesA);
  EXPECT_EQ(std::string(bytesA->begin(), bytesA->end()), "sky of duskn");  // normalised for "ph:"
  EXPECT_EQ(*bytesA, *bytesB);
  EXPECT_EQ(skyBakes_, 1);
  ShowcaseCatalogEntry entry;
  entry.id = "studio_dusk";
  entry.kind = ShowcaseAssetKind::environment;
  entry.source = "dusk";
  // The same library asset under a catalog id is baked again, because the raw sky differs from the
  // normalised one.
  const auto raw = await(sky("studio_dusk", entry));
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::string(raw->begin(), raw->end()), "sky of duskr");
  const std::size_t before = server_.requestCount();
  entry.source.reset();
  EXPECT_FALSE(await(sky("studio_dusk", entry)));
  EXPECT_FALSE(await(sky("studio_dusk", std::nullopt)));
  EXPECT_EQ(server_.requestCount(), before);
  // Two bakes in all, one normalised and one raw; the calls with no source to go by added neither
  // a bake nor a request.
  EXPECT_EQ(skyBakes_, 2);
}

TEST_F(ShowcaseAssetFetchTest, TheInstalledListIsReadAgainOnReload) {
  const fs::path folder = data() / "showcase" / "ibl_ph";
  put(folder / "one.json", json{{"assetId", "one"}}.dump());
  // The first read creates the notifier, whose listing finishes only as the event loop turns, so
  // the state is polled.
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return container_->read(showcasePolyHavenEnvsProvider).hasValue(); }));
  EXPECT_EQ(container_->read(showcasePolyHavenEnvsProvider).value()->size(), 1u);
  put(folder / "two.json", json{{"assetId", "two"}}.dump());
  // A new file on disk does not change the published list by itself; only reload reads the folder
  // again.
  EXPECT_EQ(container_->read(showcasePolyHavenEnvsProvider).value()->size(), 1u);
  container_->notifier(showcasePolyHavenEnvsProvider).reload();
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] {
    const auto v = container_->read(showcasePolyHavenEnvsProvider);
    // The size is tested along with isLoading, so a state from before the new listing, with its
    // single record, cannot end the wait.
    return !v.isLoading() && v.value() && v.value()->size() == 2;
  }));
}

TEST_F(ShowcaseAssetFetchTest, ACuratedPhotoIsDownloadedOnceIntoTheBackdropFolder) {
  setBackendSettingsForTesting(BackendSettings{server_.url("/api"), "app"});
  container_->overrideWith(stockApiClientProvider, [](toolkit::Ref&) {
    return std::make_shared<StockApiClient>([] { return std::optional<std::string>(); });
  });
  server_.route("GET", "/photos/7.jpg", ScriptedResponse{.body = "JPEG-BYTES", .contentType = "image/jpeg"});
  server_.route("GET", "/photos/gone.jpg", ScriptedResponse{.status = 404, .body = "no"});
  const ShowcaseCuratedDownload download = container_->read(showcaseCuratedDownloadProvider);
  StockPhoto photo{.id = "7", .provider = StockProvider::pexels, .insertUrl = server_.url("/photos/7.jpg")};
  const std::filesystem::path path = toolkit::testing::await(download(photo));
  // The file name is built from the provider and the photo's id, not from the URL, which is how a
  // second download finds the file.
  EXPECT_EQ(path.filename(), "pexels-7.jpg");
  EXPECT_EQ(path.parent_path().filename(), "appicon_backdrops");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "JPEG-BYTES");
  // There already: no second request.
  const std::size_t requests = server_.requestCount("/photos/7.jpg");
  EXPECT_EQ(toolkit::testing::await(download(photo)), path);
  EXPECT_EQ(server_.requestCount("/photos/7.jpg"), requests);
  // A failed download reaches the caller.
  StockPhoto gone{.id = "8", .provider = StockProvider::pexels, .insertUrl = server_.url("/photos/gone.jpg")};
  EXPECT_THROW(toolkit::testing::await(download(gone)), StockDownloadException);
}

TEST_F(ShowcaseAssetFetchTest, CuratedBackdropsAreEmptyWhenTheyCannotBeHadAndAskedForAgain) {
  setBackendSettingsForTesting(BackendSettings{server_.url("/api"), "app"});
  container_->overrideWith(stockApiClientProvider, [](toolkit::Ref&) {
    return std::make_shared<StockApiClient>([] { return std::optional<std::string>(); });
  });
  server_.route("POST", "/api/functions/showcaseBackdrops", ScriptedResponse{.status = 503, .body = "{}"});
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] { return !container_->read(showcaseCuratedBackdropsProvider).isLoading(); }));
  // A 503 answer ends as a value holding an empty list, not as a failure state.
  EXPECT_EQ(container_->read(showcaseCuratedBackdropsProvider).value(), std::optional(std::vector<StockPhoto>{}));
  EXPECT_TRUE(logged("[showcase] curated backdrops: "));
  // Routing the same path again replaces the answer. Of the three entries only the first is kept:
  // the second has no id and the third is not an object.
  server_.route("POST", "/api/functions/showcaseBackdrops",
                ScriptedResponse{.body = R"({"result": {"photos": [{"provider": "pexels", "id": "7"}, {"provider": "x"}, 3]}})"});
  container_->notifier(showcaseCuratedBackdropsProvider).reload();
  ASSERT_TRUE(toolkit::testing::pumpUntil([&] {
    const auto v = container_->read(showcaseCuratedBackdropsProvider);
    return !v.isLoading() && v.value() && v.value()->size() == 1;
  }));
  EXPECT_EQ(container_->read(showcaseCuratedBackdropsProvider).value()->at(0).id, "7");
  // One request came from the notifier's constructor and one from reload.
  EXPECT_EQ(server_.requestCount("/api/functions/showcaseBackdrops"), 2u);
}

TEST_F(ShowcaseAssetFetchTest, TheOwnIconIsTheCentredSquareOrNothing) {
  const auto load = container_->read(showcaseOwnIconLoadProvider);
  QImage wide(40, 20, QImage::Format_ARGB32);
  wide.fill(Qt::blue);
  // The centred square of a 40 by 20 picture is 20 wide and begins at (40 - 20) / 2 = 10, so
  // columns 10 to 29 are red and the rest stays blue.
  for (int y = 0; y < 20; ++y) {
    for (int x = 10; x < 30; ++x) wide.setPixelColor(x, y, Qt::red);
  }
  const fs::path file = data() / "icon.png";
  fs::create_directories(data());
  ASSERT_TRUE(wide.save(QString::fromStdString(file.string())));
  const auto icon = await(load(file.string(), 16));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 16);
  EXPECT_EQ(icon->height(), 16);
  // Only the red middle of the blue-edged picture is kept.
  const std::vector<std::uint8_t> rgba = icon->straightBytes();
  // Samples row 8 near the left edge, in the middle and near the right edge, where a wrong crop
  // would let blue in. With four bytes to a pixel, x = 1 gives (8 * 16 + 1) * 4 = 516; red is at
  // that offset and blue two bytes on.
  for (int x : {1, 8, 14}) {
    const std::size_t at = (8 * 16 + static_cast<std::size_t>(x)) * 4;
    EXPECT_GT(rgba[at], 200) << x;
    EXPECT_LT(rgba[at + 2], 50) << x;
  }
  EXPECT_FALSE(await(load((data() / "gone.png").string(), 16)));
}

}  // namespace
}  // namespace kestrune::testing
