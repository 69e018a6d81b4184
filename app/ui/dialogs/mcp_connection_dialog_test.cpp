// The AI connection dialog offscreen, on the real server, connectors and bridge copy in a
// temporary home folder.
#include "app/ui/dialogs/mcp_connection_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/mcp/connectors/mcp_bridge_asset.h"
#include "app/mcp/mcp_server_provider.h"
#include "app/services/platform/app_preferences.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "toolkit/plugins/preferences.h"
#include "toolkit/plugins/url_launcher.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/kestrune_copy_button.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/completer.h"
#include "toolkit/async/detach.h"
#include "toolkit/testing/test_support.h"

namespace kestrune {
namespace {

namespace fs = std::filesystem;
using mcp::McpConnectorHost;
using namespace std::chrono_literals;
using toolkit::testing::click;
using toolkit::testing::findByKey;

void writeFile(const std::string& path, const std::string& text, fs::perms perms = fs::perms::owner_all) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

// Gives a test its own home folder, provider container, window and virtual clock. A test prepares
// files and fields such as port and holdBridge first and then calls open(), because the provider
// factories read those fields when they run. Widgets are looked up by object name after each step,
// since the body replaces them when it rebuilds.
class McpConnectionDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    savedHome = std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    ::setenv("HOME", home.path().toStdString().c_str(), 1);
    ::unsetenv("USERPROFILE");
    // The claudeCode snippet is expected to name this absolute path, and the test without node
    // removes this file to get the missing-node notice.
    node = homePath() + "/.nvm/versions/node/v20.11.1/bin/node";
    writeFile(node, "");
    container.overrideWith(kestrunePaletteProvider, [](toolkit::Ref&) { return testing::harnessPalette(); });
    // The port is read when this factory runs and not when it is registered, so a test can still
    // set it before open(). With the default 0 the system picks a free port, and the tests take
    // the real one from the server's url.
    container.overrideWith(mcp::mcpServerProvider, [this](toolkit::Ref& ref) {
      mcp::McpServerSetup setup = mcp::defaultMcpServerSetup();
      setup.port = port;
      return std::make_unique<mcp::McpServerNotifier>(ref.container(), setup);
    });
    container.overrideWith(mcp::mcpConnectorEnvironmentProvider, [](toolkit::Ref&) {
      return std::make_unique<mcp::McpConnectorEnvironmentNotifier>(std::vector<std::string>{});
    });
    container.overrideWith(mcp::mcpBridgeMaterializerProvider, [this](toolkit::Ref&) -> mcp::McpBridgeMaterializer {
      // Normally this runs the real copy from the asset folder. With holdBridge set it parks the
      // install at this step, so a test can look at the dialog in mid-install and then choose the
      // outcome through held.
      return [this](std::string h) -> QCoro::Task<std::optional<std::string>> {
        if (holdBridge) {
          toolkit::Completer<std::optional<std::string>> waiting("bridge copy");
          // The stored completer shares its result with the local one, so completing held resumes
          // this coroutine. That held has a value also tells the test that the install has reached
          // the copy.
          held = waiting;
          co_return co_await waiting.future();
        }
        co_return co_await mcp::materializeMcpBridge(h, std::make_shared<FileAssetBundle>(MCP_ASSET_ROOT));
      };
    });
    links = std::make_shared<toolkit::RecordingUrlLauncher>();
    toolkit::setUrlLauncherForTesting(links);
  }
  void TearDown() override {
    toolkit::setUrlLauncherForTesting(nullptr);
    // The body goes first, while the container it holds by reference and listens to is still
    // there.
    body.reset();
    // Asking for the notifier would create a server just to stop it, hence the exists() check. The
    // stop is awaited so that the port is released before the next test.
    if (container.exists(mcp::mcpServerProvider)) toolkit::testing::await(server().stop());
    if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
  }

