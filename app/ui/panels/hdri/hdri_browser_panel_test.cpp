// The HDRI browser against a loopback stand-in of the library's API: its states, chips and
// filter, installs (handed over at once the second time), a failure and the recovery, and a
// panel gone mid-install.
#include "app/ui/panels/hdri/hdri_browser_panel.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "app/services/hdri/env_map_cache.h"
#include "app/state/polyhaven/poly_haven_providers.h"
#include "app/ui/panels/polyhaven/poly_haven_widgets.h"
#include "app/ui/widgets/kestrune_floating_panel.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/testing/test_support.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;
using toolkit::testing::pumpUntil;

// A flat Radiance file of 8 x 4 pixels.
std::string rgbeFile() {
  // The header promises 4 rows of 8 pixels, so exactly 32 pixels must follow it.
  std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 8\n";
  // The explicit length appends four bytes per pixel, 128 in all.
  for (int i = 0; i < 32; ++i) s.append("\x80\x80\x80\x80", 4);
  return s;
}

// The id is missing here because it is the key under which the listing stores the row. JSON object
// keys are kept sorted, so the payload puts night_city first; the order the tests expect,
// sunny_field, studio_small, night_city, is that of the download counts 50, 40, 30.
json row(const std::string& name, std::vector<std::string> categories, std::vector<std::string> tags, int downloads) {
  return json{{"name", name}, {"type", 0}, {"categories", categories}, {"tags", tags}, {"download_count", downloads}};
}

// Each test edits listing_ if it needs to, sets the server's routes, then opens a body and drives
// it by clicks. The filter and listing providers live in container_, so they survive a body that
// is deleted and opened again within one test.
class HdriBrowserTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    // The library's state is static, so it is pointed at this fixture's store here and detached
    // again in TearDown.
    HdriLibrary::resetForTesting(&store_);
    // The bake returns a fixed result without suspending, so an install waits on the network and
    // the store but on no real image work.
    HdriLibrary::debugBake = [](std::vector<std::uint8_t>) -> QCoro::Task<HdriBakeResult> {
      co_return HdriBakeResult{std::vector<std::uint8_t>(16, 7), {9}};
    };
    // The cache is one shared instance; without the reset, entries of an earlier test would still
    // be in it.
    EnvMapCache::instance().resetForTesting();
    container_.overrideWith(polyHavenClientProvider, [this](toolkit::Ref&) { return client_; });
    listing_ = json{{"sunny_field", row("Sunny Field", {"outdoor", "nature"}, {"Sun", "grass"}, 50)},
                    {"studio_small", row("Small Studio", {"studio", "indoor"}, {"softbox"}, 40)},
                    {"night_city", row("Night City", {"outdoor", "urban", "night"}, {"lights"}, 30)}};
  }
  // Users go before what they use: first the window, then the store writes still pending, then the
  // library's hold on store_, and last the base fixture. A test that opened no window deletes a
  // null pointer, which does nothing.
  void TearDown() override {
    delete window_;
    await(JsonFileStore::settle());
    HdriLibrary::resetForTesting();
    PolyHavenTest::TearDown();
  }

  // The listing is serialised at the call, so a change to listing_ afterwards is not served until
  // this is called again.
  void serveListing() { server_.route("GET", "/assets", ScriptedResponse{.body = listing_.dump()}); }
  // The delay holds back only the .hdr downloads, not the file list, which keeps an install
  // running long enough to look at it halfway.
  void serveFiles(const std::string& id, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    server_.route("GET", "/files/" + id, ScriptedResponse{.body = fileList(id, {"1k", "2k", "4k"})});
    for (const char* r : {"1k", "2k", "4k"})
      server_.route("GET", "/dl/" + id + "_" + r + ".hdr", ScriptedResponse{.body = rgbeFile(), .delay = delay});
  }
  std::size_t downloads() const {
    std::size_t n = 0;
    // Searching backwards from position 0 can match only at the start of the path; the comparison
    // adds 0 or 1.
    for (const auto& r : server_.requests()) n += r.path.rfind("/dl/", 0) == 0;
    return n;
  }

  // The window is reused but the body is always new, so a test that reopens deletes the old body
  // first. picked_ keeps collecting across bodies, which is why a second pick makes its size 2.
  HdriBrowserBody* open() {
    if (!window_) window_ = new TestWindow(QSize(460, 620));
    body_ = window_->place(new HdriBrowserBody(container_, [this](InstalledHdri h) { picked_.push_back(h.asset.id); }),
                           QRect(0, 0, 460, 620));
    return body_;
  }
  bool listed() {
    return pumpUntil([&] { return body_->shown() == HdriBrowserBody::Shown::list; });
  }
  // Looked up afresh on each use, since a rebuild of the grid replaces the tiles and a kept
  // pointer would dangle.
  PolyHavenAssetTile* tile(const std::string& id) {
    for (PolyHavenAssetTile* t : body_->tiles())
      if (t->asset().id == id) return t;
    return nullptr;
  }
  // The ids keep the grid's order, so comparisons with them check the sorting as well.
  std::vector<std::string> listedIds() const {
    std::vector<std::string> ids;
    for (const auto& a : body_->listed()) ids.push_back(a.id);
    return ids;
  }
  void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

  JsonFileStore store_{"hdris", "library.json"};
  toolkit::ProviderContainer container_;
  json listing_;
  TestWindow* window_ = nullptr;
  HdriBrowserBody* body_ = nullptr;
  std::vector<std::string> picked_;
};

