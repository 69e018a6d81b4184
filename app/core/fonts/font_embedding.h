#pragma once
// What the font embedder reads of font files itself: the embedding permissions (OS/2
// fsType), the PostScript names of the faces of a collection, one face of a collection cut
// out as a stand-alone font file, and the choice of the face nearest to a weight and style.
//
// Every read is checked against the data; malformed data fail with FontFormatError:
// "Font data truncated: need <n> bytes at <offset>, have <size>", "Not a font collection",
// "Collection face is not an sfnt", "Face <k> out of range (0..<n-1>)" and
// "Face <k> claims <size> bytes in a <length>-byte collection".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fonts/font_bytes.h"
#include "app/core/fonts/native_font_face.h"

namespace kestrune {

// Longer than 3 bytes and beginning with the tag "ttcf".
bool isFontCollection(FontData data);

// The OS/2 fsType of a single-font file; none for a collection, a file without an OS/2
// table of at least 10 bytes, or truncated data.
std::optional<int> readFsType(FontData data);

// The index of the first face of a collection whose "name" table holds `postScriptName`
// (Windows Unicode or Macintosh Roman PostScript names, compared exactly); none when no
// face has it. Throws FontFormatError for data that is not a collection or is cut short.
std::optional<int> faceIndexForPostScriptName(FontData collection, const std::string& postScriptName);

// The face's own index when known; otherwise, for a collection, the face of its PostScript
// name, and 0 for a single-font file.
std::optional<int> resolveFaceIndex(const NativeFontFace& face, FontData data);

// The face nearest to `weight` among those of the wanted style (all faces when none has
// it); equal distances go to the heavier face, equal weights to the earlier one.
std::optional<NativeFontFace> nearestFace(const std::vector<NativeFontFace>& faces, int weight, bool italic);

// A stand-alone font file of face `faceIndex` of a collection: the face's header and table
// records with the tables laid out after them in record order, each at a multiple of 4 bytes,
// zero-padded; checksums are copied as they are.
std::vector<std::uint8_t> extractCollectionFace(FontData collection, int faceIndex);

}  // namespace kestrune
