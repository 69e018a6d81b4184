// Fuzz target: the body of an MCP request as the server reads it once its headers passed: the
// UTF-8 and JSON checks, the request's shape, then the answer of the server's dispatch over the
// program's own tools (mcp_session.h), with a project open made afresh for every input. Every
// answer is one JSON-RPC object for the request's id, and goes on the wire.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/core/app_data_directory.h"
#include "app/core/json_bounded.h"
#include "app/mcp/mcp_protocol.h"
#include "app/mcp/mcp_server.h"
#include "app/vellicor_app/fuzz/mcp_session.h"
#include "app/vellicor_app/fuzz/vellicor_open.h"
#include "toolkit/plugins/platform_folders.h"
#include "toolkit/plugins/preferences.h"

namespace {

namespace fs = std::filesystem;
using kestrune::mcp::McpJson;

// The project's media folder: one of the scratch folder's, emptied after every input.
QCoro::Task<fs::path> mediaFolder() { co_return toolkit::fuzzing::scratchFolder() / "media"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kestrune::fuzzing::startVellicorOpen();
  toolkit::setPlatformFoldersForTesting(std::make_shared<toolkit::RootedPlatformFolders>(toolkit::fuzzing::scratchFolder()));
  toolkit::setPreferencesForTesting(std::make_shared<toolkit::InMemoryPreferences>());
  kestrune::AppDataDirectory::resetForTesting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (!kestrune::mcp::isStrictUtf8(body)) return -1;
  const McpJson value = kestrune::tryParseBoundedJson<McpJson>(body);
  if (value.is_discarded() || value.is_array()) return -1;
  const std::optional<kestrune::mcp::McpRequest> request = kestrune::mcp::parseMcpRequest(value);
  if (!request || !request->id) return -1;

  const fs::path media = toolkit::fuzzing::scratchFolder() / "media";
  int kept = 0;
  {
    kestrune::fuzzing::McpFuzzSession session(mediaFolder);
    if (request->method == "tools/call") {
      const auto name = request->params.find("name");
      if (name != request->params.end() && name->is_string()) {
        for (const kestrune::mcp::McpTool& tool : session.tools.tools()) {
          if (tool.name == name->get<std::string>() && !kestrune::fuzzing::sandboxedTool(tool)) kept = -1;
        }
      }
    }
    if (kept == 0) {
      const auto server = std::make_shared<kestrune::mcp::McpServer>(
          kestrune::fuzzing::sandboxedTools(session.tools), kestrune::mcp::McpResourceRegistry(), 0, "vellicor");
      const McpJson response = toolkit::blockingWait(server->answer(*request));
      // One answer for this request, either a result or an error, that goes on the wire.
      if (!response.is_object() || response.value("jsonrpc", "") != "2.0" || response.find("id") == response.end() ||
          response["id"] != *request->id || response.contains("result") == response.contains("error")) {
        __builtin_trap();
      }
      response.dump();
    }
    toolkit::blockingWait(kestrune::JsonFileStore::settle());
  }
  std::error_code ec;
  fs::remove_all(media, ec);
  return kept;
}
