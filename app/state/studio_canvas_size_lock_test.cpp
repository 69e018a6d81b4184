/*
 * Drives the lock through a real provider container: sessions are opened and closed, the app-icon
 * studio is started, and the lock is read again after each step. The second test goes one step
 * further and checks what the tool state does with the lock, both while it holds and after it is
 * released.
 */
#include "app/state/studio_canvas_size_lock.h"

#include <gtest/gtest.h>

#include "app/state/appicon_studio_state.h"
#include "app/state/document_session_manager.h"
#include "app/state/rail_stack_selection_provider.h"
#include "app/state/tool_state.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

TEST(StudioCanvasSizeLockTest, TheLockFollowsTheStudioOnTheActiveDocument) {
  toolkit::ProviderContainer container;
  DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
  EXPECT_FALSE(container.read(studioCanvasSizeLockedProvider));  // no document

  const std::string a = sessions.openSession(EditorDocumentState{}, std::nullopt, true, false);
  EXPECT_FALSE(container.read(studioCanvasSizeLockedProvider));
  // An open document alone does not lock; the studio has to be started on that session's id.
  container.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::squircle, a);
  EXPECT_TRUE(container.read(studioCanvasSizeLockedProvider));

  // Opening B makes it the active document while the studio stays on A, so the lock opens without
  // the studio changing.
  const std::string b = sessions.openSession(EditorDocumentState{}, std::nullopt, true, false);
  EXPECT_FALSE(container.read(studioCanvasSizeLockedProvider));
  toolkit::testing::await(sessions.closeTab(b));  // back on A
  EXPECT_TRUE(container.read(studioCanvasSizeLockedProvider));
}

TEST(StudioCanvasSizeLockTest, TheToolStateRefusesCanvasToolsWhileLocked) {
  toolkit::ProviderContainer container;
  DocumentSessionManager& sessions = container.notifier(documentSessionManagerProvider);
  const std::string a = sessions.openSession(EditorDocumentState{}, std::nullopt, true, false);
  container.notifier(appIconStudioProvider).start(AppIconBorder::defaults(), AppIconMaskKind::squircle, a);
  ToolNotifier& tools = container.notifier(toolProvider);

  // Each refused call must leave the tool at select, so no iteration depends on the one before.
  for (const ToolType refused : {ToolType::crop, ToolType::slice, ToolType::sliceSelect}) {
    tools.setToolType(refused);
    EXPECT_EQ(tools.state().tool, ToolType::select) << toString(refused);
  }
  EXPECT_TRUE(container.read(railStackSelectionProvider).empty());
  tools.setToolType(ToolType::pencil);  // other tools still switch
  EXPECT_EQ(tools.state().tool, ToolType::pencil);

  // Putting the studio back to its built state releases the lock, and the same crop request now
  // succeeds.
  container.notifier(appIconStudioProvider).setState(AppIconStudioController::build());
  tools.setToolType(ToolType::crop);
  EXPECT_EQ(tools.state().tool, ToolType::crop);
  EXPECT_EQ(tools.state().previousTool, ToolType::pencil);
}

}  // namespace
}  // namespace kestrune
