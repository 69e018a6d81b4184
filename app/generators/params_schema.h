#pragma once
// Parameter schemas: one generic description of a small immutable settings record (a pixel
// generator's parameters, a corner art, the corner-art colour style, a code symbol) that gives
// the record's JSON form, reads it back, and prints a signature that keys its rendered rasters.
//
// A schema holds the record type's token, its default value and its fields in a fixed order.
// Each field knows its name and kind, reads its value out of a record and writes a JSON value
// into a copy of one. Nothing here fails on bad JSON: a value of the wrong type leaves the
// field as it was.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

using ParamsJson = nlohmann::ordered_json;

namespace params_detail {

// A JSON number with its fraction dropped, saturated to 64 bits; none for anything that is not
// a finite number. The one road from a stored number to an integer of a record.
std::optional<std::int64_t> truncatedNumber(const ParamsJson& value);
// A JSON number as a real; none for anything else.
std::optional<double> realNumber(const ParamsJson& value);
// The signature's text of a real (shortest round trip, "1.0", "1e-7", "NaN").
std::string realText(double value);
// Comparison of JSON values where numbers compare by value (0 equals -0.0 and 1 equals 1.0), a
// NaN equals nothing, and lists compare element by element.
bool jsonEqual(const ParamsJson& a, const ParamsJson& b);

}  // namespace params_detail

// One field of a schema over the record type P.
template <class P>
class ParamField {
 public:
  explicit ParamField(std::string name) : name_(std::move(name)) {}
  virtual ~ParamField() = default;

  // The JSON key and signature key.
  const std::string& name() const { return name_; }
  // The record with this field set from a decoded JSON value; a copy of the record unchanged
  // when the value is not of an accepted type.
  virtual P writeJson(const P& record, const ParamsJson& value) const = 0;
  // The field's value as the signature prints it.
  virtual std::string readRaw(const P& record) const = 0;
  // The field's value in its JSON form.
  virtual ParamsJson readJson(const P& record) const = 0;

 private:
  std::string name_;
};

template <class P, class V>
class TypedParamField : public ParamField<P> {
 public:
  using Getter = std::function<V(const P&)>;
  using Setter = std::function<P(const P&, V)>;
  TypedParamField(std::string name, Getter get, Setter set)
      : ParamField<P>(std::move(name)), get_(std::move(get)), set_(std::move(set)) {}

 protected:
  V get(const P& record) const { return get_(record); }
  P set(const P& record, V value) const { return set_(record, std::move(value)); }

 private:
  Getter get_;
  Setter set_;
};

// An integer; accepts a number, truncated.
template <class P>
class IntField : public TypedParamField<P, std::int64_t> {
 public:
  using TypedParamField<P, std::int64_t>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    const auto n = params_detail::truncatedNumber(value);
    return n ? this->set(record, *n) : record;
  }
  std::string readRaw(const P& record) const override { return std::to_string(this->get(record)); }
  ParamsJson readJson(const P& record) const override { return this->get(record); }
};

// A real; accepts a number.
template <class P>
class DoubleField final : public TypedParamField<P, double> {
 public:
  using TypedParamField<P, double>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    const auto d = params_detail::realNumber(value);
    return d ? this->set(record, *d) : record;
  }
  std::string readRaw(const P& record) const override { return params_detail::realText(this->get(record)); }
  ParamsJson readJson(const P& record) const override { return this->get(record); }
};

// A boolean; accepts exactly true or false.
template <class P>
class BoolField final : public TypedParamField<P, bool> {
 public:
  using TypedParamField<P, bool>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    return value.is_boolean() ? this->set(record, value.get<bool>()) : record;
  }
  std::string readRaw(const P& record) const override { return this->get(record) ? "true" : "false"; }
  ParamsJson readJson(const P& record) const override { return this->get(record); }
};

// A string; accepts a string.
template <class P>
class StringField final : public TypedParamField<P, std::string> {
 public:
  using TypedParamField<P, std::string>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    return value.is_string() ? this->set(record, value.get<std::string>()) : record;
  }
  std::string readRaw(const P& record) const override { return this->get(record); }
  ParamsJson readJson(const P& record) const override { return this->get(record); }
};

