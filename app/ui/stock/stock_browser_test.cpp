// The stock photo browser against a loopback backend: the results areas, paging near the end
// and until a tall panel is filled, the provider menu, and the author credit's links.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

#include "app/online/account/backend_config.h"
#include "app/state/recent_searches_state.h"
#include "app/ui/stock/recent_searches_bar.h"
#include "app/ui/stock/stock_browser.h"
#include "app/ui/stock/stock_masonry.h"
#include "app/ui/stock/stock_photo_tile.h"
#include "app/ui/widgets/kit_images.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/core/json_text.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/url_launcher.h"
#include "toolkit/testing/loopback_http_server.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using nlohmann::json;
using toolkit::testing::pumpUntil;
using toolkit::testing::ScriptedResponse;

// StockBrowser keeps a reference to its provider, so the provider must outlive the browser; a
// namespace-scope constant does. The fixture's container holds the notifier made from it, which
// gives each test its own search state.
const toolkit::StateNotifierProvider<StockSearchNotifier> browserSearch(
    [](toolkit::Ref& ref) { return std::make_unique<StockSearchNotifier>(ref); }, "browserTestSearch");

// Accepts whatever address it is given, so an address missing from opened was held back before it
// got here.
class RecordingLauncher : public toolkit::UrlLauncher {
 public:
  bool canLaunch(const std::string&) const override { return true; }
  bool launch(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  std::vector<std::string> opened;
};

// Encodes in memory through a QBuffer, which has to be open for writing before save() can use it.
// The flat red is the colour the tile test looks for in the painted tile.
std::string pngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(QColor(200, 40, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Answers "stockSearch" with `perPage` photos a page and `pages` pages; "none" finds
// nothing, "fail" fails.
class StockBrowserTest : public ::testing::Test {
 protected:
  // The search handler captures this and reads perPage, pages, thumbUrl and authorUrl when a
  // request arrives, so a test can still change them after SetUp, as long as it does so before it
  // searches.
  void SetUp() override {
    setBackendSettingsForTesting(BackendSettings{server.url("/api"), "0123456789abcdef0123456789abcdef01234567", "", ""});
    toolkit::setUrlLauncherForTesting(launcher);
    server.route("GET", "/thumb.png", ScriptedResponse{.body = pngBytes(40, 20), .contentType = "image/png"});
    server.route("POST", "/api/functions/stockSearch", [this](const toolkit::testing::RecordedRequest& r) {
      const json p = toolkit::parseJsonText<json>(r.body);
      const std::string query = p.at("query");
      const int page = p.at("page");
      ScriptedResponse answer;
      if (query == "fail") {
        answer.status = 500;
        answer.body = "{}";
        return answer;
      }
      json photos = json::array();
      if (query != "none") {
        for (int i = 0; i < perPage; ++i) {
          // The id spells out where a photo came from: the first one of page 1 for "dune" on
          // Pexels is "pexels-dune-1-0".
          photos.push_back(json{{"id", std::string(p.at("provider")) + "-" + query + "-" + std::to_string(page) + "-" +
                                           std::to_string(i)},
                                {"thumbUrl", thumbUrl},
                                {"authorName", "Ana"},
                                {"authorUrl", authorUrl},
                                {"providerUrl", "https://example.org/provider"},
                                {"width", 400},
                                {"height", 300}});
        }
      }
      // hasMore depends on the page number alone: with pages = 2, page 1 says true and page 2 says
      // false. With the default ten pages, a "none" answer therefore reports more pages beside its
      // empty list.
      answer.body = json{{"result", {{"photos", photos}, {"page", page}, {"hasMore", page < pages}}}}.dump();
      return answer;
    });
  }
  // The browser goes first, while the container it subscribes to and the server still exist. The
  // network manager behind the image loads is shared between tests, so connections kept to this
  // test's server are dropped here.
  void TearDown() override {
    browser.reset();
    NetworkImageLoad::manager().clearConnectionCache();
    toolkit::setUrlLauncherForTesting(nullptr);
    setBackendSettingsForTesting(std::nullopt);
  }

  // Showing the browser and processing events gives it its real geometry before a test types or
  // measures. It gets the fixture's container, so search() and the browser see the same state. The
  // fixture keeps ownership of the returned pointer.
  StockBrowser* make(QSize size) {
    browser = std::make_unique<StockBrowser>([this](const StockPhoto& p) { picked.push_back(p.id); }, browserSearch,
                                             StockBrowserLayout::grid, 0, &container);
    browser->resize(size);
    browser->show();
    QCoreApplication::processEvents();
    return browser.get();
  }
  StockSearchNotifier& search() { return container.notifier(browserSearch); }
  // Also true before a search starts, and possibly between two automatic page loads, so on its own
  // it does not prove that paging has finished.
  bool idle() { return !search().state().isLoading && !search().state().isLoadingMore; }
  void type(const QString& text) {
    browser->field()->setText(text);
    QTest::keyClick(browser->field(), Qt::Key_Return);
  }

  // Declared before thumbUrl, whose initializer calls server.url(), because members are built in
  // order of declaration. Destruction runs in reverse, so the browser would go before the
  // container.
  toolkit::testing::LoopbackHttpServer server;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  toolkit::ProviderContainer container;
  std::unique_ptr<StockBrowser> browser;
  std::vector<std::string> picked;
  int perPage = 4;
  int pages = 10;
  std::string thumbUrl = server.url("/thumb.png");
  std::string authorUrl = "https://example.org/ana";
};

TEST(StockBrowserLayoutTest, GridColumnsHoldTilesOfAtMost150PixelsAndTheAspectFallsBack) {
  struct Case {
    double width;
    int columns;
  };
  // The counts follow one column for each started 158 px (150 + 8), with a minimum of one: 158 is
  // still one column, 159 starts a second, 440 / 158 = 2.8 gives 3 and 700 / 158 = 4.4 gives 5.
  for (const Case& c : {Case{0, 1}, Case{158, 1}, Case{159, 2}, Case{316, 2}, Case{440, 3}, Case{700, 5}}) {
    EXPECT_EQ(StockBrowser::gridColumnCount(c.width), c.columns) << c.width;
  }
  StockPhoto photo;
  EXPECT_DOUBLE_EQ(stockPhotoAspect(photo), 0.75);
  photo.width = 300;
  photo.height = 200;
  EXPECT_DOUBLE_EQ(stockPhotoAspect(photo), 1.5);
  photo.height = 0;
  EXPECT_DOUBLE_EQ(stockPhotoAspect(photo), 0.75);
}

TEST_F(StockBrowserTest, ABlankSearchSendsNothingAndTheClearGlyphReturnsToTheStartAlsoAfterAnError) {
  make(QSize(440, 300));
  EXPECT_EQ(browser->shownArea(), "start");
  type("   ");
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requestCount("/api/functions/stockSearch"), 0u);
  EXPECT_EQ(browser->shownArea(), "start");

  type("fail");
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->shownArea() == "error"; }));
  // Try Again asks again; its own placeholder goes away safely under the press.
  auto* retry = toolkit::testing::findByKey(browser.get(), "stock-try-again");
  ASSERT_NE(retry, nullptr);
  toolkit::testing::click(retry, retry->rect().center());
  EXPECT_EQ(browser->shownArea(), "loading");
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->shownArea() == "error"; }));
  EXPECT_EQ(server.requestCount("/api/functions/stockSearch"), 2u);
  auto* clear = toolkit::testing::findByKey(browser.get(), "stock-search-clear");
  ASSERT_NE(clear, nullptr);
  ASSERT_TRUE(clear->isVisible());
  toolkit::testing::click(clear, clear->rect().center());
  EXPECT_TRUE(browser->field()->text().isEmpty());
  EXPECT_EQ(browser->shownArea(), "start");
  EXPECT_FALSE(clear->isVisible());

  type("none");
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->shownArea() == "empty"; }));
  auto* body = dynamic_cast<QLabel*>(toolkit::testing::findByKey(browser.get(), "stock-placeholder-body"));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->text().toStdString(), "No photos found for \"none\". Try another search.");
}

