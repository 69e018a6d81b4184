#include "app/layers/base/kept_keys.h"

#include <algorithm>
#include <string>
#include <unordered_map>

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

KeptKeys KeptKeys::withNullsRead(Json readAsNull) const {
  KeptKeys out = *this;
  if (readAsNull.is_object() && !readAsNull.empty()) {
    out.nullsRead_ = std::make_shared<const Json>(std::move(readAsNull));
  } else {
    out.nullsRead_.reset();
  }
  return out;
}

void KeptKeys::writeInto(Json& record) const {
  if (!members_ && !nullsRead_) return;
  // The keys the writer put there are looked up in a map of their own, and each member is
  // appended without the search an ordered object makes on every insert. The writer's values
  // are put back to null before anything is appended, while the pointers to them hold.
  std::unordered_map<std::string, Json*> written;
  for (auto it = record.begin(); it != record.end(); ++it) written.emplace(it.key(), &it.value());
  if (nullsRead_) {
    for (auto it = nullsRead_->begin(); it != nullsRead_->end(); ++it) {
      const auto found = written.find(it.key());
      if (found != written.end() && *found->second == it.value()) *found->second = nullptr;
    }
  }
  if (members_) {
    for (auto it = members_->begin(); it != members_->end(); ++it) {
      if (!written.count(it.key())) appendNewMember(record, it.key(), it.value());
    }
  }
}

bool KeptKeys::operator==(const KeptKeys& other) const {
  const auto same = [](const std::shared_ptr<const Json>& a, const std::shared_ptr<const Json>& b) {
    if (a == b) return true;
    const bool aEmpty = !a || a->empty(), bEmpty = !b || b->empty();
    if (aEmpty || bEmpty) return aEmpty && bEmpty;
    return *a == *b;  // ordered_json compares objects member by member in order
  };
  return same(members_, other.members_) && same(nullsRead_, other.nullsRead_);
}

}  // namespace kestrune
