/*
 * Finds where the connectors can work and runs installs and removals against the client
 * configuration files. A change goes through runChange, which publishes a busy state, copies the
 * bridge when installing, calls the connector, detects again and publishes a notice. The coroutine
 * shares Inner with the notifier and may outlive it, so Inner's owner pointer says whether there
 * is still a notifier to publish to. Environment, table and bridge copier are read from the
 * container at the time of use, so a recomputed environment reaches the next detect. Inner holds
 * the container by raw pointer, so the container must outlive a running change.
 */
#include "app/mcp/connectors/mcp_connectors_provider.h"

#include <exception>
#include <filesystem>
#include <utility>

#include "app/core/log.h"
#include "app/mcp/connectors/mcp_bridge_asset.h"
#include "app/mcp/connectors/node_locator.h"
#include "app/mcp/mcp_endpoint_file.h"

namespace kestrune::mcp {

namespace {

const Log& log() {
  static const Log instance("mcp connectors");
  return instance;
}

}  // namespace

std::optional<std::string> McpConnectorEnvironment::bridge() const {
  // Needs only a home, so _detect can still look for existing entries when Node.js is missing.
  if (!home) return std::nullopt;
  return mcpBridgePath(*home);
}

std::optional<McpLaunch> McpConnectorEnvironment::launch() const {
  if (!home || !nodePath) return std::nullopt;
  return McpLaunch{*nodePath, mcpBridgePath(*home)};
}

const McpConnectorEnvironment& McpConnectorEnvironment::empty() {
  static const McpConnectorEnvironment value;
  return value;
}

McpConnectorEnvironment computeMcpConnectorEnvironment(const std::vector<std::string>& fixedNodePaths) {
  const std::optional<std::string> home = McpEndpointFile::home();
  // Without a home even the fixed Node.js paths are not tried, so the result equals empty().
  if (!home) return McpConnectorEnvironment::empty();
  McpConnectorEnvironment environment;
  environment.home = home;
  environment.configHome = hostHomeFor(*home);
  // Searches under configHome rather than home: in a sandbox, home is the app's own data folder
  // and holds no Node.js of the user's.
  environment.nodePath = locateNode(*environment.configHome, fixedNodePaths);
  return environment;
}

// The base is initialized before the member, so the paths are read for the first environment
// before they are moved into fixedNodePaths_.
McpConnectorEnvironmentNotifier::McpConnectorEnvironmentNotifier(std::vector<std::string> fixedNodePaths)
    : toolkit::StateNotifier<McpConnectorEnvironment>(computeMcpConnectorEnvironment(fixedNodePaths)),
      fixedNodePaths_(std::move(fixedNodePaths)) {}

void McpConnectorEnvironmentNotifier::recompute() { setState(computeMcpConnectorEnvironment(fixedNodePaths_)); }

const toolkit::StateNotifierProvider<McpConnectorEnvironmentNotifier> mcpConnectorEnvironmentProvider(
    [](toolkit::Ref&) { return std::make_unique<McpConnectorEnvironmentNotifier>(defaultNodePaths()); },
    "mcpConnectorEnvironment");

const toolkit::Provider<McpConnectorTable> mcpConnectorTableProvider([](toolkit::Ref&) { return mcpConnectorTable(); },
                                                                      "mcpConnectorTable");

const toolkit::Provider<McpBridgeMaterializer> mcpBridgeMaterializerProvider(
    [](toolkit::Ref&) -> McpBridgeMaterializer {
      return [](std::string home) { return materializeMcpBridge(std::move(home)); };
    },
    "mcpBridgeMaterializer");

// State shared by the notifier and its running changes. Each change holds a shared_ptr to it, so
// it stays valid after the notifier is gone.
struct McpConnectorsNotifier::Inner {
  toolkit::ProviderContainer* container = nullptr;
  McpConnectorsNotifier* owner = nullptr;  // none once destroyed