TEST_F(StockBrowserTest, AFirstPageThatDoesNotFillATallPanelLoadsFurtherPagesUntilItOverflows) {
  make(QSize(440, 700));
  type("sea");
  // 4 photos a page in 3 columns: two rows of 141 px per page; the panel overflows after a
  // few pages, and then no further page is asked for without scrolling.
  ASSERT_TRUE(pumpUntil([&] {
    return idle() && browser->scrollArea()->verticalScrollBar()->maximum() > 0;
  }));
  // A fill check can still be pending when the bar first gets a range, so requests are counted
  // after events settle.
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  const auto requests = server.requestCount("/api/functions/stockSearch");
  // Two pages are 8 photos in 3 rows, about 3 x 141 + 2 x 8 = 439 px of tiles, too few for this
  // panel, hence at least three requests. Staying under the ten pages on offer shows that paging
  // stopped because the panel was full, not because the pages ran out.
  EXPECT_GE(requests, 3u);
  EXPECT_LT(requests, 10u);
  EXPECT_EQ(browser->tiles().size(), search().state().photos.size());
  EXPECT_TRUE(search().state().hasMore);
  // Scrolling to within 400 px of the end loads the next page once.
  auto* bar = browser->scrollArea()->verticalScrollBar();
  // The bar signals the change inside setValue(), so the load has already begun on the next line.
  bar->setValue(bar->maximum());
  EXPECT_TRUE(search().state().isLoadingMore);
  ASSERT_TRUE(pumpUntil([&] { return idle(); }));
  EXPECT_EQ(server.requestCount("/api/functions/stockSearch"), requests + 1);
}

