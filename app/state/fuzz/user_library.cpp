// Fuzz target: a user library file as the program reads it from its data folder, the same
// bytes as each library's file in turn: gradients, contours, layer styles, text styles, looks,
// user LUTs and brand kits. Every library reads what it can and keeps the rest of the program
// up.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/json_file_store.h"
#include "app/services/catalog/brand_kit.h"
#include "app/services/catalog/user_text_style_library.h"
#include "app/services/contour/user_contour_library.h"
#include "app/services/image/user_look_library.h"
#include "app/services/image/user_lut_library.h"
#include "app/services/style/layer_style_library.h"
#include "app/state/gradient_library_state.h"
#include "toolkit/async/blocking_wait.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/testing/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

fs::path dataFolder;

// The input as the store's file, alone (no backup copy beside it).
void place(const std::string& folder, const std::string& file, const std::uint8_t* data, std::size_t size) {
  const fs::path dir = dataFolder / folder;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  toolkit::fuzzing::startGuiApplication();
  const fs::path root = toolkit::fuzzing::scratchFolder();
  toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(root));
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::InMemoryPreferences>());
  kestrune::AppDataDirectory::resetForTesting();
  kestrune::JsonFileStore probe("probe", "library.json");
  dataFolder = toolkit::blockingWait(probe.assetDirectory()).parent_path();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::JsonFileStore;
  {
    place("gradients", "library.json", data, size);
    JsonFileStore store("gradients", "library.json");
    kestrune::GradientLibraryNotifier gradients(&store);
    toolkit::blockingWait(gradients.loaded());
  }
  {
    place("contours", "library.json", data, size);
    JsonFileStore store("contours", "library.json");
    kestrune::UserContourLibrary contours(store);
    toolkit::blockingWait(contours.load().get());
  }
  {
    place("styles", "library.json", data, size);
    JsonFileStore store("styles", "library.json");
    kestrune::LayerStyleLibrary styles(store);
    toolkit::blockingWait(styles.load().get());
  }
  {
    place("text_styles", "library.json", data, size);
    JsonFileStore store("text_styles", "library.json");
    kestrune::UserTextStyleLibrary textStyles(store);
    toolkit::blockingWait(textStyles.load().get());
  }
  {
    place("user_looks", "library.json", data, size);
    JsonFileStore store("user_looks", "library.json");
    kestrune::UserLookLibrary looks(store);
    toolkit::blockingWait(looks.load());
  }
  {
    place("user_luts", "library.json", data, size);
    JsonFileStore store("user_luts", "library.json");
    kestrune::UserLutLibrary luts(store);
    toolkit::blockingWait(luts.load().get());
  }
  {
    place("brand", "library.json", data, size);
    JsonFileStore store("brand", "library.json");
    const kestrune::JsonStoreReadResult read = toolkit::blockingWait(store.read());
    if (read.json) {
      try {
        kestrune::BrandKitLibrary::fromJson(*read.json);
      } catch (const std::exception&) {
        // The program leaves a malformed brand library untouched on disk and says so.
      }
    }
  }
  toolkit::blockingWait(JsonFileStore::settle());
  return 0;
}
