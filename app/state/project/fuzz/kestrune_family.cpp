// Fuzz target: a family project file (".kestrune") as File > Open and a project file's
// family entry reach the reader: the archive, the manifest and its layer records. A file that
// opens is saved again with everything it held, and the saved bytes must open with as many
// pages: what the program reads it can write.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "app/generators/generator_families.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/state/project/kestrune_project_service.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  toolkit::fuzzing::startGuiApplication();
  // The readers the program installs before it reads a document.
  kestrune::registerAllEffectJson();
  kestrune::installGeneratorFamilies();
  kestrune::installFilterSmartEntryReaders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kestrune::project::KestruneProjectService service;
  kestrune::project::KestruneLoadResult loaded;
  try {
    loaded = toolkit::blockingWait(service.loadFromBytes(std::vector<std::uint8_t>(data, data + size)));
  } catch (const std::exception&) {
    // Refused: the open says why (every caller shows the reader's message).
    return 0;
  }
  kestrune::project::KestruneSaveOptions options;
  options.pages = loaded.pages;
  options.studioMeta = loaded.studio;
  options.appIconMeta = loaded.appIcon;
  options.designChat = loaded.designChat;
  options.brandArchive = loaded.brandArchive;
  options.aiResults = loaded.aiResults;
  const std::vector<std::uint8_t> saved = toolkit::blockingWait(service.saveToBytes(loaded.document, options));
  const kestrune::project::KestruneLoadResult again = toolkit::blockingWait(service.loadFromBytes(saved));
  if (again.pages.size() != loaded.pages.size()) __builtin_trap();
  return 0;
}
