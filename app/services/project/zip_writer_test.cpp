/*
 * Writes archives with ZipWriter and checks them from three sides: this program's own reader
 * behind its archive policy, unzip, and zipfile. fillArchive() adds a fixed mix of entries and
 * returns what should come out, and the two expect helpers compare that list, in order, with what
 * the readers see. The remaining tests cover the edges: abandoned writers, refused names, an
 * archive without entries, streamed files with Unix modes, a source that is too short, and use
 * after finish(). Files live in a QTemporaryDir that is removed with the test.
 */
#include "app/services/project/zip_writer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/project/kestrune_archive_policy.h"
#include "app/services/project/raw_zip_builder_test.h"
#include "app/services/project/zip_peers_test.h"
#include "app/services/project/zip_reader.h"

namespace kestrune::project {
namespace {

using testing::bytesOf;

// Repeatable xorshift noise that deflate can hardly shrink. The start value must not be zero,
// because shifts and XOR would then give zero forever. Equal lengths give equal bytes, and a
// shorter result is the beginning of a longer one.
std::vector<std::uint8_t> noise(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

struct Expected {
  std::string name;
  // A ZIP method number, 0 for stored or 8 for deflate; a negative value means that the method is
  // not compared.
  int method;
  std::vector<std::uint8_t> bytes;
  bool isDir = false;
};

const std::string kUnicodeName = "fonts/Ünïcødé — 字体.ttf";

// One archive with every kind of entry this system writes: deflated and stored files, an
// empty file, a directory, a UTF-8 name, and a name given twice (replaced in its first place).
std::vector<Expected> fillArchive(ZipWriter& writer) {
  const std::vector<std::uint8_t> text = bytesOf(std::string(20000, 'k') + "end");
  // Noise with long runs: deflate would shrink it, so a stored entry shows it was not deflated.
  std::vector<std::uint8_t> image = noise(70000);
  // Bytes 1000 to 59999 become one run of equal values, leaving 11000 bytes of noise around it.
  std::fill(image.begin() + 1000, image.begin() + 60000, 0x55);
  writer.addFile("manifest.json", bytesOf("{\"version\":1}"));
  writer.addFile("assets/image.bin", image, ZipCompression::stored);
  writer.addFile("empty.txt", {});
  writer.addDirectory("assets/");
  writer.addFile(kUnicodeName, text);
  // The second manifest must take over index 0 with its new content, so six calls leave five
  // entries.
  writer.addFile("manifest.json", bytesOf("{\"version\":4}"));
  // Listed in the order of first adding, which both helpers compare by position. The method is
  // left open for the empty file and the directory, as they have no content on which the choice
  // would show.
  return {{"manifest.json", 8, bytesOf("{\"version\":4}")},
          {"assets/image.bin", 0, image},
          {"empty.txt", -1, {}},
          {"assets/", -1, {}, true},
          {kUnicodeName, 8, text}};
}

// Opens the bytes through the policy, so its checks must accept the archive too. Entries are
// available right after open(), without a decodeEntries() call here. The expected list has to
// contain both names looked up at the end, as those results are dereferenced.
void expectReadBack(const std::vector<std::uint8_t>& bytes, const std::vector<Expected>& expected) {
  ZipReader reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(bytes));
  ASSERT_EQ(reader.entries().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    const ZipEntry& entry = reader.entries()[i];
    EXPECT_EQ(entry.name, expected[i].name);
    if (expected[i].method >= 0) {
      EXPECT_EQ(entry.method, expected[i].method);
    }
    EXPECT_EQ(entry.isDirectory(), expected[i].isDir);
    EXPECT_EQ(KestruneArchivePolicy::defaults().readBytes(reader, entry), expected[i].bytes);
    // Stored means byte for byte, so both sizes agree; for the image with its long run a deflated
    // copy would be clearly smaller.
    if (expected[i].method == 0) {
      EXPECT_EQ(entry.compressedSize, expected[i].bytes.size());
    }
  }
  // The name is not ASCII, so the entry needs the UTF-8 flag for other programs to decode it
  // correctly.
  EXPECT_TRUE(reader.find(kUnicodeName)->hasUtf8Name());
  EXPECT_FALSE(reader.find("manifest.json")->isEncrypted());
}

// Asks two foreign programs, so a mistake shared by the writer and the reader of this program does
// not go unnoticed.
void expectPeersAccept(const std::filesystem::path& path, const std::vector<Expected>& expected) {
  const testing::PeerResult unzip = testing::unzipTest(path);
  EXPECT_EQ(unzip.exitCode, 0) << unzip.out << unzip.err;

  const nlohmann::json seen = testing::zipfileCheck(path);
  // Fatal, because the lines below index into this object.
  ASSERT_TRUE(seen.is_object());
  // zipfile's testzip gives the name of the first damaged entry, or null when all checksums match.
  EXPECT_TRUE(seen["testzip"].is_null());
  ASSERT_EQ(seen["entries"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const nlohmann::json& e = seen["entries"][i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(e["name"], expected[i].name);
    if (expected[i].method >= 0) {
      EXPECT_EQ(e["method"], expected[i].method);
    }
    EXPECT_EQ(e["isDir"], expected[i].isDir);
    // The content travels as Base64, since JSON text cannot carry arbitrary bytes.
    EXPECT_EQ(testing::fromBase64(e["data"]), expected[i].bytes);
  }
}

TEST(ZipWriter, InMemoryArchiveReadsBackHereInUnzipAndInZipfile) {
  ZipWriter writer;
  const std::vector<Expected> expected = fillArchive(writer);
  // Has to be asked before finish(), after which entryCount() throws. The replaced manifest counts
  // once.
  EXPECT_EQ(writer.entryCount(), expected.size());
  const std::vector<std::uint8_t> bytes = writer.finish();
  expectReadBack(bytes, expected);

  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("memory.zip").toStdString();
  testing::writeFile(path, bytes);
  expectPeersAccept(path, expected);
}

TEST(ZipWriter, FileTargetIsReplacedWholeByTheArchive) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("project.zip").toStdString();
  testing::writeFile(path, bytesOf("an older file that is not an archive"));
  ZipWriter writer(path);
  const std::vector<Expected> expected = fillArchive(writer);
  // With a file target the bytes go to disk and the returned vector is empty, so the file has to
  // be read back for the checks.
  EXPECT_TRUE(writer.finish().empty());
  expectReadBack(testing::readFile(path), expected);
  expectPeersAccept(path, expected);
}

TEST(ZipWriter, AnUnfinishedFileArchiveLeavesTheTargetAlone) {
  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("keep.zip").toStdString();
  testing::writeFile(path, bytesOf("keep me"));
  {
    // The inner block destroys the writer without finish(). Its destructor discards the archive,
    // and the old content must still be there, which also shows that neither opening nor adding
    // touches the file.
    ZipWriter writer(path);
    writer.addFile("a.txt", bytesOf("a"));
  }
  EXPECT_EQ(testing::readFile(path), bytesOf("keep me"));
}

TEST(ZipWriter, RefusesNamesTheArchiveChecksWouldRefuse) {
  // The name with a null byte needs an explicit length, or the literal would end after "a". It
  // matters because libzip receives names as C strings and would see only that "a".
  const std::vector<std::string> unsafe = {"", "/abs", "a/../b", "./a", "..", "C:/a", "a\\b",
                                           std::string("a\0b", 3), "assets/./x"};
  ZipWriter writer;
  // Added before the refusals to show that a refused name neither harms nor removes what is
  // already in the archive.
  writer.addFile("kept.txt", bytesOf("kept"));
  for (const std::string& name : unsafe) {
    SCOPED_TRACE(name);
    try {
      writer.addFile(name, bytesOf("x"));
      ADD_FAILURE() << "accepted";
    } catch (const ZipError& e) {
      EXPECT_EQ(e.message(), "ZIP archive: unsafe entry name \"" + name + "\"");
    }
  }
  // The directory path has its own check, so it is tested separately from addFile().
  EXPECT_THROW(writer.addDirectory("../up"), ZipError);
  const std::vector<std::uint8_t> bytes = writer.finish();
  ZipReader reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(bytes));
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].name, "kept.txt");
}

