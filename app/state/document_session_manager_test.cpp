#include "app/state/document_session_manager.h"

#include <gtest/gtest.h>

#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

using toolkit::testing::await;

EditorDocumentState named(const std::string& name) { return EditorDocumentState{}.copyWith({.name = name}); }

class DocumentSessionManagerTest : public ::testing::Test {
 protected:
  DocumentSessionManager& sessions() { return container_.notifier(documentSessionManagerProvider); }
  const EditorDocumentState& live() { return container_.notifier(editorDocumentProvider).state(); }
  ProjectNotifier& project() { return container_.notifier(projectProvider); }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const DocumentSession& s : sessions().state().sessions) out.push_back(s.id);
    return out;
  }

  toolkit::ProviderContainer container_;
};

TEST_F(DocumentSessionManagerTest, OpeningActivatesTheNewTabAndCapturesTheOldOne) {
  const std::string a = sessions().openSession(named("A"), "/p/a.vellicor", false);
  EXPECT_EQ(live().name, "A");
  EXPECT_EQ(project().state().filePath, "/p/a.vellicor");
  container_.notifier(editorDocumentProvider).setName("A edited");
  project().markDirty();

  const std::string b = sessions().openSession(named("B"), std::nullopt, true);
  EXPECT_LT(a, b);
  EXPECT_EQ(ids(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(sessions().activeSessionId(), b);
  EXPECT_EQ(live().name, "B");
  EXPECT_EQ(project().state().filePath, std::nullopt);
  EXPECT_TRUE(project().state().isDirty);
  const DocumentSession& old = sessions().state().sessions.front();
  EXPECT_EQ(old.activePage()->document.name, "A edited");  // the live document went into its record
  EXPECT_TRUE(old.isDirty);
  EXPECT_EQ(old.filePath, "/p/a.vellicor");
  ASSERT_EQ(sessions().state().sessions.back().pages.size(), 1u);
}

TEST_F(DocumentSessionManagerTest, CaptureActiveNeedsATabAndChangesNothing) {
  try {
    sessions().captureActive();
    ADD_FAILURE() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(),
                 "ProjectPagesController.captureActive() called with no active document - a page-lifecycle command "
                 "must not dispatch without one.");
  }
  sessions().openSession(named("A"), std::nullopt, false);
  container_.notifier(editorDocumentProvider).setName("Live");
  const DocumentSessionList before = sessions().state();
  EXPECT_EQ(sessions().captureActive().document.name, "Live");
  EXPECT_EQ(sessions().state(), before);
}

TEST_F(DocumentSessionManagerTest, ClosingActivatesTheLeftNeighbourOrResets) {
  const std::string a = sessions().openSession(named("A"), "/a", false);
  const std::string b = sessions().openSession(named("B"), "/b", false);
  const std::string c = sessions().openSession(named("C"), "/c", true);
  await(sessions().closeTab("unknown"));
  EXPECT_EQ(ids().size(), 3u);

  await(sessions().closeTab(c));  // the active third: the second becomes active and live
  EXPECT_EQ(sessions().activeSessionId(), b);
  EXPECT_EQ(live().name, "B");
  EXPECT_EQ(project().state().filePath, "/b");
  EXPECT_FALSE(project().state().isDirty);

  await(sessions().closeTab(a));  // an inactive one: nothing live changes
  EXPECT_EQ(ids(), (std::vector<std::string>{b}));
  EXPECT_EQ(live().name, "B");

  await(sessions().closeTab(b));
  EXPECT_TRUE(sessions().state().isEmpty());
  EXPECT_EQ(sessions().activeSessionId(), std::nullopt);
  EXPECT_EQ(live(), EditorDocumentState{});
  EXPECT_EQ(project().state(), ProjectState{});
}

TEST_F(DocumentSessionManagerTest, ClosingTheActiveFirstTabActivatesTheNewFirst) {
  const std::string a = sessions().openSession(named("A"), std::nullopt, false);
  const std::string b = sessions().openSession(named("B"), std::nullopt, false);
  sessions().openSession(named("C"), std::nullopt, false);
  // The first tab made active again, as a tab switch would.
  DocumentSessionList list = sessions().state();
  list.activeId = a;
  sessions().setState(list);
  await(sessions().closeTab(a));
  EXPECT_EQ(sessions().activeSessionId(), b);
  EXPECT_EQ(live().name, "B");
}

TEST(ProjectNotifierTest, SavedClearedResetAndRestored) {
  ProjectNotifier project;
  project.markDirty();
  project.markSaved("/p/x.vellicor");
  EXPECT_EQ(project.state().filePath, "/p/x.vellicor");
  EXPECT_FALSE(project.state().isDirty);
  ASSERT_TRUE(project.state().lastSavedAt.has_value());
  project.markDirty();
  project.markDirtyCleared();
  EXPECT_EQ(project.state().filePath, std::nullopt);
  EXPECT_FALSE(project.state().isDirty);
  EXPECT_TRUE(project.state().lastSavedAt.has_value());
  project.reset();
  EXPECT_EQ(project.state(), ProjectState{});
  project.restoreSession("/q", true, std::nullopt);
  EXPECT_EQ(project.state(), (ProjectState{"/q", true, std::nullopt}));
}

}  // namespace
}  // namespace kestrune
