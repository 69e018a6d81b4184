// The library grid: the shown count and tiles per row, the strip presets by name, the chosen
// item kept in view, and curated photos that download once with a busy veil and a notice on
// failure.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/ui/showcase/showcase_library_grid.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::pumpUntil;

// Each case holds the item count, the tiles a row and the items expected before the more tile.
// Once a row can be filled, only whole rows count, three at most, and the more tile takes one
// place: 15 items at 10 a row give 10 - 1 = 9, and 40 give 3 * 10 - 1 = 29. A row size of 0 gives
// back the item count.
TEST(ShowcaseLibraryGridRules, ShownCountAndTilesPerRow) {
  struct Case {
    int items, perRow, shown;
  };
  for (const Case& c : {Case{15, 10, 9}, Case{40, 10, 29}, Case{9, 10, 9}, Case{0, 10, 0}, Case{5, 1, 2},
                        Case{3, 0, 3}, Case{10, 10, 9}, Case{100, 7, 20}}) {
    EXPECT_EQ(showcaseLibraryShownCount(c.items, c.perRow), c.shown) << c.items << " at " << c.perRow;
  }
  // Tiles repeat every 36 pixels and the last one needs 30, so 66 = 36 + 30 holds two and 354 = 9
  // * 36 + 30 holds ten. A width of 0 still gives one.
  EXPECT_EQ(ShowcaseLibraryGrid::tilesPerRow(0), 1);
  EXPECT_EQ(ShowcaseLibraryGrid::tilesPerRow(30), 1);
  EXPECT_EQ(ShowcaseLibraryGrid::tilesPerRow(66), 2);
  EXPECT_EQ(ShowcaseLibraryGrid::tilesPerRow(354), 10);
  EXPECT_EQ(ShowcaseLibraryGrid::moreKey("showcase-wallpaper"), "showcase-wallpaper-more");
}

TEST(ShowcaseLibraryGridRules, TheStripHoldsTheNamedPresetsInTheirOrder) {
  const auto strip = showcaseStripPresets();
  ASSERT_LE(strip.size(), 10u);
  ASSERT_FALSE(strip.empty());
  const std::vector<std::string> order = {"Sunset", "Ocean",   "Aurora",   "Peach",      "Lavender",
                                          "Morning", "Dusk", "Midnight", "Deep Space", "Snow"};
  // The index only moves forward, so a strip lacking some names passes, while a name out of order
  // runs off the end and fails.
  std::size_t at = 0;
  for (const auto& preset : strip) {
    while (at < order.size() && order[at] != preset.name) ++at;
    ASSERT_LT(at, order.size()) << preset.name << " out of order";
    // The first preset of that name.
    for (const auto& p : StudioBackgroundPresets::presets()) {
      if (p.name == preset.name) {
        // Only the first match is compared, so a later preset sharing the name has no say.
        EXPECT_EQ(p, preset);
        break;
      }
    }
  }
}

StockPhoto photo(const std::string& id) {
  StockPhoto p;
  p.id = id;
  p.provider = StockProvider::pexels;
  // The empty author for p0 lets the credit test cover the wording with and without a name.
  p.authorName = id == "p0" ? "" : "Ana";
  return p;
}

// Replaces the curated download with one that a test finishes by hand, and records what the grid's
// actions hand over. Tests set the photos first, then place a grid in the window.
class ShowcaseLibraryGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container.overrideWith(showcaseCuratedDownloadProvider, [this](toolkit::Ref&) -> ShowcaseCuratedDownload {
      return [this](StockPhoto p) -> QCoro::Task<std::filesystem::path> {
        ++downloads;
        // The copy kept in the list completes the same future that is awaited here, so a tile
        // stays busy until the test opens its gate. The count rises before the wait, which lets a
        // test check it while downloads are still pending.
        toolkit::Completer<void> gate("download gate");
        gates.push_back(gate);
        auto wait = gate.future();
        co_await std::move(wait);
        if (p.id == "bad") throw std::runtime_error("gone");
        co_return std::filesystem::path("/data/appicon_backdrops") / p.suggestedFileName();
      };
    });
    auto& curated = container.notifier(showcaseCuratedBackdropsProvider);
    // Waits out the provider's first load, so that its result can't land later and replace the
    // photos a test has set.
    ASSERT_TRUE(pumpUntil([&] { return !curated.state().isLoading(); }));
    // The notice controller is shared by the whole process, so notices from an earlier test would
    // spoil the count.
    KestruneNoticeController::instance().resetForTesting();
  }
  void setPhotos(int count, std::vector<std::string> extra = {}) {
    std::vector<StockPhoto> photos;
    for (int i = 0; i < count; ++i) photos.push_back(photo("p" + std::to_string(i)));
    for (const auto& id : extra) photos.push_back(photo(id));
    container.notifier(showcaseCuratedBackdropsProvider).setState(toolkit::AsyncValue<std::vector<StockPhoto>>::data(photos));
  }
  // Overwrites the prefix, title and actions, so callers pass only fill, image and leads. The
  // default width gives ten tiles a row.
  ShowcaseLibraryGrid* grid(ShowcaseLibraryGridOptions options, int width = 354) {
    options.idPrefix = "lib";
    options.title = "Library";
    options.onFill = [this](FillStylePtr f) { fills.push_back(f); };
    options.onImage = [this](std::string p) { images.push_back(p); };
    options.onMore = [this] { ++mores; };
    return window.place(new ShowcaseLibraryGrid(std::move(options), &container), QRect(0, 0, width, 200));
  }

  toolkit::ProviderContainer container;
  kestrune::testing::TestWindow window{QSize(400, 300)};
  std::vector<toolkit::Completer<void>> gates;
  int downloads = 0;
  std::vector<FillStylePtr> fills;
  std::vector<std::string> images;
  int mores = 0;
};

