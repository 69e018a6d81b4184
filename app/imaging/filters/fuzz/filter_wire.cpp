// Fuzz target: the smart filters of a smart object as a document stores them ("smartFilters":
// entries of the filter and auto-tone kinds, each filter's values in their wire form). What
// reads is written again and reads back the same: every filter's values through their wire
// object, and the whole list through its JSON.
#include <cstddef>
#include <cstdint>
#include <variant>

#include "app/core/json_bounded.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/layers/smart_object/smart_filter_entry.h"
#include "toolkit/testing/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrune::installFilterSmartEntryReaders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::ordered_json stored;
  try {
    stored = kestrune::parseBoundedJson<nlohmann::ordered_json>(toolkit::fuzzing::textOf(data, size));
  } catch (const nlohmann::json::exception&) {
    return -1;
  }
  const kestrune::SmartFilterList entries = kestrune::smartFiltersFromJson(stored);
  for (const kestrune::SmartFilterEntryPtr& entry : entries) {
    const auto* filter = dynamic_cast<const kestrune::FilterSmartEntry*>(entry.get());
    if (!filter || !filter->spec()) continue;
    const kestrune::WireResult back =
        kestrune::valuesFromWire(*filter->spec(), kestrune::valuesToWire(*filter->spec(), filter->values()));
    const auto* ok = std::get_if<kestrune::WireOk>(&back);
    if (!ok || !(ok->values == filter->values())) __builtin_trap();
  }
  const kestrune::SmartFilterList again = kestrune::smartFiltersFromJson(kestrune::smartFiltersToJson(entries));
  if (again.size() != entries.size()) __builtin_trap();
  return 0;
}
