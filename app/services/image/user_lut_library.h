#pragma once
// The user's own colour lookup tables: PNG images in "user_luts" under the data folder, listed
// newest first in "user_luts/library.json" as {"luts": [{"id", "name"}, ...]} (imported once from
// the older preference "kestrune_user_luts"). The program loads the list at start; the project
// writer asks for the bytes of each user LUT in use and the LUT texture cache for the file of an
// id. Tables enter the library only through restoreFromBytes. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/json_file_store.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

struct UserLut {
  std::string id;
  std::string name;  // shown to the user

  // None unless "id" and "name" are texts and the id is a user LUT id.
  static std::optional<UserLut> fromJson(const nlohmann::json& value);
  nlohmann::json toJson() const;
  bool operator==(const UserLut&) const = default;
};

// restoreFromBytes with an id that is not a user LUT id: "Invalid user LUT id: \"<id>\"".
class InvalidUserLutIdError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class UserLutLibrary : public toolkit::ChangeNotifier {
 public:
  static UserLutLibrary& instance();
  // Over another store (tests); the instance keeps "user_luts/library.json".
  explicit UserLutLibrary(JsonFileStore& store);
  ~UserLutLibrary();
  UserLutLibrary(const UserLutLibrary&) = delete;
  UserLutLibrary& operator=(const UserLutLibrary&) = delete;

  // The one load: the first call starts it, every later call answers the same operation. It
  // never fails; an unreadable or missing file gives an empty list. Listeners are told when it
  // ends.
  toolkit::SharedFuture<bool> load();
  bool isLoaded() const { return load_.isReady(); }

  static bool isUserLut(std::string_view id);

  // Newest first, no id twice; empty until the load has ended.
  const std::vector<UserLut>& luts() const { return luts_; }
  // The listed LUT of an id, or none.
  std::optional<UserLut> find(const std::string& id) const;

  // The path of a listed LUT's PNG when it exists; none for an id that is not a user LUT id,
  // is not listed (now, without waiting for the load) or whose file is missing.
  QCoro::Task<std::optional<std::filesystem::path>> fileForId(std::string id);
  // The whole PNG of fileForId, or none.
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> bytesFor(std::string id);

  // Puts a LUT a project carries into the library: its PNG written unless one is already there
  // (the LUT on this machine wins), and the LUT listed first unless its id is listed (the name
  // listed stays), the library saved and the listeners told. Fails with InvalidUserLutIdError
  // for an id that is not a user LUT id, and with the error of a PNG or library write; after a
  // failed library save the list is as it was before (the PNG written stays).
  QCoro::Task<void> restoreFromBytes(std::vector<std::uint8_t> bytes, std::string id, std::string name);

 private:
  static QCoro::Task<bool> run(UserLutLibrary* self, std::shared_ptr<bool> alive);
  QCoro::Task<std::filesystem::path> folder();
  QCoro::Task<void> save();

  JsonFileStore& store_;
  std::vector<UserLut> luts_;
  std::optional<std::filesystem::path> folder_;
  toolkit::SharedFuture<bool> load_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrune
