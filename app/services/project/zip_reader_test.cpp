/*
 * Tests ZipReader against archives assembled byte by byte, one made by a zipfile peer, and inputs
 * that are not archives. A reader is built over a ZipSource, which parses the directory at once;
 * decodeEntries() must then run before entries() or find() give anything, and read() pushes one
 * entry's content into an output stream. Collector is that stream here and records both the bytes
 * and the way they were delivered. Damage is made by patching fixed offsets of a good archive or
 * by giving the builder false fields, and the exact error message is compared.
 */
#include "app/services/project/zip_reader.h"

#include <sys/stat.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

#include "app/services/project/raw_zip_builder_test.h"
#include "app/services/project/zip_peers_test.h"

namespace kestrune::project {
namespace {

using testing::buildRawZip;
using testing::bytesOf;
using testing::RawEntry;
using testing::RawZip;
using testing::RawZipOptions;

// Keeps everything written and how it arrived.
class Collector : public ZipOutputStream {
 public:
  // Spans are copied because the caller may reuse its buffer for the next chunk. The count and the
  // largest size let a test tell chunked delivery from one big write.
  void writeBytes(std::span<const std::uint8_t> b) override {
    bytes.insert(bytes.end(), b.begin(), b.end());
    ++writes;
    largestWrite = std::max(largestWrite, b.size());
  }
  // Counts the call and then hands over to the base class, whose version ends up in writeBytes();
  // that is how the content of a stored entry still lands in `bytes`.
  void writeRest(ZipInputStream& input) override {
    ++restWrites;
    ZipOutputStream::writeRest(input);
  }
  std::vector<std::uint8_t> bytes;
  int writes = 0;
  int restWrites = 0;
  std::size_t largestWrite = 0;
};

// Repeatable test data from a linear congruential generator with a fixed start, so equal lengths
// give equal bytes. Each byte is one of seven letters, 'a' to 'g', taken from the upper half of
// the state, whose bits vary better than the low ones.
std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>((x >> 16) % 7 + 'a');  // compressible but not trivially
  }
  return out;
}

// Reads one entry through a fresh Collector, so nothing from an earlier read is mixed in. The
// entry must belong to the given reader.
std::vector<std::uint8_t> contentOf(const ZipReader& reader, const ZipEntry& entry) {
  Collector out;
  reader.read(entry, out);
  return out.bytes;
}

