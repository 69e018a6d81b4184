#include "app/services/color/cmyk_profile_store.h"

#include <lcms2.h>

#include <memory>

#include "app/core/asset_bundle.h"
#include "app/core/isolate.h"
#include "app/core/log.h"
#include "app/services/color/icc_content_hash.h"

namespace kestrune {

namespace {

const Log& log() {
  static const Log l("cmyk");
  return l;
}

// Whether lcms2 reads the bytes as a CMYK profile and builds a CMYK -> sRGB transform from it
// with the relative colorimetric intent. A context of its own keeps lcms2's complaints about a
// bad profile out of the log.
bool yieldsCmykTransform(std::span<const std::uint8_t> profileBytes) {
  struct ContextCloser {
    void operator()(cmsContext c) const { cmsDeleteContext(c); }
  };
  struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
  };
  std::unique_ptr<_cmsContext_struct, ContextCloser> context(cmsCreateContext(nullptr, nullptr));
  if (!context) return false;
  cmsSetLogErrorHandlerTHR(context.get(), nullptr);
  std::unique_ptr<void, ProfileCloser> profile(cmsOpenProfileFromMemTHR(
      context.get(), profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size())));
  if (!profile) return false;
  if (cmsGetColorSpace(profile.get()) != cmsSigCmykData) return false;
  std::unique_ptr<void, ProfileCloser> srgb(cmsCreate_sRGBProfileTHR(context.get()));
  if (!srgb) return false;
  cmsHTRANSFORM transform = cmsCreateTransformTHR(context.get(), profile.get(), TYPE_CMYK_8, srgb.get(),
                                                  TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  if (!transform) return false;
  cmsDeleteTransform(transform);
  return true;
}

}  // namespace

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
    const auto profile = iccStripPrefix(bytes);
    if (!profile) return false;
    if (!yieldsCmykTransform(*profile)) return false;
    embedded_[id] = std::vector<std::uint8_t>(profile->begin(), profile->end());
    missing_.erase(id);
  } catch (const std::exception& e) {
    log().debug(std::string("Embedded CMYK profile rejected - ") + e.what());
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
