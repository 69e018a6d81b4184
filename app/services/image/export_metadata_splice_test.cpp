// Metadata spliced into encoded JPEG and PNG bytes, read back by exiftool, and the splices'
// answers to bytes of the wrong shape.
#include "app/services/image/export_metadata_splice.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/raster/image_codec.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

void putBe16(Bytes& b, std::size_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void putBe32(Bytes& b, std::size_t v) {
  putBe16(b, v >> 16);
  putBe16(b, v & 0xFFFF);
}

// A big-endian TIFF block whose first IFD holds ASCII entries (tag, text), tags ascending.
Bytes tiffWithText(const std::vector<std::pair<int, std::string>>& entries) {
  Bytes b = {'M', 'M', 0, 42};
  putBe32(b, 8);
  putBe16(b, entries.size());
  // The texts start after the 8-byte header, the 2-byte entry count, 12 bytes per entry and the
  // 4-byte link to a next IFD: at 26 for one entry, at 38 for two. "Harbour at dusk" takes 16
  // bytes with its zero, so a second text would begin at 54.
  std::size_t data = 8 + 2 + entries.size() * 12 + 4;
  Bytes tail;
  for (const auto& [tag, text] : entries) {
    putBe16(b, tag);
    putBe16(b, 2);  // ASCII
    putBe32(b, text.size() + 1);
    putBe32(b, data + tail.size());
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back(0);
    // The text area starts at an even offset, so padding each text to an even size keeps the later
    // offsets even. "Old Artist" is 11 bytes with its zero and is padded to 12; the count written
    // above leaves the padding out.
    if (tail.size() % 2) tail.push_back(0);
  }
  putBe32(b, 0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// The title enters the XML as it is, so callers must pass text without markup characters such as &
// or <. The rating is fixed at 4, which the first JPEG test reads back.
Bytes xmpWithTitle(const std::string& title) {
  const std::string s =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'>"
      "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" +
      title +
      "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  return Bytes(s.begin(), s.end());
}

toolkit::RgbaImage gradientImage() {
  toolkit::RgbaImage image(24, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) image.setPixel(x, y, {static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 90, 255});
  return image;
}

std::string exiftool(const Bytes& bytes, const std::string& name, const QStringList& tags) {
  const auto path = std::filesystem::path(::testing::TempDir()) / name;
  // The stream is a temporary destroyed at the end of this statement, so the file is flushed and
  // closed before exiftool opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  QProcess p;
  QStringList args = {"-s", "-s"};
  args << tags << QString::fromStdString(path.string());
  p.start("exiftool", args);
  // Fails when the program cannot be started as well as when it still runs after 30 seconds. An
  // ASSERT macro would not compile in a function that returns a string.
  EXPECT_TRUE(p.waitForFinished(30000));
  return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

// The JPEG's segments from the start of image up to the first one that is not APPn or a
// table: (marker, offset, length field).
struct Segment {
  int marker;
  std::size_t at;
  std::size_t length;
};
// Walks until a 0xDA marker, a byte other than 0xFF or fewer than four remaining bytes, so frame
// headers before the scan are listed too. The last segment listed may declare more bytes than b
// holds.
std::vector<Segment> jpegSegments(const Bytes& b) {
  std::vector<Segment> out;
  std::size_t p = 2;
  while (p + 4 <= b.size() && b[p] == 0xFF && b[p + 1] != 0xDA) {
    const std::size_t length = (std::size_t{b[p + 2]} << 8) | b[p + 3];
    out.push_back({b[p + 1], p, length});
    // The length field counts its own two bytes but not the two of the marker: a segment at 2 with
    // length 16 is followed by one at 20.
    p += 2 + length;
  }
  return out;
}
// The payload starts four bytes into the segment, and two of those count in its length, so a
// 6-byte identifier needs a length of at least 8. The segment must lie whole within b.
bool segmentStartsWith(const Bytes& b, const Segment& s, const std::string& id) {
  return s.length >= id.size() + 2 && std::memcmp(b.data() + s.at + 4, id.data(), id.size()) == 0;
}
int countSegments(const Bytes& b, int marker, const std::string& id) {
  int n = 0;
  for (const Segment& s : jpegSegments(b)) n += s.marker == marker && segmentStartsWith(b, s, id);
  return n;
}

// The PNG's chunk types in file order.
std::vector<std::string> pngChunks(const Bytes& b) {
  std::vector<std::string> out;
  std::size_t p = 8;
  // A chunk takes at least twelve bytes: length, type and CRC of four each. The length covers the
  // data alone, so IHDR with its 13 data bytes is 25 long and the next chunk starts at 33.
  while (p + 12 <= b.size()) {
    const std::size_t length = (std::size_t{b[p]} << 24) | (std::size_t{b[p + 1]} << 16) | (std::size_t{b[p + 2]} << 8) | b[p + 3];
    out.emplace_back(reinterpret_cast<const char*>(b.data() + p + 4), 4);
    p += 12 + length;
  }
  return out;
}
Bytes pngChunk(const std::string& type, const Bytes& data) {
  Bytes b;
  putBe32(b, data.size());
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), data.begin(), data.end());
  putBe32(b, 0);  // the splices copy chunks they keep without checking their CRC
  return b;
}
// A PNG with `extra` chunks inserted after IHDR and `afterIdat` after the first IDAT.
Bytes pngWith(const std::vector<Bytes>& extra, const std::vector<Bytes>& afterIdat = {}) {
  const Bytes base = toolkit::encodePng(gradientImage());
  Bytes out(base.begin(), base.begin() + 8 + 25);  // signature and IHDR
  for (const Bytes& c : extra) out.insert(out.end(), c.begin(), c.end());
  std::size_t p = 33;
  bool idatSeen = false;
  while (p + 12 <= base.size()) {
    const std::size_t length = (std::size_t{base[p]} << 24) | (std::size_t{base[p + 1]} << 16) | (std::size_t{base[p + 2]} << 8) | base[p + 3];
    const bool isIdat = std::memcmp(base.data() + p + 4, "IDAT", 4) == 0;
    out.insert(out.end(), base.begin() + p, base.begin() + p + 12 + length);
    // idatSeen limits this to the first IDAT, so the additions are written once even when the
    // image data spans several chunks.
    if (isIdat && !idatSeen)
      for (const Bytes& c : afterIdat) out.insert(out.end(), c.begin(), c.end());
    idatSeen = idatSeen || isIdat;
    p += 12 + length;
  }
  return out;
}
// Takes a std::string so that embedded zeros survive, provided the caller builds it with an
// explicit size.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ExportMetadataSpliceTest, AJpegCarriesTheExifAndXmpThatExiftoolReadsWithItsPixelsUnchanged) {
  const Bytes jpeg = toolkit::encodeJpeg(gradientImage());
  const Bytes exif = tiffWithText({{0x010E, "Harbour at dusk"}, {0x013B, "Ada Brook"}});
  const Bytes out = spliceJpegXmp(spliceJpegExif(jpeg, exif), xmpWithTitle("Pier Nine"));

  const std::string read = exiftool(out, "splice.jpg", {"-EXIF:ImageDescription", "-EXIF:Artist", "-XMP:Title", "-XMP:Rating"});
  EXPECT_NE(read.find("Harbour at dusk"), std::string::npos) << read;
  EXPECT_NE(read.find("Ada Brook"), std::string::npos) << read;
  EXPECT_NE(read.find("Pier Nine"), std::string::npos) << read;
  EXPECT_NE(read.find("4"), std::string::npos) << read;
  EXPECT_EQ(toolkit::decodeImage(out).image.bytes(), toolkit::decodeImage(jpeg).image.bytes());

  // Start of image, APP0, the EXIF APP1, the XMP APP1, then the encoder's own segments.
  const std::vector<Segment> segments = jpegSegments(out);
  ASSERT_GE(segments.size(), 3u);
  EXPECT_EQ(segments[0].marker, 0xE0);
  // The explicit size of 6 keeps the two zeros of the identifier; built from the plain literal,
  // the string would end at the "f". These 6 bytes and the 2-byte length field make up the 8 added
  // to the block size below.
  EXPECT_TRUE(segments[1].marker == 0xE1 && segmentStartsWith(out, segments[1], std::string("Exif\0\0", 6)));
  EXPECT_EQ(segments[1].length, exif.size() + 8);
  EXPECT_TRUE(segments[2].marker == 0xE1 && segmentStartsWith(out, segments[2], kXmpApp1Namespace));
}

TEST(ExportMetadataSpliceTest, APngGainsEXifThenXmpITXtDirectlyBeforeTheFirstIdat) {
  const Bytes png = toolkit::encodePng(gradientImage());
  const Bytes exif = tiffWithText({{0x010E, "Harbour at dusk"}});
  // Each splice inserts directly before the first IDAT, so the one run last ends up next to it;
  // swapping the calls would swap the order checked below.
  const Bytes out = splicePngXmp(splicePngExif(png, exif), xmpWithTitle("Pier Nine"));

  const std::string read = exiftool(out, "splice.png", {"-warning", "-EXIF:ImageDescription", "-XMP:Title"});
  EXPECT_NE(read.find("Harbour at dusk"), std::string::npos) << read;
  EXPECT_NE(read.find("Pier Nine"), std::string::npos) << read;
  EXPECT_EQ(read.find("Warning"), std::string::npos) << read;  // CRCs and layout are sound
  EXPECT_EQ(toolkit::decodeImage(out).image.bytes(), toolkit::decodeImage(png).image.bytes());
  const std::vector<std::string> chunks = pngChunks(out);
  const auto idat = std::find(chunks.begin(), chunks.end(), "IDAT");
  ASSERT_TRUE(idat - chunks.begin() >= 2);
  EXPECT_EQ(*(idat - 2), "eXIf");
  EXPECT_EQ(*(idat - 1), "iTXt");
}

TEST(ExportMetadataSpliceTest, EarlierCopiesInTheLeadingRunAreReplacedAndLaterOnesKept) {
  const Bytes jpeg = toolkit::encodeJpeg(gradientImage());
  auto app = [](int marker, const Bytes& payload) {
    Bytes s = {0xFF, static_cast<std::uint8_t>(marker)};
    putBe16(s, payload.size() + 2);
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
  };
  Bytes oldExif = text(std::string("Exif\0\0", 6));
  const Bytes oldTiff = tiffWithText({{0x013B, "Old Artist"}});
  oldExif.insert(oldExif.end(), oldTiff.begin(), oldTiff.end());
  // The conversion to std::string drops the literal's closing zero, which is part of the
  // identifier, so it is appended by hand.
  Bytes oldXmp = text(std::string(kXmpApp1Namespace) + std::string(1, '\0'));
  const Bytes oldPacket = xmpWithTitle("Old Title");
  oldXmp.insert(oldXmp.end(), oldPacket.begin(), oldPacket.end());
  // Shares the marker of EXIF and XMP but starts with neither identifier, so it survives only if
  // the splices choose by payload and not by marker.
  const Bytes otherApp1 = text("NotExif payload");
  const Bytes app2 = text("ICC_PROFILE placeholder");

  // SOI, the encoder's APP0, old EXIF, another APP1, old XMP | APP2, a late EXIF APP1, the rest.
  const std::vector<Segment> base = jpegSegments(jpeg);
  ASSERT_EQ(base[0].marker, 0xE0);
  const std::size_t afterApp0 = base[0].at + 2 + base[0].length;
  Bytes input(jpeg.begin(), jpeg.begin() + afterApp0);
  // APP2 ends the leading run, so the second oldExif, byte for byte the same as the first, lies
  // outside it and must survive.
  for (const Bytes& s : {app(0xE1, oldExif), app(0xE1, otherApp1), app(0xE1, oldXmp), app(0xE2, app2), app(0xE1, oldExif)})
    input.insert(input.end(), s.begin(), s.end());
  input.insert(input.end(), jpeg.begin() + afterApp0, jpeg.end());

  const Bytes out = spliceJpegXmp(spliceJpegExif(input, tiffWithText({{0x013B, "New Artist"}})), xmpWithTitle("New Title"));
  const std::vector<Segment> segments = jpegSegments(out);
  std::vector<int> markers;
  for (const Segment& s : segments) markers.push_back(s.marker);
  ASSERT_GE(markers.size(), 6u);
  // The expected order is APP0, the new EXIF, the kept APP1, the new XMP, APP2 and the late EXIF.
  // The new EXIF therefore goes ahead of an APP1 already in the run, and the XMP goes behind it.
  EXPECT_EQ(std::vector<int>(markers.begin(), markers.begin() + 6), (std::vector<int>{0xE0, 0xE1, 0xE1, 0xE1, 0xE2, 0xE1}));
  EXPECT_TRUE(segmentStartsWith(out, segments[2], "NotExif"));  // other APP1 segments keep their order
  EXPECT_TRUE(segmentStartsWith(out, segments[3], kXmpApp1Namespace));
  // One EXIF and one XMP in the run (the new ones); the late EXIF behind APP2 stays.
  EXPECT_EQ(countSegments(out, 0xE1, std::string("Exif\0\0", 6)), 2);
  EXPECT_EQ(countSegments(out, 0xE1, kXmpApp1Namespace), 1);
  const std::string outText(out.begin(), out.end());
  EXPECT_EQ(outText.find("Old Title"), std::string::npos);
  EXPECT_NE(outText.find("New Title"), std::string::npos);
  EXPECT_EQ(outText.find("Old Artist"), outText.rfind("Old Artist"));  // only the late copy
  EXPECT_GT(outText.find("Old Artist"), outText.find("ICC_PROFILE"));
}

TEST(ExportMetadataSpliceTest, OneApp1SegmentIsTheLimitOfAJpegSplice) {
  const Bytes jpeg = toolkit::encodeJpeg(gradientImage());
  struct Case {
    bool xmp;
    std::size_t size;
    bool written;
    const char* log;
  };
  // Both limits lead to a length field of 65533: 65525 plus 6 identifier bytes plus 2, and 65502
  // plus 29 identifier bytes, its zero included, plus 2.
  for (const Case& c : {Case{false, 65525, true, nullptr},
                        Case{false, 65526, false, "EXIF block of 65526 bytes exceeds one APP1 segment - not written"},
                        Case{true, 65502, true, nullptr},
                        Case{true, 65503, false, "XMP packet of 65503 bytes exceeds one APP1 segment - not written"}}) {
    SCOPED_TRACE(std::to_string(c.size));
    toolkit::testing::CapturedLog log;
    // A run of "x" is neither TIFF nor XMP, so the cases that are written show that the splices
    // take the block without parsing it.
    const Bytes block(c.size, 'x');
    const Bytes out = c.xmp ? spliceJpegXmp(jpeg, block) : spliceJpegExif(jpeg, block);
    if (!c.written) {
      EXPECT_EQ(out, jpeg);
      EXPECT_EQ(log.count(c.log), 1);
      EXPECT_EQ(log.lines.size(), 1u);
      continue;
    }
    EXPECT_TRUE(log.lines.empty());
    const std::vector<Segment> segments = jpegSegments(out);
    ASSERT_GE(segments.size(), 2u);
    EXPECT_EQ(segments[1].length, 65533u);
    // The two marker bytes come on top of the 65533. The sum holds only while the encoder's JPEG
    // brings no earlier copy that the splice would take out.
    EXPECT_EQ(out.size(), jpeg.size() + 65535);
  }
}

TEST(ExportMetadataSpliceTest, BytesOfTheWrongShapeComeBackUnchanged) {
  const Bytes jpeg = toolkit::encodeJpeg(gradientImage());
  const Bytes png = toolkit::encodePng(gradientImage());
  const Bytes exif = tiffWithText({{0x013B, "A"}});
  const Bytes xmp = xmpWithTitle("T");
  // Ten bytes: start of image, an APP1 marker, the length under test and four payload bytes. A
  // length below 2 cannot cover its own field, and 40 would put the segment's end at 44.
  auto withLength = [&](std::size_t length) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE1};
    putBe16(b, length);
    b.insert(b.end(), {1, 2, 3, 4});
    return b;
  };
  Bytes truncatedPng(png.begin(), png.begin() + 8 + 25);
  const Bytes iend = pngChunk("IEND", {});
  // 20 bytes are the signature, IHDR's length and type, and only 4 of its 13 data bytes.
  Bytes cutIhdr(png.begin(), png.begin() + 20);
  Bytes iendFirst = truncatedPng;
  iendFirst.insert(iendFirst.end(), iend.begin(), iend.end());

  struct Case {
    const char* name;
    Bytes input;
    bool png;
    bool logged;  // not the container at all: one line
  };
  const std::vector<Case> cases = {
      {"length 0", withLength(0), false, false},
      {"length 1", withLength(1), false, false},
      {"past the end", withLength(40), false, false},
      {"png to jpeg", png, false, true},
      {"empty to jpeg", {}, false, true},
      {"three bytes", {0xFF, 0xD8, 0xFF}, false, true},
      {"jpeg to png", jpeg, true, true},
      {"cut inside IHDR", cutIhdr, true, false},
      {"IEND before IDAT", iendFirst, true, false},
      {"no IDAT", truncatedPng, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int which = 0; which < 2; ++which) {
      toolkit::testing::CapturedLog log;
      const Bytes out = c.png ? (which ? splicePngXmp(c.input, xmp) : splicePngExif(c.input, exif))
                              : (which ? spliceJpegXmp(c.input, xmp) : spliceJpegExif(c.input, exif));
      EXPECT_EQ(out, c.input);
      // Input that is not the expected container logs one line per call, while a JPEG or PNG with
      // a broken structure comes back silently.
      EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u);
    }
  }
}

