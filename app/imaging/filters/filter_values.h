#pragma once
// What a filter is set to: the nine value kinds and FilterValues, the map from param id to
// value in declared param order. Every value is immutable; equality never holds between kinds,
// and hashes agree with equality (FilterValues and blur pins combine their entries without
// regard to order).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/insertion_ordered_map.h"
#include "app/imaging/filters/blur_pins.h"

namespace kestrune {

class FilterValue {
 public:
  virtual ~FilterValue() = default;
  // "NumberValue", "ChoiceValue" ...: the kind's name as the getter errors print it.
  virtual const char* kindName() const = 0;
  // Same kind and same datum.
  virtual bool equals(const FilterValue& other) const = 0;
  virtual std::size_t hash() const = 0;
  // The debug form: "NumberValue(24.0)", "ColorValue(#FF8000)" ...
  virtual std::string toString() const = 0;
};

inline bool operator==(const FilterValue& a, const FilterValue& b) { return a.equals(b); }

using FilterValuePtr = std::shared_ptr<const FilterValue>;

class NumberValue final : public FilterValue {
 public:
  explicit NumberValue(double value) : value_(value) {}
  double value() const { return value_; }
  const char* kindName() const override { return "NumberValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  double value_;
};

class ChoiceValue final : public FilterValue {
 public:
  explicit ChoiceValue(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  const char* kindName() const override { return "ChoiceValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  std::string id_;
};

class FlagValue final : public FilterValue {
 public:
  explicit FlagValue(bool value) : value_(value) {}
  bool value() const { return value_; }
  const char* kindName() const override { return "FlagValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  bool value_;
};

// Fractions 0..1 of the layer's visible rectangle.
class PointValue final : public FilterValue {
 public:
  PointValue(double x, double y) : x_(x), y_(y) {}
  double x() const { return x_; }
  double y() const { return y_; }
  const char* kindName() const override { return "PointValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  double x_, y_;
};

struct CurvePoint {
  double y = 0;
  double offset = 0;
  bool operator==(const CurvePoint&) const = default;
};

class CurveValue final : public FilterValue {
 public:
  explicit CurveValue(std::vector<CurvePoint> points) : points_(std::move(points)) {}
  const std::vector<CurvePoint>& points() const { return points_; }
  const char* kindName() const override { return "CurveValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  std::vector<CurvePoint> points_;
};

// The 40-hex-digit key of a stored displacement map, or none.
class ImageRefValue final : public FilterValue {
 public:
  explicit ImageRefValue(std::optional<std::string> sha) : sha_(std::move(sha)) {}
  const std::optional<std::string>& sha() const { return sha_; }
  const char* kindName() const override { return "ImageRefValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  std::optional<std::string> sha_;
};

// 32-bit ARGB, always opaque: the low 24 bits are kept and alpha is set to 0xFF.
class ColorValue final : public FilterValue {
 public:
  explicit ColorValue(std::uint32_t argb) : argb_(0xFF000000u | (argb & 0x00FFFFFFu)) {}
  std::uint32_t argb() const { return argb_; }
  // "#" and six upper-case hexadecimal digits of the low 24 bits ("#FF8000"); never alpha.
  std::string hex() const;
  const char* kindName() const override { return "ColorValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  std::uint32_t argb_;
};

// Cells row by row.
class KernelValue final : public FilterValue {
 public:
  explicit KernelValue(std::vector<int> cells) : cells_(std::move(cells)) {}
  const std::vector<int>& cells() const { return cells_; }
  const char* kindName() const override { return "KernelValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  std::vector<int> cells_;
};

class BlurPinsValue final : public FilterValue {
 public:
  explicit BlurPinsValue(std::vector<BlurPinPtr> pins) : pins_(std::move(pins)) {}
  const std::vector<BlurPinPtr>& pins() const { return pins_; }
  const char* kindName() const override { return "BlurPinsValue"; }
  bool equals(const FilterValue& other) const override;
  std::size_t hash() const override;
  std::string toString() const override;

 private:
  std::vector<BlurPinPtr> pins_;
};

// Param id -> value, in declared param order. A value is replaced by building new values with
// `with`. The typed getters raise std::logic_error for a missing id or another kind:
// "filter value \"radius\" is ChoiceValue, not NumberValue" (a missing id is "Null").
class FilterValues {
 public:
  using Entries = InsertionOrderedMap<std::string, FilterValuePtr>;

  FilterValues() = default;
  explicit FilterValues(Entries entries);

  // The raw value, or null; no kind check.
  FilterValuePtr operator[](const std::string& id) const;
  // A copy with `id` set to `value` (at the end when the id is new).
  FilterValues with(const std::string& id, FilterValuePtr value) const;

  double number(const std::string& id) const;
  const std::string& choice(const std::string& id) const;
  bool flag(const std::string& id) const;
  const PointValue& point(const std::string& id) const;
  const CurveValue& curve(const std::string& id) const;
  const std::vector<int>& kernel(const std::string& id) const;
  std::uint32_t color(const std::string& id) const;
  const std::optional<std::string>& imageRef(const std::string& id) const;
  const std::vector<BlurPinPtr>& blurPins(const std::string& id) const;

  const Entries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Map equality: the same ids with equal values, in any order.
  bool operator==(const FilterValues& other) const;
  std::size_t hash() const;
  // "FilterValues({radius: NumberValue(24.0)})".
  std::string toString() const;

 private:
  template <typename T>
  const T& _typed(const std::string& id, const char* expected) const;

  Entries entries_;
};

}  // namespace kestrune
