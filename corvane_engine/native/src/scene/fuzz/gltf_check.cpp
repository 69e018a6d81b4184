// Fuzz target: the check a glTF document (GLB or JSON text) passes before the loader sees it:
// the raw values every parser must read alike, the parse, and the document check with the
// images it decodes.
#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "scene/gltf_check.h"
#include "scene/gltf_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::gltf::firstRawValueFault(data, size);
  std::string error;
  const std::unique_ptr<tinygltf::Model> document = corvane::gltf::parseDocument(data, size, {}, &error);
  if (document) corvane::gltf::firstDocumentFault(*document);
  return 0;
}
