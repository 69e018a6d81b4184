#pragma once
// The edition's tool registry: the project tools (get, new, open, save), the showcase tools
// and the history tools (undo, redo).
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/localization.h"
#include "app/mcp/mcp_showcase_tools.h"
#include "app/mcp/mcp_tools.h"

namespace kestrune::mcp {

// The open project as the project tools drive it.
class McpProject {
 public:
  virtual ~McpProject() = default;
  virtual std::optional<std::string> filePath() const = 0;
  virtual bool isDirty() const = 0;
  // The project title for a file path ("Untitled" for none), looked up with `localizer`.
  virtual std::string titleFor(const std::optional<std::string>& path, const Localizer& localizer) const = 0;
  // Replaces the project with a new, untitled and clean one.
  virtual QCoro::Task<void> newProject() = 0;
  virtual QCoro::Task<bool> open(std::string path) = 0;
  virtual QCoro::Task<bool> save() = 0;
  // Saves to `path` and binds the project to it.
  virtual QCoro::Task<bool> saveTo(std::string path) = 0;
};

// What is at a path; a final symbolic link is reported as such unless `followLinks`.
enum class McpPathKind { missing, regularFile, directory, symlink, other };
using McpPathProbe = std::function<McpPathKind(const std::string& path, bool followLinks)>;
// The real file system.
McpPathKind mcpProbePath(const std::string& path, bool followLinks);

struct McpVellicorHost {
  // The project of the open project window, none while there is none.
  std::function<std::shared_ptr<McpProject>()> currentProject;
  McpPathProbe probe = mcpProbePath;
  McpEditGuard editGuard;
  McpShowcaseHost showcase;
};

McpToolRegistry buildVellicorMcpTools(McpVellicorHost host);

}  // namespace kestrune::mcp
