#pragma once
// The open documents (tabs) and which one is active. The live providers (the document and
// the project state) always show the active tab; a tab's record holds its pages and its
// binding (file path, dirty flag, last save) and is brought up to date when the tab is
// captured: when another tab opens or the tab closes.
#include <QCoroTask>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/state/editor_document_state.h"
#include "app/state/page_state.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// One open tab.
struct DocumentSession {
  std::string id;
  std::vector<PageState> pages;  // never empty for an opened tab
  std::string activePageId;
  std::optional<std::string> filePath;
  bool isDirty = false;
  std::optional<std::chrono::system_clock::time_point> lastSavedAt;

  // The page whose id is activePageId, else the first page; null without pages.
  const PageState* activePage() const;

  bool operator==(const DocumentSession&) const = default;
};

struct DocumentSessionList {
  std::vector<DocumentSession> sessions;  // tab order
  std::optional<std::string> activeId;

  bool isEmpty() const { return sessions.empty(); }
  // The session whose id is activeId, or none.
  const DocumentSession* activeOrNull() const;

  bool operator==(const DocumentSessionList&) const = default;
};

class DocumentSessionManager : public toolkit::StateNotifier<DocumentSessionList> {
 public:
  // The live providers it reads and hydrates are those of `container`; without one (a
  // notifier made on its own) only the list changes.
  explicit DocumentSessionManager(toolkit::ProviderContainer* container = nullptr)
      : toolkit::StateNotifier<DocumentSessionList>(DocumentSessionList{}), container_(container) {}

  std::optional<std::string> activeSessionId() const { return state().activeId; }

  // Opens a document as a new tab of one page at the end and activates it: the tab that was
  // active is captured first, then the live document and project state take the new tab's
  // document, path and dirty flag. Returns the new session's id.
  std::string openSession(EditorDocumentState document, std::optional<std::string> filePath, bool isDirty);

  // The active page with the live document. Throws std::logic_error when no tab is active.
  PageState captureActive() const;

  // Closes a tab: when others stay and it was active, its left neighbour (or the new first
  // tab) becomes active and is loaded into the live providers; when none stays, the live
  // document and the project state go back to their blank states. An unknown id closes
  // nothing.
  QCoro::Task<void> closeTab(std::string sessionId);

 private:
  DocumentSession capture(const DocumentSession& session) const;
  void hydrate(const DocumentSession& session);

  toolkit::ProviderContainer* container_;
};

extern const toolkit::StateNotifierProvider<DocumentSessionManager> documentSessionManagerProvider;

}  // namespace kestrune
