// The picker panel body: the quick fills and presets it marks, the topic chips that run their
// queries, the file button only with an image action and its dialog, and closing when the
// active document is one the studio is not on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/services/platform/file_dialog_service.h"
#include "app/state/appicon_studio_state.h"
#include "app/ui/studio/picker/appicon_backdrop_sources.h"
#include "app/ui/studio/picker/appicon_picker_panel.h"
#include "app/ui/studio/picker/preset_swatch_grid.h"
#include "app/ui/widgets/testing/harness.h"
#include "toolkit/plugins/file_dialogs.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"

namespace kestrune {
namespace {

// A search provider of the test's own, shared by the panel, which submits to it, and the test,
// which reads the query back.
const toolkit::StateNotifierProvider<StockSearchNotifier> pickerSearch(
    [](toolkit::Ref& ref) { return std::make_unique<StockSearchNotifier>(ref); }, "pickerTestSearch");

// Puts scripted file dialogs and in-memory preferences in place of the real ones for each test,
// and records what the panel reports in fills, files and closes.
class AppIconPickerPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit::setFileDialogsForTesting(dialogs);
    toolkit::setPreferencesForTesting(prefs);
  }
  void TearDown() override {
    // The panel goes first, while the dialogs, the preferences and the container it listens to are
    // still there.
    body.reset();
    toolkit::setFileDialogsForTesting(nullptr);
    toolkit::setPreferencesForTesting(nullptr);
  }
  // Builds and shows a panel that the fixture owns; the returned pointer is valid until the next
  // make or TearDown. withImage decides whether onImageFile is set, and with it whether the file
  // button exists.
  AppIconPickerPanelBody* make(FillStylePtr current, bool withImage) {
    AppIconPickerPanelOptions o;
    o.currentFill = std::move(current);
    o.onFill = [this](FillStylePtr f) { fills.push_back(f); };
    if (withImage) o.onImageFile = [this](std::filesystem::path p) { files.push_back(p); };
    o.note = "A note.";
    o.search = &pickerSearch;
    o.onClose = [this] { ++closes; };
    body = std::make_unique<AppIconPickerPanelBody>(std::move(o), &container);
    body->resize(460, 560);
    body->show();
    return body.get();
  }
  std::shared_ptr<toolkit::ScriptedFileDialogs> dialogs = std::make_shared<toolkit::ScriptedFileDialogs>();
  std::shared_ptr<toolkit::InMemoryPreferences> prefs = std::make_shared<toolkit::InMemoryPreferences>();
  toolkit::ProviderContainer container;
  // Declared after container, so it would also be destroyed before it, which the panel's
  // subscriptions rely on.
  std::unique_ptr<AppIconPickerPanelBody> body;
  std::vector<FillStylePtr> fills;
  std::vector<std::filesystem::path> files;
  int closes = 0;
};

TEST_F(AppIconPickerPanelTest, AQuickFillColourSelectsItAndAnyPresetOfThatColour) {
  auto* b = make(std::make_shared<SolidFill>(Color::fromArgb(0xFF000000)), false);
  EXPECT_EQ(b->tab(), AppIconPickerTab::theme);
  ASSERT_EQ(b->quickFills().size(), 5u);
  const std::vector<std::string> labels = {"White", "Light grey", "Mid grey", "Charcoal", "Black"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(b->quickFills()[i]->label(), labels[i]);
    // The current fill is opaque black, which is the last of the five quick fills, at index 4.
    EXPECT_EQ(b->quickFills()[i]->selected(), i == 4);
  }
  for (FillSwatch* s : b->presetGrid()->swatches()) {
    const auto* solid = dynamic_cast<const SolidFill*>(s->fill().get());
    // A preset must be marked exactly when it is a solid fill of the same ARGB value. Gradients
    // and other kinds fail the cast and are expected unmarked.
    EXPECT_EQ(s->selected(), solid && solid->color.toArgb() == 0xFF000000u) << s->label();
  }
  // The click reports white through onFill once. The panel does not change its own current fill;
  // that is left to the owner through setCurrentFill.
  toolkit::testing::click(b->quickFills()[0], QPoint(10, 10));
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(fillStylesEqual(fills[0], std::make_shared<SolidFill>(Color::fromArgb(0xFFFFFFFF))));
  // Without an image action the footer is the note alone.
  EXPECT_EQ(b->fileButton(), nullptr);
  EXPECT_EQ(b->note(), "A note.");
}

TEST_F(AppIconPickerPanelTest, ATopicChipIsMarkedAndSubmitsItsQuery) {
  auto* b = make(nullptr, false);
  EXPECT_EQ(backdropTopicQuery("Mesh"), "mesh gradient blur");
  EXPECT_EQ(backdropTopicQuery("Nothing"), "");
  b->showTab(AppIconPickerTab::photos);
  // Chips are found by the English label in their object name, so the lookup does not depend on
  // the display language.
  auto* chip = toolkit::testing::findByKey(b, "appicon-picker-topic-Bokeh");
  ASSERT_NE(chip, nullptr);
  toolkit::testing::click(chip, QPoint(10, 10));
  EXPECT_EQ(b->chosenTopic(), std::optional<std::string>("Bokeh"));
  EXPECT_TRUE(chip->property("selected").toBool());
  EXPECT_FALSE(toolkit::testing::findByKey(b, "appicon-picker-topic-Mesh")->property("selected").toBool());
  EXPECT_EQ(container.read(pickerSearch).query, "bokeh lights blur");
  // Busy covers the photos with the veil.
  b->setBusy(true);
  // isHidden reports the veil's own show or hide state, whereas isVisible would also depend on its
  // parents being shown.
  EXPECT_FALSE(b->veil()->isHidden());
  b->setBusy(false);
  EXPECT_TRUE(b->veil()->isHidden());
}

TEST_F(AppIconPickerPanelTest, TheFileButtonPicksAnImageRemembersItsFolderAndACancelChangesNothing) {
  QTemporaryDir dir;
  auto* b = make(nullptr, true);
  ASSERT_NE(b->fileButton(), nullptr);
  // The first scripted answer is a cancel, used up by the direct pickFile call. The second is a
  // path, used up by the click on the button below.
  dialogs->enqueueCancel();
  b->pickFile();
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(FileDialogDirectory::last(FileDialogPurpose::importImage));
  const std::filesystem::path picked = std::filesystem::path(dir.path().toStdString()) / "photo.png";
  dialogs->enqueuePath(picked);
  toolkit::testing::click(b->fileButton(), QPoint(20, 10));
  EXPECT_EQ(files, std::vector<std::filesystem::path>{picked});
  // The cancelled dialog counts as a call too, so the one opened by the button is at index 1.
  ASSERT_EQ(dialogs->calls().size(), 2u);
  EXPECT_EQ(dialogs->calls()[1].title, "Choose an image");
  // What is remembered is the folder of the picked file, not the file itself.
  EXPECT_EQ(FileDialogDirectory::last(FileDialogPurpose::importImage), std::optional(picked.parent_path()));
}

TEST_F(AppIconPickerPanelTest, LeavingTheStudioClosesThePanel) {
  auto& studio = container.notifier(appIconStudioProvider);
  // The studio has to be active before the state changes below, since the panel closes only on a
  // step from active to inactive.
  studio.start({}, AppIconMaskKind::squircle, "doc");
  make(nullptr, false);
  EXPECT_EQ(closes, 0);
  // A copy with only active changed keeps the rest of the state equal, so the close can be put
  // down to that flag.
  AppIconStudioState stopped = studio.state();
  stopped.active = false;
  studio.setState(stopped);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace kestrune