TEST_F(StockBrowserTest, AShortResultStopsWhenNoPageIsLeftAndTilesSitInColumns) {
  // Two pages make three rows of tiles, about 440 px, which leave a 900 px panel unfilled, so it
  // is hasMore turning false that ends the paging here.
  pages = 2;
  make(QSize(440, 900));
  type("sky");
  ASSERT_TRUE(pumpUntil([&] { return idle() && !search().state().hasMore; }));
  ASSERT_TRUE(toolkit::testing::pumpUntilSettled());
  EXPECT_EQ(server.requestCount("/api/functions/stockSearch"), 2u);
  ASSERT_EQ(browser->tiles().size(), 8u);
  const QRect first = browser->tiles()[0]->geometry();
  const QRect second = browser->tiles()[1]->geometry();
  const QRect fourth = browser->tiles()[3]->geometry();
  EXPECT_EQ(first.width(), first.height());
  EXPECT_NEAR(first.width(), (440 - 16) / 3.0, 1);
  // QRect::right() is left + width - 1, so one more pixel comes off to get the true gap.
  EXPECT_NEAR(second.left() - first.right() - 1, 8, 1);
  EXPECT_EQ(fourth.left(), 0);  // the fourth photo starts the second row
}

TEST_F(StockBrowserTest, SwitchingTheProviderRunsTheSameQueryOnTheNewOne) {
  make(QSize(440, 300));
  type("dune");
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->shownArea() == "photos"; }));
  const auto before = server.requestCount("/api/functions/stockSearch");
  search().setProvider(StockProvider::pexels);
  // The old photos already satisfy this condition, so the wait relies on setProvider() marking the
  // search as loading at once. The id prefix checked below confirms that the tiles are the new
  // provider's.
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->shownArea() == "photos"; }));
  ASSERT_FALSE(browser->tiles().empty());
  EXPECT_EQ(browser->tiles()[0]->photo().id.rfind("pexels-dune-1", 0), 0u);
  EXPECT_GT(server.requestCount("/api/functions/stockSearch"), before);
  EXPECT_EQ(browser->field()->text(), "dune");
}

TEST_F(StockBrowserTest, ATileShowsItsThumbnailAndPicksAClickWhileCreditLinksOpenOnlyWebPages) {
  perPage = 1;
  pages = 1;
  authorUrl = "file:///etc/passwd";
  make(QSize(440, 400));
  type("cat");
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->tiles().size() == 1; }));
  StockPhotoTile* tile = browser->tiles()[0];
  // The thumbnail is a request of its own, started by the tile, so an idle search does not mean it
  // has arrived.
  ASSERT_TRUE(pumpUntil([&] { return !tile->thumbnailLoading(); }));
  EXPECT_FALSE(tile->thumbnail().isNull());
  // Drawn whole and not enlarged: 40 x 20 in the middle of the tile.
  const QImage shot = toolkit::testing::grabImage(tile);
  // Five pixels above the middle lies inside the picture, which reaches 10 px up and down from it.
  // Ten pixels below the tile's top is background; a picture cropped to cover the square would
  // reach there.
  EXPECT_TRUE(toolkit::testing::pixelNear(shot, QPoint(tile->width() / 2, tile->height() / 2 - 5), QColor(200, 40, 40), 8));
  EXPECT_FALSE(toolkit::testing::pixelNear(shot, QPoint(tile->width() / 2, 10), QColor(200, 40, 40), 40));

  ASSERT_TRUE(tile->hasCredit());
  toolkit::testing::click(tile, tile->authorRect().center().toPoint());
  toolkit::testing::click(tile, tile->providerRect().center().toPoint());
  EXPECT_EQ(launcher->opened, std::vector<std::string>{"https://example.org/provider"});
  EXPECT_TRUE(picked.empty());
  toolkit::testing::click(tile, QPoint(tile->width() / 2, 10));
  EXPECT_EQ(picked, std::vector<std::string>{tile->photo().id});
}

