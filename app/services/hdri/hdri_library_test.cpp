/*
 * Runs the library against a scripted server and a data folder, and checks the entries, the files
 * and the index it leaves behind. Each test starts from an empty in-memory library that reads
 * through the fixture's own store. serve() sets up the routes, fakeBakeOfSize() replaces the real
 * bake where only sizes or bookkeeping matter, and install() waits for the result. Index writes
 * may still be pending when a call returns, so tests let the store settle before they look at the
 * file.
 */
#include "app/services/hdri/hdri_library.h"

#include <gtest/gtest.h>

#include "app/online/polyhaven/poly_haven_test_support_test.h"
#include "app/services/hdri/env_map_codec.h"
#include "toolkit/core/json_text.h"
#include "toolkit/raster/image_codec.h"

namespace kestrune::testing {
namespace {

using nlohmann::json;

// A flat Radiance file of w x h pixels of one RGBE value.
std::string rgbeFile(int w, int h, std::array<std::uint8_t, 4> px = {128, 128, 128, 128}) {
  // The height comes before the width in the size line. With exponent byte 128, a mantissa of 128
  // stands for 128 / 256 = 0.5.
  std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
  for (int i = 0; i < w * h; ++i) s.append(reinterpret_cast<const char*>(px.data()), 4);
  return s;
}

// The name differs from the id, so an error text shows which of the two it was built from.
PolyHavenAsset assetNamed(const std::string& id) {
  PolyHavenAsset a;
  a.id = id;
  a.name = "Name of " + id;
  a.authors = {"Ann", "Bo"};
  return a;
}

class HdriLibraryTest : public PolyHavenTest {
 protected:
  void SetUp() override {
    PolyHavenTest::SetUp();
    // The library is one per process, so whatever an earlier test left in it is dropped here.
    HdriLibrary::resetForTesting(&store_);
  }
  void TearDown() override {
    // Pending writes finish while the folder and the store still exist. The reset after it makes
    // the library let go of store_, which dies with the fixture.
    await(JsonFileStore::settle());
    HdriLibrary::resetForTesting();
    PolyHavenTest::TearDown();
  }
  // Serves the asset's file list and HDR files at the given resolutions.
  void serve(const std::string& id, const std::vector<std::string>& resolutions, std::string body = rgbeFile(8, 4),
             std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    server_.route("GET", "/files/" + id, ScriptedResponse{.body = fileList(id, resolutions)});
    for (const auto& r : resolutions) {
      server_.route("GET", "/dl/" + id + "_" + r + ".hdr", ScriptedResponse{.body = body, .delay = delay});
    }
  }
  // Bakes to files of `size` bytes in all (blob size - 1 and a 1-byte JPEG).
  void fakeBakeOfSize(std::int64_t size) {
    // The download still takes place; its bytes are ignored. `size` must be at least 1: 10 gives a
    // blob of 9 bytes and a JPEG of 1.
    HdriLibrary::debugBake = [size](std::vector<std::uint8_t>) -> QCoro::Task<HdriBakeResult> {
      co_return HdriBakeResult{std::vector<std::uint8_t>(static_cast<std::size_t>(size - 1), 7), {9}};
    };
  }
  HdriLibraryEntry install(const std::string& id, PolyHavenResolution r = PolyHavenResolution::r2k) {
    return await(HdriLibrary::install(assetNamed(id), client_, r));
  }
  std::size_t downloads() const {
    std::size_t n = 0;
    // Finding "/dl/" at position 0 is a prefix test; requests for file lists are left out of the
    // count.
    for (const auto& r : server_.requests()) n += r.path.rfind("/dl/", 0) == 0;
    return n;
  }
  json index() {
    // Without this the file could still hold the state before the last change.
    await(JsonFileStore::settle());
    return toolkit::parseJsonText<json>(get(data() / "hdris" / "library.json"));
  }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    // Entries come in key order, so the expected lists below are alphabetical and not in order of
    // install.
    for (const auto& e : await(HdriLibrary::entries())) out.push_back(e.key());
    return out;
  }

