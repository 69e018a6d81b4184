/*
 * Tests fetching an element's image from id to bytes, with the real asset store and tree cache on
 * a temporary data folder. Records come from FakeElementSource, so the server sees only asset
 * downloads and its request count shows whether one took place. Most tests compare the failure
 * code, then look at the files or requests left behind to show at which step the fetch stopped.
 * The last two work on the tree cache directly.
 */
#include "app/services/elements/insert_element.h"

#include <gtest/gtest.h>

#include "app/services/elements/elements_test_support_test.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using testing::await;

class InsertElementTest : public testing::ElementsTest {
 protected:
  // Gives the failure's code, or "fetched" on success, so an unexpected success shows up as a
  // wrong code. Exceptions of other types pass through and fail the test.
  std::string codeOf(const std::string& id, ElementTreeCache* treeCache) {
    try {
      await(fetchElementImageBytesById(treeCache, assets, id, source));
    } catch (const ElementInsertException& e) {
      return e.code();
    }
    return "fetched";
  }
  std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
  // Counts regular files at any depth, not directories; a missing folder counts as 0.
  std::size_t filesUnder(const fs::path& dir) {
    std::size_t n = 0;
    if (fs::exists(dir)) {
      for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    }
    return n;
  }

  testing::FakeElementSource source;
  ElementAssetStore assets;
  ElementTreeCache tree;
};

TEST_F(InsertElementTest, FetchesOnceThenLoadsFromTheStoredRecordWhenOffline) {
  source.rows = {served("marble", "PNG bytes of marble")};
  EXPECT_EQ(await(fetchElementImageBytesById(&tree, assets, "marble", source)), bytesOf("PNG bytes of marble"));
  EXPECT_EQ(server.requestCount("/files/marble.png"), 1u);
  // The record is stored under the fixed kind "asset" and language "en", whatever the element's
  // own kind is.
  const fs::path record = data() / "elements" / "tree" / ElementTreeCache::fileNameFor("asset", "marble", "en");
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(toolkit::parseJsonText<nlohmann::json>(get(record))["id"], "marble");
  // The asset's file name carries the id and the first 12 digits of its digest.
  EXPECT_TRUE(fs::exists(data() / "elements" / "assets" / ("marble-" + source.rows[0].asset.sha256.substr(0, 12) + ".png")));
  // The backend gone: the stored record and the stored file still serve it, without a download.
  source.offline = true;
  EXPECT_EQ(await(fetchElementImageBytesById(&tree, assets, "marble", source)), bytesOf("PNG bytes of marble"));
  EXPECT_EQ(server.requestCount("/files/marble.png"), 1u);
  // An element never fetched is "offline"; so is any element without a record cache.
  EXPECT_EQ(codeOf("granite", &tree), "offline");
  // The image file is on disk, but without a record its digest and format are unknown, so the
  // fetch ends before the asset store.
  EXPECT_EQ(codeOf("marble", nullptr), "offline");
}

TEST_F(InsertElementTest, FailureCodes) {
  ElementAssetInfo vector = served("shape", "svg");
  vector.kind = ElementKind::vector;
  // The kind is right, but "webp" is a format a record may have and this fetch does not accept.
  ElementAssetInfo webp = served("photo", "webp bytes", ElementKind::image, "webp");
  ElementAssetInfo wrongDigest = served("tampered", "the real bytes");
  // Well formed, so the record itself is accepted; only the comparison with the downloaded bytes
  // can fail.
  wrongDigest.asset.sha256 = std::string(64, 'b');
  ElementAssetInfo huge = served("huge", "small really");
  // The record announces one byte more than the cap while the server holds only 12 bytes, so the
  // refusal must rest on the announced size.
  huge.asset.bytes = ElementAssetStore::kSizeCap + 1;
  source.rows = {vector, webp, wrongDigest, huge};
  EXPECT_EQ(codeOf("shape", &tree), "unsupported_kind");
  EXPECT_EQ(codeOf("photo", &tree), "unsupported_kind");
  EXPECT_EQ(server.requestCount("/files/shape.png") + server.requestCount("/files/photo.png"), 0u);
  EXPECT_EQ(codeOf("tampered", &tree), "asset_unavailable");
  EXPECT_EQ(codeOf("huge", &tree), "asset_unavailable");
  EXPECT_EQ(server.requestCount("/files/huge.png"), 0u);  // refused before the download
  // The source did answer, only without this id, hence "not_found" and not "offline".
  EXPECT_EQ(codeOf("unknown", &tree), "not_found");
}

