#include "app/layers/base/kept_keys.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace kestrune {

using Json = nlohmann::ordered_json;

KeptKeys::KeptKeys(Json members) {
  if (!members.empty()) members_ = std::make_shared<const Json>(std::move(members));
}

KeptKeys KeptKeys::unknownIn(const Json& record, std::initializer_list<std::string_view> known) {
  return unknownIn(record, [&known](std::string_view key) {
    return std::find(known.begin(), known.end(), key) != known.end();
  });
}

const Json& KeptKeys::members() const {
  static const Json empty = Json::object();
  return members_ ? *members_ : empty;
}

void KeptKeys::writeInto(Json& record) const {
  if (!members_) return;
  // The keys the writer put there are looked up in a set of their own, and each kept member is
  // appended without the search an ordered object makes on every insert.
  std::unordered_set<std::string> written;
  for (auto it = record.begin(); it != record.end(); ++it) written.insert(it.key());
  for (auto it = members_->begin(); it != members_->end(); ++it) {
    if (!written.count(it.key())) appendNewMember(record, it.key(), it.value());
  }
}

bool KeptKeys::operator==(const KeptKeys& other) const {
  if (members_ == other.members_) return true;
  if (empty() && other.empty()) return true;
  // ordered_json compares objects member by member in order.
  return members() == other.members();
}

}  // namespace kestrune
