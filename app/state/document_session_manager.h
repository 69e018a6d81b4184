#pragma once
// The open documents (tabs) and which one is active.
#include <optional>
#include <string>
#include <vector>

#include "toolkit/state/provider_container.h"

namespace kestrune {

// One open tab.
struct DocumentSession {
  std::string id;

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
  DocumentSessionManager() : toolkit::StateNotifier<DocumentSessionList>(DocumentSessionList{}) {}

  std::optional<std::string> activeSessionId() const { return state().activeId; }
};

extern const toolkit::StateNotifierProvider<DocumentSessionManager> documentSessionManagerProvider;

}  // namespace kestrune