TEST_F(InsertElementTest, TheRecordMustCarryTheRequestedIdExactly) {
  // Note the trailing space: the source answers a request for "marble" with a record for "marble
  // ".
  source.rows = {served("marble ", "bytes")};
  source.answerAnyId = true;
  EXPECT_EQ(codeOf("marble", &tree), "not_found");
  // The mismatch is found before the record is written, so nothing may be stored under either id.
  EXPECT_EQ(filesUnder(data() / "elements"), 0u);
}

TEST_F(InsertElementTest, UnsafeIdsFailBeforeAnyRequestOrWrite) {
  source.rows = {served("x", "bytes")};
  source.answerAnyId = true;
  // The explicit length 3 keeps the zero byte and the "b" after it; without it the string would
  // end at "a".
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3)}) {
    EXPECT_EQ(codeOf(id, &tree), "not_found") << id;
  }
  // The code alone proves little, since the record "x" matches none of these ids and would give
  // "not_found" as well. The empty list shows that the id was refused before the source was asked.
  EXPECT_TRUE(source.asked.empty());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(filesUnder(data()), 0u);
}

TEST_F(InsertElementTest, TreeCacheNamesAndUnreadableRecords) {
  const std::string en = ElementTreeCache::fileNameFor("asset", "marble", "en");
  // 6 + 16 + 5 = 27 characters, whatever the length of the id.
  EXPECT_EQ(en.size(), std::string("asset-").size() + 16 + std::string(".json").size());
  EXPECT_EQ(en, "asset-334851b6547be0d1.json");  // the first 16 digits of the SHA-1 of "marble"
  // Removing the 5 characters of ".json" and adding ".vi.json" gives
  // "asset-334851b6547be0d1.vi.json".
  EXPECT_EQ(ElementTreeCache::fileNameFor("asset", "marble", "vi"), en.substr(0, en.size() - 5) + ".vi.json");
  await(tree.write("asset", "marble", "vi", nlohmann::ordered_json{{"id", "marble"}}));
  EXPECT_EQ(await(tree.read("asset", "marble", "vi")), (nlohmann::json{{"id", "marble"}}));
  // Languages do not stand in for each other: the "vi" record just written is not given for "en".
  EXPECT_FALSE(await(tree.read("asset", "marble", "en")));
  const fs::path dir = data() / "elements" / "tree";
  EXPECT_EQ(filesUnder(dir), 1u);  // no temporary file left
  // Valid JSON but not an object; the next case is not JSON at all. Both must read as no record,
  // without an exception.
  put(dir / en, "[1, 2]");
  EXPECT_FALSE(await(tree.read("asset", "marble", "en")));
  put(dir / en, "{not json");
  EXPECT_FALSE(await(tree.read("asset", "marble", "en")));
}

TEST_F(InsertElementTest, TreeCacheFailuresAreLoggedAndTheFolderIsSoughtAgain) {
  // A file where the folder should be: no folder, a log line, nothing raised.
  put(data() / "elements", "in the way");
  EXPECT_FALSE(await(tree.read("asset", "marble", "en")));
  EXPECT_TRUE(logged("element tree cache unavailable: "));
  // Still blocked, so this write must return quietly without storing anything.
  await(tree.write("asset", "marble", "en", nlohmann::ordered_json{{"id", "marble"}}));
  // Once the way is clear the next call finds the folder.
  fs::remove(data() / "elements");
  // The same cache object is used, which shows that the earlier failure was not remembered.
  await(tree.write("asset", "marble", "en", nlohmann::ordered_json{{"id", "marble"}}));
  EXPECT_EQ(await(tree.read("asset", "marble", "en")), (nlohmann::json{{"id", "marble"}}));
  // A folder standing on the record's name: the rename fails, the temporary file goes.
  const fs::path dir = data() / "elements" / "tree";
  const std::string name = ElementTreeCache::fileNameFor("asset", "granite", "en");
  // The directory is not empty, and a file cannot be renamed over it, so the write fails after the
  // temporary file has been made.
  fs::create_directories(dir / name / "inside");
  await(tree.write("asset", "granite", "en", nlohmann::ordered_json{{"id", "granite"}}));
  EXPECT_TRUE(logged("element tree cache write failed: "));
  EXPECT_EQ(filesUnder(dir), 1u);  // the marble record only
}

}  // namespace
}  // namespace kestrune