  JsonFileStore store_{"hdris", "library.json"};
};

TEST_F(HdriLibraryTest, InstallBakesBothFilesIntoTheEntryFolderAndRecordsIt) {
  serve("sunny_hill", {"1k", "2k"});
  const HdriLibraryEntry e = install("sunny_hill", PolyHavenResolution::r4k);
  const fs::path dir = data() / "hdris" / "sunny_hill_4k";
  EXPECT_EQ(e.key(), "sunny_hill@4k");
  EXPECT_EQ(e.resolution, PolyHavenResolution::r4k);  // as asked, though the file was the 2k one
  EXPECT_EQ(server_.requests().back().path, "/dl/sunny_hill_2k.hdr");
  EXPECT_EQ(e.env, (dir / "env.kenv").string());
  EXPECT_EQ(e.sky, (dir / "sky.jpg").string());
  EXPECT_EQ(e.attribution, (PolyHavenAttribution{"sunny_hill", "Name of sunny_hill", {"Ann", "Bo"}}));
  EXPECT_EQ(e.useSeq, 1);
  const auto blob = HdriLibrary::readEnvBlob(e.env);
  ASSERT_TRUE(blob);
  const auto map = hdri::decodeEnvMap(*blob);
  // The environment has a fixed size, whatever the source: the 8 x 4 picture is enlarged to 256 x
  // 128, while the sky keeps its width of 8.
  EXPECT_EQ(map.width, 256);
  EXPECT_EQ(map.height, 128);
  const std::string jpg = get(e.sky);
  EXPECT_EQ(toolkit::decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(jpg.data()), jpg.size())).image.width(), 8);
  EXPECT_EQ(e.bytes, static_cast<std::int64_t>(blob->size() + jpg.size()));
  // Nothing but the two files stays in the folder (no temporary copies).
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(dir)) names.push_back(f.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"env.kenv", "sky.jpg"}));
  const json written = index()["entries"]["sunny_hill@4k"];
  EXPECT_EQ(written, e.toJson());
  EXPECT_EQ(written["resolution"], "4k");
  EXPECT_EQ(written["attribution"]["authors"], json::array({"Ann", "Bo"}));
}

TEST_F(HdriLibraryTest, AnInstalledAssetIsOnlyMarkedUsedAgain) {
  fakeBakeOfSize(10);
  serve("a", {"1k", "2k"});
  install("a", PolyHavenResolution::r1k);
  install("a", PolyHavenResolution::r2k);
  EXPECT_EQ(downloads(), 2u);
  // The same asset at two resolutions: two entries in two folders.
  EXPECT_TRUE(fs::exists(data() / "hdris" / "a_1k" / "env.kenv"));
  EXPECT_TRUE(fs::exists(data() / "hdris" / "a_2k" / "env.kenv"));
  EXPECT_EQ(await(HdriLibrary::findAny("a"))->resolution, PolyHavenResolution::r2k);
  const HdriLibraryEntry again = install("a", PolyHavenResolution::r1k);
  EXPECT_EQ(downloads(), 2u);
  // The two installs took stamps 1 and 2, this reuse takes 3 and the touch below takes 4.
  // findAny() follows the highest stamp each time.
  EXPECT_EQ(again.useSeq, 3);
  EXPECT_EQ(await(HdriLibrary::findAny("a"))->resolution, PolyHavenResolution::r1k);
  await(HdriLibrary::touch("a@2k"));
  EXPECT_EQ(await(HdriLibrary::findAny("a"))->resolution, PolyHavenResolution::r2k);
  EXPECT_EQ(index()["entries"]["a@2k"]["useSeq"], 4);
  EXPECT_FALSE(await(HdriLibrary::findAny("b")));
}

