/*
 * Checks the built-in gradient table and drives the palette widget with simulated mouse input. The
 * fixture connects a provider container, a file-backed gradient library and a virtual clock, so
 * long presses are timed by advancing the clock. Its callbacks only record what the palette
 * reports and never feed it back, so a test must call setGradient() or setShowPresets() itself to
 * see the widget follow. After a change the tests let events settle and look swatches up again by
 * key, since a rebuild replaces them.
 */
#include "app/ui/widgets/gradient_preset_palette.h"

#include <gtest/gtest.h>

#include <numbers>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "app/state/recent_gradients_state.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::findByKey;
using toolkit::testing::grabImage;
using toolkit::testing::pixelNear;
using toolkit::testing::press;
using toolkit::testing::release;

// Type, angle, centre and radius all differ from those of the presets, so losing any of them on
// the way shows up in a comparison, and no preset swatch can match it.
GradientFill radial() {
  return GradientFill(GradientType::radial, {{Color::fromArgb(0xFFFF0000), 0}, {Color::fromArgb(0xFF0000FF), 1}}, 0.2,
                      FillPoint{0.3, 0.3}, 0.8);
}

// Runs several rounds because handling one event can post another.
void gradientPresetPaletteSettle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

TEST(GradientPresets, TheTwelveInOrder) {
  const auto& presets = gradientPresets();
  ASSERT_EQ(presets.size(), 12u);
  const std::vector<std::vector<std::pair<std::uint32_t, double>>> expected = {
      {{0xFF6B6B, 0}, {0xFFA07A, 0.5}, {0xFFD700, 1}},
      {{0x0077B6, 0}, {0x00B4D8, 0.5}, {0x90E0EF, 1}},
      {{0xFF00FF, 0}, {0x00FFFF, 1}},
      {{0x2D6A4F, 0}, {0x52B788, 0.5}, {0x95D5B2, 1}},
      {{0xE2CFEA, 0}, {0xA06CD5, 0.5}, {0x6247AA, 1}},
      {{0xD00000, 0}, {0xE85D04, 0.5}, {0xFAA307, 1}},
      {{0x0D1B2A, 0}, {0x1B263B, 0.5}, {0x415A77, 1}},
      {{0xFFAFCC, 0}, {0xFFC8DD, 0.5}, {0xBDE0FE, 1}},
      {{0x7400B8, 0}, {0x5390D9, 0.33}, {0x56CFE1, 0.66}, {0x80FFDB, 1}},
      {{0xFFB4A2, 0}, {0xE5989B, 0.5}, {0xB5838D, 1}},
      {{0xF8F9FA, 0}, {0x6C757D, 0.5}, {0x212529, 1}},
      {{0xFF0000, 0}, {0xFF8800, 0.2}, {0xFFFF00, 0.4}, {0x00FF00, 0.6}, {0x0000FF, 0.8}, {0x8800FF, 1}},
  };
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The trace counts from 1 while the index counts from 0, so the exceptional angle at i == 2
    // belongs to the gradient traced as 3.
    SCOPED_TRACE(i + 1);
    const GradientFill& g = presets[i];
    EXPECT_EQ(g.type, GradientType::linear);
    EXPECT_DOUBLE_EQ(g.angle, i == 2 ? std::numbers::pi / 4 : std::numbers::pi / 2);
    EXPECT_EQ(g.center, (FillPoint{0.5, 0.5}));
    EXPECT_DOUBLE_EQ(g.radius, 0.5);
    // Must stop the test on a mismatch, because the loop below indexes the expected stops by the
    // actual count.
    ASSERT_EQ(g.stops.size(), expected[i].size());
    for (std::size_t s = 0; s < g.stops.size(); ++s) {
      EXPECT_EQ(g.stops[s].color.toArgb(), 0xFF000000u | expected[i][s].first);
      EXPECT_DOUBLE_EQ(g.stops[s].position, expected[i][s].second);
    }
  }
}

