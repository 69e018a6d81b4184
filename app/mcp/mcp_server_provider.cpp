/*
 * Keeps the application's MCP server running or stopped and mirrors its condition into a status
 * that listeners can watch. Start and stop are coroutines over one shared state block, and they
 * line up through two gates, one for a start under way and one for a stop. A start builds the
 * tools, binds the port, writes the endpoint file and only then publishes; a stop publishes first,
 * then closes the server and clears the file. A failure to build or bind ends up in the status
 * instead of being thrown.
 */
#include "app/mcp/mcp_server_provider.h"

#include <utility>
#include <vector>

#include "app/core/exception_text.h"
#include "app/core/log.h"
#include "app/mcp/connectors/mcp_bridge_asset.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"

namespace kestrune::mcp {

namespace {

const Log& mcpServerProviderLog() {
  static const Log instance("mcp");
  return instance;
}

// Work under way that others wait for; opening it releases every waiter.
class Gate {
 public:
  // Taking the gate as a shared pointer keeps it alive in the suspended coroutine, even after its
  // slot is reset.
  QCoro::Task<void> wait(std::shared_ptr<Gate> self) {
    if (self->open_) co_return;
    toolkit::Completer<void> waiter("mcp server gate");
    QCoro::Task<void> future = waiter.future();
    self->waiters_.push_back(waiter);
    co_await std::move(future);
  }
  void open() {
    // Set before the waiters are released, so that a wait begun by one of them returns at once.
    // The list is emptied before the loop, so such a call can't disturb it.
    open_ = true;
    for (auto& w : std::exchange(waiters_, {})) w.complete();
  }

 private:
  bool open_ = false;
  std::vector<toolkit::Completer<void>> waiters_;
};

// Opens the gate however the work ends.
struct GateOpener {
  std::shared_ptr<Gate> gate;
  std::shared_ptr<Gate>* slot;
  ~GateOpener() {
    gate->open();
    // A later stop may have put its own gate into the slot meanwhile; that one must stay.
    if (*slot == gate) slot->reset();
  }
};

}  // namespace

// Held by the notifier and by each running coroutine, so a start or stop that resumes after
// disposal still has its state.
struct McpServerNotifier::Inner {
  toolkit::ProviderContainer* container;
  McpServerSetup setup;
  McpServerNotifier* owner = nullptr;  // none once disposed
  std::shared_ptr<McpServer> server;
  std::optional<McpEndpointLease> lease;
  int generation = 0;
  std::shared_ptr<Gate> pendingStop;
  std::shared_ptr<Gate> pendingStart;

  void publish(McpServerStatus status) {
    if (owner && owner->mounted()) owner->setState(std::move(status));
  }