TEST_F(HdriLibraryTest, TheLeastRecentlyUsedGoFirstAndTheNewEntryAlwaysStays) {
  // 30 and 30 fit into 64. "third" raises the total to 80, so "first" goes and 50 remain; "fourth"
  // makes it 60.
  HdriLibrary::debugByteBudget = 64;
  for (auto [id, size] : std::vector<std::pair<std::string, int>>{{"first", 30}, {"second", 30}, {"third", 20}}) {
    serve(id, {"2k"});
    fakeBakeOfSize(size);
    install(id);
  }
  serve("fourth", {"2k"});
  fakeBakeOfSize(10);
  install("fourth");  // 90 - 30 = 60 <= 64
  EXPECT_EQ(keys(), (std::vector<std::string>{"fourth@2k", "second@2k", "third@2k"}));
  EXPECT_FALSE(fs::exists(data() / "hdris" / "first_2k"));
  EXPECT_TRUE(fs::exists(data() / "hdris" / "second_2k"));
  // Touched: used more recently than "third".
  await(HdriLibrary::touch("second@2k"));
  serve("fifth", {"2k"});
  fakeBakeOfSize(70);
  // The total reaches 130. In order of use "third", "fourth" and the touched "second" go, leaving
  // 110, 100 and then 70. That is still above 64, but only the new entry is left.
  install("fifth");
  EXPECT_EQ(keys(), (std::vector<std::string>{"fifth@2k"}));
  EXPECT_EQ(index()["entries"].size(), 1u);
  EXPECT_TRUE(fs::exists(data() / "hdris" / "fifth_2k" / "env.kenv"));
}

TEST_F(HdriLibraryTest, AFailedInstallLeavesNothingBehind) {
  serve("broken", {"2k"}, "not a radiance file");
  // The real bake runs here, so its exception has to come back from the worker with its type
  // intact. The folder existed by then and must be gone again.
  EXPECT_THROW(install("broken"), hdri::HdrFormatException);
  EXPECT_FALSE(fs::exists(data() / "hdris" / "broken_2k"));
  serve("gone", {"2k"});
  // Takes the place of the route that serve() has just set for the same path.
  server_.route("GET", "/dl/gone_2k.hdr", ScriptedResponse{.status = 404});
  try {
    install("gone");
    ADD_FAILURE();
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Download answered 404");
  }
  EXPECT_FALSE(fs::exists(data() / "hdris" / "gone_2k"));
  // The list offers the asset, but not as an .hdr file, so the install ends before any download.
  server_.route("GET", "/files/exr_only", ScriptedResponse{.body = R"({"hdri": {"2k": {"exr": {"url": "u"}}}})"});
  try {
    install("exr_only");
    ADD_FAILURE();
  } catch (const PolyHavenException& e) {
    EXPECT_EQ(std::string(e.what()), "Name of exr_only publishes no .hdr file");
  }
  EXPECT_TRUE(keys().empty());
}

TEST_F(HdriLibraryTest, UnsafeIdsAreRefusedBeforeDiskOrNetwork) {
  for (const std::string id : {"../outside", "a/b", ""}) {
    EXPECT_THROW(install(id), PolyHavenException) << id;
  }
  EXPECT_EQ(server_.requestCount(), 0u);
  // "hdris/../outside_2k" would have ended up here.
  EXPECT_FALSE(fs::exists(data() / "outside_2k"));
  EXPECT_FALSE(fs::exists(data() / "hdris"));
}

TEST_F(HdriLibraryTest, OverlappingInstallsOfOneKeyShareOneRun) {
  fakeBakeOfSize(10);
  // The delay keeps the first download under way while the second install starts.
  serve("shared", {"2k"}, rgbeFile(2, 1), std::chrono::milliseconds(200));
  auto a = HdriLibrary::install(assetNamed("shared"), client_, PolyHavenResolution::r2k);
  auto b = HdriLibrary::install(assetNamed("shared"), client_, PolyHavenResolution::r2k);
  const HdriLibraryEntry first = await(std::move(a));
  const HdriLibraryEntry second = await(std::move(b));
  // Equality covers useSeq too: had the second call found a finished entry and marked it used, its
  // stamp would be higher.
  EXPECT_EQ(first, second);
  EXPECT_EQ(downloads(), 1u);
  EXPECT_TRUE(fs::exists(first.env));
}

