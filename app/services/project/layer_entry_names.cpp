/*
 * Turns stored file names and layer ids into archive entry names, falling back to a fixed word or
 * a digest where the plain text will not do.
 */
#include "app/services/project/layer_entry_names.h"

#include "app/core/sha1.h"
#include "app/services/project/kestrune_archive_policy.h"

namespace kestrune::project {

std::string safeFileNamePart(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  std::string part;
  part.reserve(fileName.size());
  for (char c : fileName) {
    const auto u = static_cast<unsigned char>(c);
    // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 names, are kept; a signed char
    // would make them negative.
    if (u >= 0x20 && u != 0x7F) part.push_back(c);
  }
  if (part.empty() || part == "." || part == "..") return "image";
  return part;
}

std::string layerEntryName(std::string_view folder, const std::string& layerId, std::string_view suffix) {
  std::string name = std::string(folder) + layerId + std::string(suffix);
  if (!KestruneArchivePolicy::isUnsafeEntryName(name)) return name;
  return std::string(folder) + "layer_" + Sha1::hexOf(layerId).substr(0, 20) + std::string(suffix);
}

}  // namespace kestrune::project
