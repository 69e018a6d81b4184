/*
 * Runs VellicorRecents against a real list file in the fixture's data folder, comparing the
 * returned lists with what the file then holds. Since load checks the disk, a path must exist as a
 * file to survive in a list, so the tests create their projects first. Damaged or oddly shaped
 * lists are written straight to the file, bypassing the store.
 */
#include "app/services/vellicor/vellicor_recents.h"

#include <gtest/gtest.h>

#include "app/core/json_file_store.h"
#include "app/core/storage_test_support.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

using testing::await;
namespace fs = std::filesystem;

class VellicorRecentsTest : public testing::StorageTest {
 protected:
  fs::path listFile() const { return data() / "vellicor" / "recents.json"; }
  std::string project(const std::string& name) {
    const fs::path p = root_ / "projects" / (name + ".vellicor");
    put(p, "x");
    return p.string();
  }
  nlohmann::json stored() const { return toolkit::parseJsonText<nlohmann::json>(get(listFile())); }

  // Declared before recents_, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse.
  JsonFileStore store_{"vellicor", "recents.json"};
  VellicorRecents recents_{store_};
};

TEST_F(VellicorRecentsTest, AddPutsFirstMovesRepeatsAndKeepsTen) {
  std::vector<std::string> paths;
  for (int i = 0; i < 11; ++i) paths.push_back(project("p" + std::to_string(i)));
  for (int i = 0; i < 4; ++i) await(recents_.add(paths[i]));
  EXPECT_EQ(await(recents_.load()), (std::vector<std::string>{paths[3], paths[2], paths[1], paths[0]}));
  // the third one moves to the front, the length stays
  EXPECT_EQ(await(recents_.add(paths[1])), (std::vector<std::string>{paths[1], paths[3], paths[2], paths[0]}));
  // The list is now 1, 3, 2, 0. Seven more adds would make eleven, so paths[0] at the tail falls
  // off.
  for (int i = 4; i < 11; ++i) await(recents_.add(paths[i]));
  const std::vector<std::string> list = await(recents_.load());
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), paths[10]);
  EXPECT_EQ(std::find(list.begin(), list.end(), paths[0]), list.end());  // the oldest went
  EXPECT_EQ(stored()["paths"].get<std::vector<std::string>>(), list);
  EXPECT_EQ(await(recents_.remove(paths[10])).front(), paths[9]);
  EXPECT_EQ(stored()["paths"].size(), 9u);
}

TEST_F(VellicorRecentsTest, LoadCleansRepeatsAndMissingFilesAndWritesBack) {
  const std::string a = project("a"), b = project("b");
  const std::string gone = (root_ / "projects" / "gone.vellicor").string();
  put(listFile(), nlohmann::json({{"paths", {a, gone, b, a}}}).dump());
  EXPECT_EQ(await(recents_.load()), (std::vector<std::string>{a, b}));
  EXPECT_EQ(stored()["paths"], nlohmann::json({a, b}));

  // Items that are not strings are skipped, and leave the file only when it is written anyway.
  put(listFile(), nlohmann::json({{"paths", {a, 7, b}}}).dump());
  EXPECT_EQ(await(recents_.load()), (std::vector<std::string>{a, b}));
  EXPECT_EQ(stored()["paths"], nlohmann::json({a, 7, b}));
  // With b gone the cleaned list {a} differs from the stored strings {a, b}, so load writes, and
  // the 7 disappears with it.
  fs::remove(b);
  EXPECT_EQ(await(recents_.load()), (std::vector<std::string>{a}));
  EXPECT_EQ(stored()["paths"], nlohmann::json({a}));
}

TEST_F(VellicorRecentsTest, OtherShapesLoadEmpty) {
  // Each text parses as an object, so it is the check of "paths" that yields the empty list:
  // missing, a string, then an object.
  for (const std::string& text : {std::string(R"({"other": 1})"), std::string(R"({"paths": "x"})"),
                                  std::string(R"({"paths": {"a": 1}})")}) {
    put(listFile(), text);
    EXPECT_TRUE(await(recents_.load()).empty()) << text;
  }
  fs::remove(listFile());
  EXPECT_TRUE(await(recents_.load()).empty());
}

TEST_F(VellicorRecentsTest, UnreadableFileIsLeftAloneAndSaveFailuresOnlyLog) {
  const std::string a = project("a");
  // Both the list and its .bak are damaged, so neither copy can be parsed.
  put(listFile(), "{damaged");
  put(listFile().string() + ".bak", "{damaged too");
  EXPECT_TRUE(await(recents_.load()).empty());
  EXPECT_EQ(await(recents_.add(a)), (std::vector<std::string>{a}));  // the list it computed
  // The log line comes only from the catch in save, so it shows that the write was tried and
  // failed; the unchanged text below shows that the damaged file was not replaced.
  EXPECT_TRUE(logged("vellicor recents: could not save: "));
  EXPECT_EQ(get(listFile()), "{damaged");
  // resolveRecent never touches the store, so it works while the list is unreadable.
  EXPECT_EQ(await(recents_.resolveRecent(a)), a);
  EXPECT_EQ(await(recents_.resolveRecent(a + ".missing")), std::nullopt);
}

}  // namespace
}  // namespace kestrune
