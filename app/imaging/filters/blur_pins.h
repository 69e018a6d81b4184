#pragma once
// Blur-gallery pins: iris pins (a sharp ellipse or rounded rectangle with blur outside),
// tilt-shift pins (a sharp band with blur on both sides) and spin pins (a rotational blur inside
// an ellipse). A pin is an immutable map of its kind's fields; the order of the field tables is
// the order of the wire object and of the messages.
//
// Units as the gallery applies them: x and y are fractions of the layer's visible rectangle; rx,
// ry, focus and transition fractions of its shorter side; blur is in source pixels; rotation and
// angle in degrees.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/insertion_ordered_map.h"

namespace kestrune {

enum class BlurPinKind { iris, tilt, spin };

// "iris", "tilt", "spin".
std::string_view blurPinKindWireName(BlurPinKind kind);
// The kind whose wire name equals `value` exactly, or none.
std::optional<BlurPinKind> blurPinKindFromWire(std::string_view value);
// "BlurPinKind.iris" ...
std::string toString(BlurPinKind kind);

// A number inside a message: a whole number without a fractional part ("3", "-90"), any other
// number in its shortest round-trip form ("0.25").
std::string messageNumber(double x);

// One field of a kind's table. A flag field ("symmetric") has min, max and initial 0 and starts
// false.
struct BlurPinField {
  std::string key;
  double min = 0;
  double max = 0;
  double initial = 0;
  bool isFlag = false;
  std::string help;

  // path + "." + key + " must be true or false" for a flag that is not a bool; for a number:
  // path + "." + key + " must be a number", or path + "." + key + " is " + value + ", outside " +
  // min + ".." + max (inclusive; NaN fails); none when the value fits.
  std::optional<std::string> problemWith(const nlohmann::ordered_json& value, const std::string& path) const;
};

// The field table of a kind, in wire order.
const std::vector<BlurPinField>& blurPinFields(BlurPinKind kind);

using BlurPinFieldValue = std::variant<double, bool>;
using BlurPinFields = InsertionOrderedMap<std::string, BlurPinFieldValue>;

class BlurPin;
using BlurPinPtr = std::shared_ptr<const BlurPin>;

class BlurPin {
 public:
  virtual ~BlurPin() = default;
  BlurPin(const BlurPin&) = delete;
  BlurPin& operator=(const BlurPin&) = delete;

  virtual BlurPinKind kind() const = 0;

  // The field as a real or as a bool; a key the pin does not hold, or of the other type, is a
  // programming fault (std::logic_error).
  double number(const std::string& key) const;
  bool flag(const std::string& key) const;
  // The raw field value, or none.
  std::optional<BlurPinFieldValue> operator[](const std::string& key) const;
  const BlurPinFields& fields() const { return fields_; }

  double x() const { return number("x"); }
  double y() const { return number("y"); }

  // The pin of that kind holding a copy of `fields`.
  static BlurPinPtr ofKind(BlurPinKind kind, BlurPinFields fields);
  // An iris pin with every field at its iris initial value.
  static BlurPinPtr initial();

  // {"kind": wire name, then every field of the kind in table order}; numbers as reals.
  nlohmann::ordered_json toWire() const;

  // Same kind and the same field map, whatever the order of its keys.
  bool operator==(const BlurPin& other) const;
  // Mixes the kind with an order-free combination of the (key, value) pairs.
  std::size_t hash() const;
  // The kind's wire name, then the field map: "iris{x: 0.5, y: 0.5, ...}".
  std::string toString() const;

 protected:
  explicit BlurPin(BlurPinFields fields) : fields_(std::move(fields)) {}

 private:
  BlurPinFields fields_;
};

class IrisPin final : public BlurPin {
 public:
  explicit IrisPin(BlurPinFields fields) : BlurPin(std::move(fields)) {}
  BlurPinKind kind() const override { return BlurPinKind::iris; }
  double rx() const { return number("rx"); }
  double ry() const { return number("ry"); }
  double rotation() const { return number("rotation"); }
  double roundness() const { return number("roundness"); }
  double feather() const { return number("feather"); }
  double blur() const { return number("blur"); }
};

class TiltPin final : public BlurPin {
 public:
  explicit TiltPin(BlurPinFields fields) : BlurPin(std::move(fields)) {}
  BlurPinKind kind() const override { return BlurPinKind::tilt; }
  double angle() const { return number("angle"); }
  double focus() const { return number("focus"); }
  double transition() const { return number("transition"); }
  double blur() const { return number("blur"); }
  double distortion() const { return number("distortion"); }
  bool symmetric() const { return flag("symmetric"); }
};

class SpinPin final : public BlurPin {
 public:
  explicit SpinPin(BlurPinFields fields) : BlurPin(std::move(fields)) {}
  BlurPinKind kind() const override { return BlurPinKind::spin; }
  double rx() const { return number("rx"); }
  double ry() const { return number("ry"); }
  double rotation() const { return number("rotation"); }
  double feather() const { return number("feather"); }
  double angle() const { return number("angle"); }
};

// Exactly one of the two is set.
struct BlurPinRead {
  std::optional<std::string> message;
  BlurPinPtr pin;
};

// Reads one pin object; `path` names it in messages ("pins[0]"). Fields may come in any order;
// missing ones take their defaults.
BlurPinRead blurPinFromWire(const nlohmann::ordered_json& raw, const std::string& path);

class FilterValues;

// The pins of "pins", in order, whose kind's toggle ("iris", "tilt", "spin") is on.
std::vector<BlurPinPtr> enabledGalleryPins(const FilterValues& values);

}  // namespace kestrune
