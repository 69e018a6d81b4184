#pragma once
// Putting a document's EXIF block and XMP packet into finished JPEG and PNG bytes without
// touching the pixels: JPEG APP1 segments after the leading APP0/APP1 run, PNG "eXIf" and
// XMP "iTXt" chunks directly before the first IDAT. Each splice drops the earlier copy of
// the same metadata it replaces, and answers its input unchanged whenever the bytes do not
// have the structure it needs; it never reads past the end. Pure functions, safe on any
// thread (the export encoder runs them on its worker, EXIF first, then XMP).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrune {

using SpliceBytes = std::vector<std::uint8_t>;

// The largest EXIF block and XMP packet one JPEG APP1 segment carries (segment length
// 65533 at most).
inline constexpr std::size_t kMaxJpegExifBytes = 65525;
inline constexpr std::size_t kMaxJpegXmpBytes = 65502;

// The namespace identifier that opens an XMP APP1 segment (28 characters, then a 0 byte).
inline constexpr const char* kXmpApp1Namespace = "http://ns.adobe.com/xap/1.0/";

SpliceBytes spliceJpegExif(const SpliceBytes& jpeg, std::span<const std::uint8_t> exif);
SpliceBytes spliceJpegXmp(const SpliceBytes& jpeg, std::span<const std::uint8_t> xmp);
SpliceBytes splicePngExif(const SpliceBytes& png, std::span<const std::uint8_t> exif);
SpliceBytes splicePngXmp(const SpliceBytes& png, std::span<const std::uint8_t> xmp);
// The same two on the start of a PNG that stops where its image data begins (the signature and
// the chunks an encoder writes before its first IDAT): the new chunk goes at the end, so the
// image data that follows it comes directly after, as the splices above place it.
SpliceBytes splicePngHeadExif(const SpliceBytes& head, std::span<const std::uint8_t> exif);
SpliceBytes splicePngHeadXmp(const SpliceBytes& head, std::span<const std::uint8_t> xmp);

}  // namespace kestrune
