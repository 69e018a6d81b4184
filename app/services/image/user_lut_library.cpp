/*
 * Keeps the list of user LUTs in memory and maps listed ids to PNG files in the store's asset
 * folder. load() starts one run of the loading coroutine and shares its future; restoreFromBytes
 * and save wait for it, so the stored entries are merged in before the file is written again. A
 * restore goes in a fixed order: PNG, list entry, saved list, listeners. Loading and restoring
 * hold a copy of the alive flag, since the library may be destroyed while they are suspended.
 */
#include "app/services/image/user_lut_library.h"

#include <exception>
#include <fstream>
#include <set>
#include <system_error>
#include <utility>

#include "app/core/file_io.h"
#include "app/core/log.h"
#include "app/layers/image/lut_filter.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;

const Log& userLutLog() {
  static const Log l("luts");
  return l;
}

fs::path pngOf(const fs::path& folder, const std::string& id) { return folder / (id + ".png"); }

// The error_code overload does not throw, so a path that cannot be examined counts as having no
// file.
bool regularFileExists(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Written whole and flushed, so a later read never sees half a table.
void writePngWhole(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw fs::filesystem_error("could not create the LUT file", path, std::make_error_code(std::errc::io_error));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream buffers, so a write error may only show at the flush; the check after it turns that
  // into an exception, where the destructor's own close would swallow it.
  out.flush();
  if (!out) throw fs::filesystem_error("could not write the LUT file", path, std::make_error_code(std::errc::io_error));
}

}  // namespace

std::optional<UserLut> UserLut::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto id = value.find("id");
  const auto name = value.find("name");
  if (id == value.end() || !id->is_string() || name == value.end() || !name->is_string()) return std::nullopt;
  UserLut lut{id->get<std::string>(), name->get<std::string>()};
  // The id later becomes a file name in pngOf, so entries read from the store must pass the same
  // pattern as restored ones.
  if (!isUserLutId(lut.id)) return std::nullopt;
  return lut;
}

nlohmann::json UserLut::toJson() const { return nlohmann::json{{"id", id}, {"name", name}}; }

UserLutLibrary& UserLutLibrary::instance() {
  static UserLutLibrary library(known_stores::userLuts());
  return library;
}

UserLutLibrary::UserLutLibrary(JsonFileStore& store) : store_(store) {}

// Coroutines that resume after this read false from their own copy of the pointer and leave the
// members alone.
UserLutLibrary::~UserLutLibrary() { *alive_ = false; }

bool UserLutLibrary::isUserLut(std::string_view id) { return isUserLutId(id); }

toolkit::SharedFuture<bool> UserLutLibrary::load() {
  if (!load_.valid()) load_ = toolkit::SharedFuture<bool>::start(run(this, alive_));
  return load_;
}

QCoro::Task<bool> UserLutLibrary::run(UserLutLibrary* self, std::shared_ptr<bool> alive) {
  try {
    // Awaited only for its effect: folder() keeps the path in folder_ for later calls.
    QCoro::Task<fs::path> resolving = self->folder();
    co_await std::move(resolving);
  } catch (const std::exception& e) {
    // Without a folder no file is found; the list still loads.
    userLutLog().debug(std::string("could not make the LUT folder: ") + e.what());
  }
  if (!*alive) co_return false;
  QCoro::Task<JsonStoreReadResult> reading = self->store_.read();
  const JsonStoreReadResult read = co_await std::move(reading);
  if (!*alive) co_return false;
  std::vector<UserLut> luts;
  if (read.json && read.json->is_object()) {
    const auto list = read.json->find("luts");
    if (list != read.json->end() && list->is_array()) {
      std::set<std::string> ids;
      for (const nlohmann::json& element : *list) {
        std::optional<UserLut> lut = UserLut::fromJson(element);
        // insert().second is false for an id already seen, so of user_b, user_a, user_b the first
        // two stay.
        if (!lut || !ids.insert(lut->id).second) continue;
        luts.push_back(std::move(*lut));
      }
    }
  }
  // Restores that ran while the file was read come first, as the newest.
  for (UserLut& lut : luts) {
    if (!self->find(lut.id)) self->luts_.push_back(std::move(lut));
  }
  // Told before co_return, so listeners hear of the list before the load itself counts as
  // finished.
  self->notifyListeners();
  co_return true;
}

QCoro::Task<fs::path> UserLutLibrary::folder() {
  // A copy: what co_return is given is moved from.
  if (folder_) co_return fs::path(*folder_);
  QCoro::Task<fs::path> making = store_.assetDirectory();
  const fs::path made = co_await std::move(making);
  // Reached only on success; after a throw folder_ stays empty and the next call asks the store
  // again.
  folder_ = made;
  co_return made;
}

std::optional<UserLut> UserLutLibrary::find(const std::string& id) const {
  for (const UserLut& lut : luts_) {
    if (lut.id == id) return lut;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<fs::path>> UserLutLibrary::fileForId(std::string id) {
  if (!isUserLut(id) || !find(id)) co_return std::nullopt;
  QCoro::Task<fs::path> resolving = folder();
  const fs::path path = pngOf(co_await std::move(resolving), id);
  if (!regularFileExists(path)) co_return std::nullopt;
  co_return path;
}

QCoro::Task<std::optional<std::vector<std::uint8_t>>> UserLutLibrary::bytesFor(std::string id) {
  QCoro::Task<std::optional<fs::path>> finding = fileForId(id);
  const std::optional<fs::path> path = co_await std::move(finding);
  if (!path) co_return std::nullopt;
  const std::string text = storage_io::readFile(*path);
  co_return std::vector<std::uint8_t>(text.begin(), text.end());
}

QCoro::Task<void> UserLutLibrary::restoreFromBytes(std::vector<std::uint8_t> bytes, std::string id,
                                                   std::string name) {
  // Checked before anything touches the disk, because the id becomes part of the path.
  if (!isUserLut(id)) throw InvalidUserLutIdError("Invalid user LUT id: \"" + id + "\"");
  // A local copy, since alive_ itself is gone once the library is destroyed.
  const std::shared_ptr<bool> alive = alive_;
  co_await load().get();
  if (!*alive) co_return;
  QCoro::Task<fs::path> resolving = folder();
  const fs::path path = pngOf(co_await std::move(resolving), id);
  // The PNG comes before the list, so a failed write leaves nothing listed. A listed id whose PNG
  // has gone missing gets its file back here and then returns below without a save.
  if (!regularFileExists(path)) writePngWhole(path, bytes);
  if (find(id)) co_return;

  // Inserted before saving because save() writes out luts_ as it stands.
  luts_.insert(luts_.begin(), UserLut{id, name});
  try {
    QCoro::Task<void> saving = save();
    co_await std::move(saving);
  } catch (...) {
    // Erased by value: the list may have changed during the save, so a position kept from before
    // could point elsewhere.
    if (*alive) std::erase(luts_, UserLut{id, name});
    throw;
  }
  if (*alive) notifyListeners();
}

QCoro::Task<void> UserLutLibrary::save() {
  co_await load().get();
  nlohmann::json list = nlohmann::json::array();
  // The JSON is built before the write suspends, so later changes to luts_ do not reach this
  // write.
  for (const UserLut& lut : luts_) list.push_back(lut.toJson());
  try {
    QCoro::Task<void> writing = store_.write(nlohmann::json{{"luts", std::move(list)}});
    co_await std::move(writing);
  } catch (const std::exception& e) {
    // Logged here and passed on, so that restoreFromBytes can take its entry out again.
    userLutLog().debug(std::string("could not save the LUT library: ") + e.what());
    throw;
  }
}

}  // namespace kestrune