  void clearIfStill(int noted, const std::optional<McpEndpointLease>& taken) {
    if (noted == generation && taken) McpEndpointFile::clear(*taken);
  }
};

McpServerSetup defaultMcpServerSetup() {
  McpServerSetup setup;
  setup.buildTools = [](toolkit::ProviderContainer&) { return McpToolRegistry(); };
  setup.materializeBridge = [](std::string home) { return materializeMcpBridge(std::move(home)); };
  return setup;
}

McpServerNotifier::McpServerNotifier(toolkit::ProviderContainer& container, McpServerSetup setup)
    : toolkit::StateNotifier<McpServerStatus>(McpServerStatus{}), inner_(std::make_shared<Inner>()) {
  inner_->container = &container;
  inner_->setup = std::move(setup);
  inner_->owner = this;
}

McpServerNotifier::~McpServerNotifier() {
  Inner& s = *inner_;
  // Cleared first, so that a coroutine resuming later publishes nothing to the destroyed notifier.
  s.owner = nullptr;
  std::shared_ptr<McpServer> taken = std::move(s.server);
  s.server.reset();
  std::optional<McpEndpointLease> lease = std::move(s.lease);
  s.lease.reset();
  if (taken) taken->close();
  s.clearIfStill(s.generation, lease);
}

namespace {

QCoro::Task<void> startServer(std::shared_ptr<McpServerNotifier::Inner> s);
QCoro::Task<void> stopServer(std::shared_ptr<McpServerNotifier::Inner> s);

}  // namespace

QCoro::Task<void> McpServerNotifier::start() { return startServer(inner_); }
QCoro::Task<void> McpServerNotifier::stop() { return stopServer(inner_); }

std::shared_ptr<McpServer> McpServerNotifier::server() const { return inner_->server; }
std::optional<McpEndpointLease> McpServerNotifier::lease() const { return inner_->lease; }
int McpServerNotifier::generation() const { return inner_->generation; }

namespace {

QCoro::Task<void> startServer(std::shared_ptr<McpServerNotifier::Inner> s) {
  // The stop is looked at first: with a start binding and a stop waiting for it, joining that
  // start would return with a server about to be closed.
  if (std::shared_ptr<Gate> stopping = s->pendingStop) {
    QCoro::Task<void> waiting = stopping->wait(stopping);
    co_await std::move(waiting);
  }
  if (std::shared_ptr<Gate> starting = s->pendingStart) {
    // Another start is binding: its server, and the status it publishes, are this start's too.
    QCoro::Task<void> waiting = starting->wait(starting);
    co_await std::move(waiting);
    co_return;
  }
  if (s->server) co_return;

  auto gate = std::make_shared<Gate>();
  // In place before the first suspension below, so that an overlapping start finds it and joins.
  s->pendingStart = gate;
  GateOpener opener{gate, &s->pendingStart};

  std::shared_ptr<McpServer> server;
  std::optional<std::string> error;
  bool addressInUse = false;
  try {
    McpToolRegistry tools = s->setup.buildTools ? s->setup.buildTools(*s->container) : McpToolRegistry();
    server = std::make_shared<McpServer>(std::move(tools), McpResourceRegistry(), s->setup.port, "vellicor",
                                         kMcpInstructions, "development");
    server->limits = s->setup.limits;
    QCoro::Task<void> starting = server->start();
    co_await std::move(starting);
  } catch (const McpBindError& e) {
    addressInUse = e.addressInUse();
    error = e.what();
  } catch (...) {
    error = exceptionText(std::current_exception());
  }
  if (error) {
    const std::string text = addressInUse ? "port " + std::to_string(s->setup.port) + " is in use" : *error;
    mcpServerProviderLog().warning("the server did not start: " + *error);
    if (server) server->close();
    McpServerStatus failed;
    failed.error = text;
    s->publish(std::move(failed));
    co_return;
  }

  // Server, generation and file are in place before the status goes out, so whoever reacts to it
  // finds them. A failed start leaves the generation as it was.
  s->server = server;
  ++s->generation;
  s->lease = McpEndpointFile::write(*server->token(), server->url());
  if (std::optional<std::string> home = McpEndpointFile::home(); home && s->setup.materializeBridge) {
    toolkit::detach(s->setup.materializeBridge(*home), "mcp bridge copy");
  }
  McpServerStatus running;
  running.running = true;
  running.url = server->url();
  running.token = server->token();
  s->publish(std::move(running));
}

QCoro::Task<void> stopServer(std::shared_ptr<McpServerNotifier::Inner> s) {
  auto gate = std::make_shared<Gate>();
  // Set before the wait, so that a start arriving meanwhile lines up behind this stop. The two
  // can't wait on each other, since a start checks for a stop before it sets its own gate.
  s->pendingStop = gate;
  GateOpener opener{gate, &s->pendingStop};
  // A start under way finishes first, so that what this stop closes is what it started.
  if (std::shared_ptr<Gate> starting = s->pendingStart) {
    QCoro::Task<void> waiting = starting->wait(starting);
    co_await std::move(waiting);
  }

  std::shared_ptr<McpServer> taken = std::move(s->server);
  s->server.reset();
  std::optional<McpEndpointLease> lease = std::move(s->lease);
  s->lease.reset();
  const int noted = s->generation;
  s->publish(McpServerStatus{});
  if (taken) {
    QCoro::Task<void> closing = taken->stop();
    co_await std::move(closing);
  }
  // With generation 1 noted, a start that succeeded during the close has made it 2; the file then
  // belongs to that server and stays.
  s->clearIfStill(noted, lease);
}

}  // namespace

const toolkit::StateNotifierProvider<McpServerNotifier> mcpServerProvider(
    [](toolkit::Ref& ref) { return std::make_unique<McpServerNotifier>(ref.container(), defaultMcpServerSetup()); },
    "mcpServer");

}  // namespace kestrune::mcp
