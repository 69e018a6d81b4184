// Fuzz target: an AI client's configuration file (Codex's TOML, Claude Desktop's and Claude
// Code's JSON), another program's file the connection dialog reads for every client: the same
// bytes as each client's file in a home folder of its own. Each connector judges it; where it
// installs the program's entry, the file then says installed, and after a removal it no
// longer does. A file it cannot edit safely is refused with its sentence, untouched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "app/mcp/connectors/claude_connectors.h"
#include "app/mcp/connectors/codex_connector.h"
#include "app/mcp/connectors/mcp_connector.h"
#include "toolkit/testing/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using kestrune::mcp::McpConnector;
using kestrune::mcp::McpConnectorException;
using kestrune::mcp::McpInstallState;

std::string configPath(const McpConnector& connector, const std::string& home) {
  if (const auto* json = dynamic_cast<const kestrune::mcp::JsonMcpServersConnector*>(&connector)) {
    return json->configPath(home);
  }
  return kestrune::mcp::CodexConnector::configPath(home);
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kestrune::mcp::parseCodexLaunch(text);
  kestrune::mcp::definesKestruneUneditably(text);

  const fs::path homeFolder = toolkit::fuzzing::scratchFolder() / "home";
  const std::string home = homeFolder.string();
  const std::string bridge = kestrune::mcp::mcpBridgePath(home);
  const kestrune::mcp::McpLaunch launch{"node", bridge};
  for (const auto& [host, connector] : kestrune::mcp::mcpConnectorTable()) {
    std::error_code ec;
    fs::remove_all(homeFolder, ec);
    const fs::path file = configPath(*connector, home);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    try {
      connector->detect(bridge, home);
    } catch (const McpConnectorException&) {
    }
    try {
      connector->install(home, launch);
    } catch (const McpConnectorException&) {
      // Refused: the file is as it was.
      if (readAll(file) != text) __builtin_trap();
      continue;
    }
    if (connector->detect(bridge, home).state != McpInstallState::installed) __builtin_trap();
    try {
      connector->remove(home);
    } catch (const McpConnectorException&) {
      continue;
    }
    if (connector->detect(bridge, home).state == McpInstallState::installed) __builtin_trap();
  }
  return 0;
}