TEST_F(HdriBrowserTest, LoadingThenFailureThenTryAgainFetchesTheListing) {
  server_.route("GET", "/assets", ScriptedResponse{.status = 502});
  open();
  EXPECT_EQ(body_->shown(), HdriBrowserBody::Shown::loading);
  EXPECT_NE(body_->findChild<QWidget*>("hdri-browser-loading"), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return body_->shown() == HdriBrowserBody::Shown::failed; }));
  auto* message = dynamic_cast<PolyHavenMessage*>(body_->findChild<QWidget*>("poly-haven-message"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "Could not reach Poly Haven.");
  // The new route must be in place before the click, because the click itself starts the second
  // request.
  serveListing();
  click(body_->findChild<QWidget*>("poly-haven-message-action"));
  EXPECT_EQ(body_->shown(), HdriBrowserBody::Shown::loading);
  ASSERT_TRUE(listed());
  // One request got the 502 and one came from the click, so nothing was retried in between without
  // the user.
  EXPECT_EQ(server_.requestCount("/assets"), 2u);
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"sunny_field", "studio_small", "night_city"}));
  EXPECT_NE(body_->findChild<QWidget*>("polyHavenCredit"), nullptr);
}

TEST_F(HdriBrowserTest, ChipsAreTheFourteenLargestCategoriesAndFilterTheGrid) {
  // 16 categories: "c00" on 16 assets, "c01" on 15, ... "c15" on 1.
  listing_ = json::object();
  // Asset a carries c00 up to its own number, so category k is on 16 - k assets: c13 is on assets
  // 13, 14 and 15, which makes 3.
  for (int a = 0; a < 16; ++a) {
    std::vector<std::string> categories;
    for (int c = 0; c <= a; ++c) categories.push_back("c" + std::string(c < 10 ? "0" : "") + std::to_string(c));
    // Falling download counts fix the order: assets 13, 14 and 15 get 87, 86 and 85. Sorted as
    // text, "asset_10" would come before "asset_2".
    listing_["asset_" + std::to_string(a)] = row("Asset " + std::to_string(a), categories, {}, 100 - a);
  }
  serveListing();
  open();
  ASSERT_TRUE(listed());
  const auto& chips = body_->chips()->categories();
  // Capped by kMaxChips: c14 with 2 assets and c15 with 1 fall off the end.
  ASSERT_EQ(chips.size(), 14u);
  EXPECT_EQ(chips.front(), (std::pair<std::string, int>("c00", 16)));
  EXPECT_EQ(chips.back(), (std::pair<std::string, int>("c13", 3)));
  EXPECT_EQ(PolyHavenCategoryChips::chipText(chips.front()), "c00  16");
  EXPECT_EQ(body_->findChild<QWidget*>("poly-haven-chip-c14"), nullptr);

  click(body_->findChild<QWidget*>("poly-haven-chip-c13"));  // on assets 13, 14 and 15
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"asset_13", "asset_14", "asset_15"}));
  click(body_->findChild<QWidget*>("poly-haven-chip-c13"));  // the selected chip: everything again
  EXPECT_EQ(body_->listed().size(), 16u);
}

