#pragma once
// Resources an MCP client can list and read (none are offered yet).
#include <functional>
#include <string>
#include <vector>

#include "app/mcp/mcp_protocol.h"

namespace kestrune::mcp {

struct McpResource {
  std::string uri;
  std::string name;
  std::string description;
  std::string mimeType;
  std::function<std::string()> read;  // the resource's text
};

class McpResourceRegistry {
 public:
  McpResourceRegistry() = default;
  explicit McpResourceRegistry(std::vector<McpResource> resources) : resources_(std::move(resources)) {}

  const std::vector<McpResource>& resources() const { return resources_; }

  McpJson describe() const;
  // {"contents": [{"uri", "mimeType", "text"}]}; McpError -32601 for an unknown uri.
  McpJson read(const std::string& uri) const;

 private:
  std::vector<McpResource> resources_;
};

}  // namespace kestrune::mcp
