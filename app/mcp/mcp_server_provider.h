#pragma once
// The application's MCP server state: starts and stops the server, publishes its status and
// writes and clears the endpoint file.
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/mcp/mcp_endpoint_file.h"
#include "app/mcp/mcp_server.h"
#include "toolkit/state/provider_container.h"

namespace kestrune::mcp {

struct McpServerStatus {
  bool running = false;
  std::optional<std::string> url;
  std::optional<std::string> token;
  std::optional<std::string> error;  // why the last start failed (only while not running)
  bool operator==(const McpServerStatus&) const = default;
};

// What the notifier builds on.
struct McpServerSetup {
  // The tools of a new server, built at every start.
  std::function<McpToolRegistry(toolkit::ProviderContainer&)> buildTools;
  // Copies the stdio bridge script into the home folder; answers its path, none on failure.
  std::function<QCoro::Task<std::optional<std::string>>(std::string home)> materializeBridge;
  int port = 4780;
  McpHttpLimits limits;
};

// The setup of the application's server.
McpServerSetup defaultMcpServerSetup();

class McpServerNotifier : public toolkit::StateNotifier<McpServerStatus> {
 public:
  McpServerNotifier(toolkit::ProviderContainer& container, McpServerSetup setup);
  // The dispose hook: the server closes and the endpoint file is cleared when still ours.
  ~McpServerNotifier() override;

  // Completes when the server runs or its start failed; never throws. A start while a stop
  // is under way waits for it; a start while another start is under way joins it.
  QCoro::Task<void> start();
  // Completes when the server is closed and the endpoint file cleared.
  QCoro::Task<void> stop();

  std::shared_ptr<McpServer> server() const;
  std::optional<McpEndpointLease> lease() const;
  int generation() const;

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

extern const toolkit::StateNotifierProvider<McpServerNotifier> mcpServerProvider;

}  // namespace kestrune::mcp