TEST_F(HdriLibraryTest, TheIndexReadsBackAndSkipsEntriesItCannotUse) {
  // The folder that "hdris/../victim_2k" leads to, the one the "escape" entry below would name.
  const fs::path victim = data() / "victim_2k";
  put(victim / "keep.txt", "mine");
  auto entry = [](std::string id, std::string res, int seq) {
    return json{{"assetId", id}, {"resolution", res}, {"env", "/e"}, {"sky", "/s"},
                {"attribution", {{"assetId", id}, {"name", "N"}, {"authors", json::array()}}},
                {"bytes", 5}, {"useSeq", seq}};
  };
  json bad = entry("x", "2k", 1);
  // Each of these lacks one required field: here the sky path, below the attribution's asset id.
  bad.erase("sky");
  json noAttribution = entry("y", "2k", 1);
  noAttribution["attribution"] = {{"name", "N"}};
  put(data() / "hdris" / "library.json",
      json{{"entries",
            {{"wrong_key_ignored", entry("kept", "1k", 7)},
             {"eight", entry("big", "8k", 8)},
             {"escape", entry("../victim", "2k", 9)},
             {"bad", bad},
             {"noatt", noAttribution},
             {"other", entry("other", "4k", 3)}}}}
          .dump());
  // Both are listed under the key made from their fields, not the one in the file. The resolution
  // "8k", the unsafe id and the two incomplete entries are dropped.
  EXPECT_EQ(keys(), (std::vector<std::string>{"kept@1k", "other@4k"}));
  EXPECT_EQ(await(HdriLibrary::findAny("kept"))->useSeq, 7);
  // The entry was never taken in, so its key is unknown and nothing is deleted.
  await(HdriLibrary::remove("../victim@2k"));
  EXPECT_TRUE(fs::exists(victim / "keep.txt"));
  // New stamps continue after the highest one of the entries kept.
  fakeBakeOfSize(4);
  serve("new_one", {"2k"});
  // The highest stamp kept is 7. The dropped entries with 8 and 9 do not count.
  EXPECT_EQ(install("new_one").useSeq, 8);
}

TEST_F(HdriLibraryTest, AnUnreadableIndexLeavesTheLibraryEmptyAndReadOnly) {
  put(data() / "hdris" / "library.json", "{ broken");
  fakeBakeOfSize(4);
  serve("a", {"2k"});
  // Works in memory as usual; the install and the removal both reach save(), which returns without
  // writing.
  install("a");
  await(HdriLibrary::remove("a@2k"));
  await(JsonFileStore::settle());
  EXPECT_EQ(get(data() / "hdris" / "library.json"), "{ broken");
}

TEST_F(HdriLibraryTest, RemovingDeletesTheFolderAndAnUnknownKeyWritesNothing) {
  fakeBakeOfSize(4);
  serve("a", {"2k"});
  install("a");
  await(JsonFileStore::settle());
  const auto stamp = fs::last_write_time(data() / "hdris" / "library.json");
  // An unknown key returns before save(), so the time of the last write must not move.
  await(HdriLibrary::remove("nothing@2k"));
  await(JsonFileStore::settle());
  EXPECT_EQ(fs::last_write_time(data() / "hdris" / "library.json"), stamp);
  await(HdriLibrary::remove("a@2k"));
  EXPECT_FALSE(fs::exists(data() / "hdris" / "a_2k"));
  // An empty object, not null, so the index can be read back as a library without entries.
  EXPECT_EQ(index()["entries"], json::object());
}

TEST_F(HdriLibraryTest, ReadingABlobThatIsMissingOrUnreadable) {
  EXPECT_FALSE(HdriLibrary::readEnvBlob((data() / "none.kenv").string()));
  // Asked before the second read, since a warning from that one would be found as well.
  EXPECT_FALSE(logged("HdriLibrary: cannot read"));
  // A folder exists but cannot be read as a file, which takes the path that logs.
  fs::create_directories(data() / "folder.kenv");
  EXPECT_FALSE(HdriLibrary::readEnvBlob((data() / "folder.kenv").string()));
  EXPECT_TRUE(logged("HdriLibrary: cannot read " + (data() / "folder.kenv").string() + " ("));
}

}  // namespace
}  // namespace kestrune::testing
