#include "app/ui/showcase/showcase_mcp_seams.h"

#include <utility>

#include "app/ui/showcase/showcase_export_actions.h"
#include "app/ui/showcase/showcase_scene_access.h"
#include "app/vellicor_app/vellicor_mcp_tools.h"

namespace kestrune {

void installShowcaseMcpSceneSeams(toolkit::ProviderContainer& container) {
  VellicorMcpSceneSeams seams;
  seams.sceneLease = [](toolkit::ProviderContainer& c) { return showcaseSceneLease(c); };
  // The export seams are read at each render, so a container that holds other seams (tests
  // with small frames) renders through those.
  seams.makeExporter = [](toolkit::ProviderContainer& c, std::shared_ptr<ShowcaseSceneDriver> driver) {
    return c.read(showcaseExportSeamsProvider).makeExporter(std::move(driver));
  };
  seams.iconBackdrop = [](toolkit::ProviderContainer& c) { return showcaseIconBackdrop(c); };
  container.notifier(vellicorMcpSceneSeamsProvider).setState(std::move(seams));
}

}  // namespace kestrune
