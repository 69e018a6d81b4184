#pragma once
// Element records kept on disk so that a known element still loads when the backend cannot be
// reached: one JSON file per kind, id and language in "elements/tree" of the application-data
// folder, named <kind>-<first 16 SHA-1 digits of the id>.json (language-scoped for any
// language but "en"). Never fails: problems are logged. UI thread only.
#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrune {

class ElementTreeCache {
 public:
  static std::string fileNameFor(const std::string& kind, const std::string& id, const std::string& language);

  // The stored object, or none (no folder, no file, unreadable text, not an object).
  QCoro::Task<std::optional<nlohmann::json>> read(std::string kind, std::string id, std::string language);
  // Writes through a temporary file renamed into place.
  QCoro::Task<void> write(std::string kind, std::string id, std::string language, nlohmann::ordered_json object);

  // The folder, found once (created with its parents when missing); none after a logged
  // failure, tried again on the next call.
  QCoro::Task<std::optional<std::filesystem::path>> folder();

 private:
  std::optional<std::filesystem::path> folder_;
};

}  // namespace kestrune
