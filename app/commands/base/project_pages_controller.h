#pragma once
// The pages of the open project as the commands and the history reach them through their
// command context. The document session manager of the state layer implements it.
#include <optional>
#include <string>

#include "app/commands/base/page_lock_policy.h"

namespace kestrune {

struct PageState;

class ProjectPagesController {
 public:
  virtual ~ProjectPagesController() = default;

  // The active page of the active tab, captured from the live editor state; the open preview
  // sessions are cancelled on the way. Throws std::logic_error with no active tab.
  virtual PageState captureActive() = 0;
  // The active tab's active page, or none with no tab open.
  virtual std::optional<std::string> activePageId() const = 0;
  // The lock of that page of the active tab; none for an unknown page.
  virtual PageLock pageLockOf(const std::string& pageId) const = 0;
  // Makes that page of the active tab the active page, before a history step on it.
  virtual void focusPageForHistory(const std::string& pageId) = 0;
};

}  // namespace kestrune
