#pragma once
// The members of a layer record that its kind's codec does not know, kept in the order they
// were read so that the codec writes them back after its own keys: a record made by a newer
// build keeps what this build cannot read. Copies of a layer share the kept members.
#include <initializer_list>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/json_bounded.h"

namespace kestrune {

class KeptKeys {
 public:
  KeptKeys() = default;

  // The members of `record` (an object; anything else keeps nothing) whose key is not among
  // `known`, in read order.
  static KeptKeys unknownIn(const nlohmann::ordered_json& record, std::initializer_list<std::string_view> known);
  // The same with a test of the keys the caller knows. Linear in the record's size: the keys
  // of an object are distinct, so each kept one is appended without a search.
  template <typename IsKnown>
  static KeptKeys unknownIn(const nlohmann::ordered_json& record, IsKnown isKnown) {
    if (!record.is_object()) return {};
    nlohmann::ordered_json kept = nlohmann::ordered_json::object();
    for (auto it = record.begin(); it != record.end(); ++it) {
      if (!isKnown(std::string_view(it.key()))) appendNewMember(kept, it.key(), it.value());
    }
    return KeptKeys(std::move(kept));
  }

  // These kept members, and the members a record held as null (JSON's form of a NaN another
  // program wrote) that the kind read as their defaults: each key with the value the writer
  // gave it when the record was read. While the writer still gives such a key that value it is
  // written back as null, as it was read. (A key the writer leaves out reads back as the null
  // did.)
  KeptKeys withNullsRead(nlohmann::ordered_json readAsNull) const;

  bool empty() const { return !members_ || members_->empty(); }
  // An object (empty when nothing is kept).
  const nlohmann::ordered_json& members() const;

  // Appends the kept members, in their order, after the keys `record` already has; a key the
  // record already has keeps the record's value. Then puts back the nulls read (see
  // withNullsRead). `record` must be an object. Linear in the number of members of both.
  void writeInto(nlohmann::ordered_json& record) const;

  bool operator==(const KeptKeys& other) const;

 private:
  explicit KeptKeys(nlohmann::ordered_json members);
  std::shared_ptr<const nlohmann::ordered_json> members_;
  std::shared_ptr<const nlohmann::ordered_json> nullsRead_;  // an object, or null for none
};

}  // namespace kestrune
