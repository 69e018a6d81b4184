// Showcase presets saved and opened through their seams, and on real files in a private
// folder: the notices, the one "Open preset" undo step, the refusals.
#include "app/ui/showcase/showcase_preset_actions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

// Parsed once and shared by the tests of this process, which is fine because they just read it.
const ShowcaseAssetCatalog& presetCatalog() {
  static const ShowcaseAssetCatalog catalog =
      ShowcaseAssetCatalog::parse(rootAssetBundle()->loadString("assets/appicon_showcase/catalog.json")).value();
  return catalog;
}

// The same seed has to give equal timelines: the last test compares the showcase with a second
// call instead of keeping a copy.
ShowcaseTimeline starter(std::uint32_t seed) {
  return showcaseStarterTimeline(seed, "phone_island", ShowcasePoseKey{}, 1);
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the real actions against a real container and a private folder, with just the dialogs
// replaced. The seams take their answers from the fields below, so a test sets a path or a
// failure, calls save() or open(), and then checks the newest notice, the timeline and the undo
// labels.
class ShowcasePresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The notice controller is one shared instance, so notices of an earlier test would still be
    // there.
    KestruneNoticeController::instance().resetForTesting();
    // The catalog is handed over as loaded data, so opening a preset does not depend on a real
    // load.
    container_.overrideWith(showcaseSceneCatalogProvider, [](toolkit::Ref&) {
      return toolkit::AsyncValue<ShowcaseAssetCatalog>::data(presetCatalog());
    });
    // The seams capture the fixture and read its fields when they are called, so a test can change
    // them after SetUp.
    container_.overrideWith(showcasePresetSeamsProvider, [this](toolkit::Ref&) {
      ShowcasePresetSeams seams;
      seams.save = [this](std::string name, std::string text) -> QCoro::Task<bool> {
        // Recorded before the failure and the cancel below, so a test can see the offered name
        // even when nothing is written.
        savedNames_.push_back(name);
        if (failSave_) throw std::runtime_error("disk full");
        if (!savePath_) co_return false;
        // The real write function is used here, and the real read function in the open seam, so
        // their exceptions reach the actions as they would from the default seams.
        writeShowcasePresetFile(*savePath_, text);
        co_return true;
      };
      seams.open = [this]() -> QCoro::Task<std::optional<std::string>> {
        // Stands for whatever happens while the dialog is open, before its answer arrives.
        if (beforeOpen_) beforeOpen_();
        if (!openPath_) co_return std::nullopt;
        co_return readShowcasePresetFile(*openPath_);
      };
      return seams;
    });
    studio_ = &container_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
    view_ = new QWidget;
    // The last test resets this scope to make the view go, so view_ must not be used after that.
    scope_ = std::make_unique<ShowcaseEditScope>(history(), context_, view_);
    ASSERT_TRUE(dir_.isValid());
  }

  // The session id is the same one the tests give to workspace.open.
  HistoryManager& history() { return container_.read(showcaseHistoriesProvider)->forSession("s"); }
  std::optional<ShowcaseTimeline> showcase() { return container_.read(appIconStudioProvider).showcase; }
  std::vector<std::string> labels() { return container_.read(showcaseHistoryStateProvider).entryLabels; }
  std::filesystem::path file(const std::string& name) { return std::filesystem::path(dir_.path().toStdString()) / name; }
  void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // The newest notice's text and kind.
  std::optional<std::pair<std::string, NoticeKind>> lastNotice() {
    const auto notices = KestruneNoticeController::instance().notices();
    if (notices.empty()) return std::nullopt;
    return std::make_pair(notices.front().text, notices.front().kind);
  }
  // Waits for the whole action to finish, so the checks after it see its final state and notice.
  void open() { await(openShowcasePreset(container_, view_)); }
  void save() { await(saveShowcasePreset(container_)); }

  QTemporaryDir dir_;
  toolkit::ProviderContainer container_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  QWidget* view_ = nullptr;
  // Declared after the container and the context it was built from, so it is destroyed before
  // them.
  std::unique_ptr<ShowcaseEditScope> scope_;
  // No path stands for a cancelled dialog, here and in openPath_.
  std::optional<std::string> savePath_;
  std::optional<std::string> openPath_;
  bool failSave_ = false;
  std::function<void()> beforeOpen_;
  std::vector<std::string> savedNames_;
};