  McpConnectorEnvironment environment() { return container->read(mcpConnectorEnvironmentProvider); }
  McpConnectorTable table() { return container->read(mcpConnectorTableProvider); }
  std::map<McpConnectorHost, McpConnectorStatus> detect() { return McpConnectorsNotifier::_detect(environment(), table()); }
  // Drops the state when the notifier is destroyed or no longer mounted.
  void publish(McpConnectorsState state) {
    if (owner && owner->mounted()) owner->setState(std::move(state));
  }
  McpConnectorsState current() const { return owner ? owner->state() : McpConnectorsState{}; }
};

McpConnectorsNotifier::McpConnectorsNotifier(toolkit::ProviderContainer& container)
    : toolkit::StateNotifier<McpConnectorsState>(McpConnectorsState{}), inner_(std::make_shared<Inner>()) {
  // Both pointers must be set before detect(), which reads the environment and the table through
  // the container.
  inner_->container = &container;
  inner_->owner = this;
  McpConnectorsState first;
  first.statuses = inner_->detect();
  setState(std::move(first));
}

// A suspended change keeps Inner alive; clearing owner keeps it from touching the destroyed
// notifier when it resumes.
McpConnectorsNotifier::~McpConnectorsNotifier() { inner_->owner = nullptr; }

std::map<McpConnectorHost, McpConnectorStatus> McpConnectorsNotifier::_detect(
    const McpConnectorEnvironment& environment, const McpConnectorTable& table) {
  const std::optional<std::string> folder = environment.configHome ? environment.configHome : environment.home;
  const std::optional<std::string> bridge = environment.bridge();
  std::map<McpConnectorHost, McpConnectorStatus> statuses;
  if (!folder || !bridge) return statuses;
  // Connectors in the table must not be null here. A host without an entry gets no status at all,
  // rather than notInstalled.
  for (const auto& [host, connector] : table) statuses[host] = connector->detect(*bridge, *folder);
  return statuses;
}

std::string McpConnectorsNotifier::installedMessage(McpConnectorHost host, const std::optional<std::string>& backup) {
  const std::string label = mcpConnectorHostLabel(host);
  const std::string next = host == McpConnectorHost::claudeDesktop
                               ? "Quit and reopen Claude Desktop to use Kestrune."
                               : "Start a new " + label + " session to use Kestrune.";
  const std::string note = backup ? " The original file was backed up to " + *backup + "." : "";
  return "Added to " + label + ". " + next + note;
}

void McpConnectorsNotifier::refresh() {
  // Must come before detect(), which reads the environment held by that provider and would
  // otherwise use the old paths.
  inner_->container->notifier(mcpConnectorEnvironmentProvider).recompute();
  McpConnectorsState next;
  next.statuses = inner_->detect();
  next.notices = state().notices;
  setState(std::move(next));
}

namespace {

// Takes the shared_ptr by value so that the coroutine frame owns a share; a reference to inner_
// would dangle once the notifier is destroyed.
QCoro::Task<void> runChange(std::shared_ptr<McpConnectorsNotifier::Inner> s, McpConnectorHost host, bool install) {
  const McpConnectorTable table = s->table();
  const auto found = table.find(host);
  const McpConnector* connector = found == table.end() ? nullptr : found->second;
  // Copied before the first suspension, so home, folder and launch stay consistent even if the
  // environment is recomputed during the bridge copy.
  const McpConnectorEnvironment environment = s->environment();
  const std::optional<std::string> home = environment.home;
  const std::optional<std::string> folder = environment.configHome ? environment.configHome : environment.home;
  // Leaves without a notice and before the busy state is published, so the state does not change.
  if (!connector || !home || !folder || !s->owner) co_return;
  if (s->current().busyHost) co_return;  // one change at a time; a second request is dropped

  McpConnectorsState busy = s->current();
  busy.busyHost = host;
  busy.notices.erase(host);
  s->publish(busy);

  const std::string label = mcpConnectorHostLabel(host);
  McpConnectorNotice notice;
  // An exception escaping this block would skip the final publish and leave busyHost set.
  try {
    if (install) {
      const std::optional<McpLaunch> launch = environment.launch();
      if (!launch) throw McpConnectorException("Node.js was not found, so the connector has nothing to run on.");
      // Kept in a named local across the co_await: if the callable is a capturing coroutine
      // lambda, its captures live in this object and must outlast the suspension.
      McpBridgeMaterializer materialize = s->container->read(mcpBridgeMaterializerProvider);
      QCoro::Task<std::optional<std::string>> copying = materialize(*home);
      const std::optional<std::string> bridge = co_await std::move(copying);
      // Only the presence of the result counts. The path given to the client comes from launch.
      if (!bridge) throw McpConnectorException("Could not write the Kestrune connector to " + launch->script + ".");
      // Runs after the copy, so a failed copy leaves the client's configuration untouched.
      const std::optional<std::string> backup = connector->install(*folder, *launch);
      notice.message = McpConnectorsNotifier::installedMessage(host, backup);
    } else {
      connector->remove(*folder);
      notice.message = "Removed from " + label + ".";
    }
  } catch (const McpConnectorException& e) {
    notice = McpConnectorNotice{e.message(), true};
  } catch (const std::exception& e) {
    notice = McpConnectorNotice{"Could not update the " + label + " configuration: " + e.what(), true};
  } catch (...) {
    notice = McpConnectorNotice{"Could not update the " + label + " configuration: unknown error", true};
  }
  if (notice.isError) log().warning(label + ": " + notice.message);
  // The notifier may have gone during the copy. The change has been carried out and an error
  // logged, but nobody is left to show it to.
  if (!s->owner) co_return;

  McpConnectorsState done;
  done.statuses = s->detect();
  done.busyHost = std::nullopt;
  // Taken from the state as it is now, not from the copy made before the suspension.
  done.notices = s->current().notices;
  done.notices.erase(host);
  done.notices[host] = std::move(notice);
  s->publish(std::move(done));
}

}  // namespace

QCoro::Task<void> McpConnectorsNotifier::install(McpConnectorHost host) { return runChange(inner_, host, true); }
QCoro::Task<void> McpConnectorsNotifier::remove(McpConnectorHost host) { return runChange(inner_, host, false); }

const toolkit::StateNotifierProvider<McpConnectorsNotifier> mcpConnectorsProvider(
    [](toolkit::Ref& ref) { return std::make_unique<McpConnectorsNotifier>(ref.container()); }, "mcpConnectors");

}  // namespace kestrune::mcp
