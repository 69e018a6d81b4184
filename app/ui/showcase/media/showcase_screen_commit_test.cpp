// New screen media as one "Screen" step of a real showcase history, with the seeded
// backdrop following the picture in that same step.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_backdrop_edits.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/media/showcase_screen_commit.h"
#include "toolkit/async/completer.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

constexpr std::uint32_t kSeed = 0xFF3366CC;

// Each call builds a new object, so tests compare the gradients by value, not by pointer.
std::shared_ptr<const GradientFill> screenGradient() {
  return std::make_shared<const GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFF112233), 0}, {Color::fromArgb(0xFF080A0C), 1}});
}

// Returns the edit instead of a finished timeline, so a test can commit it and also call it on a
// known timeline to work out the expected result.
ShowcaseTimelineEdit pictureOnMain(const std::string& path) {
  return [path](const ShowcaseTimeline& t) {
    return showcaseWithScreenMedia(t, ShowcaseScreenKind::picture, path, ShowcaseScreenSlot::main);
  };
}

// Runs the commit against real providers and a real history, with only the backdrop loader
// replaced. That loader notes the path and stays pending until a test completes it, which lets a
// test change things in the middle of the wait.
class ShowcaseScreenCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container_.overrideWith(showcaseScreenBackdropLoadProvider, [this](toolkit::Ref&) {
      return ShowcaseScreenBackdropLoad([this](std::string path) {
        loads_.push_back(path);
        // A new completer for each load; a filled `pending_` is also the sign that a load was
        // started.
        pending_.emplace("backdrop load");
        return pending_->future();
      });
    });
    studio_ = &container_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
    view_ = new QWidget;
    scope_ = std::make_unique<ShowcaseEditScope>(history(), context_, view_);
    starter_ = showcaseStarterTimeline(kSeed, "phone_island", ShowcasePoseKey{}, 1);
    // Writes the state directly and adds no history entry, which the checks on labels and on the
    // empty undo stack rely on.
    studio_->setShowcase(starter_);
  }

  HistoryManager& history() { return container_.read(showcaseHistoriesProvider)->forSession("s"); }
  // Dereferences the optional, so a showcase must be set; SetUp does that.
  ShowcaseTimeline showcase() { return *container_.read(appIconStudioProvider).showcase; }
  std::vector<std::string> labels() { return container_.read(showcaseHistoryStateProvider).entryLabels; }
  // Runs the commit; a backdrop load it starts answers `answer`.
  void commit(ShowcaseTimelineEdit edit, std::optional<std::string> path, std::shared_ptr<const GradientFill> answer) {
    // A QCoro task starts running when it is called, so by the next line any load it needs has
    // already filled `pending_`.
    QCoro::Task<void> task = commitShowcaseScreenMedia(container_, view_, std::move(edit), std::move(path));
    // The answer has to come before the await below, which would otherwise wait for a load that
    // nobody completes.
    if (pending_) pending_->complete(std::move(answer));
    toolkit::testing::await(std::move(task));
    // Cleared so that a second commit in the same test does not complete the old load again.
    pending_.reset();
  }

  // Declared first and therefore destroyed last, after the edit scope that uses the history read
  // from it.
  toolkit::ProviderContainer container_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  QWidget* view_ = nullptr;
  std::unique_ptr<ShowcaseEditScope> scope_;
  ShowcaseTimeline starter_;
  std::vector<std::string> loads_;
  std::optional<toolkit::Completer<std::shared_ptr<const GradientFill>>> pending_;
};

TEST_F(ShowcaseScreenCommitTest, APictureOnAFreshShowcaseTakesTheBackdropAlongInOneStep) {
  ASSERT_TRUE(showcaseBackdropIsSeed(starter_));
  commit(pictureOnMain("/shots/a.png"), "/shots/a.png", screenGradient());
  EXPECT_EQ(loads_, std::vector<std::string>{"/shots/a.png"});
  const ShowcaseTimeline after = showcase();
  EXPECT_EQ(after.settings.screen, pictureOnMain("/shots/a.png")(starter_).settings.screen);
  ASSERT_TRUE(after.settings.backdropGradient);
  EXPECT_EQ(*after.settings.backdropGradient, *screenGradient());
  EXPECT_EQ(labels(), std::vector<std::string>{"Screen"});
  history().undo(context_);
  // A single undo brings back the whole starter timeline, which proves that screen and backdrop
  // were one step.
  EXPECT_EQ(showcase(), starter_);
}

