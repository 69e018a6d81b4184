#pragma once
// A store whose state maps a document session id to that document's record: a missing
// document reads as the empty record, and a drop or clear that would change nothing leaves
// the state (and its listeners) alone. Every change replaces the map whole.
#include <map>
#include <string>

#include "toolkit/state/state_notifier.h"

namespace kestrune {

template <typename V>
class DocumentKeyedStore : public toolkit::StateNotifier<std::map<std::string, V>> {
 public:
  using Map = std::map<std::string, V>;

  DocumentKeyedStore() : toolkit::StateNotifier<Map>(Map{}) {}

  const V& of(const std::string& documentId) const {
    static const V empty{};
    const auto it = this->state().find(documentId);
    return it == this->state().end() ? empty : it->second;
  }

  void drop(const std::string& documentId) {
    if (!this->state().count(documentId)) return;
    Map next = this->state();
    next.erase(documentId);
    this->setState(std::move(next));
  }

  void clearAll() {
    if (this->state().empty()) return;
    this->setState(Map{});
  }
};

}  // namespace kestrune
