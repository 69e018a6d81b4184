#pragma once
// Entries that many layers of one document share stay shared through a read and a write.
//
// SharedEntryDecodes: what one read of a document decodes from its archive entries (a mask's
// plane, a liquify grid) and the pixels its pictures will decode to. Records that name one
// entry the same way share the value decoded for the first of them, so a file whose hundreds
// of layers name one picture, mask and grid holds each once; and the pixels of every entry
// decoded or counted for the first time go against the read's budget, which refuses the file
// once it would be passed.
//
// SharedEntryNames: the entries one write of a document gives its layers. Layers whose entry
// would hold the very same bytes (the same buffer, as layers read from one entry, or copies of
// a layer, have) all name the entry of the first of them, so the archive holds it once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/layers/kept_layer_record.h"  // AssetBytes

namespace kestrune::project {

class SharedEntryDecodes {
 public:
  // Two pictures of the largest size the image decoder takes (16384 x 16384).
  static constexpr std::uint64_t kPixelBudget = std::uint64_t{1} << 29;

  explicit SharedEntryDecodes(std::uint64_t pixelBudget = kPixelBudget) : budget_(pixelBudget) {}

  // The value `decode` makes of `bytes` in the way `how` names (everything else the result
  // depends on): made the first time, with the pixels it takes, and shared after that. Throws
  // KestruneArchiveFormatError "Invalid .kestrune file: the layers' pictures, masks and liquify
  // grids decode to more than N pixels" when those pixels pass the budget; what `decode` throws
  // passes through, and nothing is kept.
  template <typename T>
  std::shared_ptr<const T> shared(const AssetBytes& bytes, const std::string& how,
                                  const std::function<std::pair<std::shared_ptr<const T>, std::uint64_t>()>& decode) {
    const Key key{bytes.get(), how};
    if (auto it = values_.find(key); it != values_.end()) return std::static_pointer_cast<const T>(it->second.value);
    auto [value, pixels] = decode();
    count(pixels);
    values_.emplace(key, Held{bytes, value});
    return value;
  }

  // Counts the pixels an entry will decode to later (a picture, decoded when painted) once per
  // entry and way; throws as `shared` does.
  void countOnce(const AssetBytes& bytes, const std::string& how, std::uint64_t pixels);

  std::uint64_t pixels() const { return pixels_; }
  std::uint64_t budget() const { return budget_; }

 private:
  using Key = std::pair<const void*, std::string>;
  struct Held {
    AssetBytes bytes;  // keeps the entry, and so its address, for as long as the value is shared
    std::shared_ptr<const void> value;
  };
  void count(std::uint64_t pixels);

  std::uint64_t budget_;
  std::uint64_t pixels_ = 0;
  std::map<Key, Held> values_;
};

class SharedEntryNames {
 public:
  // The name and bytes of the entry made of `identity` (the address of what the entry is made
  // of, kept alive by `keep`) in the way `how` names: the ones given to it first in this write;
  // else `proposed` with the bytes `make` gives, which are then given to every later layer of
  // that identity and way.
  std::pair<std::string, AssetBytes> entry(const std::string& proposed, const void* identity, const std::string& how,
                                           std::shared_ptr<const void> keep, const std::function<AssetBytes()>& make);

 private:
  struct Given {
    std::shared_ptr<const void> keep;
    std::string name;
    AssetBytes bytes;
  };
  std::map<std::pair<const void*, std::string>, Given> given_;
};

// The names shared by the write in progress on this thread (SharedEntryNamesScope), or null.
SharedEntryNames* currentEntryNames();

// Installs names for the layer writes made on this thread while it lives: for a stretch of a
// document's write that does not wait (another write may run while one waits).
class SharedEntryNamesScope {
 public:
  explicit SharedEntryNamesScope(SharedEntryNames& names);
  ~SharedEntryNamesScope();
  SharedEntryNamesScope(const SharedEntryNamesScope&) = delete;
  SharedEntryNamesScope& operator=(const SharedEntryNamesScope&) = delete;

 private:
  SharedEntryNames* outer_;
};

// In a write with shared names, entry() of them; otherwise `proposed` and `make()`.
std::pair<std::string, AssetBytes> sharedEntry(const std::string& proposed, const void* identity, const std::string& how,
                                               std::shared_ptr<const void> keep, const std::function<AssetBytes()>& make);

}  // namespace kestrune::project
