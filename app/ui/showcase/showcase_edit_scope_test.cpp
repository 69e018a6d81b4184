// Showcase edits recorded through the edit scope into a session's real showcase history.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_histories.h"
#include "app/ui/showcase/showcase_edit_scope.h"

namespace kestrune {
namespace {

// Leaves the other fields at their defaults, so durationMs alone tells which edit is in force.
ShowcaseTimeline timelineOfLength(std::int64_t ms) {
  ShowcaseTimeline t;
  t.settings.durationMs = ms;
  return t;
}

// Captures ms by value, so the returned edit stays valid after this call. It changes a copy,
// because an edit gets the current timeline as const and hands back the next one.
ShowcaseTimelineEdit lengthTo(std::int64_t ms) {
  return [ms](const ShowcaseTimeline& t) {
    ShowcaseTimeline next = t;
    next.settings.durationMs = ms;
    return next;
  };
}

class ShowcaseEditScopeTest : public ::testing::Test {
 protected:
  // The scope comes last because it needs the history, the context and inner_. It takes over
  // inner_, and leaf_ with it, so neither is deleted by hand. The scope only points at the history
  // and context, and being declared after container_ and context_ it is destroyed before them.
  void SetUp() override {
    studio_ = &container_.notifier(appIconStudioProvider);
    context_.appIconStudio = studio_;
    inner_ = new QWidget;
    leaf_ = new QWidget(inner_);
    scope_ = std::make_unique<ShowcaseEditScope>(history(), context_, inner_);
  }
  // The refusal is static, so one set by a test would go on blocking edits in later tests of the
  // same process.
  void TearDown() override { HistoryManager::setDesignRunRefusal(nullptr); }

  // Relies on forSession returning the same object for the same id; the dependant test would count
  // a change otherwise.
  HistoryManager& history() { return container_.read(showcaseHistoriesProvider)->forSession("s"); }
  std::optional<ShowcaseTimeline> showcase() { return container_.read(appIconStudioProvider).showcase; }
  std::vector<std::string> labels() { return container_.read(showcaseHistoryStateProvider).entryLabels; }

