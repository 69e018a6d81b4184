#pragma once
// One open tab (document session) with its pages, and the list of open tabs.
#include <optional>
#include <string>
#include <vector>

#include "app/commands/base/history_manager.h"
#include "app/state/page_state.h"
#include "app/state/project_state.h"
#include "app/state/viewport_state.h"

namespace kestrune {

struct DocumentSession {
  std::string id;  // IdGenerator form
  std::optional<CloudBinding> cloudBinding{};
  std::optional<std::string> deviceId{};
  std::vector<PageState> pages{};  // never empty for an opened tab
  std::string activePageId{};
  // Kept here only while the tab is inactive; the live providers hold the active tab's.
  HistoryStacks history{};
  ViewportState viewport{};
  std::optional<std::string> filePath{};
  bool isDirty = false;
  std::optional<LocalDateTime> lastSavedAt{};

  // The page whose id is activePageId, else the first page; null without pages.
  const PageState* activePage() const;
  // The active page's document; the default document without pages.
  const EditorDocumentState& document() const;

  // A tab of one new page: the page id is drawn after the caller's session id; empty history,
  // the default viewport, never saved, no cloud binding or device id.
  static DocumentSession single(EditorDocumentState document, std::optional<std::string> filePath,
                                std::string sessionId, bool isDirty, PageLock lock = PageLock::none);

  // The id, history and viewport are always kept; the clear flags win over a value given
  // with them.
  struct Changes {
    std::optional<std::string> activePageId{};
    std::optional<CloudBinding> cloudBinding{};
    std::optional<std::string> deviceId{};
    std::optional<bool> isDirty{};
    std::optional<LocalDateTime> lastSavedAt{};
    std::optional<std::vector<PageState>> pages{};
    bool clearCloudBinding = false;
    bool clearDeviceId = false;
    bool clearFilePath = false;
  };
  DocumentSession copyWith(const Changes& changes) const;

  // The five values shared with the project state, compared by value.
  bool sameBinding(const ProjectState& project) const;
};

struct DocumentSessionList {
  std::vector<DocumentSession> sessions;  // tab order
  std::optional<std::string> activeId;

  bool isEmpty() const { return sessions.empty(); }
  // The session whose id is activeId, or none.
  const DocumentSession* activeOrNull() const;
};

}  // namespace kestrune
