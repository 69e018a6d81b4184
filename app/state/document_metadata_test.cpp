/*
 * Checks how metadata is read from JSON, written back, compared and hashed. Most cases parse a
 * small JSON text with fromManifestJson and compare single fields, while the writing tests compare
 * the dumped text, which also fixes the key order.
 */
#include "app/state/document_metadata.h"

#include <gtest/gtest.h>

#include <limits>

#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using Json = nlohmann::ordered_json;

// Each call allocates anew, so two blocks with the same bytes are different objects.
ByteBlock block(std::vector<std::uint8_t> bytes) { return std::make_shared<const std::vector<std::uint8_t>>(bytes); }

TEST(DocumentMetadata, KeywordsAreTrimmedOfUnicodeSpaceAndDeduplicated) {
  // The second "red" and the padded "blue" repeat earlier entries once trimmed, "Red" differs by
  // case, 7 is no string, and the blank entries trim to nothing.
  const Json value =
      toolkit::parseJsonText<Json>(R"({"keywords":[" red","red ","Red",""," ",7,"blue","\u00a0blue\u3000","\u2003"]})");
  EXPECT_EQ(DocumentMetadata::fromManifestJson(value, nullptr).keywords,
            (std::vector<std::string>{"red", "Red", "blue"}));
  // A bare string is not taken as a list of one keyword.
  EXPECT_TRUE(DocumentMetadata::fromManifestJson(toolkit::parseJsonText<Json>(R"({"keywords":"red"})"), nullptr)
                  .keywords.empty());
}

TEST(DocumentMetadata, ReadingFallsBackFieldByField) {
  struct Case {
    const char* json;
    int rating;
    std::string title;
    bool strip;
  };
  // Numbers are rounded and clamped, but text is never converted: "4" gives rating 0 and "true"
  // does not set the flag. A title keeps its spaces, unlike a keyword.
  const Case cases[] = {
      {R"({"rating":2.5})", 3, "", false},
      {R"({"rating":-1})", 0, "", false},
      {R"({"rating":9})", 5, "", false},
      {R"({"rating":"4"})", 0, "", false},
      {R"({"title":42})", 0, "", false},
      {R"({"title":"  Spaced  "})", 0, "  Spaced  ", false},
      {R"({"stripLocation":"true"})", 0, "", false},
      {R"({"stripLocation":true})", 0, "", true},
      {R"([1,2,3])", 0, "", false},
  };
  for (const auto& c : cases) {
    const auto m = DocumentMetadata::fromManifestJson(toolkit::parseJsonText<Json>(c.json), nullptr);
    EXPECT_EQ(m.rating, c.rating) << c.json;
    EXPECT_EQ(m.title, c.title) << c.json;
    EXPECT_EQ(m.stripLocation, c.strip) << c.json;
  }
  // Built in code because JSON text cannot express infinity.
  EXPECT_EQ(DocumentMetadata::fromManifestJson(Json{{"rating", std::numeric_limits<double>::infinity()}}, nullptr).rating, 0);
  const auto exif = block({1, 2, 3});
  // Compares the pointers: the very same block must come back, even from a value that is no
  // object.
  EXPECT_EQ(DocumentMetadata::fromManifestJson(Json("not an object"), exif).exifBlob, exif);
}

TEST(DocumentMetadata, WritesOnlyWhatDiffersFromTheDefaults) {
  DocumentMetadata m;
  EXPECT_EQ(m.toManifestJson().dump(), "{}");
  m.rating = 3;
  EXPECT_EQ(m.toManifestJson().dump(), R"({"rating":3})");
  DocumentMetadata full{"T", "A", "C", "D", {"k1", "k2"}, 5, block({9}), true};
  EXPECT_EQ(full.toManifestJson().dump(),
            R"({"title":"T","author":"A","copyright":"C","description":"D","keywords":["k1","k2"],"rating":5,"stripLocation":true})");
  // The round trip needs the block passed in again, as the JSON does not carry it.
  EXPECT_EQ(DocumentMetadata::fromManifestJson(full.toManifestJson(), full.exifBlob), full);
}

TEST(DocumentMetadata, ExifBlocksCompareByBytes) {
  DocumentMetadata a;
  a.exifBlob = block({1, 2, 3});
  DocumentMetadata b;
  b.exifBlob = block({1, 2, 3});
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<DocumentMetadata>{}(a), std::hash<DocumentMetadata>{}(b));
  EXPECT_NE(a, DocumentMetadata{});
  b.exifBlob = block({1, 2, 4});
  EXPECT_NE(a, b);
  // Same keywords, other order: not equal.
  DocumentMetadata keywords;
  keywords.keywords = {"b", "a"};
  DocumentMetadata reordered;
  reordered.keywords = {"a", "b"};
  EXPECT_NE(keywords, reordered);
}

// A single byte 1 can be followed by hand: 1 + 1024 = 1025, xor 16 gives 1041, times 9 gives 9369,
// xor 4 gives 9373, and 9373 + 9373 * 32768 = 307143837.
TEST(DocumentMetadata, BytesHashIsTheOneAtATimeHashCutTo29Bits) {
  EXPECT_EQ(DocumentMetadata::bytesHash(nullptr), 0u);
  EXPECT_EQ(DocumentMetadata::bytesHash(block({})), 0u);
  // Reference values: the first by hand, the others by a separate script.
  EXPECT_EQ(DocumentMetadata::bytesHash(block({1})), 307143837u);
  EXPECT_EQ(DocumentMetadata::bytesHash(block({'E', 'x', 'i', 'f', 0, 0})), 59775869u);
  EXPECT_EQ(DocumentMetadata::bytesHash(block(std::vector<std::uint8_t>(64, 0xFF))), 379256836u);
}

}  // namespace
}  // namespace kestrune
