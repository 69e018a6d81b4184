#include "app/services/color/cmyk_profile_store.h"

#include <memory>

#include "app/core/asset_bundle.h"
#include "app/core/isolate.h"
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

CmykProfileStore& CmykProfileStore::instance() {
  static CmykProfileStore store;
  return store;
}

bool CmykProfileStore::isUserProfileId(std::string_view id) {
  if (id.size() != 21 || id.substr(0, 5) != "user:") return false;
  for (char c : id.substr(5)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

QCoro::Task<std::optional<std::vector<std::uint8_t>>> CmykProfileStore::bytesFor(std::string id) {
  if (auto embedded = embeddedBytes(id)) co_return embedded;
  if (id != kBuiltinId) co_return std::nullopt;
  if (builtinBytes_) {
    // A named copy: the kept bytes must stay.
    std::optional<std::vector<std::uint8_t>> kept = builtinBytes_;
    co_return kept;
  }
  BuiltinLoader loader = builtinLoader_;
  if (!loader) {
    loader = [] {
      const std::string text = rootAssetBundle()->loadString(kBuiltinAsset);
      return std::vector<std::uint8_t>(text.begin(), text.end());
    };
  }
  std::string debugName = "builtin CMYK profile";
  QCoro::Task<std::vector<std::uint8_t>> load = runIsolated(std::move(loader), std::move(debugName));
  std::vector<std::uint8_t> bytes = co_await std::move(load);
  builtinBytes_ = bytes;
  co_return bytes;
}

std::optional<std::vector<std::uint8_t>> CmykProfileStore::embeddedBytes(const std::string& id) const {
  auto it = embedded_.find(id);
  if (it == embedded_.end()) return std::nullopt;
  return it->second;
}

bool CmykProfileStore::registerEmbedded(const std::string& id, const std::vector<std::uint8_t>& bytes) {
  try {
    if (id != "user:" + iccContentHash(bytes)) return false;
    const auto profile = IccProfile::parse(bytes);
    if (!profile) return false;
    if (!CmykTransform::create(*profile)) return false;
    embedded_[id] = std::vector<std::uint8_t>(profile->bytes().begin(), profile->bytes().end());
    missing_.erase(id);
  } catch (const std::exception& e) {
    cmyk_profile_store_detail::log().debug(std::string("Embedded CMYK profile rejected - ") + e.what());
    return false;
  }
  notify();
  return true;
}

void CmykProfileStore::markMissing(const std::string& id) {
  if (missing_.insert(id).second) notify();
}

std::size_t CmykProfileStore::addListener(std::function<void()> listener) {
  listeners_.emplace(++nextListener_, std::move(listener));
  return nextListener_;
}

void CmykProfileStore::removeListener(std::size_t id) { listeners_.erase(id); }

void CmykProfileStore::notify() {
  const auto listeners = listeners_;  // a listener may remove itself
  for (const auto& [id, listener] : listeners) listener();
}

void CmykProfileStore::resetForTesting() {
  embedded_.clear();
  missing_.clear();
  listeners_.clear();
}

void CmykProfileStore::setBuiltinLoaderForTesting(BuiltinLoader loader) {
  builtinLoader_ = std::move(loader);
  builtinBytes_.reset();
}

}  // namespace kestrune
