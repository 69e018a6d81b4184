#pragma once
// The manual set-up texts of each AI client and their shell quoting.
#include <string>

#include "app/mcp/connectors/mcp_connector.h"
#include "app/mcp/connectors/mcp_connectors_provider.h"

namespace kestrune::mcp {

// s itself when it is made only of [A-Za-z0-9_./@:+=-]; otherwise in single quotation marks,
// each inner one written as '\'' ; the empty string as ''.
std::string shellQuote(const std::string& s);

// The text a user pastes to set the client up by hand.
std::string mcpManualSnippet(McpConnectorHost host, const McpLaunch& launch);

// The environment's launch; else "node" (or the Node.js found) with the bridge path, or the
// placeholder "~/.vellicor/bridge/kestrune_stdio_bridge.mjs" without a home.
McpLaunch displayLaunch(const McpConnectorEnvironment& environment);

}  // namespace kestrune::mcp