  std::string homePath() const { return home.path().toStdString(); }
  mcp::McpServerNotifier& server() { return container.notifier(mcp::mcpServerProvider); }
  // Places the body at the dialog's real width of 540, because wrapped texts and the height of the
  // scrolling area depend on it. The close callback just counts in closes, so a test can tell
  // Close from Stop.
  McpConnectionBody* open() {
    body.reset(new McpConnectionBody(container, &window, [this] { ++closes; }));
    window.place(body.get(), QRect(20, 20, 540, 640));
    settle();
    return body.get();
  }
  // Runs the work that is due without real waiting: timers on the virtual clock, then posted
  // events, then deferred deletions, which processEvents alone may leave pending outside a running
  // event loop. It goes round three times because one step can post work for the next. Widget
  // pointers taken before a call may be dangling after it.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      clock.advance(0ms);
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Searches the live tree on each call, so the result belongs to the current build of the body.
  // Null means that the widget is not there, which several tests assert.
  QWidget* key(const std::string& k) const { return body ? findByKey(body.get(), QString::fromStdString(k)) : nullptr; }
  // A missing widget, or one that is neither kind of text, gives a marker such as "(no
  // mcp-notice)" in place of a crash, so the failed comparison names the key.
  std::string text(const std::string& k) const {
    QWidget* w = key(k);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
    if (auto* b = dynamic_cast<KestruneBrandText*>(w)) return b->text();
    return "(no " + k + ")";
  }
  // The chip is a container whose label is a child, so the text is read one level down.
  std::string chip(const std::string& host) const {
    QWidget* c = key("mcp-host-chip-" + host);
    auto* l = c ? c->findChild<QLabel*>("mcp-chip-text") : nullptr;
    return l ? l->text().toStdString() : "(none)";
  }
  // Null means that the row offers no action at all, as for chatGpt. An action that exists but has
  // to wait is non-null with actionEnabled() false.
  KestrunePressable* action(const std::string& host) const {
    return dynamic_cast<KestrunePressable*>(key("mcp-host-action-" + host));
  }
  KestruneDialogButton* button(const char* which) const { return dynamic_cast<KestruneDialogButton*>(key(which)); }
  // The dialog button wraps the caption button that holds the label, so both casts must succeed
  // before the text can be read.
  std::string buttonLabel(const char* which) const {
    auto* b = button(which);
    auto* caption = b ? dynamic_cast<KestruneCaptionButton*>(b->button()) : nullptr;
    return caption ? caption->options().label : "(none)";
  }
  // Clicks the centre of the widget and settles. That may rebuild the body and delete w, so
  // callers look widgets up again afterwards. The assertion leaves just this helper when w is
  // null; the test itself goes on with the failure recorded.
  void tap(QWidget* w) {
    ASSERT_TRUE(w);
    // The wrapper does not take the click itself; its inner button does.
    if (auto* b = dynamic_cast<KestruneDialogButton*>(w)) w = b->button();
    click(w, QPoint(w->width() / 2, w->height() / 2));
    settle();
  }
  void tapKey(const std::string& k) { tap(key(k)); }
  // Settles on each round and gives up after 20 seconds of pumping with false, so callers wrap it
  // in ASSERT_TRUE. The condition should look its widgets up anew, because a round can replace
  // them.
  bool waitFor(const std::function<bool()>& done) {
    return toolkit::testing::pumpUntil([&] {
      settle();
      return done();
    }, 20s);
  }

  // Declared first and so destroyed last: the folder is still there while the container and the
  // widgets are torn down.
  QTemporaryDir home;
  std::optional<std::string> savedHome;
  std::string node;
  int port = 0;
  bool holdBridge = false;
  std::optional<toolkit::Completer<std::optional<std::string>>> held;
  std::shared_ptr<toolkit::RecordingUrlLauncher> links;
  // Declared after port, holdBridge and held, which its factories use through this, so it is
  // destroyed before them.
  toolkit::ProviderContainer container;
  testing::TestWindow window{QSize(900, 900)};
  toolkit::VirtualClock clock;
  std::unique_ptr<McpConnectionBody> body;
  int closes = 0;
};