TEST(ExportMetadataSpliceTest, PngChunksAfterIdatAndOtherTextChunksStay) {
  Bytes keywordOnly = text("XML:com.adobe.xmp");  // the XMP keyword without its terminator
  // In the two complete texts, five zeros follow the keyword: its terminator, the compression flag
  // and method, and the ends of an empty language tag and an empty translated keyword. The sizes
  // are 7 + 5 + 5 = 17 and 17 + 5 + 6 = 28.
  const Bytes input = pngWith({pngChunk("eXIf", tiffWithText({{0x013B, "Before"}})),
                               pngChunk("iTXt", text(std::string("Comment\0\0\0\0\0hello", 17))),
                               pngChunk("iTXt", keywordOnly),
                               pngChunk("iTXt", text(std::string("XML:com.adobe.xmp\0\0\0\0\0<old/>", 28)))},
                              {pngChunk("eXIf", tiffWithText({{0x013B, "Late"}}))});
  const Bytes out = splicePngXmp(splicePngExif(input, tiffWithText({{0x013B, "New"}})), xmpWithTitle("T"));
  const std::vector<std::string> chunks = pngChunks(out);
  // The old eXIf and the complete XMP iTXt are gone, the comment and the unterminated keyword keep
  // their order, and the new pair stands before IDAT. The list also relies on the encoder writing
  // nothing between IHDR and IDAT.
  EXPECT_EQ(std::vector<std::string>(chunks.begin(), chunks.begin() + 6),
            (std::vector<std::string>{"IHDR", "iTXt", "iTXt", "eXIf", "iTXt", "IDAT"}));
  const std::string outText(out.begin(), out.end());
  EXPECT_EQ(outText.find("Before"), std::string::npos);
  EXPECT_EQ(outText.find("<old/>"), std::string::npos);
  EXPECT_NE(outText.find("Comment"), std::string::npos);
  EXPECT_NE(outText.find("Late"), std::string::npos);
  EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "eXIf"), 2);
}

