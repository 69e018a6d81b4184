/*
 * Builds ZIP archives in memory whose declared sizes, counts, disk numbers and CRCs can disagree
 * with their real content, and checks how the archive policy answers. The tests follow an archive
 * through its stages: the directory check on open, the check of decoded entries, the bounded read
 * of one entry, and the budget shared by several reads. Refusals are compared as whole messages,
 * so the wording, the numbers and the order of the checks are all pinned. A recording source shows
 * that the directory stage decides without touching entry content.
 */
#include "app/services/project/kestrune_archive_policy.h"

#include <gtest/gtest.h>

#include "app/services/project/raw_zip_builder_test.h"

namespace kestrune::project {
namespace {

using testing::buildRawZip;
using testing::bytesOf;
using testing::RawEntry;
using testing::RawZip;
using testing::RawZipOptions;

// The case tables hold messages without this prefix and add it only when a refusal is expected, so
// that "" can still stand for accepted.
const std::string kPrefix = "Invalid .kestrune file: ";

// A memory source that records whether anything before the central directory was read,
// other than the window at the end where the end record is searched for.
class RecordingSource : public ZipSource {
 public:
  // The offset has to come from the same built archive as the bytes, since it is the border
  // between content and directory.
  RecordingSource(std::vector<std::uint8_t> bytes, std::uint64_t directoryOffset)
      : bytes_(std::move(bytes)), directoryOffset_(directoryOffset) {}
  std::uint64_t size() const override { return bytes_.size(); }
  // There is no bounds check, so the requested range must lie inside the archive.
  void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    // The fixed end record takes 22 bytes and its comment at most 65535, so a search window ends
    // exactly at the file's end and spans at most 65557 bytes. In a small archive that window also
    // covers the content, and without this exemption merely finding the directory would set the
    // flag.
    const bool endSearch = offset + out.size() == bytes_.size() && out.size() <= 22 + 65535;
    // A read that starts in the content counts even when it runs on into the directory.
    if (offset < directoryOffset_ && !endSearch) contentRead = true;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  }
  // Mutable because readAt is const. It is set once and not reset, so each archive under test
  // needs a source of its own.
  mutable bool contentRead = false;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t directoryOffset_;
};

// The message of the KestruneArchiveFormatError that `f` throws, or "" when it throws none.
template <typename F>
std::string refusal(F&& f) {
  // Only the policy's own exception type is caught; anything else escapes and fails the test
  // rather than passing as a refusal.
  try {
    f();
  } catch (const KestruneArchiveFormatError& e) {
    // message() keeps an embedded NUL, which the unsafe name "a\0" needs for its exact comparison.
    return e.message();
  }
  return "";
}

// Runs the full open and drops the reader, so the result covers parsing and the directory checks
// but no read of content through readBytes.
std::string refusalOfOpen(const std::vector<std::uint8_t>& bytes,
                          const KestruneArchivePolicy& policy = KestruneArchivePolicy::defaults()) {
  return refusal([&] { policy.open(ZipSource::fromBytes(bytes)); });
}

// The entry has no content, only a declared size, so a claim of 1.5 GiB costs the test no memory.
RawEntry entry(std::string name, std::uint64_t declared = 0) { return RawEntry(std::move(name)).declaring(declared); }

// Octal 0120777 is the Unix file type for a symbolic link, 0120000, plus the permissions 0777. The
// content of such an entry is the path the link points to.
RawEntry unixLink(std::string name) {
  return RawEntry(std::move(name), bytesOf("../../etc/passwd")).madeOnUnix(0120777u);
}

// Runs of zeros deflate extremely well, which is how a small archive here expands to megabytes.
std::vector<std::uint8_t> zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

TEST(KestruneArchivePolicy, DefaultLimitsAndTheCapOfEachName) {
  const KestruneArchivePolicy& p = KestruneArchivePolicy::defaults();
  // In order: entry count, cap for names without a rule (512 MiB), manifest (64 MiB), preview
  // images (64 MiB), LUTs (4 MiB), colour profiles (16 MiB), total materialized bytes (2 GiB),
  // fonts (32 MiB) and metadata (1 MiB).
  EXPECT_EQ(p, KestruneArchivePolicy(32768, 536870912, 67108864, 67108864, 4194304, 16777216, 2147483648,
                                     33554432, 1048576));
  EXPECT_EQ(p.maxEntries(), 32768);
  EXPECT_EQ(p.maxMaterializedBytes(), 2147483648);

  // Distinct values show which rule decided.
  const KestruneArchivePolicy q(10, 1, 2, 3, 4, 5, 6, 7, 8);
  // The two file names must match exactly and the folders match as a prefix including the slash.
  // So "manifest.json.bak", "page_previews" and "sub/manifest.json" fall back to 1, while
  // "fonts/metadata/x" gets 7 because the match starts at the front. The value 6 is absent since
  // it is the total budget, not a cap for a name.
  const std::vector<std::pair<std::string, std::int64_t>> caps = {
      {"manifest.json", 2},          {"preview.png", 3},         {"page_previews/p1.png", 3},
      {"user_luts/a.cube", 4},       {"color_profiles/x.icc", 5}, {"fonts/0123456789ab.ttf", 7},
      {"metadata/exif.bin", 8},      {"assets/a.png", 1},         {"manifest.json.bak", 1},
      {"page_previews", 1},          {"user_luts", 1},            {"sub/manifest.json", 1},
      {"fonts/metadata/x", 7},       {"preview.png/x", 1},
  };
  for (const auto& [name, cap] : caps) EXPECT_EQ(q.maxBytesFor(name), cap) << name;
  EXPECT_EQ(p.maxBytesFor("assets/a.png"), 536870912);
}

TEST(KestruneArchivePolicy, EntryNameSafety) {
  // The explicit length 2 keeps the NUL in the name; built from the literal alone, the string
  // would end at "a" and be an accepted name.
  const std::vector<std::string> unsafe = {"a/../b", "./a", "/a", "C:/a", "z:/a", "a\\b", "", std::string("a\0", 2),
                                           "..", ".", "a/..", "a/./b"};
  // Near misses of the rules: dots count only as a whole path segment, a drive needs a letter
  // followed by ":/", and an empty segment inside the path or at its end is accepted.
  const std::vector<std::string> safe = {"a..b", "..a", "C:a", "assets/", "a/b.c", "a//b", "1:/a", "a/.hidden"};
  for (const std::string& name : unsafe) {
    EXPECT_TRUE(KestruneArchivePolicy::isUnsafeEntryName(name)) << name;
    // The same name goes through a real archive as well, which shows that open applies the
    // predicate and quotes the name unchanged.
    EXPECT_EQ(refusalOfOpen(buildRawZip({entry(name)}).bytes), kPrefix + "unsafe archive entry \"" + name + "\"");
  }
  for (const std::string& name : safe) {
    EXPECT_FALSE(KestruneArchivePolicy::isUnsafeEntryName(name)) << name;
    EXPECT_EQ(refusalOfOpen(buildRawZip({entry(name)}).bytes), "") << name;
  }
  // what() cannot carry a NUL; it shows one as "\0" instead of ending the text there.
  try {
    KestruneArchivePolicy::defaults().validateEntry(false, std::string("a\0b", 3), 0);
    // Without this line a call that throws nothing would let the test pass.
    ADD_FAILURE() << "accepted";
  } catch (const KestruneArchiveFormatError& e) {
    // The expected text holds a backslash and the digit 0 as two visible characters, so the
    // closing quote after the name is still reached.
    EXPECT_STREQ(e.what(), "Invalid .kestrune file: unsafe archive entry \"a\\0b\"");
  }
}

struct DirectoryCase {
  std::string label;
  // Archives are built one at a time inside the loop. The callables may capture locals of the test
  // by reference because they run before it returns.
  std::function<std::vector<std::uint8_t>()> make;
  std::string expected;  // "" = accepted
};

TEST(KestruneArchivePolicy, DirectoryChecksRefuseWithTheirMessages) {
  // Numbered names keep the entries distinct, so the count is the only thing that can be refused.
  auto many = [](std::size_t n) {
    std::vector<RawEntry> entries;
    entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) entries.push_back(entry("e/" + std::to_string(i)));
    return buildRawZip(entries).bytes;
  };
  // Two entries are really present, so declaring 3 or 1 is off by one in either direction.
  auto withOptions = [](RawZipOptions o) { return buildRawZip({entry("a.txt"), entry("b.txt")}, o).bytes; };
  // 2^63 read as a signed 64-bit number is -9223372036854775808. That is below any cap, so a plain
  // "greater than the cap" test would accept it; the case requires a refusal.
  RawEntry huge = entry("assets/a.bin", 0x8000000000000000ull);
  // An ordinary ZIP size field has 32 bits and cannot hold 2^63, so the size has to travel in the
  // ZIP64 form.
  huge.zip64 = true;
  // Limits are tested in pairs, the last accepted value and the first refused one, such as
  // 67108864 and 67108865 for the manifest. Later rows break several rules at once to fix which
  // one is reported.
  const std::vector<DirectoryCase> cases = {
      {"32768 entries", [&] { return many(32768); }, ""},
      {"32769 entries", [&] { return many(32769); }, "too many archive entries (32769, max 32768)"},
      {"manifest at its cap", [] { return buildRawZip({entry("manifest.json", 67108864)}).bytes; }, ""},
      {"manifest past its cap", [] { return buildRawZip({entry("manifest.json", 67108865)}).bytes; },
       "archive entry is too large \"manifest.json\" (67108865 bytes, max 67108864)"},
      {"two entries of 1.5 GiB",
       [] { return buildRawZip({entry("assets/a.bin", 1610612736), entry("assets/b.bin", 1610612736)}).bytes; },
       "archive entry is too large \"assets/a.bin\" (1610612736 bytes, max 536870912)"},
      {"a LUT past its cap", [] { return buildRawZip({entry("user_luts/a.cube", 4194305)}).bytes; },
       "archive entry is too large \"user_luts/a.cube\" (4194305 bytes, max 4194304)"},
      {"a declared size below 0", [&] { return buildRawZip({huge}).bytes; },
       "archive entry is too large \"assets/a.bin\" (-9223372036854775808 bytes, max 536870912)"},
      {"Unix symbolic link", [] { return buildRawZip({unixLink("assets/link.png")}).bytes; },
       "symbolic link entry \"assets/link.png\""},
      {"link bits from a host other than Unix",
       [] {
         RawEntry e = unixLink("assets/link.png");
         // The high byte of this field names the host system. 20 is 0x0014, so that byte is 0
         // instead of the 3 used for Unix, and the mode bits must not be taken as a link.
         e.versionMadeBy = 20;
         return buildRawZip({e}).bytes;
       },
       ""},
      {"a safe directory entry", [] { return buildRawZip({entry("assets/")}).bytes; }, ""},
      {"an unsafe directory entry", [] { return buildRawZip({entry("../assets/")}).bytes; },
       "unsafe archive entry \"../assets/\""},
      {"two entries of one name", [] { return buildRawZip({entry("a.txt"), entry("b"), entry("a.txt")}).bytes; },
       "duplicate archive entry \"a.txt\""},
      {"this disk not 0", [&] { return withOptions(RawZipOptions().onDisks(1, 0)); }, "multi-disk ZIP archives are unsupported"},
      {"directory disk not 0", [&] { return withOptions(RawZipOptions().onDisks(0, 1)); },
       "multi-disk ZIP archives are unsupported"},
      {"ZIP64 disk not 0", [&] { return withOptions(RawZipOptions().onDisks(1, 0).withZip64End()); },
       "multi-disk ZIP archives are unsupported"},
      {"more entries declared than read", [&] { return withOptions(RawZipOptions().declaringEntries(3)); },
       "incomplete ZIP central directory"},
      {"fewer entries declared than read", [&] { return withOptions(RawZipOptions().declaringEntries(1)); },
       "incomplete ZIP central directory"},
      // The checks run in order; the first failing one is reported.
      {"disks before the count", [&] { return withOptions(RawZipOptions().declaringEntries(3).onDisks(1, 0)); },
       "multi-disk ZIP archives are unsupported"},
      {"the count before the names",
       [] {
         // Three entries are read but four declared. The names are unsafe and repeated too, yet
         // the count is what must be reported.
         std::vector<RawEntry> entries(3, entry("../x"));
         return buildRawZip(entries, RawZipOptions().declaringEntries(4)).bytes;
       },
       "incomplete ZIP central directory"},
      {"an unsafe name before a later duplicate",
       [] { return buildRawZip({entry("../x"), entry("a"), entry("a")}).bytes; }, "unsafe archive entry \"../x\""},
      {"a duplicate before a later unsafe name",
       [] { return buildRawZip({entry("a"), entry("a"), entry("../x")}).bytes; }, "duplicate archive entry \"a\""},
      {"a link before its size", [] {
         // The name is absolute and the size of 1 TiB is far past the 512 MiB cap, so the expected
         // message shows that the link check runs before both.
         RawEntry e = unixLink("/abs");
         e.uncompressedSize = 1ull << 40;
         return buildRawZip({e}).bytes;
       }, "symbolic link entry \"/abs\""},
  };
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<std::uint8_t> bytes = c.make();
    // Building the reader directly performs no policy check, which lets validateDirectory be
    // tested by itself.
    ZipReader reader(ZipSource::fromBytes(bytes));
    const std::string message = refusal([&] { KestruneArchivePolicy::defaults().validateDirectory(reader.directory()); });
    EXPECT_EQ(message, c.expected.empty() ? "" : kPrefix + c.expected);
    // open has to give the identical result, so it neither skips a directory check nor adds a
    // refusal of its own for these archives.
    EXPECT_EQ(refusalOfOpen(bytes), message);
  }

  // With a policy of its own the count is checked against its limit.
  const KestruneArchivePolicy small(2, 100, 100, 100, 100, 100, 1000, 100, 100);
  // Three entries break a limit of two, although the default policy accepts 32768.
  EXPECT_EQ(refusalOfOpen(many(3), small), kPrefix + "too many archive entries (3, max 2)");
}

