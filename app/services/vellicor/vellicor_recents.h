#pragma once
// The projects opened or saved lately, newest first, at most ten: the list "paths" of the
// store "vellicor/recents.json" under the data folder. Every operation reads the file again;
// a load drops files that are gone (and repeats) and writes the cleaned list back.
#include <QCoroTask>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

class JsonFileStore;

class VellicorRecents {
 public:
  static constexpr std::size_t kLimit = 10;

  // The process's store "vellicor/recents.json".
  VellicorRecents();
  // Another store of the same form (tests).
  explicit VellicorRecents(JsonFileStore& store) : store_(&store) {}

  QCoro::Task<std::vector<std::string>> load() const;
  // The path first, then the loaded list without it, cut to kLimit; saved.
  QCoro::Task<std::vector<std::string>> add(std::string path) const;
  // The loaded list without the path; saved.
  QCoro::Task<std::vector<std::string>> remove(std::string path) const;
  // The path when a file is still there, else none.
  QCoro::Task<std::optional<std::string>> resolveRecent(std::string path) const;

 private:
  // Logs a failure ("vellicor recents: could not save: ") instead of passing it on.
  QCoro::Task<void> save(std::vector<std::string> paths) const;

  JsonFileStore* store_;
};

}  // namespace kestrune
