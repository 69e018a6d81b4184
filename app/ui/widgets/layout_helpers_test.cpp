/*
 * Checks small widget helpers against worked numbers: column counts and tile rectangles, exclusive
 * drop claims, a shared tap group, the aspect-ratio outline, brand-font runs and the download
 * link. Widget cases put real widgets in a TestWindow and read back geometry, clicks or a grabbed
 * image. The drop-claim register, URL launcher, preferences and logger are shared beyond a single
 * test, so the cases that use them reset or replace that state first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>

#include <cmath>

#include "app/core/overlay_tap_group.h"
#include "app/ui/widgets/desktop_app_cta.h"
#include "app/ui/widgets/editor_overlay_tap_region.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/masonry_columns.h"
#include "app/ui/widgets/modal_drop_scope.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/core/logger.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/url_launcher.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(Masonry, ColumnCountsByWidth) {
  struct Row {
    double width;
    int count;
  };
  // 300 / 220 floors to 1 and is raised to 2, 660 and 1320 are exact multiples giving 3 and 6, and
  // 5000 floors to 22 and is cut to 6.
  for (const Row& r : {Row{0, 2}, Row{-10, 2}, Row{300, 2}, Row{660, 3}, Row{1320, 6}, Row{5000, 6}}) {
    EXPECT_EQ(masonryColumnCount(r.width), r.count) << r.width;
  }
}

TEST(Masonry, ItemsGoToTheShortestColumnLowestIndexOnATie) {
  // Running heights are in column widths, not pixels: after the first three items each column
  // stands at 1, so the tie sends item 3 to column 0, which then reaches 3.
  const std::vector<double> aspects = {1, 1, 1, 0.5, 1, 0, -2};
  std::vector<int> items = {0, 1, 2, 3, 4, 5, 6};
  const auto cols = distributeIntoColumns(items, 3, [&](int i) { return aspects[i]; });
  // 3 (height 2) goes to column 0; 4 then to column 1; 5 and 6 (no usable aspect: height 1)
  // to column 2 and then column 1.
  EXPECT_EQ(cols[0], (std::vector<int>{0, 3}));
  EXPECT_EQ(cols[1], (std::vector<int>{1, 4, 6}));
  EXPECT_EQ(cols[2], (std::vector<int>{2, 5}));
}

TEST(Masonry, TilesFillEqualColumnsEightPixelsApart) {
  testing::TestWindow window(QSize(600, 600));
  // 408 less one 8 px gap leaves 400, so both columns are 200 wide and the second starts at 208.
  auto* grid = window.place(new MasonryColumns(2), QRect(0, 0, 408, 600));
  std::vector<QWidget*> tiles = {new QWidget, new QWidget, new QWidget};
  grid->setTiles(tiles, {1.0, 2.0, 0.5});
  EXPECT_EQ(tiles[0]->geometry(), QRect(0, 0, 200, 200));
  EXPECT_EQ(tiles[1]->geometry(), QRect(208, 0, 200, 100));
  // The columns stand at 1 and 0.5 before this tile, so it joins the second, below 100 px of tile
  // and 8 px of gap; aspect 0.5 makes it 400 high.
  EXPECT_EQ(tiles[2]->geometry(), QRect(208, 108, 200, 400));
  // The second column is the taller: 100 + 8 + 400 + 8, against 208 in the first.
  EXPECT_EQ(grid->heightForWidth(408), 516);  // the last gap included
}

TEST(DropClaims, ClaimsAreExclusiveAndReleasedAfterTheEvent) {
  // The register outlives a single test, so claims left by another one are dropped first.
  ModalDropScope::resetForTesting();
  const auto t = ModalDropScope::claim();
  EXPECT_FALSE(ModalDropScope::isClaimedExcept(t));
  // No held token equals null, so with an empty argument t counts as someone else's claim.
  EXPECT_TRUE(ModalDropScope::isClaimedExcept(nullptr));
  const auto u = ModalDropScope::claim();
  EXPECT_TRUE(ModalDropScope::isClaimedExcept(t));
  ModalDropScope::release(u);
  ModalDropScope::release(u);  // unknown now: ignored
  ModalDropScope::release(t);
  EXPECT_FALSE(ModalDropScope::isClaimed());

  DropClaim well, other;
  EXPECT_TRUE(well.enterOrMove());
  EXPECT_TRUE(well.enterOrMove());  // one token at most
  EXPECT_FALSE(other.enterOrMove());  // someone else holds the drag
  EXPECT_FALSE(other.holding());
  well.dropped();
  EXPECT_TRUE(ModalDropScope::isClaimed());  // still held while the drop event is handled
  // The release is queued on the event loop, which has to run before `other` can claim.
  EXPECT_TRUE(toolkit::testing::pumpUntil([] { return !ModalDropScope::isClaimed(); }));
  EXPECT_TRUE(other.enterOrMove());
  other.leave();
  EXPECT_TRUE(toolkit::testing::pumpUntil([] { return !ModalDropScope::isClaimed(); }));
}

TEST(EditorOverlayTapRegion, SurfacesShareOneGroup) {
  testing::TestWindow window;
  auto* menu = window.place(new QWidget, QRect(0, 0, 100, 100));
  auto* popover = window.place(new QWidget, QRect(200, 0, 100, 100));
  auto* canvas = window.place(new QWidget, QRect(0, 200, 100, 100));
  editorOverlayTapRegion(menu);
  editorOverlayTapRegion(popover);
  int outside = 0;
  toolkit::OutsidePressWatcher watcher(kEditorOverlayTapGroup, [&](QPoint) { ++outside; });
  // The click lands on a new child that was not registered itself; it must count as inside through
  // its parent, the popover.
  toolkit::testing::click(new QWidget(popover), {1, 1});
  toolkit::testing::click(menu, {1, 1});
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(isInEditorOverlay(menu));
  toolkit::testing::click(canvas, {1, 1});
  EXPECT_EQ(outside, 1);
}

TEST(AspectRatioGlyph, OutlineSizesAndCorners) {
  struct Row {
    double ratio, w, h, radius;
  };
  // The longer side is 14.6 in each row and the other follows the ratio: 14.6 * 9 / 16 = 8.2125.
  // The expected radius is 2.5 unless a third of the shorter side is smaller, as for ratio 4,
  // where 3.65 / 3 is about 1.22.
  for (const Row& r : {Row{16.0 / 9, 14.6, 8.2125, 2.5}, Row{9.0 / 16, 8.2125, 14.6, 2.5}, Row{1, 14.6, 14.6, 2.5},
                       Row{4, 14.6, 3.65, 3.65 / 3}}) {
    const QRectF rect = aspectGlyphRect(r.ratio);
    EXPECT_NEAR(rect.width(), r.w, 1e-9);
    EXPECT_NEAR(rect.height(), r.h, 1e-9);
    EXPECT_NEAR(rect.center().x(), 8, 1e-9);
    EXPECT_NEAR(rect.center().y(), 8, 1e-9);
    EXPECT_NEAR(aspectGlyphCornerRadius(rect), r.radius, 1e-9);
  }
  testing::TestWindow window(QSize(100, 100));
  auto* glyph = window.place(new AspectRatioGlyph(1, Qt::white), QRect(10, 10, 16, 16));
  const QImage img = toolkit::testing::grabImage(&window);
  // A 14.6 square centred on 8 has its top edge at 0.7, so row 1 is sampled for the stroke and row
  // 8 for the middle; the added 10 is the glyph's offset in the window.
  EXPECT_GT(img.pixelColor(10 + 8, 10 + 1).lightness(), 90);  // the (antialiased) stroke on the top edge
  EXPECT_LT(img.pixelColor(10 + 8, 10 + 8).lightness(), 40);   // not filled
  (void)glyph;
}

TEST(BrandText, SetsTheFamilyWordInTheBrandFont) {
  testing::TestWindow window(QSize(400, 100));
  auto* text = window.placeAt(new KestruneBrandText("Kestrune Kestrune"), QPoint(0, 0));
  EXPECT_EQ(text->mergedStyle().fontSize, 13);
  const auto spans = brandSpans(text->text(), text->mergedStyle());
  // Word, space, word: three runs. The assertion stops the test before the indexing below could go
  // out of range.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].style.fontFamily, kBrandFontFamily);
  EXPECT_EQ(spans[1].text, " ");
  EXPECT_EQ(spans[1].style.fontFamily, kUiFontFamily);
  // The word is set in the brand font, at its own width, not the interface font's.
  KestruneBrandText word("Kestrune");
  const double brandWidth = QFontMetricsF(kitFont(kBrandFontFamily, 13)).horizontalAdvance("Kestrune");
  const double uiWidth = QFontMetricsF(uiFont(13)).horizontalAdvance("Kestrune");
  // With the two widths more than 1.5 px apart, a hint within 1 px of the brand width cannot equal
  // the interface font's width, so the next check tells the fonts apart.
  ASSERT_GT(std::abs(brandWidth - uiWidth), 1.5);
  EXPECT_NEAR(word.sizeHint().width(), brandWidth, 1.0);
}

TEST(DesktopAppDownload, OpensOnlyWebAddressesFromItsSetting) {
  auto launcher = std::make_shared<toolkit::RecordingUrlLauncher>();
  toolkit::setUrlLauncherForTesting(launcher);
  auto prefs = std::make_shared<toolkit::InMemoryPreferences>();
  toolkit::setPreferencesForTesting(prefs);
  std::vector<std::string> lines;
  toolkit::Logger::setSink([&](toolkit::LogLevel, const std::string& line) { lines.push_back(line); });
  const auto before = toolkit::Logger::threshold();
  // Keeps level filtering from hiding a line that the checks below count.
  toolkit::Logger::setThreshold(toolkit::LogLevel::finest);
  struct Row {
    std::optional<std::string> setting;
    bool opened;
  };
  const Row rows[] = {{"https://example.org/download", true}, {"http://example.org/app", true},
                      {"file:///etc/passwd", false},           {"javascript:alert(1)", false},
                      {"mailto:someone@example.org", false},   {"", false},
                      {std::nullopt, false}};
  for (const auto& r : rows) {
    // A fresh launcher for each row makes launched() count that row's opening alone.
    launcher = std::make_shared<toolkit::RecordingUrlLauncher>();
    toolkit::setUrlLauncherForTesting(launcher);
    lines.clear();
    if (r.setting) {
      prefs->setString(kDesktopAppDownloadSetting, *r.setting);
    } else {
      // The rows share one preferences object, so the previous row's value has to go before a
      // missing setting can be tested.
      prefs->remove(kDesktopAppDownloadSetting);
    }
    toolkit::testing::await(openDesktopAppDownload());
    EXPECT_EQ(launcher->launched().size(), r.opened ? 1u : 0u) << r.setting.value_or("(none)");
    if (!r.opened) {
      ASSERT_EQ(lines.size(), 1u) << r.setting.value_or("(none)");
      EXPECT_NE(lines[0].find("openDesktopAppDownload: could not open " + r.setting.value_or("") + " - "),
                std::string::npos)
          << lines[0];
    }
  }
  // A browser that refuses: the same line, and the call still returns.
  launcher->setHandlerFails(true);
  // This address opened in the first row, so here the failure comes from the launcher's handler
  // alone.
  prefs->setString(kDesktopAppDownloadSetting, "https://example.org/download");
  lines.clear();
  toolkit::testing::await(openDesktopAppDownload());
  EXPECT_EQ(lines.size(), 1u);
  toolkit::Logger::setThreshold(before);
  // The sink writes into the local `lines`, so it is detached before that vector goes away.
  toolkit::Logger::setSink(nullptr);
  toolkit::setUrlLauncherForTesting(nullptr);
  toolkit::setPreferencesForTesting(nullptr);
}

}  // namespace
}  // namespace kestrune