TEST(ZipWriter, AnArchiveWithoutEntriesIsAnEndRecordOnly) {
  ZipWriter writer;
  const std::vector<std::uint8_t> bytes = writer.finish();
  // The size of an end record without a comment. libzip is not involved in producing it, as
  // finish() handles this case itself.
  EXPECT_EQ(bytes.size(), 22u);
  ZipReader reader(ZipSource::fromBytes(bytes));
  EXPECT_TRUE(reader.directory().headers.empty());

  QTemporaryDir dir;
  const std::filesystem::path path = dir.filePath("empty.zip").toStdString();
  ZipWriter toFile(path);
  toFile.finish();
  // Both kinds of target must give identical bytes for an empty archive, although the file version
  // takes another path through a partial file and a rename.
  EXPECT_EQ(testing::readFile(path), bytes);
  const nlohmann::json seen = testing::zipfileCheck(path);
  EXPECT_TRUE(seen["entries"].empty());
}

TEST(ZipWriter, StreamsFileEntriesAndMarksUnixModes) {
  QTemporaryDir dir;
  const std::filesystem::path big = dir.filePath("big.bin").toStdString();
  const std::vector<std::uint8_t> content = noise(300000);
  testing::writeFile(big, content);
  const std::filesystem::path empty = dir.filePath("empty.bin").toStdString();
  testing::writeFile(empty, {});
  const std::filesystem::path path = dir.filePath("modes.zip").toStdString();
  ZipWriter writer(path);
  writer.addFile("a.json", bytesOf("{}"), ZipCompression::stored, 0644);
  writer.addFileFromPath("media/big", big, content.size(), ZipCompression::stored, 0644);
  // A length of 0 is handled apart from the streaming path, so the requested mode must arrive by
  // that route as well.
  writer.addFileFromPath("media/empty", empty, 0, ZipCompression::stored, 0600);
  // Takes only the first 1000 of 300000 bytes and gives no mode, which covers both the length
  // limit and the optional argument.
  writer.addFileFromPath("media/head", big, 1000, ZipCompression::deflate);
  writer.finish();

  const nlohmann::json seen = testing::zipfileCheck(path);
  ASSERT_EQ(seen["entries"].size(), 4u);
  const std::vector<std::vector<std::uint8_t>> data = {
      bytesOf("{}"), content, {}, std::vector<std::uint8_t>(content.begin(), content.begin() + 1000)};
  // A full mode includes the file type: 0100644 is a regular file with permissions 0644. The -1
  // marks the entry without a requested mode, whose system and mode are not compared.
  const std::vector<int> modes = {0100644, 0100644, 0100600, -1};
  for (std::size_t i = 0; i < data.size(); ++i) {
    const nlohmann::json& e = seen["entries"][i];
    SCOPED_TRACE(e["name"].get<std::string>());
    EXPECT_EQ(testing::fromBase64(e["data"]), data[i]);
    if (modes[i] >= 0) {
      EXPECT_EQ(e["system"], 3);
      EXPECT_EQ(e["mode"], modes[i]);
    }
  }
  EXPECT_EQ(seen["entries"][1]["method"], 0);
  // The fourth entry is deflated while being streamed, so streaming does not force the stored
  // method.
  EXPECT_EQ(seen["entries"][3]["method"], 8);
  EXPECT_EQ(testing::unzipTest(path).exitCode, 0);
}

TEST(ZipWriter, AStreamedFileShorterThanItsLengthIsRefused) {
  QTemporaryDir dir;
  const std::filesystem::path source = dir.filePath("short.bin").toStdString();
  // The file has 100 bytes but 5000 are announced below. Adding and finishing stand in one block
  // because the shortage shows only when the content is read.
  testing::writeFile(source, noise(100));
  const std::filesystem::path path = dir.filePath("short.zip").toStdString();
  ZipWriter writer(path);
  EXPECT_THROW(
      {
        writer.addFileFromPath("media/x", source, 5000, ZipCompression::stored);
        writer.finish();
      },
      ZipError);
  // Nothing existed at this path before, so a failed finish() must not leave a partial archive
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// After a successful finish() both another entry and a second finish() must throw, instead of
// passing a null archive to libzip.
TEST(ZipWriter, TakesNothingAfterFinishing) {
  ZipWriter writer;
  writer.addFile("a", bytesOf("a"));
  writer.finish();
  EXPECT_THROW(writer.addFile("b", bytesOf("b")), ZipError);
  EXPECT_THROW(writer.finish(), ZipError);
}

}  // namespace
}  // namespace kestrune::project