TEST_F(StockBrowserTest, ABlankAuthorHasNoCreditAndAThumbnailThatIsNotAWebAddressIsNotFetched) {
  StockPhoto photo;
  photo.id = "x";
  // A non-empty address starts a load even when it is not a web one; the load then hands back a
  // null image, which the tile records as a failure. An empty address would start none and leave
  // thumbnailFailed() false.
  photo.thumbUrl = "file:///tmp/secret.png";
  StockPhotoTile tile(photo, {});
  EXPECT_FALSE(tile.hasCredit());
  ASSERT_TRUE(pumpUntil([&] { return !tile.thumbnailLoading(); }));
  EXPECT_TRUE(tile.thumbnail().isNull());
  EXPECT_TRUE(tile.thumbnailFailed());
}

TEST_F(StockBrowserTest, TheRecentSearchesBarRunsRemovesAndClearsThroughTheNotifiers) {
  auto prefs = std::make_shared<toolkit::InMemoryPreferences>();
  const std::vector<std::string> stored = {"cats", "dogs", "sea"};
  prefs->setStringList(kRecentStockSearchesPreference, stored);
  toolkit::setPreferencesForTesting(prefs);
  make(QSize(440, 400));
  EXPECT_EQ(toolkit::testing::findByKey(browser.get(), "recent-searches-bar"), nullptr)
      << "the browser hands the bar no queries, so the start area shows none";

  std::unique_ptr<RecentSearchesBar> bar(browser->makeRecentSearchesBar(stored));
  // heightForWidth() is not positive for a widget whose height does not depend on its width; the
  // size hint then decides.
  bar->resize(300, bar->heightForWidth(300) > 0 ? bar->heightForWidth(300) : bar->sizeHint().height());
  bar->show();
  QCoreApplication::processEvents();
  auto* title = dynamic_cast<QLabel*>(toolkit::testing::findByKey(bar.get(), "recent-searches-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "RECENT");
  ASSERT_EQ(bar->chips().size(), 3u);
  EXPECT_EQ(bar->chips()[1]->accessibleName(), "dogs");
  EXPECT_GE(bar->chips()[0]->mapTo(bar.get(), QPoint(0, 0)).y() - (title->geometry().bottom() + 1), 8)
      << "8 px below the header";
  EXPECT_EQ(bar->chips()[1]->x() - (bar->chips()[0]->geometry().right() + 1), 6) << "6 px between queries";

  // A chip's text runs its query in the browser.
  QWidget* dogs = bar->chips()[1];
  toolkit::testing::click(dogs, QPoint(8, dogs->height() / 2));
  EXPECT_EQ(browser->field()->text(), "dogs");
  EXPECT_EQ(search().state().query, "dogs");
  ASSERT_TRUE(pumpUntil([&] { return idle() && browser->shownArea() == "photos"; }));

  // Its cross removes it from the stored recent searches.
  QWidget* cats = bar->chips()[0];
  QWidget* cross = toolkit::testing::findByKey(cats, "recent-search-remove");
  ASSERT_NE(cross, nullptr);
  toolkit::testing::click(cats, cross->geometry().center());
  EXPECT_EQ(container.read(recentSearchesProvider), (std::vector<std::string>{"dogs", "sea"}));
  EXPECT_EQ(prefs->getStringList(kRecentStockSearchesPreference), (std::vector<std::string>{"dogs", "sea"}));
  EXPECT_EQ(search().state().query, "dogs") << "removing runs nothing";

  // "Clear all" brightens under the pointer and clears them all.
  ClearAllButton* clearAll = bar->clearAllButton();
  const QColor idleColor = clearAll->textColor();
  toolkit::testing::hover(clearAll, clearAll->rect().center());
  EXPECT_TRUE(clearAll->hovered());
  EXPECT_NE(clearAll->textColor(), idleColor);
  EXPECT_EQ(clearAll->cursor().shape(), Qt::PointingHandCursor);
  toolkit::testing::click(clearAll, clearAll->rect().center());
  EXPECT_TRUE(container.read(recentSearchesProvider).empty());
  // A missing entry would fall back to stored, which is not empty, and fail the check: "Clear all"
  // has to write an empty list, not merely drop the key.
  EXPECT_EQ(prefs->getStringList(kRecentStockSearchesPreference).value_or(stored), std::vector<std::string>{});
  bar.reset();
  toolkit::setPreferencesForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune
