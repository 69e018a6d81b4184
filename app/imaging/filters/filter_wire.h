#pragma once
// The wire form of filter values, the JSON object a document stores for one filter: the ids of
// the visible params in declared order, each with its value's JSON form. The reader checks
// every key, type and range against the spec and answers the first problem as one message;
// it never throws, whatever JSON it is given.
//
// The two smart-filter entry kinds that carry filters and auto tone on smart objects also live
// here, with the readers of their stored kinds ("filter", "autoTone"); an entry they refuse is
// kept by the entry list exactly as it was read.
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/imaging/filters/filter_spec.h"
#include "app/layers/smart_object/smart_filter_entry.h"

namespace kestrune {

struct WireOk {
  FilterValues values;
};
struct WireError {
  std::string message;
};
using WireResult = std::variant<WireOk, WireError>;

// The visible params of `spec` for `values`, in declared order: numbers as reals, choices by
// option id, flags, points [x, y], curves [[y, offset], ...], map keys (null when none),
// colours "#RRGGBB", kernels as integers, pins as their objects. A value missing from
// `values` is written as null.
nlohmann::ordered_json valuesToWire(const FilterSpec& spec, const FilterValues& values);

// Reads a wire object (one nested deeper than 256 levels is refused whole): unknown keys first, then every present param decoded by its kind over
// the spec's defaults (slider values kept as given inside their accept range, folded after the
// checks), then the visibility of the present params, then the spec's ready check.
WireResult valuesFromWire(const FilterSpec& spec, const nlohmann::ordered_json& object);

// "filter": a spec of the registry (by id) with its values.
class FilterSmartEntry final : public SmartFilterEntry {
 public:
  FilterSmartEntry(std::string id, bool enabled, std::string specId, FilterValues values);

  const std::string& specId() const { return specId_; }
  const FilterValues& values() const { return values_; }
  // filterSpecById(specId), null for an id the registry does not know.
  FilterSpecPtr spec() const;
  std::string kind() const override { return "filter"; }
  // The head, "specId", "values" (the wire object; {} when the spec is unknown).
  nlohmann::ordered_json toJson() const override;

 private:
  std::string specId_;
  FilterValues values_;
};

// "autoTone": one automatic tone correction.
class AutoToneSmartEntry final : public SmartFilterEntry {
 public:
  AutoToneSmartEntry(std::string id, bool enabled, AutoToneMode mode)
      : SmartFilterEntry(std::move(id), enabled), mode_(mode) {}

  AutoToneMode mode() const { return mode_; }
  std::string kind() const override { return "autoTone"; }
  // The head, "mode" (the mode's name).
  nlohmann::ordered_json toJson() const override;

 private:
  AutoToneMode mode_;
};

// The entry readers of the two kinds. "filter": the spec by the text form of "specId", the
// wire object of "values" (when it is an object, else {}); a known spec whose values read
// gives a FilterSmartEntry, anything else (a map nested deeper than 256 levels too) null. "autoTone": the mode named by "mode", else null.
SmartFilterEntryPtr readFilterSmartEntry(const nlohmann::ordered_json& map, const std::string& id, bool enabled);
SmartFilterEntryPtr readAutoToneSmartEntry(const nlohmann::ordered_json& map, const std::string& id, bool enabled);

// Registers both readers with the smart-filter entry list; call at start-up, before documents
// are read.
void installFilterSmartEntryReaders();

}  // namespace kestrune