// One value of an enumeration with its declared name.
template <class E>
struct EnumChoice {
  E value;
  std::string name;
};

// An enumeration value, written by name; accepts the exact name of one of the allowed values.
template <class P, class E>
class EnumField final : public TypedParamField<P, E> {
 public:
  EnumField(std::string name, std::vector<EnumChoice<E>> values, typename TypedParamField<P, E>::Getter get,
            typename TypedParamField<P, E>::Setter set)
      : TypedParamField<P, E>(std::move(name), std::move(get), std::move(set)), values_(std::move(values)) {}
  P writeJson(const P& record, const ParamsJson& value) const override {
    if (!value.is_string()) return record;
    const std::string& text = value.get_ref<const std::string&>();
    for (const EnumChoice<E>& choice : values_) {
      if (choice.name == text) return this->set(record, choice.value);
    }
    return record;
  }
  std::string readRaw(const P& record) const override { return nameOf(this->get(record)); }
  ParamsJson readJson(const P& record) const override { return nameOf(this->get(record)); }

 private:
  std::string nameOf(E value) const {
    for (const EnumChoice<E>& choice : values_) {
      if (choice.value == value) return choice.name;
    }
    return {};
  }
  std::vector<EnumChoice<E>> values_;
};

// An index into a list of enumeration names. A number is taken as the index as it comes (the
// record may then hold an index outside the list, which its users look up with a range check);
// a name gives its position. JSON writes the name, or null for an index outside the list.
template <class P>
class EnumIndexField final : public TypedParamField<P, std::int64_t> {
 public:
  EnumIndexField(std::string name, std::vector<std::string> values,
                 typename TypedParamField<P, std::int64_t>::Getter get,
                 typename TypedParamField<P, std::int64_t>::Setter set)
      : TypedParamField<P, std::int64_t>(std::move(name), std::move(get), std::move(set)), values_(std::move(values)) {}
  P writeJson(const P& record, const ParamsJson& value) const override {
    if (const auto n = params_detail::truncatedNumber(value)) return this->set(record, *n);
    if (!value.is_string()) return record;
    const std::string& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == text) return this->set(record, static_cast<std::int64_t>(i));
    }
    return record;
  }
  std::string readRaw(const P& record) const override { return std::to_string(this->get(record)); }
  ParamsJson readJson(const P& record) const override {
    const std::int64_t index = this->get(record);
    if (index < 0 || static_cast<std::uint64_t>(index) >= values_.size()) return nullptr;
    return values_[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<std::string> values_;
};

// A 32-bit ARGB colour (alpha in the top byte) held in a 64-bit integer; read and written as
// an integer. Users read the low 32 bits.
template <class P>
class ColorField final : public IntField<P> {
 public:
  using IntField<P>::IntField;
};

// An ARGB colour or none; null clears it, a number (truncated) sets it.
template <class P>
class NullableColorField final : public TypedParamField<P, std::optional<std::int64_t>> {
 public:
  using TypedParamField<P, std::optional<std::int64_t>>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    if (value.is_null()) return this->set(record, std::nullopt);
    const auto n = params_detail::truncatedNumber(value);
    return n ? this->set(record, *n) : record;
  }
  std::string readRaw(const P& record) const override {
    const auto c = this->get(record);
    return c ? std::to_string(*c) : "null";
  }
  ParamsJson readJson(const P& record) const override {
    const auto c = this->get(record);
    return c ? ParamsJson(*c) : ParamsJson(nullptr);
  }
};

