#pragma once
// Where the connectors work (home folder and Node.js) and the notifier that installs into and
// removes from AI clients, one change at a time, with a sentence for the user after each.
#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mcp/connectors/mcp_connector.h"
#include "toolkit/state/provider_container.h"

namespace kestrune::mcp {

struct McpConnectorEnvironment {
  std::optional<std::string> home;
  std::optional<std::string> configHome;  // where client files are looked for
  std::optional<std::string> nodePath;
  bool operator==(const McpConnectorEnvironment&) const = default;

  // mcpBridgePath of home; none without a home.
  std::optional<std::string> bridge() const;
  // Node.js with the bridge script; none without Node.js or a home.
  std::optional<McpLaunch> launch() const;

  static const McpConnectorEnvironment& empty();
};

// The environment now: the endpoint file's home folder, its host home, and Node.js among the
// candidates (the fixed paths first).
McpConnectorEnvironment computeMcpConnectorEnvironment(const std::vector<std::string>& fixedNodePaths);

// Holds the environment; recompute() looks again (a newly installed Node.js is found).
class McpConnectorEnvironmentNotifier : public toolkit::StateNotifier<McpConnectorEnvironment> {
 public:
  explicit McpConnectorEnvironmentNotifier(std::vector<std::string> fixedNodePaths);
  void recompute();

 private:
  std::vector<std::string> fixedNodePaths_;
};

extern const toolkit::StateNotifierProvider<McpConnectorEnvironmentNotifier> mcpConnectorEnvironmentProvider;

// The clients with a connector, in list order (mcpConnectorTable; tests put recording ones in).
using McpConnectorTable = std::map<McpConnectorHost, const McpConnector*>;
extern const toolkit::Provider<McpConnectorTable> mcpConnectorTableProvider;

// Puts the bridge script in place for a home folder; its path, or none.
using McpBridgeMaterializer = std::function<QCoro::Task<std::optional<std::string>>(std::string home)>;
extern const toolkit::Provider<McpBridgeMaterializer> mcpBridgeMaterializerProvider;

struct McpConnectorNotice {
  std::string message;
  bool isError = false;
  bool operator==(const McpConnectorNotice&) const = default;
};

struct McpConnectorsState {
  std::map<McpConnectorHost, McpConnectorStatus> statuses;  // file clients only; empty without a home
  std::optional<McpConnectorHost> busyHost;
  std::map<McpConnectorHost, McpConnectorNotice> notices;
  bool operator==(const McpConnectorsState&) const = default;
};

class McpConnectorsNotifier : public toolkit::StateNotifier<McpConnectorsState> {
 public:
  explicit McpConnectorsNotifier(toolkit::ProviderContainer& container);
  ~McpConnectorsNotifier() override;

  // Looks at the environment and every client file again; notices stay.
  void refresh();
  // Nothing happens for a client without a file, without a home, or while another change runs.
  QCoro::Task<void> install(McpConnectorHost host);
  QCoro::Task<void> remove(McpConnectorHost host);

  static std::map<McpConnectorHost, McpConnectorStatus> _detect(const McpConnectorEnvironment& environment,
                                                                const McpConnectorTable& table = mcpConnectorTable());
  static std::string installedMessage(McpConnectorHost host, const std::optional<std::string>& backup);

  struct Inner;

 private:
  std::shared_ptr<Inner> inner_;
};

extern const toolkit::StateNotifierProvider<McpConnectorsNotifier> mcpConnectorsProvider;

}  // namespace kestrune::mcp
