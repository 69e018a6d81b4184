/*
 * Loads contour libraries from files in the test's data directory and checks which items are kept,
 * what they hold and how often listeners are told. One test reads a file that mixes good and bad
 * entries, the other has no file at all.
 */
#include "app/services/contour/user_contour_library.h"

#include <gtest/gtest.h>

#include "app/core/storage_test_support.h"

namespace kestrune {
namespace {

using nlohmann::ordered_json;
using testing::await;

class UserContourLibraryTest : public testing::StorageTest {};

TEST_F(UserContourLibraryTest, ReadsUserIdsOnlyFirstOneWinsAndNotifiesOnce) {
  // Two of the seven entries survive: the first "user:glow" and "user:flat". The others lack the
  // exact prefix, repeat an id, have a number as name or are no object. An empty name and a
  // contour of the wrong shape do not disqualify an item.
  put(data() / "contours" / "library.json", R"({"contours": [
      {"id": "user:glow", "name": "Glow", "contour": {"pts": [0, 0, 0.5, 0.8, 1, 1]}},
      {"id": "glow", "name": "No prefix"},
      {"id": "User:glow", "name": "Wrong case"},
      {"id": "user:glow", "name": "Second glow"},
      {"id": "user:bad", "name": 7},
      "not an object",
      {"id": "user:flat", "name": "", "contour": [1, 2]}
    ], "other": 1})");
  JsonFileStore store("contours", "library.json");
  UserContourLibrary library(store);
  int told = 0;
  auto listening = library.addListener([&] { ++told; });
  // Constructing the library reads nothing; items appear only after load().
  EXPECT_TRUE(library.items().empty());
  toolkit::SharedFuture<bool> first = library.load();
  // Called before the first load is awaited, so the single notification below covers both calls.
  toolkit::SharedFuture<bool> second = library.load();
  await(first.get());
  await(second.get());
  EXPECT_EQ(told, 1);
  ASSERT_EQ(library.items().size(), 2u);
  const UserContour& glow = library.items()[0];
  EXPECT_EQ(glow.id, "user:glow");
  EXPECT_EQ(glow.name, "Glow");
  EXPECT_EQ(glow.contour.id(), std::optional<std::string>("user:glow"));
  // Six numbers make three points of x and y.
  EXPECT_EQ(glow.contour.points().size(), 3u);
  // An unreadable curve is the linear one, under the item's id.
  const UserContour& flat = library.items()[1];
  EXPECT_EQ(flat.name, "");
  EXPECT_TRUE(flat.contour.isLinear());
  EXPECT_EQ(flat.contour.id(), std::optional<std::string>("user:flat"));
  // Written back, the item reads the same.
  const ordered_json written = glow.toJson();
  EXPECT_EQ(written["id"], "user:glow");
  EXPECT_EQ(written["contour"]["id"], "user:glow");
  // Equality covers the id, the name and the curve, so the round trip loses none of them.
  EXPECT_EQ(UserContour::fromJson(written), glow);
}

TEST_F(UserContourLibraryTest, AMissingFileLeavesTheLibraryEmptyAndStillNotifies) {
  JsonFileStore store("contours", "library.json");
  UserContourLibrary library(store);
  int told = 0;
  auto listening = library.addListener([&] { ++told; });
  // No file was put in place, yet the load completes and counts as loaded.
  await(library.load().get());
  EXPECT_TRUE(library.isLoaded());
  EXPECT_TRUE(library.items().empty());
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace kestrune
