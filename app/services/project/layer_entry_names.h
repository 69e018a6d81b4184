#pragma once
// Names of the archive entries a layer record refers to, made so that the project reader takes
// every name the writer makes: a stored file name contributes only a safe base name, and a
// layer id that would make a name the reader refuses is replaced by a digest of the id.
#include <string>
#include <string_view>

namespace kestrune::project {

// The last part of a file name (after the last "/" or "\") without control characters; "image"
// for a name that leaves nothing, or only "." or "..".
std::string safeFileNamePart(std::string_view fileName);

// folder + layer id + suffix (folder ends with "/", e.g. "assets/"). When the project reader
// would refuse that name, folder + "layer_" + the first 20 hex digits of the id's SHA-1 +
// suffix instead.
std::string layerEntryName(std::string_view folder, const std::string& layerId, std::string_view suffix);

}  // namespace kestrune::project
