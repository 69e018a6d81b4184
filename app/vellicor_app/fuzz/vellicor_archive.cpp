// Fuzz target: a project file (".vellicor") as it is opened: the outer archive and its checks,
// the manifest, the family file inside and the media extracted into the media folder.
#include "app/vellicor_app/fuzz/vellicor_open.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrune::fuzzing::startVellicorOpen();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrune::fuzzing::openVellicor({data, size});
  return 0;
}
