// Fuzz target: the ZIP reader, as a family project file (or a project file's outer archive)
// reaches it: the central directory, the archive checks, then every entry inflated, once
// through the bare reader into a sink that keeps nothing and once under the family file's
// caps and load budget.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/zip_reader.h"

namespace {

using kestrune::project::KestruneArchiveFormatError;
using kestrune::project::ZipError;

class Discard final : public kestrune::project::ZipOutputStream {
 public:
  void writeBytes(std::span<const std::uint8_t> bytes) override { written += bytes.size(); }
  std::uint64_t written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto source = kestrune::project::ZipSource::viewBytes({data, size});
  try {
    kestrune::project::ZipReader reader(source);
    reader.decodeEntries();
    for (const kestrune::project::ZipEntry& entry : reader.entries()) {
      try {
        Discard sink;
        reader.read(entry, sink);
      } catch (const ZipError&) {
      }
    }
  } catch (const ZipError&) {
  }
  try {
    const kestrune::project::KestruneArchivePolicy& policy = kestrune::project::KestruneArchivePolicy::defaults();
    const kestrune::project::ZipReader reader = policy.open(source);
    kestrune::project::KestruneLoadBudget budget(policy);
    for (const kestrune::project::ZipEntry& entry : reader.entries()) {
      try {
        const std::vector<std::uint8_t> bytes = policy.readBytes(reader, entry, budget);
        // What the checks let through is the entry as declared.
        if (bytes.size() != entry.uncompressedSize) __builtin_trap();
      } catch (const ZipError&) {
      } catch (const KestruneArchiveFormatError&) {
      }
    }
  } catch (const ZipError&) {
  } catch (const KestruneArchiveFormatError&) {
  }
  return 0;
}