TEST(KestruneArchivePolicy, DecodedEntriesAreCheckedAgain) {
  // Bypassing the directory check, the duplicate guard and validate still refuse.
  ZipReader duplicates(ZipSource::fromBytes(buildRawZip({entry("a"), entry("a")}).bytes));
  // The guard is handed to the decoding step and refuses when the second "a" turns up, without any
  // earlier look at the directory.
  EXPECT_EQ(refusal([&] { duplicates.decodeEntries(KestruneArchivePolicy::duplicateGuard()); }),
            kPrefix + "duplicate archive entry \"a\"");

  ZipReader reader(ZipSource::fromBytes(buildRawZip({entry("ok.txt"), unixLink("assets/l")}).bytes));
  // Decoding without a guard lets the link entry through, so validate is the first check to meet
  // it.
  reader.decodeEntries();
  const KestruneArchivePolicy& p = KestruneArchivePolicy::defaults();
  EXPECT_EQ(refusal([&] { p.validate(reader.entries()); }), kPrefix + "symbolic link entry \"assets/l\"");
  // The span without the link passes, which pins the refusal above on the second entry alone.
  EXPECT_EQ(refusal([&] { p.validate(std::span(reader.entries()).first(1)); }), "");

  // A hand-made entry with no archive behind it is enough, because validate judges the declared
  // size. 1048577 is one byte past the 1 MiB metadata cap.
  ZipEntry big;
  big.name = "metadata/exif.bin";
  big.uncompressedSize = 1048577;
  EXPECT_EQ(refusal([&] { p.validate(std::vector<ZipEntry>{big}); }),
            kPrefix + "archive entry is too large \"metadata/exif.bin\" (1048577 bytes, max 1048576)");
  const KestruneArchivePolicy two(2, 100, 100, 100, 100, 100, 1000, 100, 100);
  // The three entries also share one name, but the count is what gets reported.
  EXPECT_EQ(refusal([&] { two.validate(std::vector<ZipEntry>(3, ZipEntry{.name = "x"})); }),
            kPrefix + "too many archive entries (3, max 2)");
}