// Walks one body through off, on and off again. The two bottom buttons keep their object names
// while their meaning changes with the server state: the secondary is Close, then Stop, then
// Close.
TEST_F(McpConnectionDialogTest, StoppedThenStartedThenStopped) {
  open();
  EXPECT_EQ(text("mcp-status-title"), "Connection is off");
  EXPECT_EQ(text("mcp-status-text"),
            "Start it so AI apps can reach Vellicor. Apps you have set up stay set up and reconnect on their own.");
  EXPECT_EQ(buttonLabel("mcp-connection-secondary"), "Close");
  EXPECT_EQ(buttonLabel("mcp-connection-primary"), "Start");
  EXPECT_EQ(key("mcp-connection-details"), nullptr);
  EXPECT_EQ(text("mcp-section-label"), "CONNECT AN APP");

  tapKey("mcp-connection-primary");
  // Waits for both flags: the server reports running, while starting belongs to the dialog, and
  // the texts below need both to be settled.
  ASSERT_TRUE(waitFor([&] { return server().state().running && !body->starting(); }));
  EXPECT_EQ(text("mcp-status-title"), "Connection is on");
  EXPECT_EQ(text("mcp-status-text"), "Apps set up below can read and edit Vellicor while it is open. Nothing outside "
                                     "this computer can connect.");
  const QUrl url(QString::fromStdString(*server().state().url));
  EXPECT_EQ(text("mcp-status-address"), "127.0.0.1:" + std::to_string(url.port()));
  EXPECT_EQ(buttonLabel("mcp-connection-secondary"), "Stop");
  EXPECT_EQ(buttonLabel("mcp-connection-primary"), "Done");
  // The details card starts folded and opens from its header; it stays open while the
  // dialog is rebuilt (here by a theme change).
  auto* details = dynamic_cast<KestruneCard*>(key("mcp-connection-details"));
  ASSERT_NE(details, nullptr);
  EXPECT_FALSE(details->isExpanded());
  EXPECT_EQ(details->bodyHeight(), 0);
  tap(details->header());
  // The card unfolds on the virtual clock, so advancing it by the animation's length and a 20 ms
  // margin ends the animation without sleeping.
  clock.advance(std::chrono::milliseconds(KestruneCard::kAnimationMs + 20));
  settle();
  EXPECT_TRUE(details->isExpanded());
  EXPECT_GT(details->bodyHeight(), 0);
  EXPECT_TRUE(key("mcp-details-token")->isVisible());
  toolkit::detach(container.notifier(appThemeProvider).setTheme(AppThemeId::light), "test theme");
  settle();
  // The theme change rebuilt the body, so the old pointer must not be used again. The new card can
  // be open only because the body remembers the unfolded state outside the card.
  details = dynamic_cast<KestruneCard*>(key("mcp-connection-details"));
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isExpanded());
  EXPECT_EQ(text("mcp-details-note"),
            "The token changes every time the connection starts. Installed apps read it from " + homePath() +
                "/.vellicor/mcp.json on their own - paste it only into a client you wrote yourself.");

  // The token's copy button copies the whole token although its box cuts it.
  auto* copy = key("mcp-details-token")->findChild<KestruneCopyButton*>("mcp-detail-copy");
  ASSERT_TRUE(copy);
  tap(copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), *server().state().token);

  tapKey("mcp-connection-secondary");  // Stop: at once, the dialog stays
  EXPECT_EQ(text("mcp-status-title"), "Connection is off");
  EXPECT_EQ(key("mcp-connection-details"), nullptr);
  // The same key has now been tapped as Stop, and the count of 0 shows that stopping does not call
  // the close callback. The next tap reaches Close and raises it to 1.
  EXPECT_EQ(closes, 0);
  tapKey("mcp-connection-secondary");  // Close
  EXPECT_EQ(closes, 1);
}

