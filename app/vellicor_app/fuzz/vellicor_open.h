#pragma once
// The body of the project file's fuzz targets: a ".vellicor" archive opened as File > Open and
// MCP's open_project open it, with the family file's readers the program installs at start-up.
// An open that succeeds or fails leaves only media files inside the media folder, written from
// bytes the archive holds: at most as many as the archive has.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "app/generators/generator_families.h"
#include "app/imaging/filters/filter_wire.h"
#include "app/layers/effects/kinds/register_all_effect_json.h"
#include "app/services/project/zip_reader.h"
#include "app/services/vellicor/vellicor_archive.h"
#include "app/vellicor_app/vellicor_file.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/testing/fuzz_support.h"

namespace kestrune::fuzzing {

inline void startVellicorOpen() {
  toolkit::fuzzing::startGuiApplication();
  registerAllEffectJson();
  installGeneratorFamilies();
  installFilterSmartEntryReaders();
}

inline std::uintmax_t bytesUnder(const std::filesystem::path& folder, bool& onlyFiles) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      total += it->file_size(ec);
    } else if (!it->is_directory(ec)) {
      onlyFiles = false;
    }
  }
  return total;
}

inline void openVellicor(std::span<const std::uint8_t> bytes) {
  const std::filesystem::path& scratch = toolkit::fuzzing::scratchFolder();
  const std::filesystem::path media = scratch / "media";
  try {
    toolkit::blockingWait(decodeVellicor(project::ZipSource::viewBytes(bytes), media, kestruneFamilyCodec()));
  } catch (const VellicorFileException&) {
  }
  bool onlyFiles = true;
  const std::uintmax_t written = bytesUnder(scratch, onlyFiles);
  if (!onlyFiles || written > bytes.size()) __builtin_trap();
  std::error_code ec;
  std::filesystem::remove_all(media, ec);
}

}  // namespace kestrune::fuzzing