TEST_F(ShowcaseScreenCommitTest, ABackdropTheUserChangedStaysAndIsNotEvenLoaded) {
  // Any fill set this way ends the seeded state, as the assertion below confirms before the
  // commit.
  const ShowcaseTimeline chosen = showcaseWithBackdropFill(starter_, SolidFill(Color::fromArgb(0xFF00FF00)), 0);
  studio_->setShowcase(chosen);
  ASSERT_FALSE(showcaseBackdropIsSeed(chosen));
  commit(pictureOnMain("/shots/b.png"), "/shots/b.png", screenGradient());
  EXPECT_TRUE(loads_.empty());
  // Comparing whole timelines also shows that the green fill is untouched.
  EXPECT_EQ(showcase(), pictureOnMain("/shots/b.png")(chosen));
}

TEST_F(ShowcaseScreenCommitTest, WithoutAPictureOrWithoutAGradientOnlyTheScreenChanges) {
  // The app-icon screen and videos pass no path: the backdrop is never looked at.
  const ShowcaseTimelineEdit video = [](const ShowcaseTimeline& t) {
    return showcaseWithScreenMedia(t, ShowcaseScreenKind::video, "/clips/c.mp4", ShowcaseScreenSlot::main);
  };
  commit(video, std::nullopt, nullptr);
  EXPECT_TRUE(loads_.empty());
  EXPECT_EQ(showcase(), video(starter_));
  // A picture that gives no gradient is still put on the screen.
  commit(pictureOnMain("/shots/unreadable.png"), "/shots/unreadable.png", nullptr);
  EXPECT_EQ(loads_, std::vector<std::string>{"/shots/unreadable.png"});
  // The second commit builds on the first, so the expected value applies both edits in the same
  // order.
  EXPECT_EQ(showcase(), pictureOnMain("/shots/unreadable.png")(video(starter_)));
  // A missing gradient leaves the seed in place, so a later picture can still bring its own.
  EXPECT_TRUE(showcaseBackdropIsSeed(showcase()));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Screen", "Screen"}));
}

TEST_F(ShowcaseScreenCommitTest, NothingIsRecordedWhenTheViewWentDuringTheWait) {
  // Started by hand because the `commit` helper leaves no gap between the start of the load and
  // its answer, and the widget has to go in that gap.
  QCoro::Task<void> task = commitShowcaseScreenMedia(container_, view_, pictureOnMain("/shots/a.png"), "/shots/a.png");
  delete view_;
  // Makes sure the task really reached the load; otherwise the test would not exercise the check
  // after the wait.
  ASSERT_TRUE(pending_);
  pending_->complete(screenGradient());
  toolkit::testing::await(std::move(task));
  EXPECT_EQ(showcase(), starter_);
  EXPECT_TRUE(history().undoStack().empty());
}

TEST_F(ShowcaseScreenCommitTest, TheEditRunsOnTheTimelineCurrentAfterTheWait) {
  QCoro::Task<void> task = commitShowcaseScreenMedia(container_, view_, pictureOnMain("/shots/a.png"), "/shots/a.png");
  // Meanwhile the video got longer and the playhead moved.
  ShowcaseTimeline longer = starter_;
  longer.settings.durationMs = 9000;
  studio_->setShowcase(longer);
  container_.notifier(showcaseWorkspaceProvider).advanceTo(4000);
  pending_->complete(screenGradient());
  toolkit::testing::await(std::move(task));
  const ShowcaseTimeline after = showcase();
  EXPECT_EQ(after.settings.durationMs, 9000);
  EXPECT_EQ(after.settings.screen, pictureOnMain("/shots/a.png")(starter_).settings.screen);
  ASSERT_TRUE(after.settings.backdropGradient);
  history().undo(context_);
  // Undo returns to the 9000 ms timeline, not to the starter: the step's starting point is the
  // state at the commit, so the change made during the wait survives.
  EXPECT_EQ(showcase(), longer);
}

TEST_F(ShowcaseScreenCommitTest, AnEditThatDropsTheSeedKeepsItsOwnBackdrop) {
  // The caller's edit already set a backdrop of its own: the gradient does not replace it.
  const ShowcaseTimelineEdit both = [](const ShowcaseTimeline& t) {
    return showcaseWithBackdropImage(pictureOnMain("/shots/a.png")(t), "/backdrops/x.jpg");
  };
  // The load does run here, since the timeline is still seeded beforehand; the gradient is
  // discarded only when the edited result no longer counts as seeded.
  commit(both, "/shots/a.png", screenGradient());
  EXPECT_EQ(showcase(), both(starter_));
  EXPECT_FALSE(showcase().settings.backdropGradient);
}

}  // namespace
}  // namespace kestrune
