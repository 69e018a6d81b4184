/*
 * Exercises the texture cache with real files in a temporary folder, a clock moved by hand and a
 * listener that counts notifications. The cache is one object for the whole process, so the
 * fixture empties it before and after each test. Sizes of the test pictures show which source an
 * image came from, as a painted one is 512 wide. Because loads start at once, isLoading right
 * after a call shows whether that call began one.
 */
#include "app/services/effects/material_texture_cache.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/services/effects/layer_effect_renderer.h"
#include "app/services/patterns/seamless_tile.h"
#include "app/services/patterns/user_pattern_store.h"
#include "toolkit/raster/image_codec.h"
#include "toolkit/raster/rgba_image.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using toolkit::testing::await;
using toolkit::testing::pumpUntil;

std::vector<std::uint8_t> texturePng(int width, int height, std::uint8_t red = 200) {
  toolkit::RgbaImage image(width, height);
  image.fill({red, 10, 20, 255});
  return toolkit::encodePng(image);
}

void writeBytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  // The stream is closed when the function returns, so the bytes are on disk before a test starts
  // its load.
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Success gives the text "no failure", so a check for an expected message fails readably when the
// load unexpectedly works.
std::string failureOf(QCoro::Task<toolkit::Image>&& task) {
  try {
    await(std::move(task));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

struct MaterialTextureCacheTest : ::testing::Test {
  MaterialTextureCache& cache = MaterialTextureCache::instance();
  QTemporaryDir dir;
  fs::path root;
  std::int64_t clock = 1'000'000'000;
  int notified = 0;
  std::size_t listener = 0;

  void SetUp() override {
    // Earlier tests in the process may have left images or failures in the shared cache.
    cache.resetForTesting();
    root = dir.path().toStdString();
    fs::create_directories(root / "assets");
    cache.setAssetRootForTesting(root);
    // The lambda reads the member at each call, so a test moves time by adding to clock.
    cache.setClockForTesting([this] { return clock; });
    listener = cache.addListener([this] { ++notified; });
  }
  void TearDown() override {
    // The listener and the clock both hold this fixture's address. The reset drops the clock but
    // not listeners, so both calls are needed before the fixture is destroyed.
    cache.removeListener(listener);
    cache.resetForTesting();
  }
};

TEST(MaterialTexturePaths, FormsAreToldApartInOrder) {
  const std::string hex(64, 'a');
  // "Library:x" shows that the prefix test is case-sensitive; such a path is handled as an asset
  // key.
  struct Case {
    std::string path;
    bool library, cloud;
  } cases[] = {{"library:D:/textures/oak.png", true, false},
               {"cloud:abc", false, true},
               {"user:" + hex, false, false},
               {"assets/textures/oak.png", false, false},
               {"Library:x", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(MaterialTextureCache::isLibraryPath(c.path), c.library) << c.path;
    EXPECT_EQ(MaterialTextureCache::isCloudPath(c.path), c.cloud) << c.path;
  }
  EXPECT_EQ(MaterialTextureCache::cloudElementId("cloud:abc"), "abc");
}

TEST(MaterialTextureProcedural, ThePainterIsChosenByWordsOfThePath) {
  // Comparing every byte works because each painter draws from a fixed seed.
  auto same = [](const std::string& a, const std::string& b) {
    const toolkit::Image x = MaterialTextureCache::generateProcedural(a);
    const toolkit::Image y = MaterialTextureCache::generateProcedural(b);
    return x.straightBytes() == y.straightBytes();
  };
  const toolkit::Image oak = MaterialTextureCache::generateProcedural("assets/textures/Wood_Oak_Albedo.jpg");
  EXPECT_EQ(oak.width(), 512);
  EXPECT_EQ(oak.height(), 512);
  // The same words give the same picture, whatever else the path says.
  EXPECT_TRUE(same("assets/textures/Wood_Oak_Albedo.jpg", "WOOD_OAK"));
  // "black_marble" does not contain "marble_black", so it reaches the black painter through the
  // second half of the condition.
  EXPECT_TRUE(same("black_marble.png", "marble_white_black.png"));
  EXPECT_TRUE(same("dark_walnut.jpg", "wood_walnut"));
  // Neither path holds one of the painter words, so both become grey noise.
  EXPECT_TRUE(same("oak.png", "user:" + std::string(64, 'A')));
  EXPECT_FALSE(same("wood_oak", "wood"));
  EXPECT_FALSE(same("marble", "marble_black"));
  EXPECT_FALSE(same("wood", "oak.png"));

  // Each picture keeps near its base colour: grey noise, light oak, black marble.
  auto mean = [](const toolkit::Image& image) {
    const std::vector<std::uint8_t> px = image.straightBytes();
    double r = 0, g = 0, b = 0;
    // Pixels are four bytes wide; the sum skips the fourth, and dividing the byte count by 4 gives
    // the number of pixels.
    for (std::size_t i = 0; i < px.size(); i += 4) r += px[i], g += px[i + 1], b += px[i + 2];
    const double n = px.size() / 4.0;
    return std::array<double, 3>{r / n, g / n, b / n};
  };
  const auto noise = mean(MaterialTextureCache::generateProcedural("oak.png"));
  // Specks shift the grey by up to 0.175 either way at half opacity, so they nearly cancel out and
  // the mean stays close to 136.
  for (double c : noise) EXPECT_NEAR(c, 0x88, 4);
  const auto wood = mean(oak);
  EXPECT_GT(wood[0], wood[2] + 30);  // warm
  const auto black = mean(MaterialTextureCache::generateProcedural("black_marble.png"));
  // The base red is 0x2C = 44; the pale veins raise the mean, and the bound of 90 leaves room for
  // them.
  EXPECT_LT(black[0], 90);
}

TEST_F(MaterialTextureCacheTest, AnAssetLoadsFromTheAssetsFolderAndAMissingOneIsPainted) {
  // Unequal sides would reveal a swapped width and height.
  writeBytes(root / "assets/textures/red.png", texturePng(8, 4));
  const toolkit::Image red = await(cache.ensure("assets/textures/red.png"));
  EXPECT_EQ(red.width(), 8);
  EXPECT_EQ(red.height(), 4);
  EXPECT_TRUE(cache.contains("assets/textures/red.png"));

  const toolkit::Image painted = await(cache.ensure("assets/textures/Wood_Oak_Albedo.jpg"));
  EXPECT_EQ(painted.straightBytes(),
            MaterialTextureCache::generateProcedural("assets/textures/Wood_Oak_Albedo.jpg").straightBytes());
  // The painted picture counts as a successful load and notifies as the decoded one does.
  EXPECT_EQ(notified, 2);
}

TEST_F(MaterialTextureCacheTest, AssetKeysThatLeaveTheAssetsFolderGiveTheProceduralPicture) {
  // A real picture outside the assets folder, reached by "..", an absolute key and a link.
  writeBytes(root / "outside.png", texturePng(8, 4));
  // The folder must exist before the link can be created in it.
  fs::create_directories(root / "assets/textures");
  fs::create_symlink(root / "outside.png", root / "assets/textures/link.png");
  writeBytes(root / "assets/inside.png", texturePng(3, 3));
  for (const std::string& key : {std::string("assets/../outside.png"), (root / "outside.png").string(),
                                std::string("assets/textures/link.png"), std::string("outside.png")}) {
    const toolkit::Image image = await(cache.ensure(key));
    // A width of 8 would mean that the picture outside the folder had been read.
    EXPECT_EQ(image.width(), 512) << key;
  }
  // An ordinary key under the same root still loads, so the refusals above do not come from a
  // wrong root.
  EXPECT_EQ(await(cache.ensure("assets/inside.png")).width(), 3);
}

TEST_F(MaterialTextureCacheTest, LibraryFilesAreReadWhenRegularAndFailuresWaitForClear) {
  writeBytes(root / "library/oak.png", texturePng(5, 6));
  const std::string good = "library:" + (root / "library/oak.png").string();
  EXPECT_EQ(await(cache.ensure(good)).height(), 6);

  const std::string missing = "library:" + (root / "library/none.png").string();
  const std::string message = failureOf(cache.ensure(missing));
  // Only the start of the message is compared, as the cause in parentheses comes from the file
  // reader.
  EXPECT_EQ(message.rfind("MaterialTextureUnavailable: " + missing + " is not available (", 0), 0u) << message;
  EXPECT_FALSE(cache.contains(missing));
  // Remembered: no new attempt on the next request, until clear.
  cache.requestLoad(missing);
  EXPECT_FALSE(cache.isLoading(missing));
  cache.clear();
  cache.requestLoad(missing);
  EXPECT_TRUE(cache.isLoading(missing));
  // Waits for the load to end, so that it does not finish during a later step or after the reset.
  ASSERT_TRUE(pumpUntil([&] { return !cache.isLoading(missing); }));

  // Undecodable bytes fail the same way.
  writeBytes(root / "library/junk.png", {1, 2, 3, 4});
  const std::string junk = "library:" + (root / "library/junk.png").string();
  EXPECT_NE(failureOf(cache.ensure(junk)).find("is not available"), std::string::npos);
}

TEST_F(MaterialTextureCacheTest, AFifoADeviceOrASocketIsRefusedWithoutWaiting) {
  const fs::path fifo = root / "pipe.png";
  // Opening a FIFO for reading normally blocks until a writer appears, so an attempt to read it
  // would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifoMessage = failureOf(cache.ensure("library:" + fifo.string()));
  EXPECT_NE(fifoMessage.find("not a regular file"), std::string::npos) << fifoMessage;
  // This device delivers bytes without end, so reading until the end of the file would never
  // finish.
  EXPECT_NE(failureOf(cache.ensure("library:/dev/zero")).find("not a regular file"), std::string::npos);

  const fs::path socketPath = root / "s.png";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and one byte is held back from the copy, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  // Binding is what creates the socket's entry in the file system.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_NE(failureOf(cache.ensure("library:" + socketPath.string())).find("is not available"), std::string::npos);
  ::close(fd);

  // An asset that is a FIFO inside the assets folder is painted, not waited on.
  ASSERT_EQ(::mkfifo((root / "assets/pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(await(cache.ensure("assets/pipe.png")).width(), 512);
}

TEST_F(MaterialTextureCacheTest, UserPatternsComeFromTheStore) {
  // The pattern store is a separate object that the fixture does not empty, so the absent and the
  // registered pattern use different digits.
  const std::string absent = "user:" + std::string(64, 'b');
  EXPECT_EQ(failureOf(cache.ensure(absent)),
            "MaterialTextureUnavailable: " + absent + " is not available (user pattern not registered)");
  const std::string sha(64, 'c');
  UserPatternStore::instance().put(sha, std::make_shared<const std::vector<std::uint8_t>>(texturePng(7, 2)));
  EXPECT_EQ(await(cache.ensure("user:" + sha)).width(), 7);
}

TEST_F(MaterialTextureCacheTest, CloudFailuresHoldRequestsBackForThirtySeconds) {
  const std::string path = "cloud:abc";
  // No loader is installed yet, and the message is the same as for a loader that finds nothing.
  EXPECT_EQ(failureOf(cache.ensure(path)),
            "MaterialTextureUnavailable: cloud:abc is not available (cloud texture unavailable)");

  std::vector<std::string> asked;
  bool online = false;
  // The loader refers to local variables of the test; TearDown's reset removes it from the cache
  // once they are gone, and no load is left running by then.
  cache.setCloudLoader([&](std::string id) -> QCoro::Task<std::optional<std::vector<std::uint8_t>>> {
    asked.push_back(id);
    if (!online) co_return std::nullopt;
    co_return texturePng(4, 4);
  });
  EXPECT_NE(failureOf(cache.ensure(path)).find("cloud texture unavailable"), std::string::npos);
  ASSERT_EQ(asked, std::vector<std::string>{"abc"});

  clock += 10'000'000;
  cache.requestLoad(path);
  pumpUntil([&] { return !cache.isLoading(path); });
  EXPECT_EQ(asked.size(), 1u);  // held back
  // The clock is now 31 seconds past the failure, beyond the 30 second hold, so the loader is
  // asked a second time.
  clock += 21'000'000;
  cache.requestLoad(path);
  ASSERT_TRUE(pumpUntil([&] { return !cache.isLoading(path); }));
  EXPECT_EQ(asked.size(), 2u);
  // ensure tries at once, whatever failed before.
  online = true;
  // The second failure was recorded at the current clock value, so requestLoad would be held back
  // here; ensure does not consult that record.
  EXPECT_EQ(await(cache.ensure(path)).width(), 4);
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(notified, 1);  // never on failure
}

TEST_F(MaterialTextureCacheTest, TwoCallersShareOneLoad) {
  writeBytes(root / "library/shared.png", texturePng(3, 5));
  const std::string path = "library:" + (root / "library/shared.png").string();
  QCoro::Task<toolkit::Image> first = cache.ensure(path);
  ASSERT_TRUE(cache.isLoading(path));  // the file is read on a worker
  QCoro::Task<toolkit::Image> second = cache.ensure(path);
  // A request during a running load returns early and adds no second load.
  cache.requestLoad(path);
  const toolkit::Image a = await(std::move(first));
  const toolkit::Image b = await(std::move(second));
  EXPECT_TRUE(a.sharesPixelsWith(b));  // one decode
  // Three calls for the path led to a single notification, sent by the shared load.
  EXPECT_EQ(notified, 1);
  // A stored image starts nothing.
  cache.requestLoad(path);
  EXPECT_FALSE(cache.isLoading(path));
}

TEST_F(MaterialTextureCacheTest, SeamlessLibraryPatternsGoThroughThisCache) {
  EffectPassParts parts;
  installMaterialTextures(parts);
  writeBytes(root / "library/tile.png", texturePng(6, 6));
  const std::string key = "library:" + (root / "library/tile.png").string();
  SeamlessPatternCache& seamless = SeamlessPatternCache::instance();
  // The pattern cache is not reset by the fixture, but the temporary folder's unique name makes
  // the key new to it.
  EXPECT_FALSE(seamless.isReady(key));
  const std::optional<toolkit::Image> tile = await(seamless.ensure(key));
  ASSERT_TRUE(tile.has_value());
  EXPECT_EQ(tile->width(), 6);
  EXPECT_TRUE(seamless.isReady(key));
  // Building the tile fetched its picture through the installed source, which left it stored in
  // the texture cache too.
  EXPECT_TRUE(parts.materialTexture(key).has_value());
}

}  // namespace
}  // namespace kestrune
