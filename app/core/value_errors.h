#pragma once
// The failures of the strict readers of stored values (effects, materials, fills): a value of
// the wrong JSON type or a missing required key, a number outside the range it indexes, and a
// "type" that names no known kind. The layer reader tells them apart by class.
#include <stdexcept>

namespace kestrune {

class ValueTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ValueRangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class ValueArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace kestrune