// Occupies the port the server is told to use, checks the failure text, then frees the port and
// starts again from the same body without reopening it.
TEST_F(McpConnectionDialogTest, Port4780TakenFailsToStartAndStartTriesAgain) {
  port = 4780;
  auto blocker = std::make_unique<QTcpServer>();
  ASSERT_TRUE(blocker->listen(QHostAddress::LocalHost, 4780)) << "port 4780 must be free for this test";
  open();
  tapKey("mcp-connection-primary");
  // A failed start does not set running, so the wait watches for the end of starting and the title
  // then tells the outcome.
  ASSERT_TRUE(waitFor([&] { return !body->starting(); }));
  EXPECT_EQ(text("mcp-status-title"), "Could not start");
  EXPECT_EQ(text("mcp-status-text"), "The connection failed to start: port 4780 is in use.");
  EXPECT_EQ(buttonLabel("mcp-connection-secondary"), "Close");
  EXPECT_EQ(buttonLabel("mcp-connection-primary"), "Start");

  // Destroying the listening socket frees the port for the second attempt.
  blocker.reset();
  tapKey("mcp-connection-primary");
  ASSERT_TRUE(waitFor([&] { return server().state().running && !body->starting(); }));
  EXPECT_EQ(text("mcp-status-title"), "Connection is on");
  EXPECT_EQ(text("mcp-status-address"), "127.0.0.1:4780");
}

TEST_F(McpConnectionDialogTest, HostRowsInstallAndRemoveWithTheirNotices) {
  // An existing file with a setting of its own, so that the install has an original to back up, as
  // the notice below expects.
  writeFile(homePath() + "/.claude.json", "{\"numStartups\": 1}\n");
  // This is valid TOML, but an inline table cannot be extended by a later [mcp_servers.vellicor]
  // table, so the row shows "Can't edit" and has no action.
  writeFile(homePath() + "/.codex/config.toml", "mcp_servers = { other = { command = \"x\" } }\n");
  open();
  EXPECT_EQ(chip("claudeCode"), "Not installed");
  EXPECT_EQ(chip("claudeDesktop"), "Not installed");
  EXPECT_EQ(chip("codex"), "Can't edit");
  EXPECT_EQ(chip("chatGpt"), "Manual");
  EXPECT_EQ(action("codex"), nullptr);
  EXPECT_EQ(action("chatGpt"), nullptr);
  ASSERT_TRUE(action("claudeCode"));
  EXPECT_TRUE(action("claudeCode")->actionEnabled());
  EXPECT_EQ(key("mcp-node-missing"), nullptr);

  tap(action("claudeCode"));
  ASSERT_TRUE(waitFor([&] { return chip("claudeCode") == "Installed"; }));
  // The notice is part of the row's details, so the row has to be opened before it can be read. It
  // was kept from the install that ended while the row was closed.
  body->toggle(McpConnectorHost::claudeCode);
  settle();
  EXPECT_EQ(text("mcp-notice"), "Added to Claude Code. Start a new Claude Code session to use Vellicor. The original "
                                "file was backed up to " +
                                    homePath() + "/.claude.json.kestrune-backup.");
  EXPECT_EQ(text("mcp-config-file"), homePath() + "/.claude.json");
  // Looked up again because the install replaced the button: the same key now leads to Remove.
  auto* remove = dynamic_cast<KestruneCaptionButton*>(action("claudeCode"));
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->options().label, "Remove");
  tap(remove);
  ASSERT_TRUE(waitFor([&] { return chip("claudeCode") == "Not installed"; }));
  // The row was left open, so the removal's notice takes the place of the install's without
  // another toggle.
  EXPECT_EQ(text("mcp-notice"), "Removed from Claude Code.");

  // A file it cannot edit: the explanation, and still the manual snippet.
  body->toggle(McpConnectorHost::codex);
  settle();
  EXPECT_EQ(text("mcp-unreadable-text"), "Vellicor cannot read this file in a form it can edit safely, so it is left "
                                         "untouched. Use the manual setup below.");
  EXPECT_NE(key("mcp-host-details-codex")->findChild<QWidget*>("mcp-code-block"), nullptr);
}

