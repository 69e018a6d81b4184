/*
 * Expands the export and flag lists into the constructor's initialisers, the two counts and the
 * table of names, so a name added to a list reaches all of them without an edit here.
 */
#include "app/viewer_client/bindings/engine_exports.h"

namespace kestrune::viewer {

#define KESTRUNE_INIT_EXPORT(name, ...) , name(library, #name)
#define KESTRUNE_INIT_FLAG(name) , name(library, #name)
EngineExports::EngineExports(EngineLibrary& lib)
    : library(lib) KESTRUNE_ENGINE_EXPORTS(KESTRUNE_INIT_EXPORT) KESTRUNE_ENGINE_FLAGS(KESTRUNE_INIT_FLAG) {}
#undef KESTRUNE_INIT_EXPORT
#undef KESTRUNE_INIT_FLAG

EngineExports& EngineExports::shared() {
  static EngineExports* exports = new EngineExports(EngineLibrary::shared());
  return *exports;
}

#define KESTRUNE_COUNT(...) +1
std::size_t boundExportCount() { return 0 KESTRUNE_ENGINE_EXPORTS(KESTRUNE_COUNT); }
// With three flags listed this expands to 0 +1 +1 +1, which is 3.
std::size_t boundFlagCount() { return 0 KESTRUNE_ENGINE_FLAGS(KESTRUNE_COUNT); }
#undef KESTRUNE_COUNT

#define KESTRUNE_NAME(name, ...) #name,
std::vector<const char*> boundExportNames() {
  return {KESTRUNE_ENGINE_EXPORTS(KESTRUNE_NAME) KESTRUNE_ENGINE_FLAGS(KESTRUNE_NAME)};
}
#undef KESTRUNE_NAME

}  // namespace kestrune::viewer