// A list of ARGB colours; accepts an array, keeping its numbers (truncated) in order.
template <class P>
class ColorListField final : public TypedParamField<P, std::vector<std::int64_t>> {
 public:
  using TypedParamField<P, std::vector<std::int64_t>>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    if (!value.is_array()) return record;
    std::vector<std::int64_t> colors;
    for (const ParamsJson& element : value) {
      if (const auto n = params_detail::truncatedNumber(element)) colors.push_back(*n);
    }
    return this->set(record, std::move(colors));
  }
  std::string readRaw(const P& record) const override {
    std::string text;
    for (const std::int64_t c : this->get(record)) {
      if (!text.empty()) text += ',';
      text += std::to_string(c);
    }
    return text;
  }
  ParamsJson readJson(const P& record) const override {
    ParamsJson list = ParamsJson::array();
    for (const std::int64_t c : this->get(record)) list.push_back(c);
    return list;
  }
};

// A list of reals; accepts an array, keeping its numbers in order.
template <class P>
class DoubleListField final : public TypedParamField<P, std::vector<double>> {
 public:
  using TypedParamField<P, std::vector<double>>::TypedParamField;
  P writeJson(const P& record, const ParamsJson& value) const override {
    if (!value.is_array()) return record;
    std::vector<double> reals;
    for (const ParamsJson& element : value) {
      if (const auto d = params_detail::realNumber(element)) reals.push_back(*d);
    }
    return this->set(record, std::move(reals));
  }
  std::string readRaw(const P& record) const override {
    std::string text;
    bool first = true;
    for (const double d : this->get(record)) {
      if (!first) text += ',';
      first = false;
      text += params_detail::realText(d);
    }
    return text;
  }
  ParamsJson readJson(const P& record) const override {
    ParamsJson list = ParamsJson::array();
    for (const double d : this->get(record)) list.push_back(d);
    return list;
  }
};

template <class P>
using ParamFieldPtr = std::shared_ptr<const ParamField<P>>;

// The schema of the record type P: its token, default value and ordered fields.
template <class P>
class ParamsSchema {
 public:
  ParamsSchema(std::string token, P defaults, std::vector<ParamFieldPtr<P>> fields)
      : token_(std::move(token)), defaults_(std::move(defaults)), fields_(std::move(fields)) {}

  const std::string& token() const { return token_; }
  const P& defaults() const { return defaults_; }
  const std::vector<ParamFieldPtr<P>>& fields() const { return fields_; }

  // The fields of `value` that differ from the defaults, in schema order.
  ParamsJson toJson(const P& value) const {
    ParamsJson map = ParamsJson::object();
    for (const auto& field : fields_) {
      ParamsJson a = field->readJson(value);
      if (!sameJson(a, field->readJson(defaults_))) map[field->name()] = std::move(a);
    }
    return map;
  }

  // The defaults overlaid with the usable keys of `map` (a value that is not a map counts as
  // an empty one).
  P fromJson(const ParamsJson& map) const {
    P result = defaults_;
    if (!map.is_object()) return result;
    for (const auto& field : fields_) {
      const auto it = map.find(field->name());
      if (it != map.end()) result = field->writeJson(result, *it);
    }
    return result;
  }

  // The token, then "|name=raw" for every field, default or not.
  std::string signature(const P& value) const {
    std::string text = token_;
    for (const auto& field : fields_) {
      text += '|';
      text += field->name();
      text += '=';
      text += field->readRaw(value);
    }
    return text;
  }

  static bool sameJson(const ParamsJson& a, const ParamsJson& b) { return params_detail::jsonEqual(a, b); }

 private:
  std::string token_;
  P defaults_;
  std::vector<ParamFieldPtr<P>> fields_;
};

