/*
 * Drives the picker with synthetic mouse and key input and checks the fills it hands to its two
 * callbacks. The fixture turns each callback into a "changed ..." or "end ..." string in one list,
 * so a test sees the order of emits and commits along with their colours. State the picker reads
 * at opening, such as recents or the document's colour mode, is put into the container before
 * open(). The CMYK fixture also resets two process-wide singletons around each test. The golden
 * tests compare a rendered picker with a stored image and give the picker away, because the
 * comparison deletes it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QImage>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/services/color/cmyk_proof_cache.h"
#include "app/services/color/cmyk_profile_store.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/recent_colors_state.h"
#include "app/state/recent_gradients_state.h"
#include "app/ui/widgets/advanced_color_picker.h"
#include "app/ui/widgets/color_inputs.h"
#include "app/ui/widgets/color_plane_bars.h"
#include "app/ui/widgets/gradient_editor.h"
#include "app/ui/widgets/scrub_input.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/kestrune_palette.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using namespace toolkit::testing;
using View = AdvancedColorPicker::View;

const Color kRed = Color::fromArgb(0xFFFF0000);
const Color kBlue = Color::fromArgb(0xFF0000FF);

FillStylePtr solid(Color c) { return std::make_shared<SolidFill>(c); }

// Gives a fill a comparable text, alpha first: opaque red becomes "solid FFFF0000". A gradient
// lists its stop colours only, so gradients that differ just in type, angle or stop positions get
// the same text and need a separate check.
std::string describe(const FillStylePtr& f) {
  if (const auto* s = dynamic_cast<const SolidFill*>(f.get())) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", s->color.toArgb());
    return std::string("solid ") + buf;
  }
  // A fill that is not solid must be a gradient here; the cast result is used without a test.
  const auto* g = dynamic_cast<const GradientFill*>(f.get());
  std::string out = "gradient";
  for (const GradientStop& s : g->stops) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %08X", s.color.toArgb());
    out += buf;
  }
  return out;
}

class PickerTest : public ::testing::Test {
 protected:
  // The recents are backed by in-memory preferences, so a test starts with an empty list and
  // leaves nothing behind for the next one.
  void SetUp() override {
    container.overrideWith(recentColorsProvider, [](toolkit::Ref&) {
      return std::make_unique<RecentColorsNotifier>(std::make_shared<toolkit::InMemoryPreferences>());
    });
  }
  // The callbacks capture the fixture and write to its event list. The canvas pick callback stays
  // empty, which is the condition the eyedropper test depends on.
  AdvancedColorPicker::Options options(FillStylePtr fill) {
    return {.fill = std::move(fill),
            .onChanged = [this](FillStylePtr f) { events.push_back("changed " + describe(f)); },
            .onChangeEnd = [this](FillStylePtr f) { events.push_back("end " + describe(f)); },
            .onPickFromCanvas = {}};
  }
  AdvancedColorPicker* open(FillStylePtr fill) {
    picker = window.placeAt(new AdvancedColorPicker(options(std::move(fill)), nullptr, container), QPoint(0, 0));
    // Lets pending show and layout events run, so that rectangles and child positions are settled
    // before a test clicks on them.
    QApplication::processEvents();
    return picker;
  }
  // The order is the notifier's own, newest first.
  std::vector<std::string> recents() {
    std::vector<std::string> out;
    for (const FillStylePtr& f : container.read(recentColorsProvider)) out.push_back(describe(f));
    return out;
  }
  // The path must hold at least one point. Four points give one press, three moves and a release
  // at the last point, with no extra move before the release.
  void drag(QWidget* w, std::vector<QPoint> path) {
    press(w, path.front());
    for (std::size_t i = 1; i < path.size(); ++i) move(w, path[i], Qt::LeftButton);
    release(w, path.back());
  }
  // The key's rectangle is in the picker's coordinates, but the mouse event has to go to the child
  // under that point, so the position is mapped into the child. A failed assertion leaves only
  // this helper, not the calling test.
  void clickKey(const QString& key) {
    const QPoint at = picker->rectForKey(key)->center();
    QWidget* target = picker->childAt(at);
    ASSERT_NE(target, nullptr);
    click(target, target->mapFrom(picker, at));
  }

  // Declared before the window so that it is destroyed after it; the picker works on this
  // container.
  toolkit::ProviderContainer container;
  testing::TestWindow window{QSize(400, 900)};
  AdvancedColorPicker* picker = nullptr;
  std::vector<std::string> events;
};

TEST_F(PickerTest, OpensInTheViewOfTheFill) {
  open(solid(kRed.withAlpha(0.5)));
  EXPECT_EQ(picker->view(), View::solid);
  // An 8-bit alpha could not give exactly 0.5 (128/255 is about 0.502), so this holds only while
  // the opacity is kept as a floating-point value.
  EXPECT_DOUBLE_EQ(picker->opacityBar()->opacity(), 0.5);
  for (const auto& cell : picker->presets()->options().cells) EXPECT_FALSE(cell.selected);
  EXPECT_TRUE(picker->recents()->options().cells.empty());
  EXPECT_EQ(picker->recents()->height(), 0);
}

TEST_F(PickerTest, PlaneDragEmitsPerMoveAndCommitsOnceAtTheEnd) {
  open(solid(kRed));
  QWidget* plane = picker->plane();
  drag(plane, {{100, 40}, {110, 40}, {120, 50}, {130, 60}});
  // Also guards the index events.size() - 2 used below.
  ASSERT_GE(events.size(), 3u);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
  // with".
  EXPECT_EQ(events.back().rfind("end solid ", 0), 0u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].rfind("changed solid ", 0), 0u);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.rfind("end", 0) == 0; }), 1);
  // The commit carries the last emitted colour and enters the recents.
  EXPECT_EQ(events.back().substr(4), events[events.size() - 2].substr(8));
  EXPECT_EQ(recents(), (std::vector<std::string>{events.back().substr(4)}));
}

TEST_F(PickerTest, TypedColourEmitsItselfAndCommitsItsRoundTrip) {
  open(solid(kRed));
  const Color typed = Color::fromArgb(0xFF123456);
  picker->inputs()->hexField()->setText("123456");
  QTest::keyClick(picker->inputs()->hexField()->edit(), Qt::Key_Return);
  // The commit is rebuilt from the picker's HSV state, so a channel may round differently from
  // what was typed. The expectation runs the same conversion instead of fixing a hex value; the
  // emit before it carries the typed colour exactly.
  const std::string roundTrip = describe(solid(HsvColor::fromColor(typed).toColor().withAlpha(1)));
  EXPECT_EQ(events, (std::vector<std::string>{"changed solid FF123456", "end " + roundTrip}));
  EXPECT_EQ(recents(), (std::vector<std::string>{roundTrip}));
}

// The picker in a document in CMYK mode, once the default profile's transform is baked.
class PickerCmykTest : public PickerTest {
 protected:
  // The singletons outlive a test, so profiles and transforms left by an earlier one are dropped
  // first. The document switches to CMYK before any picker is opened.
  void SetUp() override {
    PickerTest::SetUp();
    CmykProfileStore::instance().resetForTesting();
    CmykProofCache::instance().resetForTesting();
    auto& document = container.notifier(editorDocumentProvider);
    document.setState(document.state().copyWith({.colorMode = DocumentColorMode::cmyk}));
  }
  void TearDown() override {
    CmykProofCache::instance().resetForTesting();
    CmykProfileStore::instance().resetForTesting();
  }
  // The row has no inputs until the transform is ready, so the event loop is pumped until they
  // appear. A function that returns a value cannot use ASSERT, so a timeout is recorded and null
  // is returned; callers check the pointer before using it.
  color_picker::CmykInputs* cmykInputs() {
    EXPECT_TRUE(toolkit::testing::pumpUntil([this] { return picker->cmykRow()->inputs() != nullptr; }));
    return picker->cmykRow()->inputs();
  }
  std::shared_ptr<CmykTransform> transform() {
    // The profile and intent must be the ones the picker converts with, or the colours computed in
    // the tests would not match its output. Null means that the cache has no entry yet.
    const auto entry = CmykProofCache::instance().get(CmykProfileStore::kBuiltinId, CmykIntent::relativeColorimetric);
    return entry ? entry->transform : nullptr;
  }
  static std::string roundTripOf(const Color& c) { return describe(solid(HsvColor::fromColor(c).toColor())); }
};

TEST_F(PickerCmykTest, TypedInksEmitTheirColourAndCommitItsRoundTripIntoTheRecents) {
  open(solid(kRed.withAlpha(0.5)));
  color_picker::CmykInputs* inks = cmykInputs();
  ASSERT_TRUE(inks);
  ASSERT_TRUE(transform());
  const auto fields = inks->fields();
  const char* typed[] = {"10", "20", "30", "5"};
  for (int i = 0; i < 4; ++i) fields[i]->edit()->setText(typed[i]);
  // Return in the third field alone applies all four inks, as the expected colour below depends on
  // each of them.
  QTest::keyClick(fields[2]->edit(), Qt::Key_Return);
  double rgb[3];
  // The fields hold percentages while the transform takes fractions, so a typed 5 becomes 0.05.
  transform()->cmykToRgb(rgb, 0.10, 0.20, 0.30, 0.05);
  const Color expected{0.5, rgb[0], rgb[1], rgb[2]};  // the opacity stays
  EXPECT_EQ(events, (std::vector<std::string>{"changed " + describe(solid(expected)), "end " + roundTripOf(expected)}));
  EXPECT_EQ(recents(), (std::vector<std::string>{roundTripOf(expected)}));
  // The fields keep the typed inks although the picker now holds the resulting colour.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i]->edit()->text(), typed[i]);
  // A hue drag afterwards rewrites them from the new colour.
  drag(picker->hueBar(), {{20, 6}, {60, 6}, {90, 6}});
  // The row must still hold the same input widgets; otherwise the field pointers taken earlier
  // would be stale.
  ASSERT_EQ(picker->cmykRow()->inputs(), inks);
  // Joined, the typed texts 10, 20, 30 and 5 read "1020305", so any other result means that at
  // least one field was rewritten.
  EXPECT_NE(fields[0]->edit()->text().toStdString() + fields[1]->edit()->text().toStdString() +
                fields[2]->edit()->text().toStdString() + fields[3]->edit()->text().toStdString(),
            "1020305");
}

TEST_F(PickerCmykTest, TheGamutWarningAppliesTheClosestPrintableColourLikeATypedOne) {
  open(solid(kBlue));  // saturated blue cannot be printed
  color_picker::CmykInputs* inks = cmykInputs();
  ASSERT_TRUE(inks);
  color_picker::GamutWarningButton* warning = inks->gamutWarning();
  ASSERT_TRUE(warning);
  // Read before the click: afterwards the picker holds a different colour, and the suggestion
  // would no longer belong to the blue.
  const auto closest = inks->closestPrintable();
  click(warning, {10, 10});
  const Color expected{1, closest[0], closest[1], closest[2]};
  EXPECT_EQ(events, (std::vector<std::string>{"changed " + describe(solid(expected)), "end " + roundTripOf(expected)}));
  EXPECT_EQ(recents(), (std::vector<std::string>{roundTripOf(expected)}));
}

TEST_F(PickerCmykTest, OnlyTheSolidViewShowsTheInks) {
  auto g = std::make_shared<GradientFill>(GradientType::linear,
                                          std::vector<GradientStop>{{kRed, 0}, {kBlue, 1}});
  open(g);
  EXPECT_EQ(picker->view(), View::gradient);
  EXPECT_FALSE(picker->cmykRow()->isVisible());
  // Selects the second stop through the bar's callback, which spares the test from finding the
  // handle's position; the click on the swatch then opens that stop's colour view.
  picker->gradientEditor()->stopBar()->options().onSelect(1);
  click(picker->gradientEditor()->stopSwatch(), QPoint(12, 12));
  ASSERT_EQ(picker->view(), View::stopColor);
  EXPECT_FALSE(picker->cmykRow()->isVisible());
  picker->backToGradient();
  // False selects the solid tab, true would be the gradient one.
  picker->selectTab(false);
  QApplication::processEvents();
  ASSERT_EQ(picker->view(), View::solid);
  EXPECT_TRUE(picker->cmykRow()->isVisible());
  EXPECT_TRUE(cmykInputs());
}

TEST_F(PickerTest, PresetSwatchIsAppliedAndMarkedByArgb) {
  open(solid(kRed));
  // The rectangle is in the presets widget's own coordinates, so the click goes to that widget
  // without mapping. The number in the key is the index into cells, which is why cells[6] is
  // checked below.
  const QRect cell = *picker->presets()->rectForKey("swatch-6");
  click(picker->presets(), cell.center());
  EXPECT_EQ(events, (std::vector<std::string>{"changed solid FFF38BA8", "end solid FFF38BA8"}));
  EXPECT_TRUE(picker->presets()->options().cells[6].selected);
  EXPECT_EQ(picker->presets()->options().cells.size(), 18u);
  // The palette header folds the presets without emitting.
  click(picker->presets(), picker->presets()->rectForKey("header-caret")->center());
  EXPECT_FALSE(picker->paletteExpanded());
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(PickerTest, TabsSwitchEmitAndCommit) {
  const GradientFill start(GradientType::radial, {{kBlue, 0}, {kRed, 1}});
  open(std::make_shared<GradientFill>(start));
  EXPECT_EQ(picker->view(), View::gradient);
  // Pressing the tab that is already active must neither emit nor commit.
  clickKey("tab-gradient");
  EXPECT_TRUE(events.empty());
  clickKey("tab-solid");
  // The solid colour comes from the gradient's first stop, here blue.
  EXPECT_EQ(events, (std::vector<std::string>{"changed solid FF0000FF", "end solid FF0000FF"}));
  events.clear();
  clickKey("tab-gradient");
  // Going back builds a new gradient from the solid colour and does not restore the radial one the
  // picker opened with. The text leaves out the type, hence the separate check for linear.
  const std::string expected = describe(std::make_shared<GradientFill>(defaultGradientFrom(kBlue)));
  EXPECT_EQ(events, (std::vector<std::string>{"changed " + expected, "end " + expected}));
  EXPECT_EQ(picker->gradient().type, GradientType::linear);
  EXPECT_EQ(container.read(recentGradientsProvider).front(), defaultGradientFrom(kBlue));
}

TEST(DefaultGradient, DarkerShadeAtTheEnd) {
  const GradientFill g = defaultGradientFrom(Color::fromArgb(0x80FF0000));
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.angle, 1.5707963267948966);
  // The red channel falls from FF to 4D, that is from 255 to 77 or about 30 percent, while the
  // alpha of 80 is kept.
  EXPECT_EQ(g.stops[1].color.toArgb(), 0x804D0000u);
  EXPECT_EQ(g.stops[1].position, 1);
}

TEST_F(PickerTest, RecentGradientInTheSolidViewSwitchesAndCommits) {
  const GradientFill g(GradientType::sweep, {{kBlue, 0}, {kRed, 1}});
  container.notifier(recentColorsProvider).addFill(std::make_shared<GradientFill>(g));
  // Added last, so red becomes swatch-0 and the gradient moves to swatch-1.
  container.notifier(recentColorsProvider).add(kRed);
  open(solid(kRed));
  ASSERT_EQ(picker->recents()->options().cells.size(), 2u);
  EXPECT_TRUE(picker->recents()->options().cells[0].selected);
  click(picker->recents(), picker->recents()->rectForKey("swatch-1")->center());
  EXPECT_EQ(picker->view(), View::gradient);
  EXPECT_EQ(events, (std::vector<std::string>{"changed gradient FF0000FF FFFF0000", "end gradient FF0000FF FFFF0000"}));
}

TEST_F(PickerTest, StopColourViewChangesOnlyItsStopAndShowsNoGradients) {
  const GradientFill g(GradientType::linear, {{kBlue, 0}, {kRed, 1}});
  container.notifier(recentColorsProvider).addFill(std::make_shared<GradientFill>(g));
  open(std::make_shared<GradientFill>(g));
  picker->gradientEditor()->stopBar()->options().onSelect(1);
  click(picker->gradientEditor()->stopSwatch(), QPoint(12, 12));
  EXPECT_EQ(picker->view(), View::stopColor);
  EXPECT_TRUE(events.empty());
  // The list does hold a gradient, but a stop can take only a single colour, so nothing is
  // offered.
  EXPECT_TRUE(picker->recents()->options().cells.empty());
  picker->inputs()->hexField()->setText("00FF00");
  QTest::keyClick(picker->inputs()->hexField()->edit(), Qt::Key_Return);
  // The first stop stays blue. Pure green survives the HSV round trip unchanged, so emit and
  // commit carry the same text.
  EXPECT_EQ(events, (std::vector<std::string>{"changed gradient FF0000FF FF00FF00", "end gradient FF0000FF FF00FF00"}));
  clickKey("back-to-gradient");
  EXPECT_EQ(picker->view(), View::gradient);
}

TEST_F(PickerTest, AnEqualFillKeepsTheStateIncludingARunningStopEdit) {
  const auto g = std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{{kBlue, 0}, {kRed, 1}});
  open(g);
  picker->gradientEditor()->stopBar()->options().onSelect(1);
  click(picker->gradientEditor()->stopSwatch(), QPoint(12, 12));
  ASSERT_EQ(picker->editingStop(), 1);
  // A new object with equal contents: the pointers differ, so the picker has to compare fills by
  // value to see that nothing changed.
  picker->setOptions(options(std::make_shared<GradientFill>(*g)));
  EXPECT_EQ(picker->editingStop(), 1);
  EXPECT_EQ(picker->view(), View::stopColor);
  // A different fill re-initialises the mode and colour, not the open stop edit.
  picker->setOptions(options(solid(kRed)));
  EXPECT_FALSE(picker->gradientMode());
}

TEST_F(PickerTest, SameSolidColourKeepsTheUsersEdits) {
  open(solid(kRed));
  picker->applySolidColorInput(kBlue);
  // The options repeat the red they already had, so the blue set by the user stays. The picker
  // must compare with the previous options, not with its current colour; a fill that really
  // differs, like the green below, replaces it.
  picker->setOptions(options(solid(kRed)));
  EXPECT_EQ(picker->currentColor().toArgb(), 0xFF0000FFu);
  picker->setOptions(options(solid(Color::fromArgb(0xFF00FF00))));
  EXPECT_EQ(picker->currentColor().toArgb(), 0xFF00FF00u);
}

TEST_F(PickerTest, AGradientWithoutStopsReadsOpaqueBlack) {
  open(std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{}));
  EXPECT_EQ(picker->view(), View::gradient);
  EXPECT_EQ(picker->currentColor().toArgb(), 0xFF000000u);
  // isVisibleTo looks only at hiding between the field and the picker, so the result does not
  // depend on the window being on screen.
  EXPECT_FALSE(picker->gradientEditor()->positionField()->isVisibleTo(picker));
}

TEST_F(PickerTest, NoEyedropperWithoutCanvasPick) {
  open(solid(kRed));
  EXPECT_EQ(picker->pickButton(), nullptr);
  EXPECT_EQ(picker->gradientEditor()->pickButton(), nullptr);
}

TEST_F(PickerTest, SwatchesArePaintedWithTheirFillsAndBorders) {
  container.notifier(recentColorsProvider)
      .addFill(std::make_shared<GradientFill>(GradientType::linear, std::vector<GradientStop>{{kBlue, 0}, {kRed, 1}},
                                              0.0));
  container.notifier(recentColorsProvider).add(kRed);
  open(solid(kRed));
  const QImage img = grabImage(picker->recents());
  const QRect a = *picker->recents()->rectForKey("swatch-0");
  const QRect b = *picker->recents()->rectForKey("swatch-1");
  EXPECT_LT(colorDistance(img.pixelColor(a.center()), QColor(255, 0, 0)), 10);
  // One pixel below the top edge lies in the border, which has the accent colour because this
  // swatch equals the current fill.
  EXPECT_LT(colorDistance(img.pixelColor(a.center().x(), a.top() + 1), toQColor(KestruneColors::accent())), 40);
  // Angle 0 runs from the right edge (first stop) to the left.
  EXPECT_LT(colorDistance(img.pixelColor(b.right() - 3, b.center().y()), QColor(0, 0, 255)), 60);
  EXPECT_LT(colorDistance(img.pixelColor(b.left() + 3, b.center().y()), QColor(255, 0, 0)), 60);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

// ---- golden images ----

// The picker as shown, against the image in testdata: the mean channel difference stays
// small and hardly any pixel differs much (text and the caret may move by a pixel). Set
// VELLICOR_UPDATE_GOLDENS=1 to write the images anew (then look at them before keeping).
// The picker paints no background: it is shown, as in its popover, on the dialog background
// with 12 px around it.
void expectMatchesGolden(AdvancedColorPicker* picker, const QString& name) {
  QWidget backing;
  QPalette pal = backing.palette();
  // The background comes from the application-wide container, not from the fixture's.
  pal.setColor(QPalette::Window, toQColor(toolkit::ProviderContainer::application().read(kestrunePaletteProvider).background));
  backing.setPalette(pal);
  backing.setAutoFillBackground(true);
  // Changing the parent hides a widget, which is why show() is called again below.
  picker->setParent(&backing);
  picker->move(12, 12);
  picker->resize(picker->sizeHint());
  picker->show();
  backing.resize(picker->width() + 24, picker->height() + 24);
  const QImage shot = toolkit::testing::grabImage(&backing).convertToFormat(QImage::Format_RGBA8888);
  // The picker belongs to this function and is deleted before the first assertion, so an early
  // return cannot leak it.
  picker->setParent(nullptr);
  delete picker;
  const QString file = QString::fromUtf8(VELLICOR_TESTDATA_DIR) + "/" + name + ".png";
  if (std::getenv("VELLICOR_UPDATE_GOLDENS")) {
    QDir().mkpath(QString::fromUtf8(VELLICOR_TESTDATA_DIR));
    ASSERT_TRUE(shot.save(file));
    return;
  }
  QImage golden(file);
  ASSERT_FALSE(golden.isNull()) << file.toStdString();
  golden = golden.convertToFormat(QImage::Format_RGBA8888);
  // Besides catching layout changes, this keeps the loop below from reading outside the golden
  // image.
  ASSERT_EQ(golden.size(), shot.size());
  double sum = 0;
  long off = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor a = shot.pixelColor(x, y), b = golden.pixelColor(x, y);
      // A pixel counts with its largest channel difference: (10, 20, 30) against (12, 20, 80)
      // gives 50, which is added to the sum and, being over 48, also counts the pixel as off.
      const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue()), std::abs(a.alpha() - b.alpha())});
      sum += d;
      off += d > 48;
    }
  }
  const double pixels = double(shot.width()) * shot.height();
  // For a shot of 300 x 500, or 150000 pixels, the sum must stay below 225000 and fewer than 1500
  // pixels may be off.
  EXPECT_LT(sum / pixels, 1.5) << name.toStdString();
  EXPECT_LT(off / pixels, 0.01) << name.toStdString();
}

TEST_F(PickerTest, TheSolidViewMatchesItsGoldenImage) {
  container.notifier(recentColorsProvider).addFill(solid(kBlue));
  open(solid(Color::fromArgb(0xFF3A8FD9)));
  // The member is cleared as the picker is handed over, so the fixture keeps no pointer to the
  // deleted widget.
  expectMatchesGolden(std::exchange(picker, nullptr), "color_picker_solid");
}

TEST_F(PickerTest, TheGradientViewMatchesItsGoldenImage) {
  open(std::make_shared<GradientFill>(
      GradientType::linear, std::vector<GradientStop>{{Color::fromArgb(0xFFF59E0B), 0}, {Color::fromArgb(0xFF8B5CF6), 1}},
      M_PI / 4));
  expectMatchesGolden(std::exchange(picker, nullptr), "color_picker_gradient");
}

}  // namespace
}  // namespace kestrune