TEST_F(ShowcasePresetTest, SaveThenOpenGivesTheSameTimelineInOneUndoStep) {
  const ShowcaseTimeline saved = starter(0xFF336699);
  studio_->setShowcase(saved);
  savePath_ = file("Look.ksshowcase").string();
  save();
  EXPECT_EQ(lastNotice(), std::make_pair(std::string("Preset saved."), NoticeKind::success));
  EXPECT_EQ(readFile(*savePath_), encodeShowcasePreset(saved));

  // Another showcase is being worked on; the preset brings the saved one back.
  ShowcaseTimeline other = starter(0xFF112233);
  // The longer duration, with the other seed, makes this timeline differ from the saved one and
  // leaves room for the seek to 4000.
  other.settings.durationMs = 9000;
  studio_->setShowcase(other);
  auto& workspace = container_.notifier(showcaseWorkspaceProvider);
  workspace.open("s");
  // Playhead, playback and selection are all moved away from their resting state, or the checks
  // after opening would pass without the action touching them.
  workspace.seek(4000, other);
  workspace.togglePlay();
  workspace.select(ShowcaseKeyRef{ShowcaseTrackId::camera, 0});
  openPath_ = *savePath_;
  open();
  ASSERT_TRUE(showcase());
  EXPECT_EQ(*showcase(), saved);
  EXPECT_EQ(labels(), std::vector<std::string>{"Open preset"});
  const ShowcaseWorkspaceState ws = container_.read(showcaseWorkspaceProvider);
  EXPECT_FALSE(ws.playing);
  EXPECT_TRUE(ws.selection.empty());
  EXPECT_EQ(ws.playheadMs, 0);
  EXPECT_EQ(lastNotice(), std::make_pair(std::string("Preset opened."), NoticeKind::success));

  // One undo brings the other timeline back whole, which shows that the replacement was a single
  // step.
  history().undo(context_);
  EXPECT_EQ(*showcase(), other);
}

// An edit that changes nothing leaves no label, but the playhead still goes from 2000 to 0, so the
// rewind does not hang on the commit having added a step.
TEST_F(ShowcasePresetTest, OpeningTheCurrentTimelineAddsNoStepButStillRewinds) {
  const ShowcaseTimeline t = starter(0xFF336699);
  studio_->setShowcase(t);
  writeText(file("same.json"), encodeShowcasePreset(t));
  auto& workspace = container_.notifier(showcaseWorkspaceProvider);
  workspace.open("s");
  workspace.seek(2000, t);
  openPath_ = file("same.json").string();
  open();
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(container_.read(showcaseWorkspaceProvider).playheadMs, 0);
  EXPECT_EQ(lastNotice()->first, "Preset opened.");
}

TEST_F(ShowcasePresetTest, RefusedPresetsSayWhyAndChangeNothing) {
  const ShowcaseTimeline current = starter(0xFF336699);
  std::string unknownDevice = encodeShowcasePreset(current);
  const auto at = unknownDevice.find("phone_island");
  ASSERT_NE(at, std::string::npos);
  // Both ids have 12 characters and just the first occurrence is replaced, so the JSON stays well
  // formed and the device is the one thing wrong with it.
  unknownDevice.replace(at, 12, "toaster_9000");
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // The newer version comes with an empty timeline, so the version has to be judged before the
  // content; otherwise the row would end with the message for a file that is no preset.
  const Case cases[] = {
      {"not JSON", "{ nope", "This file is not a Showcase preset."},
      {"plain JSON", R"({"hello": 1})", "This file is not a Showcase preset."},
      {"newer version", R"({"format": "kestrune.showcase", "version": 2, "timeline": {}})",
       "This preset was made by a newer version of the app. Update to open it."},
      {"unknown device", unknownDevice, "This preset uses a device this version does not have."},
  };
  for (const auto& c : cases) {
    // Cleared for each row, or the notice of the row before could satisfy the check.
    KestruneNoticeController::instance().resetForTesting();
    studio_->setShowcase(current);
    writeText(file("case.ksshowcase"), c.text);
    openPath_ = file("case.ksshowcase").string();
    open();
    EXPECT_EQ(lastNotice(), std::make_pair(c.message, NoticeKind::error)) << c.name;
    EXPECT_EQ(*showcase(), current) << c.name;
    EXPECT_TRUE(labels().empty()) << c.name;
  }
}

TEST_F(ShowcasePresetTest, ErrorMessagesByResult) {
  EXPECT_EQ(showcasePresetErrorMessage(ShowcasePresetOk{starter(1)}), "");
  EXPECT_EQ(showcasePresetErrorMessage(ShowcasePresetUnreadable{}), "This file is not a Showcase preset.");
  EXPECT_EQ(showcasePresetErrorMessage(ShowcasePresetNotAPreset{}), "This file is not a Showcase preset.");
}

TEST_F(ShowcasePresetTest, AnOversizedFileIsRefusedUnread) {
  studio_->setShowcase(starter(0xFF336699));
  const auto big = file("big.ksshowcase");
  {
    // The inner block closes the stream, so its bytes are in the file before the size is changed.
    std::ofstream out(big, std::ios::binary);
    out << encodeShowcasePreset(starter(0xFF000000));
  }
  // Grown past 16 MiB without writing its bytes: a sparse file that would be slow to read.
  std::filesystem::resize_file(big, kShowcasePresetMaxBytes + 1);
  // One byte over the limit, 16777217, is refused although the file begins with a good preset.
  EXPECT_THROW(readShowcasePresetFile(big.string()), ShowcasePresetTooLarge);
  openPath_ = big.string();
  open();
  EXPECT_EQ(lastNotice(), std::make_pair(std::string("This file is not a Showcase preset."), NoticeKind::error));
  EXPECT_TRUE(labels().empty());
  // Exactly at the limit the file is read (and here judged by its content).
  std::filesystem::resize_file(big, kShowcasePresetMaxBytes);
  // The added zero bytes are valid UTF-8 and the conversion is given an explicit length, so the
  // text keeps the full size and does not stop at the first zero.
  EXPECT_EQ(readShowcasePresetFile(big.string()).size(), kShowcasePresetMaxBytes);
}