TEST_F(HdriBrowserTest, TheQueryMatchesIdNameTagsAndCategoriesInAnyCase) {
  serveListing();
  open();
  ASSERT_TRUE(listed());
  QLineEdit* field = body_->searchRow()->field();
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"   ", {"sunny_field", "studio_small", "night_city"}},
      {"SUN", {"sunny_field"}},               // id, name and a tag
      {"softbox", {"studio_small"}},          // a tag
      {"urban", {"night_city"}},              // a category
      {"small stu", {"studio_small"}},        // part of the name
      {"  outdoor ", {"sunny_field", "night_city"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Setting the text emits the field's change signal, and the list is read right after without
    // pumping events, so the filter has to apply synchronously.
    field->setText(c.query);
    EXPECT_EQ(listedIds(), c.ids);
  }
  field->setText("volcano");
  EXPECT_TRUE(body_->tiles().empty());
  auto* message = dynamic_cast<PolyHavenMessage*>(body_->findChild<QWidget*>("poly-haven-message"));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "Nothing matches that.");
  // Unlike the failure message, this one offers no action, as fetching again would not help.
  EXPECT_EQ(body_->findChild<QWidget*>("poly-haven-message-action"), nullptr);

  // The filter outlives the panel and a reopened panel shows the query it filters by.
  field->setText("night");
  // Only the body goes; container_ still holds the filter and hands "night" to the next one.
  delete body_;
  open();
  ASSERT_TRUE(listed());
  EXPECT_EQ(body_->searchRow()->field()->text(), "night");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"night_city"});
}

TEST_F(HdriBrowserTest, OneInstallAtATimeThenTheSameAssetIsHandedOverAtOnce) {
  serveListing();
  // The 150 ms leave room for the checks and clicks made while the download is under way.
  serveFiles("sunny_field", std::chrono::milliseconds(150));
  open();
  ASSERT_TRUE(listed());
  container_.notifier(hdriBrowserFilterProvider).setResolution(PolyHavenResolution::r1k);
  click(tile("sunny_field"));
  EXPECT_EQ(body_->installingId(), std::optional<std::string>("sunny_field"));
  EXPECT_TRUE(tile("sunny_field")->installing());
  EXPECT_TRUE(tile("studio_small")->disabled());
  EXPECT_DOUBLE_EQ(tile("studio_small")->drawnOpacity(), 0.4);
  // A disabled tile never records the press, so its callback does not run; the count of zero
  // requests for studio_small's files confirms it below.
  click(tile("studio_small"));  // ignored
  // The resolution was read when the install began.
  container_.notifier(hdriBrowserFilterProvider).setResolution(PolyHavenResolution::r4k);
  EXPECT_EQ(body_->installingId(), std::optional<std::string>("sunny_field"));
  ASSERT_TRUE(pumpUntil([&] { return !picked_.empty(); }));
  EXPECT_EQ(picked_, std::vector<std::string>{"sunny_field"});
  EXPECT_FALSE(body_->installingId());
  EXPECT_EQ(server_.requestCount("/files/studio_small"), 0u);
  const auto entries = await(HdriLibrary::entries());
  ASSERT_EQ(entries.size(), 1u);
  // The key joins id and resolution. It says 1k although the filter was switched to 4k while the
  // install ran.
  EXPECT_EQ(entries[0].key(), "sunny_field@1k");
  EXPECT_EQ(downloads(), 1u);

  // Installed before at this resolution: handed over without a request.
  container_.notifier(hdriBrowserFilterProvider).setResolution(PolyHavenResolution::r1k);
  // Taken before the panel is reopened, so the final comparison covers the listing as well as the
  // install: neither may send a request.
  const std::size_t requests = server_.requestCount();
  delete body_;
  open();
  ASSERT_TRUE(listed());
  click(tile("sunny_field"));
  ASSERT_TRUE(pumpUntil([&] { return picked_.size() == 2; }));
  EXPECT_EQ(server_.requestCount(), requests);
}

