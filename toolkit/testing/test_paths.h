#pragma once
// Paths of the source and build trees as tests see them. The build names them relative to
// the test executable (vellicor_test_paths in cmake/VellicorModules.cmake), so a compiled
// test does not depend on the folder its checkout lives in; this turns them back into
// absolute paths. Included into every test source by the build; declares nothing else.

namespace toolkit::testing {

// `relative` (to the folder of the running executable) made absolute and normalised. The
// text stays valid for the life of the process.
const char* besideTestBinary(const char* relative);

}  // namespace toolkit::testing