TEST_F(McpConnectionDialogTest, WhileOneHostIsBusyEveryActionWaitsAndOnlyItSpins) {
  // Names the bridge path under this home folder, which counts as installed. The codex entry below
  // has the right name but launches something else, which counts as needing an update.
  writeFile(homePath() + "/.claude.json",
            "{\"mcpServers\": {\"vellicor\": {\"command\": \"node\", \"args\": [\"" + homePath() +
                "/.vellicor/bridge/kestrune_stdio_bridge.mjs\"]}}}");
  writeFile(homePath() + "/.codex/config.toml", "[mcp_servers.vellicor]\ncommand = \"old\"\nargs = [\"x\"]\n");
  holdBridge = true;
  open();
  EXPECT_EQ(chip("claudeCode"), "Installed");
  EXPECT_EQ(chip("codex"), "Needs update");
  tap(action("claudeDesktop"));
  // From here until held is completed the claudeDesktop install is in progress and its result is
  // still open.
  ASSERT_TRUE(waitFor([&] { return held.has_value(); }));
  for (const char* host : {"claudeCode", "claudeDesktop", "codex"}) {
    ASSERT_TRUE(action(host)) << host;
    EXPECT_FALSE(action(host)->actionEnabled()) << host;
    // All three actions are disabled, yet the spinner belongs to the one that was tapped: busy()
    // must be true for claudeDesktop and false for the other two.
    EXPECT_EQ(action(host)->busy(), std::string(host) == "claudeDesktop") << host;
  }
  held->complete(std::nullopt);  // the bridge copy failed
  // The button is looked up on each round and checked for null, because the end of the install
  // rebuilds the rows.
  ASSERT_TRUE(waitFor([&] { return action("codex") && action("codex")->actionEnabled(); }));
  body->toggle(McpConnectorHost::claudeDesktop);
  settle();
  EXPECT_EQ(text("mcp-notice"), "Could not write the Vellicor connector to " + homePath() +
                                    "/.vellicor/bridge/kestrune_stdio_bridge.mjs.");
  EXPECT_TRUE(key("mcp-notice")->property("isError").toBool());
  // Stale: what it launches now, through the product word.
  body->toggle(McpConnectorHost::codex);
  settle();
  // Command and arguments are joined into one line: "old" and ["x"] read as "old x".
  EXPECT_EQ(text("mcp-stale-text"),
            "It currently launches old x. Update points it at the connector this version of Vellicor installs.");
}

