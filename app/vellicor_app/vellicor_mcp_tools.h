#pragma once
// The MCP tools bound to the application: the open project of the project registry, the
// document sessions, the app-icon studio, the showcase catalogs and the editor's command
// bridge, each read when a tool runs.
#include <memory>

#include "app/services/mcp/mcp_vellicor_tools.h"
#include "app/vellicor_app/vellicor_project.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// The project tools' view of a project.
std::shared_ptr<mcp::McpProject> mcpProjectOf(std::shared_ptr<VellicorProject> project);

mcp::McpVellicorHost vellicorMcpHost(toolkit::ProviderContainer& container);

// Makes the container's MCP server build the edition's tools at every start and registers
// the editor's command bridge. Call before the server is first used.
void installVellicorMcpTools(toolkit::ProviderContainer& container);

}  // namespace kestrune