TEST_F(HdriBrowserTest, AFailedInstallShowsItsMessageUntilTheNextInstall) {
  serveListing();
  server_.route("GET", "/files/night_city", ScriptedResponse{.body = fileList("night_city", {})});  // no .hdr file
  // The slower download keeps the next install running while the test checks that the old error
  // has gone.
  serveFiles("studio_small", std::chrono::milliseconds(100));
  open();
  ASSERT_TRUE(listed());
  click(tile("night_city"));
  ASSERT_TRUE(pumpUntil([&] { return body_->errorText().has_value(); }));
  EXPECT_EQ(*body_->errorText(), "Could not install Night City.");
  EXPECT_NE(body_->findChild<QWidget*>("hdri-browser-error"), nullptr);
  EXPECT_FALSE(body_->installingId());
  EXPECT_TRUE(picked_.empty());
  // A failure ends the install, so the other tiles must accept clicks again.
  EXPECT_FALSE(tile("studio_small")->disabled());

  click(tile("studio_small"));
  EXPECT_FALSE(body_->errorText());
  // Replaced content is deleted later, so until these events are delivered a search by name could
  // still find the old error.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old grid goes
  EXPECT_EQ(body_->findChild<QWidget*>("hdri-browser-error"), nullptr);
  EXPECT_TRUE(tile("studio_small")->installing());
  ASSERT_TRUE(pumpUntil([&] { return !picked_.empty(); }));
  EXPECT_EQ(picked_, std::vector<std::string>{"studio_small"});
}

TEST_F(HdriBrowserTest, APanelClosedMidInstallHandsNothingOverWhileTheLibraryFinishes) {
  serveListing();
  serveFiles("sunny_field", std::chrono::milliseconds(150));
  open();
  ASSERT_TRUE(listed());
  click(tile("sunny_field"));
  // The body goes while its download is still pending, which leaves the install without a
  // receiver.
  delete body_;
  body_ = nullptr;
  // With no body left to ask, the test watches the library's entries to learn that the install
  // finished.
  ASSERT_TRUE(pumpUntil([&] { return !await(HdriLibrary::entries()).empty(); }));
  // A callback that was wrongly kept would come after the entry is stored, so events run a little
  // longer before picked_ is checked.
  QTest::qWait(50);
  EXPECT_TRUE(picked_.empty());
}

TEST_F(HdriBrowserTest, ThePanelIsEnvironmentsAt460By620AndClosesAfterAPick) {
  serveListing();
  serveFiles("sunny_field");
  window_ = new TestWindow(QSize(1200, 900));
  std::vector<std::string> picks;
  HdriBrowserPanel::show(window_, [&](InstalledHdri h) { picks.push_back(h.asset.id); }, container_);
  FloatingPanelShell* shell = KestruneFloatingPanel::openPanel(HdriBrowserPanel::kId);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->spec().title, "Environments");
  EXPECT_DOUBLE_EQ(shell->stateWidth(), 460);
  EXPECT_DOUBLE_EQ(shell->stateHeight(), 620);
  EXPECT_DOUBLE_EQ(shell->spec().minWidth, 460);
  EXPECT_DOUBLE_EQ(shell->spec().minHeight, 380);
  // Pointing body_ at the panel's own body lets listed() and tile() work here without open().
  body_ = dynamic_cast<HdriBrowserBody*>(shell->body());
  ASSERT_NE(body_, nullptr);
  ASSERT_TRUE(listed());
  click(tile("sunny_field"));
  ASSERT_TRUE(pumpUntil([&] { return !picks.empty(); }));
  EXPECT_EQ(picks, std::vector<std::string>{"sunny_field"});
  // The closed panel is deleted by a deferred event, which has to be delivered before the lookup.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(KestruneFloatingPanel::openPanel(HdriBrowserPanel::kId), nullptr);
  body_ = nullptr;
  // The open panels are tracked statically, so they are reset while the window still exists;
  // TearDown deletes it afterwards.
  KestruneFloatingPanel::resetForTesting();
}

}  // namespace
}  // namespace kestrune::testing