// Overwrites four bytes in little-endian order, as ZIP stores its numbers: 3 becomes 03 00 00 00.
// There is no bounds check, so `at + 3` must lie inside the vector.
void put32At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The two-byte form, low byte first: 500 is 0x01F4 and is written as F4 01.
void put16At(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST(ZipReader, ReadsTheDirectoryThenEntriesOnDemandInChunks) {
  // Large enough that the inflated content cannot leave in a single chunk, which the write count
  // further down relies on.
  const std::vector<std::uint8_t> big = pattern(300000);
  RawEntry stored = RawEntry("a.txt", bytesOf("hello"));
  RawEntry dir = RawEntry("b/");
  RawEntry deflated = RawEntry("b/c.bin", big, 8).madeOnUnix(0100644u);
  const RawZip zip = buildRawZip({stored, dir, deflated});
  ZipReader reader(ZipSource::fromBytes(zip.bytes));

  const ZipCentralDirectory& d = reader.directory();
  EXPECT_EQ(d.end.totalEntries, 3u);
  EXPECT_EQ(d.end.directoryOffset, zip.directoryOffset);
  EXPECT_FALSE(d.end.zip64);
  ASSERT_EQ(d.headers.size(), 3u);
  // The high byte names the system that made the entry, 3 for Unix, and the low byte is the ZIP
  // version times ten, so 20 means 2.0.
  EXPECT_EQ(d.headers[2].versionMadeBy, (3 << 8) | 20);
  // Unix entries keep the file mode in the upper 16 bits of the external attributes, hence the
  // shift.
  EXPECT_EQ(d.headers[2].externalAttributes, 0100644u << 16);
  EXPECT_EQ(d.headers[2].uncompressedSize, big.size());
  EXPECT_EQ(d.headers[2].crc32, testing::crc32Of(big));
  EXPECT_FALSE(d.headers[2].isSymbolicLink());
  EXPECT_TRUE(reader.entries().empty()) << "entries are decoded only on request";

  std::vector<std::string> seen;
  reader.decodeEntries([&](const ZipEntry& e) { seen.push_back(e.name); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b/", "b/c.bin"}));
  ASSERT_EQ(reader.entries().size(), 3u);
  EXPECT_FALSE(reader.entries()[0].isDirectory());
  EXPECT_TRUE(reader.entries()[1].isDirectory());
  // Fatal on purpose: the following lines dereference what find() returns for this name.
  ASSERT_NE(reader.find("b/c.bin"), nullptr);
  EXPECT_EQ(reader.find("b/c.bin")->method, 8);
  // Lookup is by exact bytes, so a name that differs only in case is not found.
  EXPECT_EQ(reader.find("B/C.BIN"), nullptr);

  Collector storedOut;
  reader.read(*reader.find("a.txt"), storedOut);
  EXPECT_EQ(storedOut.bytes, bytesOf("hello"));
  EXPECT_EQ(storedOut.restWrites, 1) << "stored data goes to the stream as one input";

  Collector inflated;
  reader.read(*reader.find("b/c.bin"), inflated);
  EXPECT_EQ(inflated.bytes, big);
  EXPECT_GT(inflated.writes, 1);
  EXPECT_LE(inflated.largestWrite, kZipChunkBytes);
  // Reading a directory entry is allowed and yields no bytes instead of an error.
  EXPECT_TRUE(contentOf(reader, reader.entries()[1]).empty());
}

TEST(ZipReader, FindsTheEndRecordBehindACommentAndAfterAppendedBytes) {
  // A comment that holds an end-record signature of its own must not mislead the search.
  std::string comment = "note PK";
  // Together with the "PK" before it this makes 22 bytes, the size of a whole end record without a
  // comment, followed by four more bytes. The length of the first literal is given so that it
  // contributes exactly two bytes.
  comment += std::string("\x05\x06", 2) + std::string(18, '\0') + " end";
  RawZipOptions options;
  options.comment = comment;
  const RawZip withComment = buildRawZip({RawEntry("x", bytesOf("1"))}, options);
  ZipReader a(ZipSource::fromBytes(withComment.bytes));
  ASSERT_EQ(a.directory().headers.size(), 1u);
  EXPECT_EQ(a.directory().headers[0].name, "x");

  RawZip appended = buildRawZip({RawEntry("y", bytesOf("2"))});
  // A hundred spaces now follow an end record that announces no comment. The search therefore
  // cannot insist that a record ends exactly at the end of the file, although that rule alone
  // would have dismissed the false record above.
  appended.bytes.insert(appended.bytes.end(), 100, 0x20);
  ZipReader b(ZipSource::fromBytes(appended.bytes));
  ASSERT_EQ(b.directory().headers.size(), 1u);
  EXPECT_EQ(b.directory().headers[0].name, "y");
}

TEST(ZipReader, BytesWithoutAnEndRecordAreAnArchiveWithoutEntries) {
  const RawZip good = buildRawZip({RawEntry("x", bytesOf("1"))});
  // From nothing at all, through short and long data without a signature, to a real archive cut
  // just before its end record. The last one still has intact local and directory headers, which
  // must not be used without the end record.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      bytesOf("hello"),
      bytesOf("\x89PNG\r\n\x1a\n not an archive at all, just some bytes of text"),
      pattern(200000),
      std::vector<std::uint8_t>(good.bytes.begin(), good.bytes.begin() + static_cast<std::ptrdiff_t>(good.endOffset)),
  };
  for (const auto& bytes : cases) {
    ZipReader reader(ZipSource::fromBytes(bytes));
    EXPECT_TRUE(reader.directory().headers.empty());
    // Compared with a default record, so no half-filled field may remain after a failed search.
    EXPECT_EQ(reader.directory().end, ZipEndRecord{});
    reader.decodeEntries();
    EXPECT_TRUE(reader.entries().empty());
  }
}

TEST(ZipReader, ReadsZip64EndRecordsAndExtraFields) {
  const std::vector<std::uint8_t> big = pattern(5000);
  RawEntry a = RawEntry("a.bin", big, 8).withZip64Fields();
  RawEntry b = RawEntry("b.txt", bytesOf("small")).withZip64Fields();
  RawZipOptions options;
  options.zip64End = true;
  const RawZip zip = buildRawZip({a, b}, options);
  ZipReader reader(ZipSource::fromBytes(zip.bytes));
  const ZipCentralDirectory& d = reader.directory();
  EXPECT_TRUE(d.end.zip64);
  EXPECT_EQ(d.end.totalEntries, 2u);
  EXPECT_EQ(d.end.directoryOffset, zip.directoryOffset);
  ASSERT_EQ(d.headers.size(), 2u);
  EXPECT_EQ(d.headers[0].uncompressedSize, big.size());
  // The second entry is the useful one here: the first starts at offset 0, a value that a reader
  // ignoring the field could also report.
  EXPECT_EQ(d.headers[1].localHeaderOffset, zip.localOffsets[1]);
  reader.decodeEntries();
  EXPECT_EQ(contentOf(reader, reader.entries()[0]), big);
  EXPECT_EQ(contentOf(reader, reader.entries()[1]), bytesOf("small"));

  // The disk numbers come from the ZIP64 record when there is one.
  options.diskNumber = 2;
  // The options are reused, so `zip64End` is still set and both disk numbers are written alongside
  // a ZIP64 record.
  options.directoryDisk = 1;
  ZipReader multi(ZipSource::fromBytes(buildRawZip({a}, options).bytes));
  EXPECT_EQ(multi.directory().end.diskNumber, 2u);
  EXPECT_EQ(multi.directory().end.directoryDisk, 1u);
}

TEST(ZipReader, ReadsAZip64ArchiveWrittenByZipfile) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("z64.zip").toStdString();
  // The same content goes in once deflated and once stored, so both read paths are checked against
  // a foreign writer.
  const std::vector<std::uint8_t> big = pattern(100000);
  nlohmann::json spec = {{"zip64", true},
                         {"entries", {{{"name", "manifest.json"}, {"data", testing::base64Of(bytesOf("{\"v\":4}"))}, {"method", 8}},
                                      {{"name", "assets/a.bin"}, {"data", testing::base64Of(big)}, {"method", 8}},
                                      {{"name", "assets/s.bin"}, {"data", testing::base64Of(big)}, {"method", 0}}}}};
  ASSERT_TRUE(testing::zipfileMake(path, spec));
  const std::vector<std::uint8_t> bytes = testing::readFile(path);
  ZipReader reader(ZipSource::fromBytes(bytes));
  EXPECT_TRUE(reader.directory().end.zip64);
  reader.decodeEntries();
  ASSERT_EQ(reader.entries().size(), 3u);
  EXPECT_EQ(contentOf(reader, *reader.find("manifest.json")), bytesOf("{\"v\":4}"));
  EXPECT_EQ(contentOf(reader, *reader.find("assets/a.bin")), big);
  EXPECT_EQ(contentOf(reader, *reader.find("assets/s.bin")), big);
  EXPECT_EQ(reader.find("assets/s.bin")->compressedSize, big.size()) << "size from the ZIP64 extra field";
}

TEST(ZipReader, ReadsFromAnOpenFile) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("a.zip").toStdString();
  const std::vector<std::uint8_t> big = pattern(150000);
  testing::writeFile(path, buildRawZip({RawEntry("d.bin", big, 8)}).bytes);
  ZipReader reader(ZipSource::openFile(path));
  reader.decodeEntries();
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(contentOf(reader, reader.entries()[0]), big);

  // Opening fails with ZipError for a path that does not exist and for one that is a directory.
  EXPECT_THROW(ZipSource::openFile(dir.filePath("missing.zip").toStdString()), ZipError);
  EXPECT_THROW(ZipSource::openFile(dir.path().toStdString()), ZipError);
  // A FIFO is refused at once, without waiting for a writer to appear.
  const std::string fifo = dir.filePath("x.vellicor").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(ZipSource::openFile(fifo), ZipError);
  // A character device opens without trouble but has no end, so it must be refused by its kind and
  // not by a failing read.
  EXPECT_THROW(ZipSource::openFile("/dev/zero"), ZipError);
}

