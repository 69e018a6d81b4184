// Fuzz target: the manifest of a project file ("vellicor.json"), the input as its text in an
// archive that is otherwise sound: a small family file and one media entry, stored as a
// project writes them.
#include <string>
#include <vector>

#include "app/services/project/zip_writer.h"
#include "app/vellicor_app/fuzz/vellicor_open.h"

namespace {

// The media entry's token: the SHA-1 of its bytes ("png!"), which the family file's showcase
// names as its backdrop.
constexpr const char* kMediaToken = "df7e224c0e7b58ada9dba83536ac6a5df825e026";

const std::vector<std::uint8_t>& familyFile() {
  static const std::vector<std::uint8_t> bytes = [] {
    kestrune::project::ZipWriter family;
    const std::string manifest =
        R"({"version": 4, "name": "Seed", "canvasWidth": 64, "canvasHeight": 64,)"
        R"( "backgroundFill": {"type": "solid", "color": 4294967295}, "layers": [],)"
        R"( "appIcon": {"showcase": {"settings": {"backdropImage": "media:df7e224c0e7b58ada9dba83536ac6a5df825e026"}}}})";
    family.addFile("manifest.json", std::vector<std::uint8_t>(manifest.begin(), manifest.end()));
    return family.finish();
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrune::fuzzing::startVellicorOpen();
  familyFile();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> archive;
  try {
    kestrune::project::ZipWriter writer;
    writer.addFile("vellicor.json", std::vector<std::uint8_t>(data, data + size), kestrune::project::ZipCompression::stored,
                   0644);
    writer.addFile("project.kestrune", familyFile(), kestrune::project::ZipCompression::stored, 0644);
    writer.addFile(std::string("media/") + kMediaToken, {'p', 'n', 'g', '!'}, kestrune::project::ZipCompression::stored,
                   0644);
    archive = writer.finish();
  } catch (const kestrune::project::ZipError&) {
    __builtin_trap();
  }
  kestrune::fuzzing::openVellicor(archive);
  return 0;
}
