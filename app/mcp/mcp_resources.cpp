/*
 * Lists the registered resources and reads one by its uri, calling the resource's own function at
 * each read so that nothing is cached.
 */
#include "app/mcp/mcp_resources.h"

namespace kestrune::mcp {

McpJson McpResourceRegistry::describe() const {
  McpJson list = McpJson::array();
  for (const McpResource& r : resources_) {
    McpJson d = McpJson::object();
    d["uri"] = r.uri;
    d["name"] = r.name;
    d["description"] = r.description;
    d["mimeType"] = r.mimeType;
    list.push_back(std::move(d));
  }
  return list;
}

McpJson McpResourceRegistry::read(const std::string& uri) const {
  for (const McpResource& r : resources_) {
    // The first entry with the uri wins; a duplicate would still be listed by describe but could
    // not be read.
    if (r.uri != uri) continue;
    McpJson content = McpJson::object();
    content["uri"] = r.uri;
    content["mimeType"] = r.mimeType;
    // A resource without a read function gives empty text, not an error.
    content["text"] = r.read ? r.read() : std::string();
    McpJson result = McpJson::object();
    result["contents"] = McpJson::array({std::move(content)});
    return result;
  }
  throw McpError(-32601, "unknown resource: " + uri + ". Call resources/list for what exists.");
}

}  // namespace kestrune::mcp
