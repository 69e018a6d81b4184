#include "app/layers/base/kept_keys.h"

#include <algorithm>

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
  for (auto it = members_->begin(); it != members_->end(); ++it) {
    if (!record.contains(it.key())) record[it.key()] = it.value();
  }
}

bool KeptKeys::operator==(const KeptKeys& other) const {
  if (members_ == other.members_) return true;
  if (empty() && other.empty()) return true;
  // ordered_json compares objects member by member in order.
  return members() == other.members();
}

}  // namespace kestrune
