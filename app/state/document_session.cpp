/*
 * Looks up the active page and tab, builds new one-page tabs and makes changed copies of a tab.
 * Lookups return pointers or references into the session or list they are called on, so they last
 * only as long as that object stays unchanged.
 */
#include "app/state/document_session.h"

#include "app/core/ids.h"

namespace kestrune {

const PageState* DocumentSession::activePage() const {
  for (const PageState& p : pages) {
    if (p.id == activePageId) return &p;
  }
  return pages.empty() ? nullptr : &pages.front();
}

const EditorDocumentState& DocumentSession::document() const {
  // Shared and static, so the returned reference stays valid when there is no page to refer to.
  static const EditorDocumentState blank{};
  const PageState* page = activePage();
  return page != nullptr ? page->document : blank;
}

DocumentSession DocumentSession::single(EditorDocumentState document, std::optional<std::string> filePath,
                                        std::string sessionId, bool isDirty, PageLock lock) {
  DocumentSession session;
  session.id = std::move(sessionId);
  session.pages.push_back(PageState::initial(std::move(document), IdGenerator::generate(), {.lock = lock}));
  // Read back from the stored page, so the active id matches a page from the start.
  session.activePageId = session.pages.front().id;
  session.filePath = std::move(filePath);
  session.isDirty = isDirty;
  return session;
}

DocumentSession DocumentSession::copyWith(const Changes& c) const {
  DocumentSession next = *this;
  if (c.activePageId) next.activePageId = *c.activePageId;
  if (c.cloudBinding) next.cloudBinding = *c.cloudBinding;
  if (c.deviceId) next.deviceId = *c.deviceId;
  if (c.isDirty) next.isDirty = *c.isDirty;
  if (c.lastSavedAt) next.lastSavedAt = *c.lastSavedAt;
  if (c.pages) next.pages = *c.pages;
  // The resets run after the assignments, which is what lets a clear flag win. lastSavedAt has no
  // such flag and can only be replaced here.
  if (c.clearCloudBinding) next.cloudBinding.reset();
  if (c.clearDeviceId) next.deviceId.reset();
  if (c.clearFilePath) next.filePath.reset();
  return next;
}

bool DocumentSession::sameBinding(const ProjectState& p) const {
  return filePath == p.filePath && isDirty == p.isDirty && lastSavedAt == p.lastSavedAt && cloudBinding == p.cloud &&
         deviceId == p.deviceId;
}

const DocumentSession* DocumentSessionList::activeOrNull() const {
  if (!activeId) return nullptr;
  for (const DocumentSession& s : sessions) {
    if (s.id == *activeId) return &s;
  }
  return nullptr;
}

}  // namespace kestrune
