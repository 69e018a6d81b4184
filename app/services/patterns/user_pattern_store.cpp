/*
 * Keeps shared PNG buffers by digest and answers a reference by checking its form, then looking up
 * its digest.
 */
#include "app/services/patterns/user_pattern_store.h"

#include "app/services/patterns/pattern_ref.h"

namespace kestrune {

UserPatternStore& UserPatternStore::instance() {
  static UserPatternStore store;
  return store;
}

void UserPatternStore::put(const std::string& sha, Bytes bytes) {
  // Null is not stored, so it cannot take the place of real bytes that arrive later.
  if (!bytes) return;
  bySha_.emplace(sha, std::move(bytes));
}

UserPatternStore::Bytes UserPatternStore::bytesFor(std::string_view ref) const {
  if (!isUserPatternRef(ref)) return nullptr;
  const auto it = bySha_.find(userPatternSha(ref));
  return it == bySha_.end() ? nullptr : it->second;
}

}  // namespace kestrune
