#pragma once
// The keyboard deck of a laptop model: its own material with one instance per deck node
// found in the model, fed with the surface colours, the screen image and plane (for the
// screen's glow on the keys), the app icon, the key legends and the backlight.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/asset_bundle.h"
#include "app/services/showcase/showcase_backend.h"
#include "app/services/showcase/showcase_catalog_types.h"
#include "app/services/showcase/showcase_evaluator.h"
#include "app/services/showcase/showcase_fold.h"
#include "app/viewer_client/implementation/ffi_engine_objects.h"
#include "app/viewer_client/implementation/ffi_filament_app.h"

namespace kestrune {

struct ShowcaseDeckRow {
  const char* node;
  std::uint32_t color;  // opaque sRGB
  double roughness;
  double metallic;
};

// Sees a material instance as it is made or read and answers the one to use.
using ShowcaseInstanceHook =
    std::function<std::shared_ptr<viewer::MaterialInstance>(std::shared_ptr<viewer::MaterialInstance>)>;

class ShowcaseMacBookDeck {
 public:
  static constexpr const char* kMaterial = "assets/appicon_showcase/materials/macbook_deck.filamat";
  // The built-in surfaces of the deck nodes, in the order the deck is made.
  static const std::vector<ShowcaseDeckRow>& surfaceTable();
  static bool isChassis(const std::string& node);

  // Builds the deck material and one instance for each deck node the model has; owns
  // `legends` from here on (also when this fails).
  static QCoro::Task<std::unique_ptr<ShowcaseMacBookDeck>> create(
      std::shared_ptr<viewer::FFIFilamentApp> app, std::shared_ptr<const AssetBundle> assets,
      std::shared_ptr<viewer::FFIAsset> asset, std::shared_ptr<viewer::TextureSampler> sampler,
      std::shared_ptr<viewer::Texture> screen, std::shared_ptr<viewer::Texture> icon,
      std::shared_ptr<viewer::Texture> legends, double iconPad, ShowcaseInstanceHook hook = {});

  // False when the model has no such deck node.
  bool setSurface(const std::string& node, const ShowcaseSurface& surface);
  void apply(const ShowcaseUiPlane& plane, const ShowcaseRenderState& state, const std::optional<ShowcaseIconSlots>& iconSlots);
  void bindIcon(const viewer::Texture& texture, double iconPad);
  void bindScreen(const viewer::Texture& texture);
  // Destroys the instances, then the material, then the legends texture.
  QCoro::Task<void> dispose();

  const std::vector<std::pair<std::string, std::shared_ptr<viewer::MaterialInstance>>>& instances() const {
    return instances_;
  }
  std::shared_ptr<viewer::MaterialInstance> instanceFor(const std::string& node) const;
  const std::shared_ptr<viewer::Texture>& legends() const { return legends_; }

 private:
  std::shared_ptr<viewer::Material> material_;
  std::shared_ptr<viewer::TextureSampler> sampler_;
  std::shared_ptr<viewer::Texture> legends_;
  std::vector<std::pair<std::string, std::shared_ptr<viewer::MaterialInstance>>> instances_;  // insertion order
};

}  // namespace kestrune
