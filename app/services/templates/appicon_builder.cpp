#include "app/services/templates/appicon_builder.h"

#include "app/layers/group/group_layer.h"

namespace kestrune {
namespace {

constexpr std::string_view kDarkSuffix = " \u00B7 Dark";

std::string variantGroupName(std::string_view base, AppIconVariant variant) {
  std::string name(base);
  if (variant == AppIconVariant::dark) name += kDarkSuffix;
  return name;
}

const std::vector<std::string>& managedGroupNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const AppIconVariant variant : kAppIconVariants) {
      out.push_back(appIconBackgroundGroupName(variant));
      out.push_back(appIconForegroundGroupName(variant));
    }
    for (const char* fixed : {"Monochrome", "Tile", "Border", "Badge"}) out.emplace_back(fixed);
    return out;
  }();
  return names;
}

}  // namespace

std::string appIconBackgroundGroupName(AppIconVariant variant) { return variantGroupName("Background", variant); }
std::string appIconForegroundGroupName(AppIconVariant variant) { return variantGroupName("Foreground", variant); }

const std::vector<std::string>& kAppIconManagedGroupNames = managedGroupNames();

std::shared_ptr<const GroupLayer> findAppIconGroup(const LayerList& layers, std::string_view name) {
  for (const EditorLayerPtr& layer : layers) {
    if (!layer || layer->name != name) continue;
    if (auto group = std::dynamic_pointer_cast<const GroupLayer>(layer)) return group;
  }
  return nullptr;
}

}  // namespace kestrune
