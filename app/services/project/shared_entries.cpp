/*
 * Implements two maps keyed by a buffer's address and a string for how it is used: decoded values
 * for a read, and entry names for a write. Map items hold shared pointers beside the address,
 * since a freed address could be reused and match an old key. Writers reach the names through a
 * thread-local pointer, which nested scopes save and restore.
 */
#include "app/services/project/shared_entries.h"

#include "app/services/project/kestrune_archive_policy.h"

namespace kestrune::project {

void SharedEntryDecodes::countOnce(const AssetBytes& bytes, const std::string& how, std::uint64_t pixels) {
  const Key key{bytes.get(), how};
  if (values_.count(key)) return;
  count(pixels);
  // The held value is null, so `shared` must not be called for this entry with the same `how`: it
  // would return that null.
  values_.emplace(key, Held{bytes, nullptr});
}

void SharedEntryDecodes::count(std::uint64_t pixels) {
  // Subtracting avoids overflow, as pixels_ never exceeds budget_. With budget 100 and 60 used, 40
  // passes and 41 throws before anything changes.
  if (pixels > budget_ - pixels_) {
    throw KestruneArchiveFormatError("Invalid .kestrune file: the layers' pictures, masks and liquify grids decode to "
                                     "more than " +
                                     std::to_string(budget_) + " pixels");
  }
  pixels_ += pixels;
}

std::pair<std::string, AssetBytes> SharedEntryNames::entry(const std::string& proposed, const void* identity,
                                                           const std::string& how, std::shared_ptr<const void> keep,
                                                           const std::function<AssetBytes()>& make) {
  const auto key = std::make_pair(identity, how);
  if (auto it = given_.find(key); it != given_.end()) return {it->second.name, it->second.bytes};
  AssetBytes bytes = make();
  given_.emplace(key, Given{std::move(keep), proposed, bytes});
  return {proposed, std::move(bytes)};
}

namespace {
thread_local SharedEntryNames* namesInUse = nullptr;
}  // namespace

SharedEntryNames* currentEntryNames() { return namesInUse; }

SharedEntryNamesScope::SharedEntryNamesScope(SharedEntryNames& names) : outer_(namesInUse) { namesInUse = &names; }
SharedEntryNamesScope::~SharedEntryNamesScope() { namesInUse = outer_; }

std::pair<std::string, AssetBytes> sharedEntry(const std::string& proposed, const void* identity, const std::string& how,
                                               std::shared_ptr<const void> keep, const std::function<AssetBytes()>& make) {
  if (SharedEntryNames* names = currentEntryNames(); names && identity) {
    return names->entry(proposed, identity, how, std::move(keep), make);
  }
  return {proposed, make()};
}

}  // namespace kestrune::project
