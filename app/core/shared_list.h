#pragma once
// An immutable list shared by reference, for the lists documents hold (layers, effects). "The
// same list" is the same list object (sameAs); == also holds when both hold equal items in order.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace kestrune {

template <typename T>
class SharedList {
 public:
  using Items = std::vector<T>;
  using const_iterator = typename Items::const_iterator;

  SharedList() : items_(emptyItems()) {}  // the one shared empty list
  explicit SharedList(Items items) : items_(std::make_shared<const Items>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : SharedList(Items(items)) {}

  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& at(std::size_t i) const { return items_->at(i); }
  const_iterator begin() const { return items_->begin(); }
  const_iterator end() const { return items_->end(); }
  const Items& items() const { return *items_; }

  bool sameAs(const SharedList& other) const { return items_ == other.items_; }
  bool operator==(const SharedList& other) const { return sameAs(other) || *items_ == *other.items_; }

 private:
  static const std::shared_ptr<const Items>& emptyItems() {
    static const auto empty = std::make_shared<const Items>();
    return empty;
  }
  std::shared_ptr<const Items> items_;
};

}  // namespace kestrune
