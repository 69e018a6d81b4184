#pragma once
// The MCP tools bound to the application: the open project of the project registry, the
// document sessions, the app-icon studio, the showcase catalogs and the editor's command
// bridge, each read when a tool runs.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/mcp/mcp_vellicor_tools.h"
#include "app/services/showcase/showcase_exporter.h"
#include "app/services/showcase/showcase_scene_driver.h"
#include "app/vellicor_app/vellicor_project.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// What the showcase tools take from the showcase screen's side: a scene to render with, the
// exporter over a leased driver and the icon's backdrop colour. The window installs them when
// it mounts; until then no scene can be had and the starter takes the seed colour.
struct VellicorMcpSceneSeams {
  std::function<QCoro::Task<std::optional<ShowcaseSceneLease>>(toolkit::ProviderContainer&)> sceneLease;
  std::function<ShowcaseExportJobs(toolkit::ProviderContainer&, std::shared_ptr<ShowcaseSceneDriver>)> makeExporter;
  std::function<QCoro::Task<std::uint32_t>(toolkit::ProviderContainer&)> iconBackdrop;
};

class VellicorMcpSceneSeamsNotifier : public toolkit::StateNotifier<VellicorMcpSceneSeams> {
 public:
  VellicorMcpSceneSeamsNotifier() : toolkit::StateNotifier<VellicorMcpSceneSeams>(VellicorMcpSceneSeams{}) {}
};

extern const toolkit::StateNotifierProvider<VellicorMcpSceneSeamsNotifier> vellicorMcpSceneSeamsProvider;

// The project tools' view of a project.
std::shared_ptr<mcp::McpProject> mcpProjectOf(std::shared_ptr<VellicorProject> project);

mcp::McpVellicorHost vellicorMcpHost(toolkit::ProviderContainer& container);

// Makes the container's MCP server build the edition's tools at every start and registers
// the editor's command bridge. Call before the server is first used.
void installVellicorMcpTools(toolkit::ProviderContainer& container);

}  // namespace kestrune
