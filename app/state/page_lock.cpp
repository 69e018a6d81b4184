/*
 * Converts a page lock to its text form and to and from its project-file token; PageLock::none has
 * no token, so a missing one reads back as none.
 */
#include "app/state/page_lock.h"

namespace kestrune {

std::string toString(PageLock lock) {
  switch (lock) {
    case PageLock::none: return "PageLock.none";
    case PageLock::all: return "PageLock.all";
    case PageLock::content: return "PageLock.content";
  }
  return "PageLock.none";
}

std::optional<std::string> PageLockCodec::token(PageLock lock) {
  switch (lock) {
    case PageLock::all: return "all";
    case PageLock::content: return "content";
    case PageLock::none: break;
  }
  return std::nullopt;
}

PageLock PageLockCodec::fromToken(const nlohmann::ordered_json& value) {
  // The type check comes first because get_ref throws when the value is not a string.
  if (!value.is_string()) return PageLock::none;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "all") return PageLock::all;
  if (text == "content") return PageLock::content;
  return PageLock::none;
}

}  // namespace kestrune
