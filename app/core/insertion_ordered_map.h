#pragma once
// A small map that keeps its entries in the order they were first made (as stored records
// write them), with value semantics. A map of a few entries looks its keys up one by one; once
// it holds more (a record read from a file may hold any number) it keeps an index of its keys,
// so that making n entries costs time in proportion to n, not to n squared. Keys need
// std::hash.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrune {

template <typename K, typename V>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // The map indexes its keys from this many entries on.
  static constexpr std::size_t kIndexFrom = 16;

  // The value of `key`, made (default) at the end when the key is new.
  V& operator[](const K& key) {
    const std::size_t at = position(key);
    if (at != entries_.size()) return entries_[at].second;
    entries_.emplace_back(key, V{});
    if (!index_.empty()) {
      index_.emplace(key, entries_.size() - 1);
    } else if (entries_.size() == kIndexFrom) {
      reindex();
    }
    return entries_.back().second;
  }
  // Throws std::out_of_range for a key the map does not hold.
  const V& at(const K& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no such key");
    return it->second;
  }
  const_iterator find(const K& key) const { return entries_.begin() + std::ptrdiff_t(position(key)); }
  std::size_t count(const K& key) const { return find(key) == end() ? 0 : 1; }
  // Removes the key's entry; the others keep their order.
  std::size_t erase(const K& key) {
    const std::size_t at = position(key);
    if (at == entries_.size()) return 0;
    entries_.erase(entries_.begin() + std::ptrdiff_t(at));
    index_.clear();
    if (entries_.size() >= kIndexFrom) reindex();
    return 1;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Same entries in the same order.
  bool operator==(const InsertionOrderedMap& other) const { return entries_ == other.entries_; }

 private:
  // The entry of `key`, or size() when there is none.
  std::size_t position(const K& key) const {
    if (!index_.empty()) {
      auto it = index_.find(key);
      return it == index_.end() ? entries_.size() : it->second;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
    return std::size_t(it - entries_.begin());
  }
  void reindex() {
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }

  std::vector<value_type> entries_;
  std::unordered_map<K, std::size_t> index_;  // empty below kIndexFrom entries
};

}  // namespace kestrune