  toolkit::ProviderContainer container_;
  AppIconStudioController* studio_ = nullptr;
  CommandContext context_;
  std::unique_ptr<ShowcaseEditScope> scope_;
  QWidget* inner_ = nullptr;
  QWidget* leaf_ = nullptr;
};

TEST_F(ShowcaseEditScopeTest, TheScopeIsFoundFromAnyViewBelowItAndNotBeside) {
  EXPECT_EQ(ShowcaseEditScope::maybeOf(leaf_), scope_.get());
  EXPECT_EQ(ShowcaseEditScope::maybeOf(scope_.get()), scope_.get());
  QWidget outside;
  EXPECT_EQ(ShowcaseEditScope::maybeOf(&outside), nullptr);
  EXPECT_EQ(ShowcaseEditScope::maybeOf(nullptr), nullptr);

  // A scope nested inside another one wins for the views below it.
  HistoryManager& other = container_.read(showcaseHistoriesProvider)->forSession("t");
  // Owned by leaf_, so it goes away with the fixture's scope.
  auto* innerScope = new ShowcaseEditScope(other, context_, nullptr, leaf_);
  auto* deep = new QWidget(innerScope);
  EXPECT_EQ(ShowcaseEditScope::maybeOf(deep), innerScope);
  EXPECT_EQ(&ShowcaseEditScope::maybeOf(deep)->history(), &other);
}

TEST_F(ShowcaseEditScopeTest, OneEditIsOneStepThatUndoesAndRedoes) {
  // Set directly on the studio and not through a commit, so it is the starting point and not a
  // step: labels() then holds one entry, and undo returns to 3000.
  studio_->setShowcase(timelineOfLength(3000));
  commitShowcaseEdit(container_, leaf_, lengthTo(9000), "Video length");
  ASSERT_TRUE(showcase());
  EXPECT_EQ(showcase()->settings.durationMs, 9000);
  EXPECT_EQ(labels(), std::vector<std::string>{"Video length"});
  history().undo(context_);
  EXPECT_EQ(showcase()->settings.durationMs, 3000);
  history().redo(context_);
  EXPECT_EQ(showcase()->settings.durationMs, 9000);
}

// After 3000 -> 4000 and an undo the current length is 3000 again with one step to redo. Recording
// a new step would drop that redo, so its survival shows that nothing was recorded.
TEST_F(ShowcaseEditScopeTest, AnEditThatChangesNothingAddsNoStepAndKeepsTheRedo) {
  studio_->setShowcase(timelineOfLength(3000));
  commitShowcaseEdit(container_, leaf_, lengthTo(4000), "Video length");
  history().undo(context_);
  ASSERT_EQ(history().redoStack().size(), 1u);
  // Returning a fresh copy that is equal by value is no change either.
  commitShowcaseEdit(container_, leaf_, lengthTo(3000), "Video length");
  // The JSON round trip builds a new object, so this passes only if the comparison is by value and
  // the round trip loses nothing.
  commitShowcaseEdit(container_, leaf_, [](const ShowcaseTimeline& t) { return ShowcaseTimeline::fromJson(t.toJson()); },
                     "Copy");
  EXPECT_TRUE(history().undoStack().empty());
  EXPECT_EQ(history().redoStack().size(), 1u);
}

TEST_F(ShowcaseEditScopeTest, NothingHappensOutsideAScopeOrWithoutAShowcase) {
  QWidget outside;
  int calls = 0;
  const ShowcaseTimelineEdit counting = [&](const ShowcaseTimeline& t) {
    ++calls;
    return lengthTo(8000)(t);
  };
  // The first commit has a scope but no timeline, the second a timeline but no scope. The count of
  // 0 shows that the edit function is not even run in either case.
  commitShowcaseEdit(container_, leaf_, counting, "No showcase");
  studio_->setShowcase(timelineOfLength(3000));
  commitShowcaseEdit(container_, &outside, counting, "Outside");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(history().undoStack().empty());
  EXPECT_EQ(showcase()->settings.durationMs, 3000);
}

TEST_F(ShowcaseEditScopeTest, ARefusedEditChangesNothing) {
  studio_->setShowcase(timelineOfLength(3000));
  // A returned reason means refusal. The timeline staying at 3000 shows that the edit takes effect
  // through the history and is not written to the studio beside it.
  HistoryManager::setDesignRunRefusal([] { return std::optional<std::string>("busy"); });
  commitShowcaseEdit(container_, leaf_, lengthTo(9000), "Video length");
  EXPECT_EQ(showcase()->settings.durationMs, 3000);
  EXPECT_TRUE(history().undoStack().empty());
}

TEST_F(ShowcaseEditScopeTest, TheBriefIsEditedAsOneStepAndAnEqualBriefIsNone) {
  const AppIconBrief before = container_.read(appIconStudioProvider).brief;
  commitShowcaseBriefEdit(container_, leaf_, [](const AppIconBrief& b) { return b; }, "App name");
  EXPECT_TRUE(history().undoStack().empty());
  commitShowcaseBriefEdit(
      container_, leaf_, [](const AppIconBrief& b) { return b.copyWith({.name = std::string("Kestrel")}); },
      "App name");
  EXPECT_EQ(container_.read(appIconStudioProvider).brief.name(), "Kestrel");
  EXPECT_EQ(labels(), std::vector<std::string>{"App name"});
  history().undo(context_);
  // Compares the whole brief, so undo must bring back more than the name.
  EXPECT_EQ(container_.read(appIconStudioProvider).brief, before);
  // The brief needs no showcase, only the scope.
  QWidget outside;
  commitShowcaseBriefEdit(
      container_, &outside, [](const AppIconBrief& b) { return b.copyWith({.name = std::string("X")}); }, "App name");
  EXPECT_EQ(container_.read(appIconStudioProvider).brief, before);
}

// Each setScope changes one thing: nothing (0), the history (1), the context (2). After removal
// both change and the count stays at 2.
TEST_F(ShowcaseEditScopeTest, DependantsHearOnlyOfADifferentHistoryOrContext) {
  int heard = 0;
  const std::size_t id = scope_->addDependant([&] { ++heard; });
  scope_->setScope(history(), context_);
  EXPECT_EQ(heard, 0);
  HistoryManager& other = container_.read(showcaseHistoriesProvider)->forSession("t");
  scope_->setScope(other, context_);
  EXPECT_EQ(heard, 1);
  CommandContext otherContext;
  scope_->setScope(other, otherContext);
  EXPECT_EQ(heard, 2);
  scope_->removeDependant(id);
  // Also moves the scope off otherContext, a local that dies before the fixture's scope does.
  scope_->setScope(history(), context_);
  EXPECT_EQ(heard, 2);
  // Edits now go to the history the scope points at.
  studio_->setShowcase(timelineOfLength(3000));
  commitShowcaseEdit(container_, leaf_, lengthTo(5000), "Video length");
  EXPECT_EQ(history().undoStack().size(), 1u);
  EXPECT_TRUE(other.undoStack().empty());
}

TEST_F(ShowcaseEditScopeTest, TheChildFillsTheScope) {
  scope_->resize(300, 200);
  // Qt holds back the resize event of a hidden widget until it is shown, so the geometry is
  // checked after show().
  scope_->show();
  EXPECT_EQ(inner_->geometry(), QRect(0, 0, 300, 200));
  EXPECT_EQ(inner_->parentWidget(), scope_.get());
}

}  // namespace
}  // namespace kestrune