TEST_F(ShowcasePresetTest, MalformedUtf8IsReplacedNotRefused) {
  // Neither byte can occur in UTF-8. Each becomes its own U+FFFD, which is the three bytes EF BF
  // BD in the result.
  writeText(file("odd.json"), std::string("{\"a\": \"\xff\xfe\"}"));
  const std::string text = readShowcasePresetFile(file("odd.json").string());
  EXPECT_EQ(text, "{\"a\": \"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST_F(ShowcasePresetTest, AFailedWriteKeepsTheOldFile) {
  const auto target = file("keep.ksshowcase");
  writeText(target, "old preset");
  // Files may not grow past 4 bytes for a moment: the new copy cannot be written.
  {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an ordinary error instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // Just the soft limit is lowered, since a process without privileges could not raise the hard
    // one again.
    tiny.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // An EXPECT and not an ASSERT, so the test goes on to restore the limit and the signal handler
    // even if nothing is thrown.
    EXPECT_THROW(writeShowcasePresetFile(target.string(), "a much longer new preset"), std::runtime_error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(readFile(target), "old preset");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path().toStdString()))
    EXPECT_EQ(entry.path().filename(), "keep.ksshowcase");  // no temporary file left behind
  // A target in a folder that does not exist fails the same way and creates nothing.
  const auto missing = file("no/such/folder/p.ksshowcase");
  EXPECT_THROW(writeShowcasePresetFile(missing.string(), "x"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Through the action: the error notice, the old file whole.
  studio_->setShowcase(starter(0xFF336699));
  // The missing folder makes the write inside the save seam throw, now with the action there to
  // catch it.
  savePath_ = missing.string();
  save();
  EXPECT_EQ(lastNotice(), std::make_pair(std::string("The preset could not be saved."), NoticeKind::error));
  // With the limit restored the same call replaces the file, so the failure above came from the
  // limit and not from the target.
  writeShowcasePresetFile(target.string(), "new preset");
  EXPECT_EQ(readFile(target), "new preset");
}

TEST_F(ShowcasePresetTest, SaveOffersTheBriefsNameAndStaysQuietWhenCancelled) {
  studio_->setShowcase(starter(0xFF336699));
  struct Case {
    std::string name;
    std::string offered;
  };
  // The slash and the colon each become "-" while the space stays, and an empty name falls back to
  // "Preset".
  const Case cases[] = {{"My/App: v2", "My-App- v2.ksshowcase"}, {"", "Preset.ksshowcase"}};
  for (const auto& c : cases) {
    KestruneNoticeController::instance().resetForTesting();
    savedNames_.clear();
    studio_->setBrief(AppIconBrief::capped({}, std::nullopt, c.name));
    save();  // cancelled: no path
    EXPECT_EQ(savedNames_, std::vector<std::string>{c.offered});
    EXPECT_FALSE(lastNotice());
  }
  // A failing save step is told once.
  failSave_ = true;
  // The exception says "disk full", but the user is shown the general text.
  save();
  EXPECT_EQ(lastNotice(), std::make_pair(std::string("The preset could not be saved."), NoticeKind::error));
}

TEST_F(ShowcasePresetTest, NothingToSaveWithoutAShowcase) {
  // A path is set so that a file would appear if the save seam were reached; without a showcase
  // the action has to return before that.
  savePath_ = file("none.ksshowcase").string();
  save();
  EXPECT_TRUE(savedNames_.empty());
  EXPECT_FALSE(std::filesystem::exists(*savePath_));
}

TEST_F(ShowcasePresetTest, AFailingOpenStepIsToldAndAViewGoneMeanwhileEndsSilently) {
  studio_->setShowcase(starter(0xFF336699));
  // The file was never written, so looking up its size fails and the action shows its general
  // message instead of the one for a refused preset.
  openPath_ = file("missing.ksshowcase").string();
  open();
  EXPECT_EQ(lastNotice(), std::make_pair(std::string("The preset could not be opened."), NoticeKind::error));

  KestruneNoticeController::instance().resetForTesting();
  // A good preset that differs from the current one, so applying it by mistake would show in the
  // last check.
  writeText(file("other.ksshowcase"), encodeShowcasePreset(starter(0xFF000000)));
  openPath_ = file("other.ksshowcase").string();
  // The text still arrives after this, so it is the missing view and not a cancelled dialog that
  // ends the action.
  beforeOpen_ = [this] { scope_.reset(); };  // the screen goes while the dialog is open
  open();
  EXPECT_FALSE(lastNotice());
  EXPECT_EQ(*showcase(), starter(0xFF336699));
}

}  // namespace
}  // namespace kestrune