class PaletteTest : public testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    store = std::make_unique<JsonFileStore>("gradients", "library.json");
    // Has to happen before open(), since the palette's constructor already reads the library
    // provider.
    container.overrideWith(gradientLibraryProvider,
                           [this](toolkit::Ref&) { return std::make_unique<GradientLibraryNotifier>(store.get()); });
  }
  // The window goes first, while the container its palette listens to still exists; store work is
  // awaited before the base fixture tears down.
  void TearDown() override {
    palette = nullptr;
    window.reset();
    gradientPresetPaletteSettle();
    testing::await(JsonFileStore::settle());
    StorageTest::TearDown();
  }
  // At 240 px wide the palette fits ten swatches in a row, so the twelve presets take two rows.
  GradientPresetPalette* open(GradientFill gradient, bool showPresets = true) {
    window = std::make_unique<testing::TestWindow>(QSize(400, 400));
    palette = window->place(new GradientPresetPalette({.gradient = std::move(gradient),
                                                       .showPresets = showPresets,
                                                       .onTogglePresets = [this] { ++toggles; },
                                                       .onSelect = [this](const GradientFill& g) { selected.push_back(g); }},
                                                      nullptr, container),
                            QRect(10, 10, 240, 300));
    gradientPresetPaletteSettle();
    return palette;
  }
  GradientSwatch* swatch(const QString& key) { return dynamic_cast<GradientSwatch*>(findByKey(palette, key)); }
  GradientLibraryNotifier& library() { return container.notifier(gradientLibraryProvider); }

  // Declared before the container and therefore destroyed after it, because the library notifier
  // holds a raw pointer to this store.
  std::unique_ptr<JsonFileStore> store;
  toolkit::ProviderContainer container;
  toolkit::VirtualClock clock;
  std::unique_ptr<testing::TestWindow> window;
  GradientPresetPalette* palette = nullptr;
  std::vector<GradientFill> selected;
  int toggles = 0;
};

TEST_F(PaletteTest, WithoutRecentsSavedComesFirstWithItsHintUntilAGradientIsSaved) {
  open(radial());
  EXPECT_FALSE(palette->rectForKey("gradient-title-recent"));
  ASSERT_TRUE(palette->rectForKey("gradient-title-saved"));
  // SAVED starts at the very top because an absent RECENT section takes up no height.
  EXPECT_EQ(palette->rectForKey("gradient-title-saved")->top(), 0);
  EXPECT_TRUE(palette->rectForKey("gradient-saved-hint"));
  auto* add = findByKey(palette, "gradient-save-button");
  ASSERT_TRUE(add);
  click(add, {5, 5});
  gradientPresetPaletteSettle();
  EXPECT_FALSE(palette->rectForKey("gradient-saved-hint"));
  ASSERT_EQ(library().state().size(), 1u);
  const GradientLibraryEntry entry = library().state()[0];
  GradientSwatch* saved = swatch(QString::fromStdString("gradient-swatch-saved-" + entry.id));
  ASSERT_TRUE(saved);
  ASSERT_TRUE(saved->tooltip());
  EXPECT_EQ(saved->tooltip()->message(), "Gradient 1 - long-press to remove");
  // The library keeps the stops only: the saved radial gradient comes back linear.
  EXPECT_EQ(saved->gradient().type, GradientType::linear);
  // The angle is the upright default and not the 0.2 that radial() was opened with.
  EXPECT_DOUBLE_EQ(saved->gradient().angle, std::numbers::pi / 2);
  EXPECT_EQ(saved->gradient().stops, radial().stops);
  // The stops agree with the edited gradient, but the type and geometry do not, and the highlight
  // needs full equality.
  EXPECT_FALSE(saved->selected());
  click(saved, {10, 10});
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_TRUE(selected[0].equals(entry.gradient));
}

TEST_F(PaletteTest, ALongPressRemovesASavedSwatchWithoutSelectingIt) {
  open(radial());
  library().add(radial());
  gradientPresetPaletteSettle();
  // Copied, as the entry itself is gone from the state after the long press further down.
  const std::string id = library().state()[0].id;
  GradientSwatch* saved = swatch(QString::fromStdString("gradient-swatch-saved-" + id));
  ASSERT_TRUE(saved);
  // Shorter than a long press: a click.
  press(saved, {10, 10});
  clock.advance(400ms);
  release(saved, {10, 10});
  // The click was only recorded and caused no rebuild, so the same swatch pointer can be pressed
  // again.
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_EQ(library().state().size(), 1u);
  // Moving more than 2 px cancels the long press.
  press(saved, {10, 10});
  toolkit::testing::move(saved, {14, 10}, Qt::LeftButton);
  clock.advance(600ms);
  EXPECT_EQ(library().state().size(), 1u);
  // Released outside the 20 px square, so this press does not count as a click either and the
  // selection count stays at 1.
  release(saved, {30, 30});
  // Held still for 500 ms: removed, and the release selects nothing.
  saved = swatch(QString::fromStdString("gradient-swatch-saved-" + id));
  ASSERT_TRUE(saved);
  press(saved, {10, 10});
  clock.advance(500ms);
  EXPECT_TRUE(library().state().empty());
  // The removal has already rebuilt the palette, but rebuild() defers deleting old children, so
  // this swatch can still receive its release. Settling events before this line could leave the
  // pointer dangling.
  release(saved, {10, 10});
  gradientPresetPaletteSettle();
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_TRUE(palette->rectForKey("gradient-saved-hint"));
}

