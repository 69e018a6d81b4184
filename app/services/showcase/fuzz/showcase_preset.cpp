// Fuzz target: a showcase preset file (".ksshowcase") as Open Preset reads it, with the
// devices of the built-in templates as the known ones. A preset that reads is written again
// and must read back as the same timeline.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "app/services/showcase/showcase_preset.h"
#include "app/services/showcase/showcase_template_library.h"
#include "toolkit/testing/fuzz_support.h"

namespace {

std::set<std::string> knownDevices;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  toolkit::fuzzing::startCoreApplication();
  knownDevices = {"phone_island", "macbook_pro"};
  for (const kestrune::ShowcaseTemplate& t : kestrune::showcaseTemplateLibrary()) {
    knownDevices.insert(t.timeline.settings.deviceId);
    if (t.deviceId) knownDevices.insert(*t.deviceId);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kestrune::ShowcasePresetResult result =
      kestrune::decodeShowcasePreset(toolkit::fuzzing::textOf(data, size), knownDevices);
  const auto* ok = std::get_if<kestrune::ShowcasePresetOk>(&result);
  if (!ok) return 0;
  const kestrune::ShowcasePresetResult again =
      kestrune::decodeShowcasePreset(kestrune::encodeShowcasePreset(ok->timeline), knownDevices);
  const auto* back = std::get_if<kestrune::ShowcasePresetOk>(&again);
  if (!back || !(back->timeline == ok->timeline)) __builtin_trap();
  return 0;
}
