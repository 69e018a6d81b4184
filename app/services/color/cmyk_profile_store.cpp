/*
 * Finds the bytes of a CMYK output profile by its id. The store looks among the embedded profiles
 * it holds in memory, then asks its library, which takes the built-in profile from an asset and
 * user profiles from files, reading both through runIsolated. An embedded profile is held only
 * once its id matches its content and a transform can be made from it. Accepting one, or marking
 * an id missing for the first time, calls the listeners.
 */
#include "app/services/color/cmyk_profile_store.h"

#include <memory>

#include "app/core/asset_bundle.h"
#include "app/core/file_io.h"
#include "app/core/isolate.h"
#include "app/core/json_file_store.h"
#include "app/core/log.h"
#include "app/services/color/cmyk_transform.h"
#include "app/services/color/icc/icc_profile.h"

namespace kestrune {

namespace cmyk_profile_store_detail {

const Log& log() {
  static const Log l("cmyk");
  return l;
}

}  // namespace cmyk_profile_store_detail

CmykProfileLibrary::CmykProfileLibrary(JsonFileStore& store) : store_(store) {}

QCoro::Task<std::optional<CmykProfileLibrary::Bytes>> CmykProfileLibrary::bytesFor(std::string id) {
  if (id == CmykProfileStore::kBuiltinId) {
    // This stays outside the try block, so a failing built-in loader reaches the caller, while a
    // failing user file is answered as absent.
    QCoro::Task<Bytes> builtin = _builtInBytes();
    std::optional<Bytes> bytes = co_await std::move(builtin);
    co_return bytes;
  }
  try {
    QCoro::Task<std::optional<std::filesystem::path>> finding = _fileFor(std::move(id));
    std::optional<std::filesystem::path> file = co_await std::move(finding);
    if (!file) co_return std::nullopt;
    std::string debugName = "CMYK profile file";
    QCoro::Task<std::optional<Bytes>> reading = runIsolated(
        [file = *file]() -> std::optional<Bytes> {
          std::error_code error;
          if (!std::filesystem::exists(file, error)) return std::nullopt;
          const std::string text = storage_io::readFile(file, kMaxUserFileBytes);
          return Bytes(text.begin(), text.end());
        },
        std::move(debugName));
    std::optional<Bytes> bytes = co_await std::move(reading);
    co_return bytes;
  } catch (const std::exception&) {
    // An unreadable folder or file is an absent profile.
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::filesystem::path>> CmykProfileLibrary::_fileFor(std::string id) {
  // Only a checked id becomes part of a path.
  if (!CmykProfileStore::isUserProfileId(id)) co_return std::nullopt;
  QCoro::Task<std::filesystem::path> making = store_.assetDirectory();
  const std::filesystem::path folder = co_await std::move(making);
  // Drops the five characters of "user:", so "user:0123456789abcdef" names "0123456789abcdef.icc".
  std::optional<std::filesystem::path> file = folder / (id.substr(5) + ".icc");
  co_return file;
}

QCoro::Task<CmykProfileLibrary::Bytes> CmykProfileLibrary::_builtInBytes() {
  if (builtinBytes_) {
    // A named copy: the kept bytes must stay.
    Bytes kept = *builtinBytes_;
    co_return kept;
  }
  BuiltinLoader loader = loader_;
  if (!loader) {
    loader = [] {
      const std::string text = rootAssetBundle()->loadString(CmykProfileStore::kBuiltinAsset);
      return Bytes(text.begin(), text.end());
    };
  }
  std::string debugName = "builtin CMYK profile";
  QCoro::Task<Bytes> load = runIsolated(std::move(loader), std::move(debugName));
  Bytes bytes = co_await std::move(load);
  // Reached only when the load succeeded; a failure leaves the cache empty, so the next call loads
  // again.
  builtinBytes_ = bytes;
  co_return bytes;
}

void CmykProfileLibrary::setBuiltinLoader(BuiltinLoader loader) {
  loader_ = std::move(loader);
  // The kept bytes came from the earlier loader and would otherwise go on being answered.
  builtinBytes_.reset();
}

CmykProfileStore::CmykProfileStore() : library_(known_stores::cmykProfiles()) {}

CmykProfileStore& CmykProfileStore::instance() {
  static CmykProfileStore store;
  return store;
}

bool CmykProfileStore::isUserProfileId(std::string_view id) {
  // 21 is the five characters of "user:" plus 16 digits. With only 0-9 and a-f allowed after the
  // prefix, no separator or dot can get into a file name.
  if (id.size() != 21 || id.substr(0, 5) != "user:") return false;
  for (char c : id.substr(5)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

QCoro::Task<std::optional<std::vector<std::uint8_t>>> CmykProfileStore::bytesFor(std::string id) {
  if (auto embedded = embeddedBytes(id)) co_return embedded;
  QCoro::Task<std::optional<std::vector<std::uint8_t>>> asking = library_.bytesFor(std::move(id));
  std::optional<std::vector<std::uint8_t>> bytes = co_await std::move(asking);
  co_return bytes;
}

std::optional<std::vector<std::uint8_t>> CmykProfileStore::embeddedBytes(const std::string& id) const {
  auto it = embedded_.find(id);
  if (it == embedded_.end()) return std::nullopt;
  return it->second;
}

bool CmykProfileStore::registerEmbedded(const std::string& id, const std::vector<std::uint8_t>& bytes) {
  try {
    // Tying the id to the content hash means a project cannot place other bytes under a known id.
    if (id != "user:" + iccContentHash(bytes)) return false;
    const auto profile = IccProfile::parse(bytes);
    if (!profile) return false;
    // The transform is made only to prove that the profile works, and is then dropped.
    if (!CmykTransform::create(*profile)) return false;
    embedded_[id] = std::vector<std::uint8_t>(profile->bytes().begin(), profile->bytes().end());
    missing_.erase(id);
  } catch (const std::exception& e) {
    cmyk_profile_store_detail::log().debug(std::string("Embedded CMYK profile rejected - ") + e.what());
    return false;
  }
  // Runs after both collections are updated, so a listener that asks for this id already gets its
  // bytes. Being outside the try block, it does not turn a listener's exception into a rejection.
  notify();
  return true;
}

void CmykProfileStore::markMissing(const std::string& id) {
  if (missing_.insert(id).second) notify();
}

std::size_t CmykProfileStore::addListener(std::function<void()> listener) {
  // Ids start at 1 and are not reused after a removal, so an old id cannot remove a newer
  // listener.
  listeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void CmykProfileStore::removeListener(std::size_t id) { listeners_.erase(id); }

void CmykProfileStore::notify() {
  const auto listeners = listeners_;  // a listener may remove itself
  // The copy fixes who is called in this round: a listener removed by an earlier one still runs,
  // and one added meanwhile waits for the next change.
  for (const auto& [id, listener] : listeners) listener();
}

void CmykProfileStore::resetForTesting() {
  embedded_.clear();
  missing_.clear();
  listeners_.clear();
}

void CmykProfileStore::setBuiltinLoaderForTesting(BuiltinLoader loader) { library_.setBuiltinLoader(std::move(loader)); }

}  // namespace kestrune