TEST_F(McpConnectionDialogTest, OneRowOpenAtATimeWithItsSnippetOnTheClipboard) {
  open();
  tapKey("mcp-host-line-claudeCode");
  EXPECT_EQ(body->expandedHost(), McpConnectorHost::claudeCode);
  ASSERT_NE(key("mcp-host-details-claudeCode"), nullptr);
  EXPECT_TRUE(key("mcp-host-caret-claudeCode")->property("expanded").toBool());
  auto* block = key("mcp-host-details-claudeCode")->findChild<QWidget*>("mcp-code-block");
  ASSERT_TRUE(block);
  // No install has run in this test, so the snippet names the place where the bridge will be and
  // does not depend on the file being there.
  const std::string snippet = "claude mcp add --scope user vellicor -- " + node + " " + homePath() +
                              "/.vellicor/bridge/kestrune_stdio_bridge.mjs";
  EXPECT_EQ(block->findChild<QLabel*>("mcp-code-text")->text().toStdString(), snippet);
  tap(block->findChild<KestruneCopyButton*>("mcp-code-copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), snippet);

  tapKey("mcp-host-line-chatGpt");
  EXPECT_EQ(body->expandedHost(), McpConnectorHost::chatGpt);
  EXPECT_EQ(key("mcp-host-details-claudeCode"), nullptr);
  ASSERT_NE(key("mcp-host-details-chatGpt"), nullptr);
  EXPECT_EQ(key("mcp-host-details-chatGpt")->findChildren<QWidget*>("mcp-step").size(), 4);
  tap(key("mcp-host-details-chatGpt")->findChild<QWidget*>("mcp-link"));
  // The recording launcher stands in for the browser, so the test compares the address and nothing
  // is opened.
  EXPECT_EQ(links->launched(), std::vector<std::string>{McpConnectionLinks{}.tunnelGuide});

  tapKey("mcp-host-line-chatGpt");
  EXPECT_EQ(body->expandedHost(), std::nullopt);
  EXPECT_EQ(key("mcp-host-details-chatGpt"), nullptr);
}

TEST_F(McpConnectionDialogTest, WithoutNodeTheNoticeShowsAndInstallWaits) {
  fs::remove(node);
  // Detects again now that the node program is gone, before the body is built.
  container.notifier(mcp::mcpConnectorsProvider).refresh();
  // The fields are set in order, node download first and tunnel guide second, so the click below
  // must launch the first one.
  container.notifier(mcpConnectionLinksProvider).setState(McpConnectionLinks{"https://node.example/get", "https://x"});
  open();
  ASSERT_NE(key("mcp-node-missing"), nullptr);
  ASSERT_TRUE(action("claudeCode"));
  // Without node the action stays in the row but is disabled. That differs from an unavailable
  // host, which has no action.
  EXPECT_FALSE(action("claudeCode")->actionEnabled());
  tap(key("mcp-node-missing")->findChild<QWidget*>("mcp-link"));
  EXPECT_EQ(links->launched(), std::vector<std::string>{"https://node.example/get"});
  body->toggle(McpConnectorHost::codex);
  settle();
  // With no node program found, the snippet falls back to the bare command "node" where it would
  // otherwise hold the absolute path.
  EXPECT_EQ(key("mcp-host-details-codex")->findChild<QLabel*>("mcp-code-text")->text().toStdString(),
            "[mcp_servers.vellicor]\ncommand = \"node\"\nargs = [\"" + homePath() +
                "/.vellicor/bridge/kestrune_stdio_bridge.mjs\"]");
}

TEST_F(McpConnectionDialogTest, WithoutAHomeFolderEveryFileHostIsUnavailable) {
  ::unsetenv("HOME");
  // HOME is removed before this call, so the connectors are first detected without a home folder.
  open();
  for (const char* host : {"claudeCode", "claudeDesktop", "codex"}) {
    EXPECT_EQ(chip(host), "Unavailable") << host;
    EXPECT_EQ(action(host), nullptr) << host;
  }
  tapKey("mcp-host-line-claudeDesktop");
  EXPECT_NE(key("mcp-host-details-claudeDesktop")->findChild<QLabel*>("mcp-code-text")->text().toStdString().find(
                "\"~/.vellicor/bridge/kestrune_stdio_bridge.mjs\""),
            std::string::npos);
  // The server does not need the home folder to start. The note then writes the path with ~
  // because there is no folder to name.
  tapKey("mcp-connection-primary");
  ASSERT_TRUE(waitFor([&] { return server().state().running && !body->starting(); }));
  EXPECT_NE(text("mcp-details-note").find("read it from ~/.vellicor/mcp.json on their own"), std::string::npos);
  ::setenv("HOME", homePath().c_str(), 1);
}

TEST_F(McpConnectionDialogTest, StartOnLaunchSitsUnderTheBannerAndStoresThePreference) {
  // Keeps the preference in memory, so the test does not touch stored settings. It is installed
  // before open(), ahead of the first read.
  auto prefs = std::make_shared<toolkit::InMemoryPreferences>();
  toolkit::setPreferencesForTesting(prefs);
  open();
  QWidget* banner = key("mcp-status-banner");
  QWidget* card = key("mcp-launch-toggle");
  ASSERT_TRUE(banner && card);
  EXPECT_EQ(text("mcp-launch-title"), "Start on launch");
  EXPECT_EQ(text("mcp-launch-text"), "Turn the connection on each time Vellicor opens.");
  // Between the status banner and "Connect an app", in that order from the top.
  QLabel* section = nullptr;
  // The label shows its text in capitals, so the comparison ignores case.
  for (QLabel* l : body->findChildren<QLabel*>())
    if (l->text().compare("Connect an app", Qt::CaseInsensitive) == 0) section = l;
  ASSERT_TRUE(section);
  // The widgets may have different parents, so their tops are compared in the body's coordinates.
  auto top = [&](QWidget* w) { return w->mapTo(body.get(), QPoint(0, 0)).y(); };
  EXPECT_LT(top(banner), top(card));
  EXPECT_LT(top(card), top(section));

  auto* toggle = dynamic_cast<KestruneSwitch*>(key("mcp-launch-switch"));
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->value());
  tap(toggle);
  ASSERT_TRUE(waitFor([&] { return container.read(appPreferencesProvider).mcpAutoStart; }));
  EXPECT_EQ(prefs->getBool("kestrune_mcp_autostart"), true);
  // The switch itself starts nothing: the home page does, when it sees the preference.
  EXPECT_FALSE(container.read(mcp::mcpServerProvider).running);
  toolkit::setPreferencesForTesting(nullptr);
}

TEST_F(McpConnectionDialogTest, TheScrollingAreaShowsTheDialogSurfaceBetweenItsCards) {
  open();
  QWidget* banner = key("mcp-status-banner");
  QWidget* scroll = key("mcp-scroll");
  ASSERT_TRUE(banner && scroll);
  const QImage shot = window.grab().toImage();
  // The body starts at 20,20, so the pixel at 5,5 lies outside it and gives the plain surface
  // colour.
  const QColor surface = shot.pixelColor(5, 5);  // the window around the body
  // Just below the banner, in the gap before the next card, and at the right edge of the
  // scrolling area beside the cards.
  const QPoint gap = banner->mapTo(&window, QPoint(banner->width() / 2, banner->height() + 5));
  const QPoint side = scroll->mapTo(&window, QPoint(scroll->width() - 3, banner->height() / 2));
  for (const QPoint at : {gap, side}) {
    const QColor seen = shot.pixelColor(at);
    // Lightness runs from 0 to 255. With a surface at 30, readings from 24 to 36 pass, which
    // allows for slight shading but not for a filled background of another tone.
    EXPECT_LE(std::abs(seen.lightness() - surface.lightness()), 6)
        << "at " << at.x() << "," << at.y() << " the area shows " << seen.name().toStdString() << " over the surface "
        << surface.name().toStdString();
  }
}

// A window too short for the whole list: the list scrolls, its bar lies over the cards'
// right edge instead of taking a light column of its own beside them.
TEST_F(McpConnectionDialogTest, AScrollingListKeepsItsWidthAndShowsNoLightBarBesideTheCards) {
  open();
  window.resize(900, 500);
  settle();
  auto* scroll = dynamic_cast<QScrollArea*>(key("mcp-scroll"));
  ASSERT_TRUE(scroll);
  // Without this the checks below could pass on a list that has no scroll bar to show.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the list does not scroll at this height";
  EXPECT_EQ(scroll->viewport()->width(), scroll->width());
  const QImage shot = window.grab().toImage();
  const QColor surface = shot.pixelColor(5, 5);
  // Samples three heights so that both the bar's handle and its empty track are likely to be met.
  for (int y : {scroll->height() / 4, scroll->height() / 2, scroll->height() * 3 / 4}) {
    const QPoint at = scroll->mapTo(&window, QPoint(scroll->width() - 2, y));
    // Only an upper limit: with a surface at 30, anything up to 90 passes, so a muted handle is
    // accepted and a light column is not.
    EXPECT_LE(shot.pixelColor(at).lightness(), surface.lightness() + 60)
        << "a light bar at " << at.x() << "," << at.y() << ": " << shot.pixelColor(at).name().toStdString();
  }
}

// A window tall enough for the whole list: the scrolling area asks for the height of its
// content at the dialog's width, wrapped texts and all, so that nothing in it scrolls; in a
// shorter window it asks for the most the window gives.
TEST_F(McpConnectionDialogTest, AListThatFitsTheWindowAsksForItsWholeHeight) {
  open();
  // The limits are 720 for height 1000 and 260 for height 500. Content of 600, for example, would
  // ask for 600 in the first window and 260 in the second.
  for (int height : {1000, 500}) {
    SCOPED_TRACE(height);
    window.resize(900, height);
    settle();
    auto* scroll = dynamic_cast<QScrollArea*>(key("mcp-scroll"));
    ASSERT_TRUE(scroll && scroll->widget());
    const int content = scroll->widget()->heightForWidth(scroll->viewport()->width());
    // Content of 260 or less would fit both windows, and the short one would then not test the
    // limit.
    ASSERT_GT(content, 260);
    EXPECT_EQ(scroll->minimumHeight(), std::min(content, body->scrollAreaMaxHeight()));
  }
}

TEST_F(McpConnectionDialogTest, ScrollingAreaFollowsTheWindowHeight) {
  open();
  window.resize(900, 500);
  settle();
  // 500 - 280 is 220, below the floor, so 260 applies. At height 1000 the result is 1000 - 280 =
  // 720.
  EXPECT_EQ(body->scrollAreaMaxHeight(), 260);
  EXPECT_EQ(key("mcp-scroll")->maximumHeight(), 260);
  window.resize(900, 1000);
  settle();
  EXPECT_EQ(body->scrollAreaMaxHeight(), 720);
  EXPECT_EQ(key("mcp-scroll")->maximumHeight(), 720);
}

TEST_F(McpConnectionDialogTest, ShowOpensTheShellAndRefreshesTheClients) {
  // Asking for the notifier detects the clients before the file exists. The status can change
  // later only if opening the dialog detects them again.
  auto& connectors = container.notifier(mcp::mcpConnectorsProvider);
  EXPECT_EQ(connectors.state().statuses.at(McpConnectorHost::claudeCode).state, mcp::McpInstallState::notInstalled);
  // This is valid JSON but an array where an object is needed, so the new status is unreadable.
  writeFile(homePath() + "/.claude.json", "[]");
  bool done = false;
  // The pointers are parameters, so they are copied into the coroutine's frame and do not depend
  // on the lambda object.
  auto run = [](QWidget* w, toolkit::ProviderContainer* c, bool* d) -> QCoro::Task<void> {
    co_await showMcpConnectionDialog(w, *c);
    *d = true;
  };
  toolkit::detach(run(&window, &container, &done), "dialog");
  settle();
  KestruneDialogShell* shell = nullptr;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (auto* s = dynamic_cast<KestruneDialogShell*>(w)) shell = s;
  }
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->spec().title, "AI Connection");
  EXPECT_EQ(shell->spec().width, 540);
  EXPECT_TRUE(shell->spec().actions.empty());
  EXPECT_EQ(connectors.state().statuses.at(McpConnectorHost::claudeCode).state, mcp::McpInstallState::unreadable)
      << "opening re-detected the clients";
  QWidget* dialogBody = findByKey(shell, "mcp-connection-body");
  ASSERT_TRUE(dialogBody);
  QWidget* close = findByKey(dialogBody, "mcp-connection-secondary");
  tap(close);
  // The coroutine writes to the local done when the dialog closes, so the test has to wait for it
  // before that variable goes away.
  ASSERT_TRUE(waitFor([&] { return done; }));
}

}  // namespace
}  // namespace kestrune