// The callback accepts "a" and throws on "b". The exception must reach the caller unchanged, and
// the already accepted "a" must not show up, so the list becomes visible only after the whole pass
// succeeded.
TEST(ZipReader, AFailingEntryCallbackLeavesTheEntryListAsItWas) {
  const RawZip zip = buildRawZip({RawEntry("a"), RawEntry("b")});
  ZipReader reader(ZipSource::fromBytes(zip.bytes));
  int calls = 0;
  EXPECT_THROW(reader.decodeEntries([&](const ZipEntry& e) {
    ++calls;
    if (e.name == "b") throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(reader.entries().empty());
  EXPECT_EQ(reader.find("a"), nullptr);
}

// Damaged archives: each case is refused with a format error whose message says what is wrong
// and names the entry; `atOpen` faults are found while reading the directory, the others when
// the entry is read.
struct FaultCase {
  // Shown through SCOPED_TRACE, so a failure tells which case it belongs to.
  std::string label;
  // Called inside the loop, so the bytes of one case are built only when its turn comes. The
  // lambdas capture by reference and depend on `plain` and `data` outliving the table.
  std::function<std::vector<std::uint8_t>()> make;
  bool atOpen;
  // The message without the "ZIP archive: " prefix, which the comparison adds.
  std::string expected;
};

TEST(ZipReader, RefusesDamagedArchivesWithAFormatError) {
  const std::vector<std::uint8_t> data = pattern(100000);
  const RawEntry plain = RawEntry("a.bin", bytesOf("0123456789"));
  const std::vector<FaultCase> cases = {
      {"directory cut out of the middle",
       [&] {
         const RawZip z = buildRawZip({plain, RawEntry("b.bin", bytesOf("x"))});
         // Keeps ten bytes of the directory and then appends the untouched end record. That record
         // still announces two headers of at least 46 bytes plus a five-byte name each, 102 bytes
         // in all, where only 32 are left in the archive.
         std::vector<std::uint8_t> b(z.bytes.begin(), z.bytes.begin() + static_cast<std::ptrdiff_t>(z.directoryOffset + 10));
         b.insert(b.end(), z.bytes.begin() + static_cast<std::ptrdiff_t>(z.endOffset), z.bytes.end());
         return b;
       },
       true, "the central directory runs past the end of the archive"},
      {"directory header cut short",
       [&] {
         RawZip z = buildRawZip({plain});
         // Offset 28 of a directory header holds the name length.
         put16At(z.bytes, z.directoryOffset + 28, 500);  // name length past the directory
         return z.bytes;
       },
       true, "central directory header 0 is cut short"},
      {"ZIP64 locator pointing nowhere",
       [&] {
         RawZipOptions o;
         o.zip64End = true;
         RawZip z = buildRawZip({plain}, o);
         // The 20-byte locator sits directly before the end record, and its offset 8 holds the
         // position of the ZIP64 end record. Position 3 falls inside the first local header's
         // signature, so no such record can start there.
         put32At(z.bytes, z.endOffset - 20 + 8, 3);
         return z.bytes;
       },
       true, "no ZIP64 end record where its locator points"},
      {"ZIP64 extra field cut short",
       [&] {
         RawEntry e = plain;
         e.zip64 = true;
         RawZip z = buildRawZip({e});
         // The extra field follows the 46 fixed bytes and the name; skipping its two-byte ID
         // reaches the data size. Eight bytes leave room for a single 64-bit value.
         put16At(z.bytes, z.directoryOffset + 46 + e.name.size() + 2, 8);  // ZIP64 data: 8 bytes only
         return z.bytes;
       },
       true, "the ZIP64 extra field of entry \"a.bin\" is cut short"},
      {"local header cut short",
       [&] {
         RawZip z = buildRawZip({plain});
         // Offset 42 holds the local header's position. Ten bytes before the directory there is no
         // room for the 30 fixed bytes, although the file itself goes on, so the limit is the
         // directory and not the end of the file.
         put32At(z.bytes, z.directoryOffset + 42, static_cast<std::uint32_t>(z.directoryOffset - 10));
         return z.bytes;
       },
       false, "the local header of entry \"a.bin\" is cut short"},
      {"local header's name running into the directory",
       [&] {
         RawZip z = buildRawZip({plain});
         // Offset 26 of the local header is its name length. The only entry starts at 0, so the
         // name would end at 30 + 200 = 230, far beyond its 5 name bytes and 10 data bytes.
         put16At(z.bytes, 26, 200);
         return z.bytes;
       },
       false, "the local header of entry \"a.bin\" is cut short"},
      {"no local header signature",
       [&] {
         RawZip z = buildRawZip({plain});
         z.bytes[0] = 'X';
         return z.bytes;
       },
       false, "entry \"a.bin\" has no local header where its directory header points"},
      {"local header with another name",
       [&] {
         RawEntry e = plain;
         // Same length as the real name, so only a comparison of the characters can notice it.
         e.localName = "a.bim";
         return buildRawZip({e}).bytes;
       },
       false, "the local header of entry \"a.bin\" holds another name"},
      {"local header with another data size",
       [&] {
         RawEntry e = plain;
         // One less than the ten bytes that are stored.
         e.localCompressedSize = 9;
         return buildRawZip({e}).bytes;
       },
       false, "the local header of entry \"a.bin\" gives another data size than its directory header"},
      {"compressed data running past the end",
       [&] {
         RawEntry e = RawEntry("a.bin", data, 8);
         e.compressedSize = 1u << 30;
         return buildRawZip({e}).bytes;
       },
       false, "the data of entry \"a.bin\" runs past the end of the archive"},
      {"encrypted entry",
       [&] {
         RawEntry e = plain;
         // Bit 0 of the general purpose flags marks an encrypted entry.
         e.flags = 1;
         return buildRawZip({e}).bytes;
       },
       false, "entry \"a.bin\" is encrypted"},
      {"another compression method",
       [&] {
         RawEntry e = plain;
         e.method = 12;
         return buildRawZip({e}).bytes;
       },
       false, "entry \"a.bin\" uses compression method 12, which cannot be read"},
      {"corrupt deflate data",
       [&] {
         RawEntry e = RawEntry("a.bin", data, 8);
         // The low three bits of the first byte are all set: a final block of the reserved type 3,
         // which inflate rejects at once.
         e.data = std::vector<std::uint8_t>(64, 0xff);
         return buildRawZip({e}).bytes;
       },
       false, "the deflate data of entry \"a.bin\" is corrupt"},
      {"deflate data ending early",
       [&] {
         std::vector<std::uint8_t> deflated = testing::deflateRaw(data);
         // What remains is a valid beginning, so the decoder finds no bad code and simply runs out
         // of input. This has to be reported differently from corrupt data.
         deflated.resize(deflated.size() / 2);
         RawEntry e = RawEntry("a.bin", data, 8).withData(deflated);
         return buildRawZip({e}).bytes;
       },
       false, "the deflate data of entry \"a.bin\" ends early"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::uint8_t> bytes = c.make();
    try {
      ZipReader reader(ZipSource::fromBytes(bytes));
      // Reached only if the constructor did not throw, which is right for faults in the entry
      // itself and wrong for those in the directory. ASSERT leaves the whole test, so later cases
      // are then not run.
      ASSERT_FALSE(c.atOpen) << "the directory was accepted";
      reader.decodeEntries();
      ASSERT_EQ(reader.entries().size(), 1u);
      Collector out;
      reader.read(reader.entries()[0], out);
      ADD_FAILURE() << "the entry was read";
    } catch (const ZipFormatError& e) {
      EXPECT_EQ(e.message(), "ZIP archive: " + c.expected);
    }
  }
}

}  // namespace
}  // namespace kestrune::project