TEST(ExportMetadataSpliceTest, TheStartOfAPngUpToItsImageDataTakesTheSameSplices) {
  const Bytes exif = tiffWithText({{0x013B, "New"}});
  const Bytes xmp = xmpWithTitle("T");
  const std::vector<std::pair<const char*, Bytes>> inputs = {
      {"as encoded", toolkit::encodePng(gradientImage())},
      {"with earlier copies", pngWith({pngChunk("eXIf", tiffWithText({{0x013B, "Before"}})),
                                       pngChunk("iTXt", text(std::string("XML:com.adobe.xmp\0\0\0\0\0<old/>", 28)))})},
  };
  for (const auto& [name, png] : inputs) {
    SCOPED_TRACE(name);
    std::size_t idat = 8;
    // Steps from chunk to chunk until idat is the offset of the first IDAT's length field. Nothing
    // here stops at the end of the bytes, so each input must contain an IDAT.
    while (std::memcmp(png.data() + idat + 4, "IDAT", 4) != 0) {
      idat += 12 + ((std::size_t{png[idat]} << 24) | (std::size_t{png[idat + 1]} << 16) |
                    (std::size_t{png[idat + 2]} << 8) | png[idat + 3]);
    }
    const Bytes head(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat));
    Bytes joined = splicePngHeadXmp(splicePngHeadExif(head, exif), xmp);
    joined.insert(joined.end(), png.begin() + static_cast<std::ptrdiff_t>(idat), png.end());
    // Comparing whole files byte for byte catches a head splice that differs in chunk order, in a
    // CRC or in the old copies it drops.
    EXPECT_EQ(joined, splicePngXmp(splicePngExif(png, exif), xmp));
    // A whole file goes through them as through the splices of finished bytes.
    EXPECT_EQ(splicePngHeadExif(png, exif), splicePngExif(png, exif));
    // A start cut inside a chunk is not one that ends where the image data begins.
    const Bytes cut(head.begin(), head.end() - 3);
    EXPECT_EQ(splicePngHeadExif(cut, exif), cut);
    EXPECT_EQ(splicePngHeadXmp(cut, xmp), cut);
  }
}

}  // namespace
}  // namespace kestrune
