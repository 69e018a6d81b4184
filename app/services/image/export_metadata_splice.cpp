#include "app/services/image/export_metadata_splice.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstring>
#include <string>
#include <string_view>

#include "app/core/log.h"

namespace kestrune {
namespace {

const Log& spliceLog() {
  static const Log log("export metadata");
  return log;
}

using ByteView = std::span<const std::uint8_t>;

constexpr std::array<std::uint8_t, 8> kSplicePngSignature = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr std::array<std::uint8_t, 6> kExifApp1Identifier = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::string_view kXmpItxtKeyword = "XML:com.adobe.xmp";
constexpr std::size_t kXmpNamespaceLength = 28;

// A segment [begin, end) of the input.
struct SegmentSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct LeadingAppRun {
  std::vector<SegmentSpan> segments;  // file order
  std::size_t end = 2;
};

bool isJpegStart(const SpliceBytes& bytes) { return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

bool isPngStart(const SpliceBytes& bytes) {
  return bytes.size() >= kSplicePngSignature.size() &&
         std::memcmp(bytes.data(), kSplicePngSignature.data(), kSplicePngSignature.size()) == 0;
}

std::size_t readBe16(const SpliceBytes& b, std::size_t at) { return (std::size_t{b[at]} << 8) | b[at + 1]; }

std::uint64_t readBe32(const SpliceBytes& b, std::size_t at) {
  return (std::uint64_t{b[at]} << 24) | (std::uint64_t{b[at + 1]} << 16) | (std::uint64_t{b[at + 2]} << 8) |
         std::uint64_t{b[at + 3]};
}

// The leading APP0/APP1 segments of a JPEG, or none when it is not a JPEG or one of them is
// malformed (a length below 2 or running past the end).
std::optional<LeadingAppRun> _leadingAppRun(const SpliceBytes& jpeg) {
  if (!isJpegStart(jpeg)) return std::nullopt;
  LeadingAppRun run;
  std::size_t p = 2;
  while (p + 4 <= jpeg.size()) {
    if (jpeg[p] != 0xFF || (jpeg[p + 1] != 0xE0 && jpeg[p + 1] != 0xE1)) break;
    const std::size_t length = readBe16(jpeg, p + 2);
    if (length < 2 || p + 2 + length > jpeg.size()) return std::nullopt;
    run.segments.push_back({p, p + 2 + length});
    p += 2 + length;
  }
  run.end = p;
  return run;
}

bool _isExifApp1(const SpliceBytes& jpeg, const SegmentSpan& s) {
  if (jpeg[s.begin + 1] != 0xE1 || s.end - s.begin < 10) return false;
  return std::memcmp(jpeg.data() + s.begin + 4, kExifApp1Identifier.data(), kExifApp1Identifier.size()) == 0;
}

bool _isXmpApp1(const SpliceBytes& jpeg, const SegmentSpan& s) {
  if (jpeg[s.begin + 1] != 0xE1 || s.end - s.begin < 33) return false;
  return std::memcmp(jpeg.data() + s.begin + 4, kXmpApp1Namespace, kXmpNamespaceLength) == 0 &&
         jpeg[s.begin + 32] == 0x00;
}

std::array<std::uint8_t, 4> _be32(std::uint64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

void appendBytes(SpliceBytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void appendRange(SpliceBytes& out, const SpliceBytes& in, std::size_t begin, std::size_t end) {
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(begin), in.begin() + static_cast<std::ptrdiff_t>(end));
}

void appendApp1Header(SpliceBytes& out, std::size_t segmentLength) {
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(static_cast<std::uint8_t>(segmentLength >> 8));
  out.push_back(static_cast<std::uint8_t>(segmentLength & 0xFF));
}

void logNotContainer(const char* what, const char* container) {
  spliceLog().debug(std::string(what) + " not written: the bytes are not a " + container);
}

uLong crcOver(uLong crc, ByteView bytes) {
  // zlib takes at most UINT_MAX bytes per call.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t step = std::min<std::size_t>(bytes.size() - at, std::size_t{1} << 30);
    crc = crc32(crc, bytes.data() + at, static_cast<uInt>(step));
    at += step;
  }
  return crc;
}

// Copies the chunks of a PNG up to its first IDAT, leaving out those `remove` picks, puts the
// new chunk of type `type` with the data `head` followed by `data` there and copies the rest
// unchanged. The input unchanged when it is not a PNG, a chunk before IDAT is cut short, or
// IEND comes first. With `endsAtImageData`, the input is the start of a PNG that stops where
// its first IDAT would begin, and the new chunk goes at its end.
template <typename RemovalTest>
SpliceBytes _splicePngChunk(const SpliceBytes& png, const char (&type)[5], ByteView head, ByteView data,
                            const RemovalTest& remove, const char* what, bool endsAtImageData = false) {
  if (!isPngStart(png)) {
    logNotContainer(what, "PNG");
    return png;
  }
  SpliceBytes out;
  out.reserve(png.size() + head.size() + data.size() + 12);
  appendBytes(out, kSplicePngSignature);
  // The new chunk, then everything from `p` on.
  const auto insertAt = [&](std::size_t p) {
    appendBytes(out, _be32(head.size() + data.size()));
    const ByteView typeBytes(reinterpret_cast<const std::uint8_t*>(type), 4);
    appendBytes(out, typeBytes);
    appendBytes(out, head);
    appendBytes(out, data);
    const uLong crc = crcOver(crcOver(crcOver(crc32(0L, Z_NULL, 0), typeBytes), head), data);
    appendBytes(out, _be32(crc));
    appendRange(out, png, p, png.size());
  };
  std::size_t p = kSplicePngSignature.size();
  while (p + 12 <= png.size()) {
    const std::uint64_t length = readBe32(png, p);
    if (length > png.size() - p - 12) break;  // the chunk runs past the end
    const std::size_t e = p + 12 + static_cast<std::size_t>(length);
    const ByteView chunkType(png.data() + p + 4, 4);
    if (std::memcmp(chunkType.data(), "IDAT", 4) == 0) {
      insertAt(p);
      return out;
    }
    if (std::memcmp(chunkType.data(), "IEND", 4) == 0) break;
    if (!remove(chunkType, ByteView(png.data() + p + 8, e - 4 - (p + 8)))) appendRange(out, png, p, e);
    p = e;
  }
  if (endsAtImageData && p == png.size()) {
    insertAt(p);
    return out;
  }
  return png;
}

bool _isXmpItxt(ByteView type, ByteView data) {
  if (std::memcmp(type.data(), "iTXt", 4) != 0 || data.size() <= kXmpItxtKeyword.size()) return false;
  return std::memcmp(data.data(), kXmpItxtKeyword.data(), kXmpItxtKeyword.size()) == 0 &&
         data[kXmpItxtKeyword.size()] == 0x00;
}

// The leading run of a JPEG that may take `size` more bytes of `what` in one APP1 segment;
// none (after a log line where the refusal says something) when the splice must answer its
// input unchanged.
std::optional<LeadingAppRun> jpegRunForSplice(const SpliceBytes& jpeg, std::size_t size, std::size_t limit,
                                              const char* what) {
  if (size > limit) {
    spliceLog().debug(std::string(what) + " of " + std::to_string(size) + " bytes exceeds one APP1 segment - not written");
    return std::nullopt;
  }
  if (!isJpegStart(jpeg)) {
    logNotContainer(what, "JPEG");
    return std::nullopt;
  }
  return _leadingAppRun(jpeg);
}

// A new JPEG beginning with the start of image.
SpliceBytes jpegOutput(const SpliceBytes& jpeg, std::size_t added) {
  SpliceBytes out;
  out.reserve(jpeg.size() + added);
  out.push_back(0xFF);
  out.push_back(0xD8);
  return out;
}

}  // namespace

SpliceBytes spliceJpegExif(const SpliceBytes& jpeg, std::span<const std::uint8_t> exif) {
  const std::optional<LeadingAppRun> run = jpegRunForSplice(jpeg, exif.size(), kMaxJpegExifBytes, "EXIF block");
  if (!run) return jpeg;
  SpliceBytes out = jpegOutput(jpeg, exif.size() + 10);
  for (const SegmentSpan& s : run->segments) {
    if (jpeg[s.begin + 1] == 0xE0) appendRange(out, jpeg, s.begin, s.end);
  }
  appendApp1Header(out, exif.size() + 8);
  appendBytes(out, kExifApp1Identifier);
  appendBytes(out, exif);
  for (const SegmentSpan& s : run->segments) {
    if (jpeg[s.begin + 1] == 0xE1 && !_isExifApp1(jpeg, s)) appendRange(out, jpeg, s.begin, s.end);
  }
  appendRange(out, jpeg, run->end, jpeg.size());
  return out;
}

SpliceBytes spliceJpegXmp(const SpliceBytes& jpeg, std::span<const std::uint8_t> xmp) {
  const std::optional<LeadingAppRun> run = jpegRunForSplice(jpeg, xmp.size(), kMaxJpegXmpBytes, "XMP packet");
  if (!run) return jpeg;
  SpliceBytes out = jpegOutput(jpeg, xmp.size() + 33);
  for (const SegmentSpan& s : run->segments) {
    if (!_isXmpApp1(jpeg, s)) appendRange(out, jpeg, s.begin, s.end);
  }
  appendApp1Header(out, xmp.size() + 31);
  appendBytes(out, ByteView(reinterpret_cast<const std::uint8_t*>(kXmpApp1Namespace), kXmpNamespaceLength));
  out.push_back(0x00);
  appendBytes(out, xmp);
  appendRange(out, jpeg, run->end, jpeg.size());
  return out;
}

namespace {

SpliceBytes splicePngExifAt(const SpliceBytes& png, std::span<const std::uint8_t> exif, bool endsAtImageData) {
  return _splicePngChunk(
      png, "eXIf", {}, exif, [](ByteView type, ByteView) { return std::memcmp(type.data(), "eXIf", 4) == 0; },
      "EXIF block", endsAtImageData);
}

SpliceBytes splicePngXmpAt(const SpliceBytes& png, std::span<const std::uint8_t> xmp, bool endsAtImageData) {
  // The keyword, its terminator, no compression (flag and method 0), an empty language tag
  // and an empty translated keyword, each with its terminator.
  std::array<std::uint8_t, kXmpItxtKeyword.size() + 5> head{};
  std::memcpy(head.data(), kXmpItxtKeyword.data(), kXmpItxtKeyword.size());
  return _splicePngChunk(png, "iTXt", head, xmp, _isXmpItxt, "XMP packet", endsAtImageData);
}

}  // namespace

SpliceBytes splicePngExif(const SpliceBytes& png, std::span<const std::uint8_t> exif) {
  return splicePngExifAt(png, exif, false);
}

SpliceBytes splicePngXmp(const SpliceBytes& png, std::span<const std::uint8_t> xmp) {
  return splicePngXmpAt(png, xmp, false);
}

SpliceBytes splicePngHeadExif(const SpliceBytes& head, std::span<const std::uint8_t> exif) {
  return splicePngExifAt(head, exif, true);
}

SpliceBytes splicePngHeadXmp(const SpliceBytes& head, std::span<const std::uint8_t> xmp) {
  return splicePngXmpAt(head, xmp, true);
}

}  // namespace kestrune
