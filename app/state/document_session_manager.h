#pragma once
// The open documents (tabs) and which one is active. The live providers (the document, the
// selections, the crop, the AI action, the viewport, the project state and the history's
// stacks) always show the active tab's active page. Capturing copies them into a tab's
// record; hydrating copies a record back into them.
//
// While a tab is active its record is stale for the page-scoped data; only its binding
// (file path, dirty flag, last save, cloud binding, device id) is kept current. An inactive
// tab's record is complete and the only copy of its data.
#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "app/commands/base/history_manager.h"
#include "app/commands/base/project_pages_controller.h"
#include "app/state/document_session.h"
#include "app/state/editor_document_state.h"
#include "app/state/page_state.h"
#include "toolkit/canvas/geometry.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The canvas origins of pages laid out top to bottom, 120 canvas units apart, each centred on
// the widest page.
std::vector<toolkit::Offset> stackedPageOrigins(const std::vector<CanvasSize>& sizes);

class DocumentSessionManager : public toolkit::StateNotifier<DocumentSessionList>, public ProjectPagesController {
 public:
  // The live providers it reads and hydrates are those of `container`; without one (a
  // notifier made on its own) only the list changes.
  explicit DocumentSessionManager(toolkit::ProviderContainer* container = nullptr)
      : toolkit::StateNotifier<DocumentSessionList>(DocumentSessionList{}), container_(container) {}

  // The editor's history; set once by the home page. Until then the capture keeps empty
  // stacks and hydration leaves the history alone.
  HistoryManager* historyManager = nullptr;

  std::optional<std::string> activeSessionId() const { return state().activeId; }
  std::optional<std::string> activePageId() const override;
  // The active tab's pages; empty with no tab open.
  std::vector<PageState> pages() const;
  PageLock pageLockOf(const std::string& pageId) const override;

  // Opens a document as a new tab of one page at the end and activates it. Without a file
  // path and with `seedWatermark`, the watermark preset of the preferences is put on a
  // document that has no watermark of its own. Returns the new session's id.
  std::string openSession(EditorDocumentState document, std::optional<std::string> filePath, bool isDirty,
                          bool seedWatermark = true);

  // The active page captured from the live providers (the open preview sessions are
  // cancelled first). The list is not changed. Throws std::logic_error with no active tab.
  PageState captureActive() override;

  // The active tab: the project state is marked dirty. Another clean tab: its record.
  void markSessionDirty(const std::string& sessionId);
  // Copies the project binding into the active tab's record when it differs there.
  void syncActiveBinding(const ProjectState& project);

  // Closes a tab: when others stay and it was active, its left neighbour (or the new first
  // tab) becomes active and is loaded into the live providers; when none stays, the live
  // document and the project state go back to their blank states. An unknown id closes
  // nothing.
  QCoro::Task<void> closeTab(std::string sessionId);

  // Moves the active tab to that page before a history step on it; the open preview
  // sessions are kept. Nothing for the active page, an unknown page or no tab.
  void focusPageForHistory(const std::string& pageId) override;

  // Takes back every open edit session's preview, in a fixed order.
  void cancelPreviewSessions();
  // Commits the clone, paint-brush, floating-selection and selection-deform sessions in
  // that order; answers the last one's result.
  bool commitActiveTextureSessions();
  bool commitActiveCloneSession();
  bool commitActivePaintBrushSession();
  bool commitActiveFloatingSelection();
  bool commitActiveSelectionDeformLift();
  void commitActiveLiquifySession();

  // The first reason an edit from outside the editor must wait, or none.
  std::optional<std::string> externalEditBlocked(bool requireDocument = true);
  bool hasActivePreviewSession();
  bool hasInFlightAiWork();

  // Private steps, open to the tests.
  const DocumentSession* byId(const std::string& sessionId) const;
  std::optional<toolkit::Size> paneSizeFor(const std::string& sessionId) const;
  DocumentSession captureSession(const std::string& sessionId, bool reconcileSessions = true);
  void hydrate(const DocumentSession& session, std::optional<toolkit::Size> paneSize);
  void _hydratePage(const PageState& page, const std::string& sessionId, bool restoreDocument = true);
  void _appendAndActivate(DocumentSession session);
  DocumentSession _freshSession(EditorDocumentState document, std::optional<std::string> filePath, bool isDirty,
                                PageLock lock = PageLock::none);
  EditorDocumentState _seedWatermarkPreset(EditorDocumentState document);
  void _swapPage(const DocumentSession& session, const std::string& pageId, bool reconcileSessions = true);
  toolkit::Offset pageOriginRespectingStudioOrSinglePage(const std::vector<PageState>& pages,
                                                          const std::string& pageId);
  void _recomputeActivePageOriginForModeChange();
  void _liveCanvasSizeChanged();
  // The closed session's kept stacks and layer resources are released.
  void _disposeTextures(const DocumentSession& session);
  // The per-session entries of the caches: the thumbnails of its pages.
  void _releaseDocumentScoped(const DocumentSession& session);
  // Every document-scoped provider and cache back to its empty state, after the last close.
  void _resetToNoDocument();

 private:
  void closeTransientAiSessions();
  void cancelActiveReimagineSession();

  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<DocumentSessionManager> documentSessionManagerProvider;

}  // namespace kestrune