TEST(KestruneArchivePolicy, RefusedArchivesAreCheckedWithoutReadingContent) {
  // One archive each for a bad name, a link and an excessive declared size. They carry real
  // content, so there would be something to read by mistake.
  const std::vector<std::vector<RawEntry>> refused = {
      {RawEntry("../evil", zeros(5000), 8)},
      {unixLink("assets/link")},
      {RawEntry("manifest.json", zeros(1000), 8).declaring(67108865)},
  };
  for (const auto& entries : refused) {
    const RawZip zip = buildRawZip(entries);
    // The test keeps its own shared pointer in order to inspect the flag after open has thrown.
    auto source = std::make_shared<RecordingSource>(zip.bytes, zip.directoryOffset);
    EXPECT_THROW(KestruneArchivePolicy::defaults().open(source), KestruneArchiveFormatError);
    EXPECT_FALSE(source->contentRead);
  }
  // Too many entries, each with content.
  std::vector<RawEntry> many(32769, RawEntry("x", bytesOf("content")));
  // Distinct names leave the count, 32769 against 32768, as the only reason to refuse.
  for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "e/" + std::to_string(i);
  const RawZip zip = buildRawZip(many);
  auto source = std::make_shared<RecordingSource>(zip.bytes, zip.directoryOffset);
  EXPECT_THROW(KestruneArchivePolicy::defaults().open(source), KestruneArchiveFormatError);
  EXPECT_FALSE(source->contentRead);

  // An accepted archive is opened the same way; content is read only by readBytes.
  const RawZip good = buildRawZip({RawEntry("a.txt", bytesOf("hello"), 8)});
  auto goodSource = std::make_shared<RecordingSource>(good.bytes, good.directoryOffset);
  ZipReader reader = KestruneArchivePolicy::defaults().open(goodSource);
  EXPECT_FALSE(goodSource->contentRead);
  EXPECT_EQ(KestruneArchivePolicy::defaults().readBytes(reader, reader.entries()[0]), bytesOf("hello"));
  // This also proves that the recorder works; if it could not detect a content read, the false
  // results above would mean nothing.
  EXPECT_TRUE(goodSource->contentRead);
}

