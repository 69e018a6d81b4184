#pragma once
// The lock of a page and its project-file token.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/base/page_lock_policy.h"

namespace kestrune {

std::string toString(PageLock lock);  // "PageLock.content"

class PageLockCodec {
 public:
  // "all", "content", or none for PageLock::none (the writer then leaves the key out).
  static std::optional<std::string> token(PageLock lock);
  // "all" and "content" exactly; every other value (also a missing key) gives none.
  static PageLock fromToken(const nlohmann::ordered_json& value);
};

}  // namespace kestrune
