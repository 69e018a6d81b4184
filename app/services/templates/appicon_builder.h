#pragma once
// The layer vocabulary of an app-icon document: the top-level groups the studio manages and
// how they are found again in a document's layer list.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/services/templates/appicon_vocabulary.h"

namespace kestrune {

class GroupLayer;

// "Background" for the light variant, "Background · Dark" (a space, U+00B7 and a space) for
// the dark one; likewise "Foreground" and "Foreground · Dark".
std::string appIconBackgroundGroupName(AppIconVariant variant);
std::string appIconForegroundGroupName(AppIconVariant variant);

// The eight managed group names in their order: each variant's background and foreground
// ("Background", "Foreground", "Background · Dark", "Foreground · Dark"), then "Monochrome",
// "Tile", "Border" and "Badge". Built on first use and never changed.
extern const std::vector<std::string>& kAppIconManagedGroupNames;

// The first layer of the top-level list that is a group and whose name equals `name` exactly;
// layers of other kinds with that name are skipped and nested groups are not searched. Null
// when there is none.
std::shared_ptr<const GroupLayer> findAppIconGroup(const LayerList& layers, std::string_view name);

}  // namespace kestrune