struct ReadCase {
  std::string label;
  // The entry keeps its original content next to the altered declaration, so a successful read can
  // be compared with it.
  RawEntry entry;
  std::string expected;  // "" = read fine
};

TEST(KestruneArchivePolicy, ReadBytesChecksLimitSizeAndCrc) {
  // With eleven real bytes, declaring 10 or 12 misses by one on either side.
  const std::vector<std::uint8_t> eleven = bytesOf("01234567890");
  // A third constructor argument of 8 selects deflate; without it the content is stored. Two rows
  // break both the cap and the declared size, for example 2 MiB of zeros declared as 10 under a 1
  // MiB cap, and expect the cap to be reported.
  const std::vector<ReadCase> cases = {
      {"deflated, as declared", RawEntry("assets/a.bin", eleven, 8), ""},
      {"stored, as declared", RawEntry("assets/a.bin", eleven), ""},
      {"empty", RawEntry("assets/empty.bin"), ""},
      {"declares 10, inflates to 11",
       RawEntry("assets/a.bin", eleven, 8).declaring(10),
       "archive entry size mismatch \"assets/a.bin\" (declared 10, actual 11)"},
      {"declares 10, stores 11", RawEntry("assets/a.bin", eleven).declaring(10),
       "archive entry size mismatch \"assets/a.bin\" (declared 10, actual 11)"},
      {"declares 12, inflates to 11",
       RawEntry("assets/a.bin", eleven, 8).declaring(12),
       "archive entry size mismatch \"assets/a.bin\" (declared 12, actual 11)"},
      {"inflates past its cap",
       RawEntry("metadata/exif.bin", zeros(2 << 20), 8).declaring(10),
       "archive entry expanded beyond its limit \"metadata/exif.bin\" (max 1048576 bytes)"},
      {"stores more than its cap",
       RawEntry("user_luts/a.cube", zeros(4194305)).declaring(16),
       "archive entry expanded beyond its limit \"user_luts/a.cube\" (max 4194304 bytes)"},
      {"stored CRC-32 wrong", RawEntry("assets/a.bin", eleven, 8).withCrc(1234),
       "archive entry CRC mismatch \"assets/a.bin\""},
      {"CRC-32 wrong on a stored entry", RawEntry("assets/a.bin", eleven).withCrc(0),
       "archive entry CRC mismatch \"assets/a.bin\""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Opening must succeed for each row, since the declared sizes are within their caps; the lie
    // only shows once content is read. A refusal here would escape and fail the test.
    ZipReader reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(buildRawZip({c.entry}).bytes));
    std::vector<std::uint8_t> bytes;
    const std::string message =
        refusal([&] { bytes = KestruneArchivePolicy::defaults().readBytes(reader, reader.entries()[0]); });
    EXPECT_EQ(message, c.expected.empty() ? "" : kPrefix + c.expected);
    // After a refusal the assignment has not happened and there is nothing to compare.
    if (c.expected.empty()) {
      EXPECT_EQ(bytes, c.entry.content);
    }
  }
}