TEST_F(ShowcaseLibraryGridTest, AtMostThreeRowsWithTheMoreTileLastAndTheChosenItemKeptInView) {
  setPhotos(40);
  const auto strip = showcaseStripPresets();
  auto* g = grid({});
  const int items = int(strip.size()) + 40;
  const auto keys = g->shownKeys();
  ASSERT_EQ(int(keys.size()), showcaseLibraryShownCount(items, 10) + 1);
  EXPECT_EQ(keys.size(), 30u);
  EXPECT_EQ(keys.back(), "lib-more");
  EXPECT_EQ(keys.front(), "lib-preset-" + strip.front().name);
  // The more tile ends the third row.
  auto* more = toolkit::testing::findByKey(g, "lib-more");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->x(), 9 * 36);
  toolkit::testing::click(more, QPoint(10, 10));
  EXPECT_EQ(mores, 1);

  // A chosen photo far beyond the shown ones takes the last shown place.
  ShowcaseLibraryGridOptions chosen;
  // The chosen photo is recognised by its file name, made of provider and id. Its own place is at
  // least index 36, well past the last shown item at 28.
  chosen.currentImage = "/data/appicon_backdrops/pexels-p35.jpg";
  g->setOptions(chosen);
  // setOptions replaces the whole set, including what grid() filled in, so the prefix has to be
  // given again for the keys to start with "lib".
  g->setOptions([&] {
    auto o = chosen;
    o.idPrefix = "lib";
    o.onImage = [this](std::string p) { images.push_back(p); };
    return o;
  }());
  const auto kept = g->shownKeys();
  ASSERT_EQ(kept.size(), 30u);
  // Index 29 is the more tile, so 28 is the last place an item can take.
  EXPECT_EQ(kept[28], "lib-photo-p35");
  EXPECT_EQ(g->selectedKeys(), std::vector<std::string>{"lib-photo-p35"});
}

TEST_F(ShowcaseLibraryGridTest, LeadsComeFirstAndAPresetIsSelectedByValueOnlyWithoutAnImage) {
  setPhotos(0);
  const auto strip = showcaseStripPresets();
  ShowcaseLibraryGridOptions options;
  // The round trip through JSON yields a separate object of equal value, so comparing pointers
  // would not select the preset.
  options.currentFill = FillStyle::fromJson(strip[1].fill->toJson());
  int leadTaps = 0;
  options.leads = {ShowcaseLibraryLead{"lead-key", "Default", strip[0].fill, false, [&] { ++leadTaps; }}};
  auto* g = grid(options);
  EXPECT_EQ(g->shownKeys().front(), "lead-key");
  EXPECT_EQ(g->selectedKeys(), std::vector<std::string>{"lib-preset-" + strip[1].name});
  toolkit::testing::click(toolkit::testing::findByKey(g, "lead-key"), QPoint(10, 10));
  EXPECT_EQ(leadTaps, 1);
  toolkit::testing::click(toolkit::testing::findByKey(g, QString::fromStdString("lib-preset-" + strip[2].name)), QPoint(10, 10));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(fillStylesEqual(fills[0], strip[2].fill));
  // The fill still equals a preset, but a set image takes precedence, and this path matches no
  // tile, so nothing is selected.
  options.currentImage = "/somewhere/else.jpg";
  g->setOptions([&] {
    auto o = options;
    o.idPrefix = "lib";
    return o;
  }());
  EXPECT_TRUE(g->selectedKeys().empty());
  // No items at all would leave only the more tile; at a width of 0 one tile a row.
  auto* narrow = grid({}, 0);
  EXPECT_EQ(ShowcaseLibraryGrid::tilesPerRow(narrow->width()), 1);
  EXPECT_GE(narrow->shownKeys().size(), 2u);
}

TEST_F(ShowcaseLibraryGridTest, ACuratedTileDownloadsOnceWhileBusyAndAFailureSaysSo) {
  setPhotos(1, {"bad"});
  // At the default width up to ten presets could push both photos out of view; 700 pixels fit 19
  // tiles a row, enough for all of them.
  auto* g = grid({}, 700);
  auto* tile = dynamic_cast<ShowcaseCuratedBackdropTile*>(toolkit::testing::findByKey(g, "lib-photo-p0"));
  auto* bad = dynamic_cast<ShowcaseCuratedBackdropTile*>(toolkit::testing::findByKey(g, "lib-photo-bad"));
  ASSERT_TRUE(tile && bad);
  EXPECT_EQ(tile->credit(), "Photo on Pexels");
  EXPECT_EQ(bad->credit(), "Photo by Ana on Pexels");
  toolkit::testing::click(tile, QPoint(10, 10));
  toolkit::testing::click(tile, QPoint(10, 10));  // ignored while busy
  toolkit::testing::click(bad, QPoint(10, 10));
  EXPECT_TRUE(tile->busy());
  // Three clicks start two downloads: the second click on the busy tile is dropped, while the
  // other tile has its own busy state.
  EXPECT_EQ(downloads, 2);
  for (auto& gate : gates) gate.complete();
  ASSERT_TRUE(pumpUntil([&] { return !tile->busy() && !bad->busy(); }));
  EXPECT_EQ(images, std::vector<std::string>{"/data/appicon_backdrops/pexels-p0.jpg"});
  const auto notices = KestruneNoticeController::instance().notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text, "Couldn't download that photo. Try another.");
  EXPECT_EQ(notices[0].kind, NoticeKind::error);
}

}  // namespace
}  // namespace kestrune
