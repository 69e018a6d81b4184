/*
 * Exercises the lazy binding of engine exports, mostly against a small fake library at
 * FAKE_ENGINE_PATH and once against the built engine at CORVANE_ENGINE_PATH. Tests that need a
 * library construct their own EngineLibrary and pass it to an EngineExports, so open and bound
 * state stays within the test. Only the last test touches the process-wide instance, whose state
 * lasts for the rest of the process.
 */
#include "app/viewer_client/bindings/engine_exports.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/viewer_client/bindings/value_types.h"

using namespace kestrune::viewer;

TEST(EngineExports, AMissingExportFailsOnlyItsOwnCallAndSaysWhich) {
  EngineLibrary library{FAKE_ENGINE_PATH};
  EngineExports exports{library};
  EXPECT_EQ(exports.Engine_getSupportedFeatureLevel(nullptr), 3);
  // The second attempt shows that a failed lookup leaves the cell empty: the call has to search
  // again and throw the same error, not jump through a cached null address.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      exports.Engine_createScene(nullptr);
      FAIL() << "expected a lookup failure";
    } catch (const toolkit::NativeSymbolError& e) {
      EXPECT_EQ(e.symbol(), "Engine_createScene");
      EXPECT_NE(std::string(e.what()).find("Engine_createScene"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(exports.Engine_createScene.isBound());
  }
  // The failed lookups must leave the library open and the already bound neighbour callable.
  EXPECT_EQ(exports.Engine_getSupportedFeatureLevel(nullptr), 3);
  EXPECT_TRUE(exports.Engine_getSupportedFeatureLevel.isBound());
}

TEST(EngineExports, NothingIsLookedUpBeforeItsFirstCall) {
  EngineLibrary library{"/nonexistent/libcorvane_engine.so"};
  EngineExports exports{library};  // would throw here if binding were eager
  EXPECT_FALSE(library.isOpen());
  EXPECT_FALSE(exports.RenderThread_create.isBound());
  // The path does not exist, so the failure comes from opening the library, before any symbol is
  // searched for.
  EXPECT_THROW(exports.RenderThread_create(), toolkit::NativeLibraryError);
}

TEST(EngineExports, ALibraryThatAppearsLaterIsPickedUpWithoutARestart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path target = std::filesystem::path(dir.path().toStdString()) / "libengine_later.so";
  EngineLibrary library{target.string()};
  EngineExports exports{library};
  // The failed open leaves the library pointer null, so the same objects can retry once the file
  // has been copied into place.
  EXPECT_THROW(exports.Engine_getSupportedFeatureLevel(nullptr), toolkit::NativeLibraryError);
  std::filesystem::copy_file(FAKE_ENGINE_PATH, target);
  EXPECT_EQ(exports.Engine_getSupportedFeatureLevel(nullptr), 3);
}

TEST(EngineExports, SwapChainFlagsAreReadFromTheLibrary) {
  EngineLibrary library{FAKE_ENGINE_PATH};
  EngineExports exports{library};
  EXPECT_EQ(exports.TSWAP_CHAIN_CONFIG_TRANSPARENT(), 1u);
  EXPECT_EQ(exports.TSWAP_CHAIN_CONFIG_READABLE(), 2u);
  EXPECT_EQ(exports.TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER(), 32u);
  EXPECT_EQ(exports.TSWAP_CHAIN_CONFIG_TRANSPARENT() | exports.TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER(), 33u);
}

TEST(EngineExports, AMatrixCrossesByValueInColumnMajorOrder) {
  EngineLibrary library{FAKE_ENGINE_PATH};
  EngineExports exports{library};
  Matrix4 m = Matrix4::translationValues(1, 2, 3);
  // An off-diagonal value exposes a transposed copy, which would put the 7 at element 4 and the
  // translation at elements 3, 7 and 11.
  m.at(1, 0) = 7;  // row 1, column 0: element 1
  double out[16] = {};
  // The fake treats the camera pointer as a buffer and writes 16 doubles through it, so `out` must
  // hold at least that many.
  exports.Camera_setModelMatrix(reinterpret_cast<TCamera*>(out), matrix4ToDouble4x4(m));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(out[k], m.m[k]) << k;
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[12], 1);
  EXPECT_EQ(out[13], 2);
  EXPECT_EQ(out[14], 3);
}

// Every bound name has its type from the engine's public header (a name the header lacks
// does not compile); the built library must export each of them.
TEST(EngineExports, TheBuiltEngineLibraryExportsEveryBoundName) {
  EngineLibrary library{CORVANE_ENGINE_PATH};
  const std::vector<const char*> names = boundExportNames();
  ASSERT_EQ(names.size(), boundExportCount() + boundFlagCount());
  for (const char* name : names) {
    // Reset for each name, so a throwing lookup also fails the null check, while the loop goes on
    // to report every missing export.
    void* address = nullptr;
    EXPECT_NO_THROW(address = library.lookup(name)) << name;
    EXPECT_NE(address, nullptr) << name;
  }
  EngineExports exports{library};
  EXPECT_EQ(exports.TSWAP_CHAIN_CONFIG_READABLE(), 2u);
}

TEST(EngineExports, TheClientBindsExactlyItsListedExports) {
  EXPECT_EQ(boundExportCount(), 178u);
  EXPECT_EQ(boundFlagCount(), 3u);
}

TEST(EngineLibrary, TheSharedLocationIsFixedOnceInUse) {
  // Calling shared() is enough to fix the location, even though no library file has been opened
  // yet.
  EngineLibrary::shared();
  EXPECT_THROW(EngineLibrary::setSharedLocation("other"), std::logic_error);
}
