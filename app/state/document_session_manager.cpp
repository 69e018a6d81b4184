#include "app/state/document_session_manager.h"

#include <algorithm>
#include <stdexcept>

#include "app/core/ids.h"
#include "app/state/editor_document_notifier.h"
#include "app/state/project_notifier.h"

namespace kestrune {

const PageState* DocumentSession::activePage() const {
  for (const PageState& p : pages) {
    if (p.id == activePageId) return &p;
  }
  return pages.empty() ? nullptr : &pages.front();
}

const DocumentSession* DocumentSessionList::activeOrNull() const {
  if (!activeId) return nullptr;
  for (const DocumentSession& s : sessions) {
    if (s.id == *activeId) return &s;
  }
  return nullptr;
}

DocumentSession DocumentSessionManager::capture(const DocumentSession& session) const {
  DocumentSession captured = session;
  if (container_ == nullptr) return captured;
  const EditorDocumentState& live = container_->notifier(editorDocumentProvider).state();
  const PageState* base = session.activePage();
  PageState page = base != nullptr ? base->copyWith({.document = live}) : PageState::initial(live, IdGenerator::generate());
  auto at = std::find_if(captured.pages.begin(), captured.pages.end(), [&](const PageState& p) { return p.id == page.id; });
  if (at != captured.pages.end()) *at = page;
  else captured.pages.push_back(page);
  captured.activePageId = page.id;
  const ProjectState& project = container_->notifier(projectProvider).state();
  captured.filePath = project.filePath;
  captured.isDirty = project.isDirty;
  captured.lastSavedAt = project.lastSavedAt;
  return captured;
}

void DocumentSessionManager::hydrate(const DocumentSession& session) {
  if (container_ == nullptr) return;
  if (const PageState* page = session.activePage()) container_->notifier(editorDocumentProvider).setState(page->document);
  container_->notifier(projectProvider).restoreSession(session.filePath, session.isDirty, session.lastSavedAt);
}

std::string DocumentSessionManager::openSession(EditorDocumentState document, std::optional<std::string> filePath,
                                                bool isDirty) {
  DocumentSession session;
  session.id = IdGenerator::generate();  // drawn before the page id
  session.pages.push_back(PageState::initial(std::move(document), IdGenerator::generate()));
  session.activePageId = session.pages.front().id;
  session.filePath = std::move(filePath);
  session.isDirty = isDirty;

  DocumentSessionList next;
  for (const DocumentSession& s : state().sessions)
    next.sessions.push_back(state().activeId && s.id == *state().activeId ? capture(s) : s);
  next.sessions.push_back(session);
  next.activeId = session.id;
  setState(std::move(next));
  hydrate(session);
  return session.id;
}

PageState DocumentSessionManager::captureActive() const {
  const DocumentSession* active = state().activeOrNull();
  if (active == nullptr)
    throw std::logic_error(
        "ProjectPagesController.captureActive() called with no active document - a page-lifecycle command must "
        "not dispatch without one.");
  return *capture(*active).activePage();
}

QCoro::Task<void> DocumentSessionManager::closeTab(std::string sessionId) {
  const std::vector<DocumentSession>& sessions = state().sessions;
  const auto at = std::find_if(sessions.begin(), sessions.end(), [&](const DocumentSession& s) { return s.id == sessionId; });
  if (at == sessions.end()) co_return;
  const auto position = static_cast<std::size_t>(at - sessions.begin());
  const bool wasActive = state().activeId && *state().activeId == sessionId;

  DocumentSessionList next;
  for (const DocumentSession& s : sessions)
    if (s.id != sessionId) next.sessions.push_back(s);
  if (next.sessions.empty()) {
    setState(DocumentSessionList{});
    if (container_ != nullptr) {
      container_->notifier(editorDocumentProvider).setState(EditorDocumentState{});
      container_->notifier(projectProvider).reset();
    }
    co_return;
  }
  if (!wasActive) {
    next.activeId = state().activeId;
    setState(std::move(next));
    co_return;
  }
  const std::size_t nextAt = std::min(position == 0 ? 0 : position - 1, next.sessions.size() - 1);
  const DocumentSession activated = next.sessions[nextAt];
  next.activeId = activated.id;
  setState(std::move(next));
  hydrate(activated);
}

const toolkit::StateNotifierProvider<DocumentSessionManager> documentSessionManagerProvider(
    [](toolkit::Ref& ref) { return std::make_unique<DocumentSessionManager>(&ref.container()); },
    "documentSessionManager");

}  // namespace kestrune
