#pragma once
// The AI connection dialog: the server's status with start and stop, the AI clients with
// their one-click install, update and removal and their manual set-up, and the address and
// token of the running server.
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/mcp/connectors/mcp_connector.h"
#include "app/mcp/connectors/mcp_connectors_provider.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class KestruneCard;

// The outside pages the host list links to.
struct McpConnectionLinks {
  std::string nodeDownload = "https://nodejs.org/en/download";
  std::string tunnelGuide = "https://platform.openai.com/docs/guides/secure-mcp-tunnels";
  bool operator==(const McpConnectionLinks&) const = default;
};
extern const toolkit::StateProvider<McpConnectionLinks> mcpConnectionLinksProvider;

// "Claude Code" ... and the host's key in object names ("claudeCode" ...).
std::string mcpHostKey(mcp::McpConnectorHost host);

// The dialog's body: rebuilt whenever the server status, the connectors, the environment or
// the theme changes. Object names: "mcp-status-banner", "mcp-status-title", "mcp-status-text",
// "mcp-status-address", "mcp-section-label", "mcp-node-missing", "mcp-host-row-<host>",
// "mcp-host-chip-<host>", "mcp-host-action-<host>", "mcp-host-caret-<host>",
// "mcp-host-details-<host>", "mcp-code-block" (with "mcp-code-text" and "mcp-code-copy"),
// "mcp-link", "mcp-connection-details" (a card that starts folded) with "mcp-details-url",
// "mcp-details-token" and "mcp-details-note",
// "mcp-connection-secondary", "mcp-connection-primary", "mcp-scroll".
class McpConnectionBody : public QWidget {
 public:
  McpConnectionBody(toolkit::ProviderContainer& container, QWidget* window, std::function<void()> onClose,
                    QWidget* parent = nullptr);
  ~McpConnectionBody() override;

  std::optional<mcp::McpConnectorHost> expandedHost() const { return expandedHost_; }
  bool starting() const { return starting_; }
  void toggle(mcp::McpConnectorHost host);
  // max(260, window height - 280).
  int scrollAreaMaxHeight() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // The scrolling area as tall as its content at the body's width, at most scrollAreaMaxHeight.
  void fitScrollArea();
  void start();
  QWidget* buildContent();
  QWidget* buildButtons();

  toolkit::ProviderContainer& container_;
  QWidget* window_;
  std::function<void()> onClose_;
  std::optional<mcp::McpConnectorHost> expandedHost_;
  bool starting_ = false;
  bool detailsOpen_ = false;  // the connection details card is unfolded
  QPointer<KestruneCard> detailsCard_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QWidget* scroll_ = nullptr;
  QWidget* buttons_ = nullptr;
  std::vector<toolkit::Subscription> subscriptions_;
};

// Re-detects every AI client (not waited for), then shows the dialog (540 wide, closed by
// a click outside); completes when it is closed.
QCoro::Task<void> showMcpConnectionDialog(QWidget* context, toolkit::ProviderContainer& container);

}  // namespace kestrune