TEST(KestruneArchivePolicy, AnInflateBombCostsNoMoreThanItsDeclaredSize) {
  // A few KiB that inflate past the 4 MiB LUT cap.
  RawEntry bomb = RawEntry("user_luts/bomb.cube", zeros(5 << 20), 8).declaring(16);
  const RawZip zip = buildRawZip({bomb});
  // 5 MiB of zeros deflate to roughly 5 KiB. The assertion makes sure the input really is tiny
  // compared with what it expands to.
  ASSERT_LT(zip.bytes.size(), 8192u);
  ZipReader reader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(zip.bytes));
  // This refers into the reader's entry list, so the reader has to stay alive while it is used.
  const ZipEntry& entry = reader.entries()[0];
  // Reading into a stream owned by the test, with the declared size 16 as its last argument, makes
  // the buffer's capacity visible after the refusal.
  BoundedOutputMemoryStream out(KestruneArchivePolicy::defaults().maxBytesFor(entry.name), entry.name, 16);
  EXPECT_EQ(refusal([&] { reader.read(entry, out); }),
            kPrefix + "archive entry expanded beyond its limit \"user_luts/bomb.cube\" (max 4194304 bytes)");
  // The buffer may grow by one chunk over the declared 16 bytes, however much data passed through
  // before the cap was hit.
  EXPECT_LE(out.capacity(), 16 + kZipChunkBytes);
  // The write that would cross the cap is refused whole, so the count cannot exceed it.
  EXPECT_LE(out.length(), 4194304);

  // Under the 512 MiB default cap a wild inflation reaches the size check with its true count,
  // while memory stays near the declared size.
  RawEntry wide = RawEntry("assets/bomb.bin", zeros(24 << 20), 8).declaring(16);
  ZipReader wideReader = KestruneArchivePolicy::defaults().open(ZipSource::fromBytes(buildRawZip({wide}).bytes));
  // 24 << 20 is 25165824, below the 536870912 cap. The exact figure in the message shows that the
  // data was counted to its end rather than abandoned after 16 bytes.
  EXPECT_EQ(refusal([&] { KestruneArchivePolicy::defaults().readBytes(wideReader, wideReader.entries()[0]); }),
            kPrefix + "archive entry size mismatch \"assets/bomb.bin\" (declared 16, actual 25165824)");
  BoundedOutputMemoryStream wideOut(536870912, "assets/bomb.bin", 16);
  wideReader.read(wideReader.entries()[0], wideOut);
  // length() counts what was written, while bytes() below holds only the declared 16; the surplus
  // is counted and not kept.
  EXPECT_EQ(wideOut.length(), 24 << 20);
  EXPECT_LE(wideOut.capacity(), 16 + kZipChunkBytes);
  EXPECT_EQ(wideOut.bytes(), zeros(16));
}