TEST_F(PaletteTest, RecentGradientsComeFirstAndPresetsShowTheSelectedOneExactly) {
  const GradientFill& preset = gradientPresets()[4];
  open(preset);
  // Added after the palette is open, so the section can only appear through the recent-gradients
  // listener.
  container.notifier(recentGradientsProvider).add(radial());
  gradientPresetPaletteSettle();
  ASSERT_TRUE(palette->rectForKey("gradient-title-recent"));
  EXPECT_EQ(palette->rectForKey("gradient-title-recent")->top(), 0);
  GradientSwatch* recent = swatch("gradient-swatch-recent-0");
  ASSERT_TRUE(recent);
  click(recent, {10, 10});
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_TRUE(selected[0].equals(radial()));
  for (int i = 0; i < 12; ++i) {
    GradientSwatch* s = swatch(QString("gradient-swatch-preset-%1").arg(i));
    ASSERT_TRUE(s) << i;
    // Clicking the recent swatch above did not move the highlight, because the recording callback
    // never calls setGradient().
    EXPECT_EQ(s->selected(), i == 4) << i;
  }
  // The selected border in the accent colour, 1.5 px; the others 1 px in the subtle border.
  const QImage on = grabImage(swatch("gradient-swatch-preset-4"));
  const QImage off = grabImage(swatch("gradient-swatch-preset-5"));
  // The middle of the top edge is clear of the rounded corners, so the pixel shows the border at
  // full coverage.
  EXPECT_TRUE(pixelNear(on, {10, 0}, toQColor(KestruneColors::accent()), 12));
  EXPECT_TRUE(pixelNear(off, {10, 0}, toQColor(testing::harnessPalette().border), 12));
  // Left to right through the stops.
  // Preset 6: #D00000 at 0, #E85D04 at 0.5, #FAA307 at 1, so at x 3.5 and 16.5 of 20:
  EXPECT_TRUE(pixelNear(off, {3, 10}, QColor(216, 33, 1), 6));
  // Pixel centre 16.5 / 20 = 0.825 lies 65% of the way from the second stop to the third: red 232
  // + 0.65 * 18 = 244, green 93 + 0.65 * 70 = 139, blue 4 + 0.65 * 3 = 6. At 3.5 the position is
  // 0.175, 35% of the way from the first stop to the second.
  EXPECT_TRUE(pixelNear(off, {16, 10}, QColor(244, 139, 6), 6));
  // Another angle is another gradient: no highlight.
  palette->setGradient(preset.copyWith({.angle = 1.0}));
  gradientPresetPaletteSettle();
  // Looked up afresh, as setGradient() replaced the swatch grabbed earlier.
  EXPECT_FALSE(swatch("gradient-swatch-preset-4")->selected());
}

TEST_F(PaletteTest, FoldingHidesTheGridButKeepsTheHeader) {
  open(radial(), false);
  // Folded presets are never created, so the lookup yields null instead of a hidden widget.
  EXPECT_FALSE(swatch("gradient-swatch-preset-0"));
  auto* header = findByKey(palette, "gradient-presets-header");
  ASSERT_TRUE(header);
  click(header, {header->width() / 2, header->height() / 2});
  // The tap is only reported; the grid unfolds through the explicit setShowPresets() call that
  // follows.
  EXPECT_EQ(toggles, 1);
  palette->setShowPresets(true);
  gradientPresetPaletteSettle();
  // Index 11 is the last of the twelve, so finding it shows that the grid was filled to its end.
  EXPECT_TRUE(swatch("gradient-swatch-preset-11"));
  EXPECT_TRUE(findByKey(palette, "gradient-presets-header"));
}

}  // namespace
}  // namespace kestrune