// Field builders, so a schema reads as a list:
//   fields::real<NoiseParams>("amount", &NoiseParams::amount)
// The getter reads the member; the setter copies the record and replaces the member (a record
// whose setter must do more, such as the art style's accent line, builds its field directly).
namespace fields {

// The member may be declared in a base of P (a corner art's anchor); P is always named.
template <class P, class V, class Q>
std::function<V(const P&)> getterOf(V Q::*member) {
  return [member](const P& p) { return p.*member; };
}
template <class P, class V, class Q>
std::function<P(const P&, V)> setterOf(V Q::*member) {
  return [member](const P& p, V v) {
    P copy = p;
    copy.*member = std::move(v);
    return copy;
  };
}

template <class P, class Q>
ParamFieldPtr<P> integer(std::string name, std::int64_t Q::*member) {
  return std::make_shared<IntField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> real(std::string name, double Q::*member) {
  return std::make_shared<DoubleField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> boolean(std::string name, bool Q::*member) {
  return std::make_shared<BoolField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> text(std::string name, std::string Q::*member) {
  return std::make_shared<StringField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class E, class Q>
ParamFieldPtr<P> enumeration(std::string name, std::vector<EnumChoice<E>> values, E Q::*member) {
  return std::make_shared<EnumField<P, E>>(std::move(name), std::move(values), getterOf<P>(member),
                                           setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> enumIndex(std::string name, std::vector<std::string> values, std::int64_t Q::*member) {
  return std::make_shared<EnumIndexField<P>>(std::move(name), std::move(values), getterOf<P>(member),
                                             setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> color(std::string name, std::int64_t Q::*member) {
  return std::make_shared<ColorField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> nullableColor(std::string name, std::optional<std::int64_t> Q::*member) {
  return std::make_shared<NullableColorField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> colorList(std::string name, std::vector<std::int64_t> Q::*member) {
  return std::make_shared<ColorListField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}
template <class P, class Q>
ParamFieldPtr<P> realList(std::string name, std::vector<double> Q::*member) {
  return std::make_shared<DoubleListField<P>>(std::move(name), getterOf<P>(member), setterOf<P>(member));
}

// A field of a record type A whose setter is A's copyWith given only this field's change:
// `member` is read, `change` names the field in A::Changes. Field is a field kind over A
// (IntField, DoubleField, BoolField, DoubleListField ...).
template <template <class> class Field, class A, class V, class Q>
ParamFieldPtr<A> viaCopyWith(std::string name, V Q::*member, std::optional<V> A::Changes::*change) {
  return std::make_shared<Field<A>>(std::move(name), getterOf<A>(member), [change](const A& record, V value) {
    typename A::Changes changes;
    changes.*change = std::move(value);
    return record.copyWith(changes);
  });
}
template <class A, class E, class Q>
ParamFieldPtr<A> enumerationViaCopyWith(std::string name, std::vector<EnumChoice<E>> values, E Q::*member,
                                        std::optional<E> A::Changes::*change) {
  return std::make_shared<EnumField<A, E>>(std::move(name), std::move(values), getterOf<A>(member),
                                           [change](const A& record, E value) {
                                             typename A::Changes changes;
                                             changes.*change = value;
                                             return record.copyWith(changes);
                                           });
}

}  // namespace fields

// A schema seen through the polymorphic base of its records (a pixel generator's parameters,
// a corner art), for the code that holds records of many types at once.
template <class Base>
class RecordSchema {
 public:
  virtual ~RecordSchema() = default;
  virtual const std::string& token() const = 0;
  virtual const Base& defaults() const = 0;
  // A record of the schema's type: the defaults with the usable keys of `map`.
  virtual std::shared_ptr<const Base> fromJson(const ParamsJson& map) const = 0;
  // Throws std::bad_cast for a record of another type.
  virtual ParamsJson toJson(const Base& value) const = 0;
  virtual std::string signature(const Base& value) const = 0;
};

// The schema of P (a type derived from Base) behind the base's view.
template <class P, class Base>
class BoundParamsSchema final : public RecordSchema<Base> {
 public:
  explicit BoundParamsSchema(ParamsSchema<P> typed) : typed_(std::move(typed)) {}
  const ParamsSchema<P>& typed() const { return typed_; }
  const std::string& token() const override { return typed_.token(); }
  const Base& defaults() const override { return typed_.defaults(); }
  std::shared_ptr<const Base> fromJson(const ParamsJson& map) const override {
    return std::make_shared<const P>(typed_.fromJson(map));
  }
  ParamsJson toJson(const Base& value) const override { return typed_.toJson(dynamic_cast<const P&>(value)); }
  std::string signature(const Base& value) const override { return typed_.signature(dynamic_cast<const P&>(value)); }

 private:
  ParamsSchema<P> typed_;
};

}  // namespace kestrune
