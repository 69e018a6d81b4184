/*
 * Turns a page's lock into the localized refusal for an edit; no value means the edit may run.
 */
#include "app/commands/base/page_lock_policy.h"

#include "app/core/localization.h"

namespace kestrune {

std::optional<std::string> pageLockRefusalFor(PageLock lock) {
  switch (lock) {
    case PageLock::none:
      return std::nullopt;
    case PageLock::content:
      return localized("Only images can be replaced on this page");
    case PageLock::all:
      return localized("Page is locked - unlock it to edit");
  }
  // Reached only by a value outside the enum, which then counts as unlocked.
  return std::nullopt;
}

}  // namespace kestrune
