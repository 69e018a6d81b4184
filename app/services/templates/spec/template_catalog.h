#pragma once
// The studio's template catalog over four lists: served (cloud) templates, community
// templates, the templates of this session and the local ones. In this edition all four are
// empty, so the catalog is empty; the lookups take the lists so that they work on any.
#include <optional>
#include <string>
#include <vector>

#include "app/services/templates/spec/studio_template.h"

namespace kestrune {

class StudioTemplateCatalog {
 public:
  struct Lists {
    std::vector<StudioTemplate> cloud;
    std::vector<StudioTemplate> community;
    std::vector<StudioTemplate> session;
    std::vector<StudioTemplate> local;
  };

  // This edition's lists: all empty.
  static const Lists& editionLists();

  // The cloud templates, the community templates, each session template whose id no
  // community template has, then the local templates; a new list on every call.
  static std::vector<StudioTemplate> all(const Lists& lists = editionLists());
  // The first template of `all` with that id; none for none.
  static std::optional<StudioTemplate> byId(const std::optional<std::string>& id, const Lists& lists = editionLists());
  // Whether a local template has that id; false for none.
  static bool isLocalTemplate(const std::optional<std::string>& id, const Lists& lists = editionLists());
};

}  // namespace kestrune
