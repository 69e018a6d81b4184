#pragma once
// Showcase environments made from any HDRI of the public library ("ph:" + asset id): the
// asset's 1k Radiance file is downloaded once and baked into the showcase's image-based light
// ("showcase/ibl_ph/<id>.ktx") with a small record of its key light ("<id>.json"), from
// which a catalog entry is built. Also the visible sky cube maps of those environments and of
// catalog environments whose source is such an asset ("showcase/sky/<id>.<n|r>.v1.ktx").
// Neither store ever fails its caller.
#include <QCoroTask>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/online/polyhaven/poly_haven_client.h"
#include "app/services/hdri/ibl_bake.h"
#include "app/services/showcase/showcase_asset_store.h"
#include "toolkit/async/shared_future.h"

namespace kestrune {

std::string showcasePolyHavenEnvId(const std::string& assetId);
bool isShowcasePolyHavenEnv(const std::string& id);
// The id without its first three characters.
std::string showcasePolyHavenAssetIdOf(const std::string& id);
// "studio__small_09_" -> "Studio Small 09".
std::string showcasePolyHavenNameOf(const std::string& assetId);
// The direction a key light at `keyDirection` (unit, towards the light) travels, the light
// raised to at least 35 degrees above the horizon.
std::array<double, 3> showcaseKeyTravel(const std::array<double, 3>& keyDirection);

struct ShowcasePolyHavenEnvRecord {
  static constexpr int kCurrentBake = 2;

  std::string assetId;
  std::string name;
  std::array<double, 3> keyTravel{-0.4, -0.8, -0.4};
  std::array<double, 3> keyColor{1.0, 1.0, 1.0};
  double directional = 0.5;
  std::string author;
  int bake = 1;  // the bake version that made the light file

  bool operator==(const ShowcasePolyHavenEnvRecord&) const = default;
  std::string envId() const { return showcasePolyHavenEnvId(assetId); }
  ShowcaseCatalogEntry entry() const;
  nlohmann::json toJson() const;
  // Nothing without a text "assetId"; other fields fall back to their defaults.
  static std::optional<ShowcasePolyHavenEnvRecord> fromJson(const nlohmann::json& json);
};

using ShowcaseFolder = std::function<QCoro::Task<std::filesystem::path>()>;

class ShowcasePolyHavenEnvStore {
 public:
  using Bake = std::function<QCoro::Task<hdri::ShowcaseIblBake>(std::vector<std::uint8_t>)>;

  // Without a folder, <data>/showcase/ibl_ph; without a bake, bakeShowcaseIbl on a worker.
  explicit ShowcasePolyHavenEnvStore(std::shared_ptr<PolyHavenClient> client, ShowcaseFolder folder = {},
                                     Bake bake = {});

  // Ready with the light file and its entry, NotFound (no HDR file, or an id that cannot be
  // one), or Unreachable. Requests for one asset share one install.
  QCoro::Task<ShowcaseAssetResult> ensure(std::string envId, std::optional<PolyHavenAsset> asset = std::nullopt);
  // The installed records, newest file first.
  QCoro::Task<std::vector<ShowcasePolyHavenEnvRecord>> list();

  std::size_t inFlightCount() const { return state_->inFlight.size(); }

  struct State {
    std::shared_ptr<PolyHavenClient> client;
    ShowcaseFolder folder;
    Bake bake;
    std::map<std::string, toolkit::SharedFuture<ShowcaseAssetResult>> inFlight;
  };

 private:
  std::shared_ptr<State> state_;
};

class ShowcaseSkyStore {
 public:
  static constexpr int kSkyVersion = 1;
  using Bake = std::function<QCoro::Task<std::vector<std::uint8_t>>(std::vector<std::uint8_t>, bool normalized)>;

  // Without a folder, <data>/showcase/sky; without a bake, bakeShowcaseSky on a worker (clamp
  // factor 50 and target 0.72 for the normalised variant, neither for the raw one).
  explicit ShowcaseSkyStore(std::shared_ptr<PolyHavenClient> client, ShowcaseFolder folder = {}, Bake bake = {});

  // The sky cube map of the asset, or nothing. Requests for one key share one bake.
  QCoro::Task<std::optional<std::filesystem::path>> ensure(std::string assetId, bool normalized);

  // "<id>.n.v1" or "<id>.r.v1".
  static std::string keyOf(const std::string& assetId, bool normalized);
  std::size_t inFlightCount() const { return state_->inFlight.size(); }

  struct State {
    std::shared_ptr<PolyHavenClient> client;
    ShowcaseFolder folder;
    Bake bake;
    std::map<std::string, toolkit::SharedFuture<std::optional<std::filesystem::path>>> inFlight;
  };

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrune
