/*
 * Stores and reads one JSON object per kind, id and language under the application-data folder.
 * Both read and write first await folder(), which finds and creates the directory once and keeps
 * it in folder_. A read that fails for any handled reason looks the same as a missing record, and
 * a failed write is only logged, so callers carry on without the cache.
 */
#include "app/services/elements/element_tree_cache.h"

#include <chrono>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/file_io.h"
#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/core/sha1.h"
#include "toolkit/core/json_text.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("elements");
  return l;
}

}  // namespace

// Hashing gives a name of fixed length whatever characters the id holds; `kind` goes in unchanged,
// so it must suit a file name. Sixteen digits are only part of the hash, so a reader should still
// compare the id inside the record.
std::string ElementTreeCache::fileNameFor(const std::string& kind, const std::string& id, const std::string& language) {
  return languageScopedFileName(kind + "-" + Sha1::hexOf(id).substr(0, 16) + ".json", language);
}

QCoro::Task<std::optional<std::filesystem::path>> ElementTreeCache::folder() {
  // Copies: GCC 12 moves from a member named in co_return.
  if (folder_) {
    const std::optional<std::filesystem::path> known = folder_;
    co_return known;
  }
  try {
    auto resolving = AppDataDirectory::resolve();
    const std::filesystem::path data = co_await std::move(resolving);
    std::filesystem::path dir = data / "elements" / "tree";
    std::filesystem::create_directories(dir);
    // Set only after the directory exists, so a failure above leaves it empty and the next call
    // tries again.
    folder_ = dir;
  } catch (const std::exception& e) {
    log().warning(std::string("element tree cache unavailable: ") + storage_io::osMessage(e));
    co_return std::nullopt;
  }
  const std::optional<std::filesystem::path> found = folder_;
  co_return found;
}

QCoro::Task<std::optional<nlohmann::json>> ElementTreeCache::read(std::string kind, std::string id,
                                                                  std::string language) {
  auto finding = folder();
  const std::optional<std::filesystem::path> dir = co_await std::move(finding);
  if (!dir) co_return std::nullopt;
  const std::filesystem::path file = *dir / fileNameFor(kind, id, language);
  std::error_code ec;
  // The error_code form reports failure without throwing; a directory standing on this name also
  // counts as no record.
  if (!std::filesystem::is_regular_file(file, ec)) co_return std::nullopt;
  std::optional<nlohmann::json> value;
  try {
    value.emplace(toolkit::parseJsonText<nlohmann::json>(storage_io::readFile(file)));
  } catch (const std::exception&) {
    value.reset();
  }
  // Valid JSON such as [1, 2] parses but is not a record.
  if (value && !value->is_object()) value.reset();
  co_return value;
}

QCoro::Task<void> ElementTreeCache::write(std::string kind, std::string id, std::string language,
                                          nlohmann::ordered_json object) {
  auto finding = folder();
  const std::optional<std::filesystem::path> dir = co_await std::move(finding);
  if (!dir) co_return;
  const std::filesystem::path file = *dir / fileNameFor(kind, id, language);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // In the same folder as the target, so the rename stays on one file system. The time in
  // microseconds keeps the names of separate writes apart.
  const std::filesystem::path temporary = file.string() + "." + std::to_string(micros) + ".tmp";
  try {
    // The new content is complete before it takes the record's name, so an interrupted write
    // leaves the old record in place. dump() throws on text that is not valid UTF-8, which ends in
    // the handler below.
    storage_io::writeFileSynced(temporary, object.dump());
    std::filesystem::rename(temporary, file);
  } catch (const std::exception& e) {
    std::error_code ignored;
    // Cleans up after a failed write or rename; the error_code keeps a failed removal from
    // throwing out of the handler.
    std::filesystem::remove(temporary, ignored);
    log().warning(std::string("element tree cache write failed: ") + storage_io::osMessage(e));
  }
}

}  // namespace kestrune
