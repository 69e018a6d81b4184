/*
 * Checks the way of filter maps from a fake archive into the process-wide FilterMapStore and back
 * out as assets. Each test builds its "smartFilters" JSON by hand, registers it through a reader
 * that records the requested paths, and then looks at the store, the log and the assets. Since the
 * store outlives a single test, the map bytes are made unique for each test.
 */
#include "app/imaging/filters/smart_filter_maps.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/core/sha1.h"
#include "app/imaging/filters/filter_map_store.h"
#include "toolkit/core/json_text.h"
#include "toolkit/testing/captured_log.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Bytes no other test puts into the process-wide store.
Bytes uniqueBytes(const std::string& tag) {
  // The running test's name is part of the text, so the same tag gives different bytes, and so a
  // different key, in another test.
  const std::string text = "filter map bytes for " + tag + " of " +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return Bytes(text.begin(), text.end());
}
std::string smartFilterMapsKeyOf(const Bytes& b) { return Sha1::hexOf(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }
AssetBytes shared(const Bytes& b) { return std::make_shared<const Bytes>(b); }
std::string pathOf(const std::string& key) { return "assets/filtermap_" + key + ".png"; }

// An archive of named entries, counting what was asked for.
struct Archive {
  std::map<std::string, AssetBytes> entries;
  std::vector<std::string> asked;
  // The reader captures this, so the Archive must outlive it and must not be moved while the
  // reader is in use.
  LayerAssetReader reader() {
    return [this](const std::string& path) -> AssetBytes {
      // Recorded before the lookup, so requests for absent entries count too.
      asked.push_back(path);
      const auto it = entries.find(path);
      return it == entries.end() ? nullptr : it->second;
    };
  }
};

ordered_json filterEntry(const std::string& id, ordered_json values) {
  return ordered_json{{"id", id}, {"kind", "filter"}, {"specId", "displace"}, {"values", std::move(values)}};
}

// Covers the full round trip: two references to one map cause one read, the bytes come back
// unchanged, and saving yields one asset although two entries name the key.
TEST(SmartFilterMaps, RegisterReadsEachReferencedMapOnceAndSavingWritesItBack) {
  FilterMapStore& store = FilterMapStore::instance();
  const Bytes map = uniqueBytes("map");
  const std::string key = smartFilterMapsKeyOf(map);
  Archive archive;
  archive.entries[pathOf(key)] = shared(map);
  // Besides the real key this holds strings that must not be read: plain text, 40 capital letters,
  // an entry that is no object, and an entry whose "values" is the key itself and not an object.
  const ordered_json stored = ordered_json::array(
      {filterEntry("f1", {{"map", key}, {"scale", 10}, {"label", "not a key"}, {"upper", std::string(40, 'A')}}),
       filterEntry("f2", {{"again", key}}), "not an entry", ordered_json{{"id", "x"}, {"values", key}}});
  // Stops the test if the map is already held, since no read would happen then and the count below
  // would mean nothing.
  ASSERT_FALSE(store.contains(key));
  registerSmartFilterMaps(stored, archive.reader());
  EXPECT_EQ(archive.asked, std::vector<std::string>{pathOf(key)});  // the second reference finds it held
  ASSERT_TRUE(store.contains(key));
  EXPECT_EQ(*store.bytesOf(key), map);

  // Saving: every entry kind takes part through its written "values".
  const SmartFilterList entries = smartFiltersFromJson(stored);
  const AssetMap assets = smartFilterMapAssets(entries);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets.entries()[0].first, pathOf(key));
  EXPECT_EQ(*assets.entries()[0].second, map);

  // Registering again reads nothing.
  archive.asked.clear();
  registerSmartFilterMaps(stored, archive.reader());
  EXPECT_TRUE(archive.asked.empty());
}

// Puts each way a map can fail to load into one entry, which also shows that one failure does not
// stop the values after it.
TEST(SmartFilterMaps, MissingDamagedAndMismatchedMapsStayOutOfTheStore) {
  FilterMapStore& store = FilterMapStore::instance();
  const std::string missing = smartFilterMapsKeyOf(uniqueBytes("missing"));
  const Bytes wrong = uniqueBytes("wrong");
  const std::string claimed = smartFilterMapsKeyOf(uniqueBytes("claimed"));
  // It has the length of a key, 40 characters, but "g" is no hexadecimal digit.
  const std::string notAKey = std::string(39, 'd') + "g";  // never read
  const std::string unreadable = smartFilterMapsKeyOf(uniqueBytes("unreadable"));
  Archive archive;
  archive.entries[pathOf(claimed)] = shared(wrong);  // an entry whose bytes have another digest
  const ordered_json stored = ordered_json::array(
      {filterEntry("f1", {{"a", missing}, {"b", claimed}, {"c", notAKey}, {"d", unreadable}})});
  // An unreadable entry: the reader throws for it.
  const LayerAssetReader reader = [&](const std::string& path) -> AssetBytes {
    // Thrown before the archive is asked, which is why this path is not in the asked list at the
    // end.
    if (path == pathOf(unreadable)) throw std::runtime_error("bad zip entry");
    return archive.reader()(path);
  };
  toolkit::testing::CapturedLog log;
  registerSmartFilterMaps(stored, reader);
  EXPECT_FALSE(store.contains(missing));
  EXPECT_FALSE(store.contains(claimed));
  // The refused bytes must not be stored under their own digest either.
  EXPECT_FALSE(store.contains(smartFilterMapsKeyOf(wrong)));
  EXPECT_FALSE(store.contains(unreadable));
  EXPECT_TRUE(log.contains("registerSmartFilterMaps: map " + unreadable + " not loaded - bad zip entry"));
  EXPECT_TRUE(log.contains("registerSmartFilterMaps: map " + claimed + " not loaded - its bytes have the digest " +
                           smartFilterMapsKeyOf(wrong)));
  EXPECT_FALSE(log.contains(missing));  // absent entries are skipped quietly
  EXPECT_EQ(archive.asked, (std::vector<std::string>{pathOf(missing), pathOf(claimed)}));

  // Saving such a layer writes the entries but no map.
  EXPECT_TRUE(smartFilterMapAssets(smartFiltersFromJson(stored)).empty());
}

TEST(SmartFilterMaps, ValuesThatAreNotListsOrObjectsDoNothing) {
  Archive archive;
  // In turn: null, an object where a list is expected, a string, and a list whose entry has an
  // array as "values". The first three fail the list check, the last fails the object check.
  for (const char* raw : {"null", R"({"values":{}})", R"("x")", R"([{"values":["0000000000000000000000000000000000000000"]}])"}) {
    registerSmartFilterMaps(toolkit::parseJsonText<ordered_json>(raw), archive.reader());
  }
  EXPECT_TRUE(archive.asked.empty());
}

}  // namespace
}  // namespace kestrune
