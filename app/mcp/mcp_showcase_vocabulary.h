#pragma once
// The showcase vocabulary that get_showcase hands AI clients beside the timeline: every name
// a timeline may use, built afresh from the asset catalog and the template catalog, and the
// field lists of lights, grades and props as their JSON writers produce them.
#include <string>
#include <vector>

#include "app/mcp/mcp_protocol.h"
#include "app/services/showcase/showcase_asset_catalog.h"
#include "app/services/showcase/showcase_templates.h"

namespace kestrune::mcp {

// The keys the writers of a spot light, a grade and props can produce, in writing order.
const std::vector<std::string>& showcaseSpotLightFields();
const std::vector<std::string>& showcaseGradeFields();
const std::vector<std::string>& showcasePropFields();

McpJson showcasePropsVocabulary(const ShowcaseAssetCatalog& catalog);
McpJson showcaseVocabulary(const ShowcaseAssetCatalog& catalog, const ShowcaseTemplateCatalog& templates);

}  // namespace kestrune::mcp
