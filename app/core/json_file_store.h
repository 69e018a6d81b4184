#pragma once
// A small crash-safe JSON object file under the data folder: written through a numbered
// temporary file and a rename, with the previous copy kept as ".bak", read from the backup
// when the main copy is damaged, imported once from an older preference key, and never
// overwritten or deleted before a read has settled what it holds. Copies are read within the
// bounds of the program's JSON reader (no deeper than 256 levels, linear in their keys); a copy
// nested deeper is set aside under a name of its own and the person told.
#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/plugins/preferences.h"

namespace kestrune {

struct JsonStoreReadResult {
  std::optional<nlohmann::json> json;  // an object, or nothing
  bool resolved = false;               // the store may now write
  bool fromLegacy = false;
};

// A copy of a store that the read set aside, unread, because its values nest deeper than the
// JSON readers take (which a file the program wrote never does): the file is renamed beside
// the store's own, so that the library starts without it and nothing of it is lost.
struct JsonStoreRefusal {
  std::string store;   // "gradients/library.json"
  std::filesystem::path copy;   // where it was
  std::filesystem::path keptAs;  // where it is now (empty when it could not be moved and stays)
  std::string message;  // one sentence for the person, naming both
};

// A write or clear asked for before a successful read: nothing on disk was touched.
class JsonStoreNotReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonFileStore {
 public:
  using LegacyDecoder =
      std::function<std::optional<nlohmann::json>(const toolkit::KeyValuePreferences&)>;

  JsonFileStore(std::string folder, std::string fileName, std::string legacyKey = {},
                LegacyDecoder legacyDecoder = {});
  ~JsonFileStore();
  JsonFileStore(const JsonFileStore&) = delete;
  JsonFileStore& operator=(const JsonFileStore&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& fileName() const { return fileName_; }
  const std::string& legacyKey() const { return legacyKey_; }

  // Never fails.
  QCoro::Task<JsonStoreReadResult> read();
  // Completes when the file is in place. Fails with JsonStoreNotReadError before a successful
  // read, and with the file-system error when the temporary copy cannot be written or moved.
  // Writes of one store land in the order they were started.
  QCoro::Task<void> write(nlohmann::json object);
  // Deletes the main copy, the backup and the legacy preference (refused before a read).
  QCoro::Task<void> clear();
  // {data}/{folder}, created when missing; owners keep side files there.
  QCoro::Task<std::filesystem::path> assetDirectory();

  // Completes when no write of any store is pending (failed writes count as finished).
  static QCoro::Task<void> settle();
  // Who is told of each copy a read sets aside (the window shows it); refusals made before a
  // listener was set are handed to it when it is set. An empty listener keeps them again.
  static void setRefusalListener(std::function<void(const JsonStoreRefusal&)> listener);
  // A legacy decoder for a preference that holds the JSON text of a list: wraps it as
  // {wrapKey: list}; absent or empty gives nothing; any other value is a format error.
  static LegacyDecoder legacyJsonList(std::string preferenceKey, std::string wrapKey);

  bool isLoaded() const;

 private:
  struct Core;
  struct Legacy {
    std::optional<nlohmann::json> json;
    bool ok = true;
  };
  Legacy readLegacy() const;
  // Renames a copy that nests too deep beside itself and tells of it; false when it stays.
  bool setAside(const std::filesystem::path& copy, const std::string& reason) const;
  QCoro::Task<std::filesystem::path> mainPath() const;
  QCoro::Task<void> writeSerialised(nlohmann::json object);
  void writeNow(const std::filesystem::path& main, const nlohmann::json& object);

  std::string folder_;
  std::string fileName_;
  std::string legacyKey_;
  LegacyDecoder legacyDecoder_;
  std::shared_ptr<Core> core_;
};

// The stores of the known owners, created on first use and kept for the process.
namespace known_stores {
JsonFileStore& brandLibrary();       // brand/library.json
JsonFileStore& watermarkPreset();    // watermark/preset.json
JsonFileStore& projectsFolder();     // projects/folder.json
JsonFileStore& recentFiles();        // recent/files.json
JsonFileStore& recentProjects();     // vellicor/recents.json
JsonFileStore& layerStyles();        // styles/library.json
JsonFileStore& userLuts();           // user_luts/library.json
JsonFileStore& userLooks();          // user_looks/library.json
JsonFileStore& gradients();          // gradients/library.json
JsonFileStore& contours();           // contours/library.json
JsonFileStore& textStyles();         // text_styles/library.json
JsonFileStore& hdris();              // hdris/library.json
JsonFileStore& recentScreenMedia();  // showcase/recent_media.json
// polyhaven/<type>.json, one per asset type word ("hdris", "textures", "models").
JsonFileStore& polyHavenListing(const std::string& typeWord);
JsonFileStore& cmykProfiles();       // color_profiles/cmyk_profiles.json
}  // namespace known_stores

}  // namespace kestrune
