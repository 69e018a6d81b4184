#pragma once
// A small map that keeps its entries in the order they were first made (as stored records
// write them), with value semantics. Lookups are linear: meant for the few entries of a
// record.
#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kestrune {

template <typename K, typename V>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // The value of `key`, made (default) at the end when the key is new.
  V& operator[](const K& key) {
    auto it = findEntry(key);
    if (it != entries_.end()) return it->second;
    entries_.emplace_back(key, V{});
    return entries_.back().second;
  }
  // Throws std::out_of_range for a key the map does not hold.
  const V& at(const K& key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no such key");
    return it->second;
  }
  const_iterator find(const K& key) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
  }
  std::size_t count(const K& key) const { return find(key) == end() ? 0 : 1; }
  // Removes the key's entry; the others keep their order.
  std::size_t erase(const K& key) {
    auto it = findEntry(key);
    if (it == entries_.end()) return 0;
    entries_.erase(it);
    return 1;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Same entries in the same order.
  bool operator==(const InsertionOrderedMap&) const = default;

 private:
  typename std::vector<value_type>::iterator findEntry(const K& key) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
  }

  std::vector<value_type> entries_;
};

}  // namespace kestrune