// An in-memory input whose remaining() is exact, so that a test can tell whether a refused write
// consumed anything.
class FixedInput : public ZipInputStream {
 public:
  explicit FixedInput(std::vector<std::uint8_t> b) : bytes_(std::move(b)) {}
  std::uint64_t remaining() const override { return bytes_.size() - at_; }
  std::size_t read(std::span<std::uint8_t> out) override {
    // A request larger than the rest yields a short read, and 0 once the input is used up.
    const std::size_t n = std::min<std::size_t>(out.size(), remaining());
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
    at_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  // Stays at or below the size of bytes_, which keeps the unsigned subtraction in remaining() from
  // wrapping.
  std::size_t at_ = 0;
};

TEST(BoundedOutputMemoryStream, ChecksEveryWriteBeforeStoringAnything) {
  // With no declared size the first buffer is the smaller of the cap and 32768, so a 512 MiB cap
  // does not reserve 512 MiB.
  EXPECT_EQ(BoundedOutputMemoryStream(100, "a").capacity(), 100u);
  EXPECT_EQ(BoundedOutputMemoryStream(536870912, "a").capacity(), 32768u);
  EXPECT_EQ(BoundedOutputMemoryStream(0, "a").capacity(), 0u);

  const std::string refused = kPrefix + "archive entry expanded beyond its limit \"fonts/f.ttf\" (max 10 bytes)";
  BoundedOutputMemoryStream out(10, "fonts/f.ttf");
  out.writeBytes(bytesOf("abcdefgh"));
  // 8 + 3 is 11, one past the cap of 10. The whole write is refused, and the next check shows that
  // not even the two bytes that would fit were stored.
  EXPECT_EQ(refusal([&] { out.writeBytes(bytesOf("ijk")); }), refused);
  EXPECT_EQ(out.bytes(), bytesOf("abcdefgh"));
  FixedInput input(bytesOf("ijk"));
  // The input's remaining count is compared with the free room before anything is taken from it.
  EXPECT_EQ(refusal([&] { out.writeRest(input); }), refused);
  EXPECT_EQ(input.remaining(), 3u) << "a refused input is not read";
  // The earlier refusals leave the stream usable: "i" and "j" fill it to exactly 10, which is
  // allowed.
  out.writeByte('i');
  FixedInput last(bytesOf("j"));
  out.writeRest(last);
  EXPECT_EQ(out.length(), 10);
  EXPECT_EQ(refusal([&] { out.writeByte('k'); }), refused);
  // An empty write to a full stream adds nothing and therefore passes.
  out.writeBytes({});
  EXPECT_EQ(out.bytes(), bytesOf("abcdefghij"));
}

TEST(KestruneLoadBudget, BoundsTheBytesTakenOutOfOneArchive) {
  const std::string refused = kPrefix + "materialized data exceeds the RAM budget (2147483648 bytes)";
  KestruneLoadBudget budget(KestruneArchivePolicy::defaults());
  EXPECT_EQ(refusal([&] { budget.checkBeforeRead(2147483648); }), "");
  EXPECT_EQ(refusal([&] { budget.checkBeforeRead(2147483649); }), refused);
  // A negative size is below the limit by plain comparison, so it needs a refusal of its own.
  EXPECT_EQ(refusal([&] { budget.checkBeforeRead(-1); }), refused);
  budget.addRead(2147483648 - 10);
  // 2147483638 bytes are booked, so 10 more fit exactly and 11 do not. It also shows that checking
  // alone books nothing, or the full-budget check above would have used everything up.
  EXPECT_EQ(refusal([&] { budget.checkBeforeRead(10); }), "");
  EXPECT_EQ(refusal([&] { budget.checkBeforeRead(11); }), refused);

  // Many entries each under their cap, whose sum passes the budget: the one that would pass it
  // is refused before it is read.
  const KestruneArchivePolicy policy(100, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000);
  // Two parts make 800 of the 1000 bytes allowed; the third would make 1200, though each part is
  // well under its own cap.
  const std::vector<std::uint8_t> part(400, 'x');
  const RawZip zip = buildRawZip({RawEntry("a", part, 8),
                                  RawEntry("b", part, 8),
                                  RawEntry("c", part, 8)});
  ZipReader reader = policy.open(ZipSource::fromBytes(zip.bytes));
  KestruneLoadBudget load(policy);
  EXPECT_EQ(policy.readBytes(reader, reader.entries()[0], load), part);
  EXPECT_EQ(policy.readBytes(reader, reader.entries()[1], load), part);
  EXPECT_EQ(load.total(), 800);
  EXPECT_EQ(refusal([&] { policy.readBytes(reader, reader.entries()[2], load); }),
            kPrefix + "materialized data exceeds the RAM budget (1000 bytes)");
  // A refused read is not charged, so the total stays at the bytes actually handed out.
  EXPECT_EQ(load.total(), 800);
}

}  // namespace
}  // namespace kestrune::project
