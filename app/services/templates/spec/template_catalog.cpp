/*
 * Joins four template lists into one catalog and looks templates up in it. The order of joining
 * decides lookups: where lists share an id, the one joined first wins.
 */
#include "app/services/templates/spec/template_catalog.h"

#include <algorithm>

namespace kestrune {

const StudioTemplateCatalog::Lists& StudioTemplateCatalog::editionLists() {
  static const Lists lists;
  return lists;
}

std::vector<StudioTemplate> StudioTemplateCatalog::all(const Lists& lists) {
  std::vector<StudioTemplate> out = lists.cloud;
  out.insert(out.end(), lists.community.begin(), lists.community.end());
  // Community ids alone shadow a session template; one that shares its id with a cloud or local
  // template stays, and both appear.
  for (const StudioTemplate& t : lists.session) {
    const bool shadowed = std::any_of(lists.community.begin(), lists.community.end(),
                                      [&](const StudioTemplate& c) { return c.id == t.id; });
    if (!shadowed) out.push_back(t);
  }
  out.insert(out.end(), lists.local.begin(), lists.local.end());
  return out;
}

std::optional<StudioTemplate> StudioTemplateCatalog::byId(const std::optional<std::string>& id, const Lists& lists) {
  if (!id) return std::nullopt;
  for (StudioTemplate& t : all(lists)) {
    // all() returned a fresh list, so moving out of it leaves the caller's lists untouched.
    if (t.id == *id) return std::move(t);
  }
  return std::nullopt;
}

bool StudioTemplateCatalog::isLocalTemplate(const std::optional<std::string>& id, const Lists& lists) {
  if (!id) return false;
  return std::any_of(lists.local.begin(), lists.local.end(), [&](const StudioTemplate& t) { return t.id == *id; });
}

}  // namespace kestrune
