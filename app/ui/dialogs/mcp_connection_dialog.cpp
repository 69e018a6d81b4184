/*
 * Builds the window that connects AI apps to Kestrune's MCP server and starts or stops that
 * server. showMcpConnectionDialog refreshes the connector state and puts an McpConnectionBody in a
 * dialog; the body listens to the server, connector, environment and palette providers and redraws
 * itself through rebuild() when one of them changes. Buttons act on the notifiers rather than on
 * the widgets, so a result comes back as a provider change. What must outlast a redraw, such as
 * the expanded host, the open details card and a pending start, lives in the body's members. The
 * helpers above the class turn state into widgets and keep none of it.
 */
#include "app/ui/dialogs/mcp_connection_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/core/localization.h"
#include "app/mcp/connectors/mcp_connector_snippets.h"
#include "app/mcp/mcp_app_identity.h"
#include "app/mcp/mcp_endpoint_file.h"
#include "app/mcp/mcp_server_provider.h"
#include "app/services/platform/app_preferences.h"
#include "app/services/platform/shell_service.h"
#include "app/ui/widgets/kestrune_accent_pill.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_card.h"
#include "app/ui/widgets/kestrune_copy_button.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_dialog.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_switch.h"
#include "app/ui/widgets/overlay_scroll_bars.h"
#include "app/vellicor_app/theme/app_theme.h"
#include "toolkit/async/detach.h"

namespace kestrune {

using mcp::McpConnectorHost;
using mcp::McpInstallState;
using namespace glyphs;

// buildContent reads the Node.js download and tunnel guide targets from here at each rebuild. The
// body does not listen to this provider, so a changed value appears with the next redraw.
const toolkit::StateProvider<McpConnectionLinks> mcpConnectionLinksProvider(McpConnectionLinks{}, "mcpConnectionLinks");

namespace {

// A code point from Unicode's private use area: it has a shape only in the icon font, so it has to
// be drawn through Glyph and not put into a label's text.
inline constexpr char32_t kPhosphorLink = 0xE2E2;

// QString::fromStdString decodes the bytes as UTF-8, so strings passed through here must be UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// A label in the UI font.
QLabel* label(const std::string& text, double px, const Color& color, int weight = 400, bool wrap = true,
              const char* family = kUiFontFamily) {
  auto* l = new QLabel(q(text));
  l->setFont(kitFont(family, px, weight));
  QPalette p = l->palette();
  // Both text roles get the colour, so it stays the same whichever of the two the label draws
  // with.
  p.setColor(QPalette::WindowText, toQColor(color));
  p.setColor(QPalette::Text, toQColor(color));
  l->setPalette(p);
  l->setWordWrap(wrap);
  // Without this QLabel guesses the format and would render text that looks like HTML as markup.
  // Snippets, file paths and the token must appear exactly as they are.
  l->setTextFormat(Qt::PlainText);
  return l;
}

KestruneBrandText* brandText(const std::string& text, double px, const Color& color) {
  toolkit::TextStyle style;
  style.fontSize = px;
  style.color = toQColor(color);
  style.height = 1.4;
  return new KestruneBrandText(text, style);
}

// A box painted with a fill and an optional border, rounded.
class Box : public QWidget {
 public:
  Box(Color fill, std::optional<Color> border, double radius) : fill_(fill), border_(border), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path. Moving the path in by half a pixel puts the stroke fully
    // on the outermost pixels: a 34 px wide box draws its outline from 0.5 to 33.5, which covers 0
    // to 34. On the bare rect half of the stroke would be clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(border_ ? QPen(toQColor(*border_), 1) : Qt::NoPen);
    p.setBrush(toQColor(fill_));
    p.drawRoundedRect(r, radius_, radius_);
  }

 private:
  Color fill_;
  std::optional<Color> border_;
  double radius_;
};

// One glyph of the icon font.
class Glyph : public QWidget {
 public:
  Glyph(char32_t glyph, double px, Color color) : glyph_(glyph), px_(px), color_(color) {
    // Leaves about a pixel of room on each side of the glyph, with fractions cut off: a size of 11
    // gives a 13 by 13 widget.
    setFixedSize(int(px + 2), int(px + 2));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintGlyph(p, QRectF(rect()), kPhosphorFontFamily, glyph_, px_, toQColor(color_));
  }

 private:
  char32_t glyph_;
  double px_;
  Color color_;
};

// The status dot: a filled circle inside a larger one of the same colour at 18 %.
class StatusDot : public QWidget {
 public:
  explicit StatusDot(Color color) : color_(color) { setFixedSize(18, 18); }
  Color color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(atAlpha(color_, 0.18)));
    p.drawEllipse(QRectF(0, 0, 18, 18));
    p.setBrush(toQColor(color_));
    // Centred in the 18 px circle: (18 - 8) / 2 = 5 on each side.
    p.drawEllipse(QRectF(5, 5, 8, 8));
  }

 private:
  Color color_;
};

// Calls `onTap` on a left click anywhere on it (hand pointer).
class Tappable : public QWidget {
 public:
  explicit Tappable(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }

 protected:
  // Accepting the press keeps it from travelling on to the parent widget; the tap itself is
  // decided on release.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  // A press that is dragged off the widget and released outside does nothing, which lets the user
  // back out of a click. The callback runs last on purpose: for a host line it ends in rebuild(),
  // which hides this widget and schedules it for deletion, so nothing here may rely on the
  // widget's place in the window afterwards.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// Palette colours by role. Chips, notices and the status dot take their colours from here, so a
// state keeps the same colour wherever it shows: green for success, orange for a warning, red for
// an error.
struct Colors {
  Color success, warning, error, muted, primary, secondary, accent;
};

Colors colorsOf(const KestrunePalette& p) {
  return Colors{p.green, p.orange, p.red, p.textMuted, p.textPrimary, p.textSecondary, p.accent};
}

// Returns text that is already localized, so callers pass it straight to a label. The switch has
// no default, which lets a compiler with switch warnings point out a host that was added to the
// enum but not here; the empty string after it only serves values outside the cases.
std::string hostSubtitle(McpConnectorHost host) {
  switch (host) {
    case McpConnectorHost::claudeCode: return localized("Terminal");
    case McpConnectorHost::claudeDesktop: return localized("Desktop app");
    case McpConnectorHost::codex: return localized("CLI and app");
    case McpConnectorHost::chatGpt: return localized("Through Secure MCP Tunnel");
  }
  return "";
}

std::string hostBadge(McpConnectorHost host) {
  switch (host) {
    case McpConnectorHost::claudeCode: return "CC";
    case McpConnectorHost::claudeDesktop: return "CD";
    case McpConnectorHost::codex: return "CX";
    case McpConnectorHost::chatGpt: return "GPT";
  }
  return "";
}

// The badge: a rounded square with its letters in bold, tinted per client.
QWidget* hostBadgeWidget(McpConnectorHost host, const KestrunePalette& p) {
  const Color tint = host == McpConnectorHost::codex     ? p.blue
                     : host == McpConnectorHost::chatGpt ? p.teal
                                                         : p.orange;  // both Claude clients
  auto* box = new Box(atAlpha(tint, 0.18), std::nullopt, 8);
  box->setObjectName(q("mcp-host-badge-" + mcpHostKey(host)));
  box->setFixedSize(34, 34);
  const std::string letters = hostBadge(host);
  // Three letters need a smaller size to fit the 34 px square: "GPT" is set at 10, "CC", "CD" and
  // "CX" at 12. Wrapping is off so the letters stay on one line.
  auto* text = label(letters, letters.size() > 2 ? 10 : 12, tint, 700, false);
  text->setAlignment(Qt::AlignCenter);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text);
  return box;
}

// The state chip: a small rounded label in a pale tint of its colour.
QWidget* stateChip(McpConnectorHost host, const std::optional<mcp::McpConnectorStatus>& status,
                   const KestrunePalette& p) {
  const Colors c = colorsOf(p);
  // The starting values are the answer for a host that has no status entry. The cases below
  // override only what differs, so "Not installed" keeps the muted colour and has no icon.
  std::string text = localized("Unavailable");
  Color color = c.muted;
  std::optional<char32_t> icon;
  // Tested before the status, so ChatGPT reads "Manual" whatever the connectors state holds for
  // it. Its setup is a list of steps the user follows, not a file edit.
  if (host == McpConnectorHost::chatGpt) {
    text = localized("Manual");
  } else if (status) {
    switch (status->state) {
      case McpInstallState::installed:
        text = localized("Installed");
        color = c.success;
        icon = kPhosphorCheck;
        break;
      case McpInstallState::stale:
        text = localized("Needs update");
        color = c.warning;
        icon = kPhosphorWarning;
        break;
      case McpInstallState::unreadable:
        text = localized("Can't edit");
        color = c.error;
        icon = kPhosphorWarning;
        break;
      case McpInstallState::notInstalled: text = localized("Not installed"); break;
    }
  }
  auto* chip = new Box(atAlpha(color, 0.14), std::nullopt, 6);
  chip->setObjectName(q("mcp-host-chip-" + mcpHostKey(host)));
  auto* layout = new QHBoxLayout(chip);
  layout->setContentsMargins(7, 3, 8, 3);
  layout->setSpacing(4);
  if (icon) layout->addWidget(new Glyph(*icon, 11, color));
  auto* l = label(text, 11, color, 600, false);
  l->setObjectName("mcp-chip-text");
  layout->addWidget(l);
  // Keeps the chip at its preferred size; otherwise the row's layout could stretch the tinted box
  // beyond its text.
  chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return chip;
}

// Selectable monospace text in an input-style box with a copy button beside it.
QWidget* codeBlock(const std::string& text, const KestrunePalette& p) {
  auto* row = new QWidget;
  row->setObjectName("mcp-code-block");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  auto* box = new Box(KestruneDesignTokens::inputBackgroundOf(p), p.border, 8);
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(10, 8, 10, 8);
  auto* code = label(text, 11.5, p.textPrimary, 400, true, kMonoFontFamily);
  code->setObjectName("mcp-code-text");
  // Lets the user mark part of the snippet with the mouse; the button beside it copies all of it.
  code->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inner->addWidget(code);
  h->addWidget(box, 1);
  // The button gets the original string, so line wraps made by the label for display do not end up
  // on the clipboard.
  auto* copy = new KestruneCopyButton(text, localized("Copy"), 28);
  copy->setObjectName("mcp-code-copy");
  h->addWidget(copy, 0, Qt::AlignTop);
  return row;
}

// A small link icon and the label in the accent colour; a tap opens the address.
QWidget* linkButton(const std::string& text, const std::string& target, const KestrunePalette& p) {
  // The target is captured by value: the parameter is a reference that may be gone by the time the
  // user taps.
  auto* link = new Tappable([target] { ShellService::openUrl(target); });
  link->setObjectName("mcp-link");
  link->setProperty("target", q(target));
  auto* h = new QHBoxLayout(link);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(5);
  h->addWidget(new Glyph(kPhosphorLink, 13, p.accent));
  h->addWidget(label(text, 12.5, p.accent, 600, false));
  // Pushes icon and text to the left. The empty part of the row still belongs to the Tappable, so
  // a click there opens the address as well.
  h->addStretch(1);
  return link;
}

// One numbered instruction, with an optional block under its text. `code` may be null; if given,
// the row's layout makes it a child, so the caller must not delete it or use it elsewhere.
QWidget* step(int number, const std::string& text, QWidget* code, const KestrunePalette& p) {
  auto* row = new QWidget;
  row->setObjectName("mcp-step");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  // A radius of 10 on a 20 px square makes a full circle.
  auto* circle = new Box(atAlpha(p.accent, 0.2), std::nullopt, 10);
  circle->setFixedSize(20, 20);
  auto* n = label(std::to_string(number), 11, p.accent, 700, false);
  n->setAlignment(Qt::AlignCenter);
  auto* cl = new QHBoxLayout(circle);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->addWidget(n);
  h->addWidget(circle, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(6);
  col->addWidget(label(text, 12.5, p.textSecondary));
  if (code) col->addWidget(code);
  h->addLayout(col, 1);
  return row;
}

QWidget* sectionLabel(const std::string& text, const KestrunePalette& p) {
  std::string upper = text;
  // Works byte by byte. The cast matters because std::toupper is undefined for negative values
  // other than EOF, and the bytes of non-ASCII UTF-8 letters are negative where char is signed.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto* l = label(upper, 11, p.textMuted, 600, false);
  QFont f = l->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  l->setFont(f);
  l->setObjectName("mcp-section-label");
  return l;
}

// buildContent shows this only when the environment has a home but no nodePath. Without a home the
// notice stays away, even though no Node.js path is known then either.
QWidget* nodeMissingNotice(const KestrunePalette& p, const McpConnectionLinks& links) {
  auto* box = new Box(atAlpha(p.orange, 0.12), atAlpha(p.orange, 0.35), 10);
  box->setObjectName("mcp-node-missing");
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(12, 10, 12, 10);
  h->setSpacing(10);
  h->addWidget(new Glyph(kPhosphorWarning, 16, p.orange), 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->setSpacing(4);
  col->addWidget(label(localized("Node.js was not found"), 13, p.textPrimary, 600));
  col->addWidget(label(localized("The connector runs on Node.js 18 or later. Install it, then reopen this window to "
                                 "set up apps with one click."),
                       12.5, p.textSecondary));
  col->addWidget(linkButton(localized("Get Node.js"), links.nodeDownload, p));
  h->addLayout(col, 1);
  return box;
}

// The expanded part of a host that is set up through a config file. From top to bottom: what
// Install does, the file's path with a remark if its state is stale or unreadable, the outcome of
// the last action if there is a notice, and the manual snippet. Status and notice are both
// optional; with neither, the introduction and the snippet remain, so the manual way is offered in
// every state.
QWidget* fileHostDetails(McpConnectorHost host, const std::optional<mcp::McpConnectorStatus>& status,
                         const std::optional<mcp::McpConnectorNotice>& notice,
                         const mcp::McpConnectorEnvironment& environment, const KestrunePalette& p) {
  const Colors c = colorsOf(p);
  auto* details = new QWidget;
  auto* v = new QVBoxLayout(details);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(8);
  v->addWidget(label(localized("Install adds a \"%@\" server to this file and changes nothing else in it. The first "
                               "edit keeps a backup beside it.",
                               {LocalizedArg(mcp::kMcpServerKey)}),
                     12.5, p.textSecondary));
  if (status) {
    auto* file = label(status->configFile, 11, p.textMuted, 400, true, kMonoFontFamily);
    file->setObjectName("mcp-config-file");
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(file);
    // A stale entry is one whose recorded launch differs from what Update would write, so the
    // current one is shown for comparison. If currentLaunch is absent, an empty string takes its
    // place in the sentence.
    if (status->state == McpInstallState::stale) {
      auto* t = brandText(mcp::mcpAppCopy(localized("It currently launches %@. Update points it at the connector "
                                                    "this version of Kestrune installs.",
                                                    {LocalizedArg(status->currentLaunch.value_or(""))})),
                          12.5, c.warning);
      t->setObjectName("mcp-stale-text");
      v->addWidget(t);
    }
    if (status->state == McpInstallState::unreadable) {
      auto* t = brandText(mcp::mcpAppCopy(localized("Kestrune cannot read this file in a form it can edit safely, "
                                                    "so it is left untouched. Use the manual setup below.")),
                          12.5, c.error);
      t->setObjectName("mcp-unreadable-text");
      v->addWidget(t);
    }
  }
  if (notice) {
    auto* t = brandText(mcp::mcpAppCopy(notice->message), 12.5, notice->isError ? c.error : c.success);
    t->setObjectName("mcp-notice");
    // Exposes the kind of notice as a widget property, since on screen only the colour tells an
    // error from a success.
    t->setProperty("isError", notice->isError);
    v->addWidget(t);
  }
  // Picks the sentence in English first; localized() is applied once, where the label is made. The
  // last branch is for Codex: ChatGPT has its own details and does not come through here.
  const std::string leadIn = host == McpConnectorHost::claudeCode ? "Or run this in a terminal:"
                             : host == McpConnectorHost::claudeDesktop
                                 ? "Or open Settings > Developer > Edit Config in Claude Desktop and merge this in:"
                                 : "Or add this to the file above:";
  v->addWidget(label(localized(leadIn), 12.5, p.textSecondary));
  v->addWidget(codeBlock(mcp::mcpManualSnippet(host, mcp::displayLaunch(environment)), p));
  return details;
}

// ChatGPT gets instructions in place of an Install button. The steps build on each other: the
// tunnel comes first, then a profile made with the snippet, then the running client, and last the
// app that uses the tunnel. The profile in step 3 carries the same kMcpServerKey that names the
// server entry in the other hosts' files. Only step 2 has something to copy.
QWidget* chatGptDetails(const mcp::McpConnectorEnvironment& environment, const KestrunePalette& p,
                        const McpConnectionLinks& links) {
  auto* details = new QWidget;
  auto* v = new QVBoxLayout(details);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);
  v->addWidget(step(1,
                    localized("ChatGPT cannot reach this computer directly. In OpenAI Platform, create a tunnel and "
                              "download tunnel-client."),
                    nullptr, p));
  v->addWidget(step(2, localized("Pass this when you create the profile:"),
                    codeBlock(mcp::mcpManualSnippet(McpConnectorHost::chatGpt, mcp::displayLaunch(environment)), p),
                    p));
  v->addWidget(step(3,
                    localized("Keep tunnel-client run --profile %@ running while you use ChatGPT.",
                              {LocalizedArg(mcp::kMcpServerKey)}),
                    nullptr, p));
  v->addWidget(step(4, localized("In ChatGPT developer mode, create an app and choose Tunnel as its connection."),
                    nullptr, p));
  v->addWidget(linkButton(localized("Open the Secure MCP Tunnel guide"), links.tunnelGuide, p));
  return details;
}

}  // namespace

// Fixed identifiers that are not translated and not meant for display. They form the ending of
// object names, so Codex gives "mcp-host-row-codex" and "mcp-host-action-codex"; changing one
// renames all of that host's widgets.
std::string mcpHostKey(McpConnectorHost host) {
  switch (host) {
    case McpConnectorHost::claudeCode: return "claudeCode";
    case McpConnectorHost::claudeDesktop: return "claudeDesktop";
    case McpConnectorHost::codex: return "codex";
    case McpConnectorHost::chatGpt: return "chatGpt";
  }
  return "";
}

McpConnectionBody::McpConnectionBody(toolkit::ProviderContainer& container, QWidget* window,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), container_(container), window_(window), onClose_(std::move(onClose)) {
  setObjectName("mcp-connection-body");
  // The layout has to exist before the first rebuild(), which casts layout() to QVBoxLayout and
  // uses it without a check.
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(16);
  // A generic lambda, because each provider hands its listener a different value type. The value
  // is ignored: rebuild() reads everything afresh from the container.
  auto again = [this](const auto&) { rebuild(); };
  subscriptions_.push_back(container_.listen(mcp::mcpServerProvider, again));
  subscriptions_.push_back(container_.listen(mcp::mcpConnectorsProvider, again));
  subscriptions_.push_back(container_.listen(mcp::mcpConnectorEnvironmentProvider, again));
  subscriptions_.push_back(container_.listen(kestrunePaletteProvider, again));
  // The height limit of the scroll area depends on the window, whose resize does not always resize
  // the body, so the window's own events are watched.
  if (window_) window_->installEventFilter(this);
  rebuild();
}

// Clears the flag shared with the coroutine in start(). The server may still be starting when the
// dialog closes, and the flag is how the coroutine learns that its `self` pointer is no longer
// valid.
McpConnectionBody::~McpConnectionBody() {
  *alive_ = false;
  if (window_) window_->removeEventFilter(this);
}

// Only observes: the event goes on to the base class, and the window still handles its resize as
// usual.
bool McpConnectionBody::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) fitScrollArea();
  return QWidget::eventFilter(watched, event);
}

void McpConnectionBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only a new width can change how the text wraps and so the height it needs. Height changes are
  // left out because fitScrollArea sets height limits that can resize the body in turn, and
  // reacting to those could go round in circles.
  if (event->size().width() != event->oldSize().width()) fitScrollArea();
}

void McpConnectionBody::fitScrollArea() {
  auto* scroll = static_cast<QScrollArea*>(scroll_);
  if (!scroll || !scroll->widget()) return;
  // The content as it lies at the body's width (the scroll bar lies over it), wrapped lines
  // included; before the body has a width its own preferred height stands in.
  QWidget* content = scroll->widget();
  // A widget that has not been given a size yet still reports a default width. WA_Resized tells a
  // real width from that default; 0 selects the size hint below.
  const int width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : 0;
  const int wanted = width > 0 && content->hasHeightForWidth() ? content->heightForWidth(width)
                                                                : content->sizeHint().height();
  const int most = scrollAreaMaxHeight();
  scroll->setMaximumHeight(most);
  // Short content is shown whole and long content scrolls. With a limit of 420, content that wants
  // 300 gets a minimum of 300, while content that wants 600 gets 420 and scrolls the rest.
  scroll->setMinimumHeight(std::min(wanted, most));
}

// Keeps 280 px of the window free for what surrounds the scroll area, but does not go below 260. A
// window 700 high gives 420; one 500 high would give 220 and gets 260. With no window a height of
// 800 is assumed, which gives 520.
int McpConnectionBody::scrollAreaMaxHeight() const {
  const int windowHeight = window_ ? window_->height() : 800;
  return std::max(260, windowHeight - 280);
}

// One host at most is open, because a single optional holds it. With Codex open, a tap on Codex
// empties it and a tap on Claude Code moves it there. An empty optional equals no host, so the
// first tap opens.
void McpConnectionBody::toggle(McpConnectorHost host) {
  expandedHost_ = expandedHost_ == host ? std::nullopt : std::optional<McpConnectorHost>(host);
  rebuild();
}

// Ignores further calls while a start is pending. The rebuild before the wait hands starting_ to
// the Start button, so the button reflects the pending start at once; the one after it restores
// the button even if the provider's state did not change.
void McpConnectionBody::start() {
  if (starting_) return;
  starting_ = true;
  rebuild();
  // The lambda captures nothing on purpose. The coroutine outlives this function, and captures
  // live in the lambda object, which is gone when start() returns; parameters are copied into the
  // coroutine's own frame and stay valid across the wait.
  auto run = [](McpConnectionBody* self, std::shared_ptr<bool> alive,
                toolkit::ProviderContainer* container) -> QCoro::Task<void> {
    QCoro::Task<void> starting = container->notifier(mcp::mcpServerProvider).start();
    co_await std::move(starting);
    // Must come before any use of `self`: the body may have been destroyed during the wait. The
    // flag itself is still there, because the coroutine holds its own shared_ptr to it.
    if (!*alive) co_return;
    self->starting_ = false;
    self->rebuild();
  };
  toolkit::detach(run(this, alive_, &container_), "mcp dialog start");
}

// Replaces the scroll area and the button row with new widgets made from the current state;
// nothing is updated in place. Any widget pointer kept from before a call is therefore stale after
// it, and state that should survive has to be a member of the body.
void McpConnectionBody::rebuild() {
  auto* v = static_cast<QVBoxLayout*>(layout());
  for (QWidget* old : {scroll_, buttons_}) {
    if (!old) continue;
    v->removeWidget(old);
    // deleteLater waits for the event loop, so without hiding, the old widget would stay visible
    // over the new one until then. It cannot be deleted on the spot because rebuild() is often
    // reached from a click inside it, whose handler is still running.
    old->hide();
    old->deleteLater();
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName("mcp-scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A thin handle over the cards' right edge, not the platform's light bar beside them.
  useOverlayScrollBars(scroll);
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  QWidget* content = buildContent();
  scroll->setWidget(content);
  // After setWidget, which turns the content's own fill on: the dialog's surface shows
  // between the cards.
  content->setAutoFillBackground(false);
  scroll_ = scroll;
  // Needs scroll_ to point at the new area and that area to have its content, since it measures
  // the content and sets the limits on scroll_.
  fitScrollArea();
  buttons_ = buildButtons();
  v->addWidget(scroll_, 1);
  // The buttons lie outside the scroll area, so they stay in view however long the content is.
  v->addWidget(buttons_);
  updateGeometry();
}

// Reads the palette, server, connectors, environment and links once at the start and builds
// everything from these copies, so the sections of one pass agree with each other. The caller
// takes over the returned widget, which has no parent yet.
QWidget* McpConnectionBody::buildContent() {
  const KestrunePalette p = container_.read(kestrunePaletteProvider);
  const Colors c = colorsOf(p);
  const mcp::McpServerStatus status = container_.read(mcp::mcpServerProvider);
  const mcp::McpConnectorsState connectors = container_.read(mcp::mcpConnectorsProvider);
  const mcp::McpConnectorEnvironment environment = container_.read(mcp::mcpConnectorEnvironmentProvider);
  const McpConnectionLinks links = container_.read(mcpConnectionLinksProvider);

  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 6, 0);
  v->setSpacing(12);

  // The status banner.
  {
    auto* banner = new Box(KestruneDesignTokens::cardBackgroundOf(p), p.border, 12);
    banner->setObjectName("mcp-status-banner");
    auto* h = new QHBoxLayout(banner);
    h->setContentsMargins(14, 12, 14, 12);
    h->setSpacing(12);
    std::string title;
    std::string text;
    Color dot = c.muted;
    // Running is tested first, so an error is shown only while the server is not running.
    if (status.running) {
      dot = c.success;
      title = localized("Connection is on");
      text = mcp::mcpAppCopy(localized("Apps set up below can read and edit Kestrune while it is open. Nothing outside "
                                       "this computer can connect."));
    } else if (status.error) {
      dot = c.error;
      title = localized("Could not start");
      text = localized("The connection failed to start: %@.", {LocalizedArg(*status.error)});
    } else {
      title = localized("Connection is off");
      text = mcp::mcpAppCopy(localized("Start it so AI apps can reach Kestrune. Apps you have set up stay set up and "
                                       "reconnect on their own."));
    }
    auto* statusDot = new StatusDot(dot);
    statusDot->setObjectName("mcp-status-dot");
    h->addWidget(statusDot, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    auto* t = label(title, 14, p.textPrimary, 600);
    t->setObjectName("mcp-status-title");
    col->addWidget(t);
    auto* body = brandText(text, 12.5, p.textSecondary);
    body->setObjectName("mcp-status-text");
    col->addWidget(body);
    h->addLayout(col, 1);
    if (status.running && status.url) {
      const QUrl url(q(*status.url));
      auto* address = label(url.host().toStdString() + ":" + std::to_string(url.port()), 11, p.textMuted, 400, false,
                            kMonoFontFamily);
      address->setObjectName("mcp-status-address");
      h->addWidget(address, 0, Qt::AlignTop);
    }
    v->addWidget(banner);
  }

  // The launch toggle: the preference only; the home page starts the server when it turns on.
  {
    auto* card = new Box(KestruneDesignTokens::cardBackgroundOf(p), p.border, 12);
    card->setObjectName("mcp-launch-toggle");
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(14, 12, 14, 12);
    h->setSpacing(12);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    auto* t = label(localized("Start on launch"), 14, p.textPrimary, 600);
    t->setObjectName("mcp-launch-title");
    col->addWidget(t);
    auto* body = brandText(mcp::mcpAppCopy(localized("Turn the connection on each time Kestrune opens.")), 12.5,
                           p.textSecondary);
    body->setObjectName("mcp-launch-text");
    col->addWidget(body);
    h->addLayout(col, 1);
    auto* toggle = new KestruneSwitch(container_.read(appPreferencesProvider).mcpAutoStart,
                                      [container = &container_](bool on) {
                                        toolkit::detach(container->notifier(appPreferencesProvider).setMcpAutoStart(on),
                                                        "mcp start on launch");
                                      });
    toggle->setObjectName("mcp-launch-switch");
    h->addWidget(toggle, 0, Qt::AlignVCenter);
    v->addWidget(card);
  }

  v->addSpacing(4);
  v->addWidget(sectionLabel(localized("Connect an app"), p));

  // The host list.
  if (environment.home && !environment.nodePath) v->addWidget(nodeMissingNotice(p, links));
  {
    auto* list = new Box(KestruneDesignTokens::cardBackgroundOf(p), p.border, 12);
    list->setObjectName("mcp-host-list");
    auto* lv = new QVBoxLayout(list);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    bool first = true;
    for (McpConnectorHost host : mcp::kMcpConnectorHosts) {
      if (!first) {
        auto* divider = new Box(KestruneDesignTokens::dividerColorOf(p), std::nullopt, 0);
        divider->setFixedHeight(1);
        lv->addWidget(divider);
      }
      first = false;
      // find() is used because a host may have no entry; a missing one becomes an empty optional,
      // which the chip shows as "Unavailable" and which leaves the row without an action button.
      const auto s = connectors.statuses.find(host);
      const std::optional<mcp::McpConnectorStatus> hostStatus =
          s == connectors.statuses.end() ? std::nullopt : std::optional(s->second);
      const auto n = connectors.notices.find(host);
      const std::optional<mcp::McpConnectorNotice> notice =
          n == connectors.notices.end() ? std::nullopt : std::optional(n->second);
      const bool expanded = expandedHost_ == host;
      // busyHost names the one host whose install or remove is in progress. Only that row's button
      // is marked busy, but the buttons of all rows lose their handler meanwhile.
      const bool busy = connectors.busyHost == host;
      const std::string key = mcpHostKey(host);

      auto* row = new QWidget;
      row->setObjectName(q("mcp-host-row-" + key));
      auto* rv = new QVBoxLayout(row);
      rv->setContentsMargins(14, 10, 14, expanded ? 14 : 10);
      rv->setSpacing(10);
      auto* line = new Tappable([this, host] { toggle(host); });
      line->setObjectName(q("mcp-host-line-" + key));
      auto* lh = new QHBoxLayout(line);
      lh->setContentsMargins(0, 0, 0, 0);
      lh->setSpacing(12);
      lh->addWidget(hostBadgeWidget(host, p));
      auto* titles = new QVBoxLayout;
      titles->setSpacing(1);
      titles->addWidget(label(mcp::mcpConnectorHostLabel(host), 13.5, p.textPrimary, 600, false));
      titles->addWidget(label(hostSubtitle(host), 11.5, p.textMuted, 400, false));
      lh->addLayout(titles, 1);
      lh->addWidget(stateChip(host, hostStatus, p));

      // Chooses the row's button by state: Install or Update for a missing or stale entry, Remove
      // for an installed one. An unreadable file leaves `action` null, so no button offers to edit
      // it.
      if (host != McpConnectorHost::chatGpt && hostStatus) {
        const McpInstallState state = hostStatus->state;
        QWidget* action = nullptr;
        if (state == McpInstallState::notInstalled || state == McpInstallState::stale) {
          auto* pill = new KestruneAccentPill(
              KestruneAccentPillOptions{localized(state == McpInstallState::stale ? "Update" : "Install")});
          // The handler is attached only if no host is busy and the environment can supply a
          // launch command. While Codex is being installed, for example, the Claude Code pill is
          // drawn but does nothing when pressed, which keeps two edits from being started from
          // here at once.
          if (!connectors.busyHost && environment.launch()) {
            pill->setOnPressed([this, host] {
              toolkit::detach(container_.notifier(mcp::mcpConnectorsProvider).install(host), "mcp install");
            });
          }
          pill->setBusy(busy);
          action = pill;
        } else if (state == McpInstallState::installed) {
          KestruneButtonOptions options;
          options.label = localized("Remove");
          options.height = 28;
          options.horizontalPadding = 12;
          options.fontSize = 12;
          auto* remove = new KestruneSecondaryButton(options);
          // Unlike Install, this does not ask for a launch command: an entry can be taken out even
          // if Node.js is not there.
          if (!connectors.busyHost) {
            remove->setOnPressed([this, host] {
              toolkit::detach(container_.notifier(mcp::mcpConnectorsProvider).remove(host), "mcp remove");
            });
          }
          remove->setBusy(busy);
          action = remove;
        }
        if (action) {
          action->setObjectName(q("mcp-host-action-" + key));
          lh->addWidget(action);
        }
      }
      auto* caret = new Glyph(expanded ? kPhosphorCaretDown : kPhosphorCaretRight, 14, p.textMuted);
      caret->setObjectName(q("mcp-host-caret-" + key));
      caret->setProperty("expanded", expanded);
      lh->addWidget(caret);
      rv->addWidget(line);

      if (expanded) {
        QWidget* details = host == McpConnectorHost::chatGpt
                               ? chatGptDetails(environment, p, links)
                               : fileHostDetails(host, hostStatus, notice, environment, p);
        details->setObjectName(q("mcp-host-details-" + key));
        auto* indent = new QHBoxLayout;
        // The badge is 34 wide and the line's spacing is 12, which makes 46. Change either and
        // this has to follow.
        indent->setContentsMargins(46, 0, 0, 0);  // under the title
        indent->addWidget(details);
        rv->addLayout(indent);
      }
      lv->addWidget(row);
    }
    v->addWidget(list);
  }

  // The connection details, while the server runs.
  // A card the user folds, folded whenever the connection starts.
  if (!status.running) detailsOpen_ = false;
  // While the server keeps running, detailsOpen_ is left alone, so a rebuild for another reason,
  // such as an install, does not fold a card the user opened.
  if (status.running) {
    auto* details = new QWidget;
    auto* cv = new QVBoxLayout(details);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(8);
    // Makes one row with a name, a value and a copy button. `name` is the English text and is
    // localized here, both for the label and for the button. Capturing by reference is fine
    // because the lambda is called only within this block.
    auto field = [&](const std::string& name, const std::string& value, const char* objectName) {
      auto* row = new QWidget;
      row->setObjectName(objectName);
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(8);
      auto* l = label(localized(name), 12, p.textMuted, 600, false);
      // A fixed width lines up the value boxes of the URL and Token rows.
      l->setFixedWidth(54);
      h->addWidget(l);
      auto* box = new Box(KestruneDesignTokens::inputBackgroundOf(p), p.border, 8);
      auto* bh = new QHBoxLayout(box);
      bh->setContentsMargins(10, 6, 10, 6);
      auto* text = label(value, 11.5, p.textPrimary, 400, false, kMonoFontFamily);
      text->setObjectName("mcp-detail-value");
      text->setMinimumWidth(0);
      // With the Ignored policy the layout disregards the text's own width, so a long token cannot
      // widen the dialog.
      text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      // One line, cut with an ellipsis when too long.
      text->setText(QFontMetrics(text->font()).elidedText(q(value), Qt::ElideRight, 330));
      // The label holds a shortened text, so the tooltip and the copy button are given the full
      // value.
      text->setToolTip(q(value));
      bh->addWidget(text);
      h->addWidget(box, 1);
      auto* copy = new KestruneCopyButton(value, localized("Copy %@", {LocalizedArg(localized(name))}), 28);
      copy->setObjectName("mcp-detail-copy");
      h->addWidget(copy);
      cv->addWidget(row);
    };
    field("URL", status.url.value_or(""), "mcp-details-url");
    field("Token", status.token.value_or(""), "mcp-details-token");
    const std::optional<std::string> endpoint = mcp::McpEndpointFile::path();
    auto* note = label(localized("The token changes every time the connection starts. Installed apps read it from %@ "
                                 "on their own - paste it only into a client you wrote yourself.",
                                 {LocalizedArg(endpoint.value_or("~/.vellicor/mcp.json"))}),
                       11.5, p.textMuted);
    note->setObjectName("mcp-details-note");
    cv->addWidget(note);
    KestruneCardOptions options;
    options.title = localized("Connection details");
    options.collapsible = true;
    options.expanded = detailsOpen_;
    // Stores the new state for the next rebuild and folds or unfolds the present card directly. No
    // rebuild is needed, so the card is not replaced while it is handling the user's click.
    options.onExpandedChanged = [this](bool open) {
      detailsOpen_ = open;
      if (detailsCard_) detailsCard_->setExpanded(open);
    };
    auto* card = new KestruneCard(std::move(options), details);
    card->setObjectName("mcp-connection-details");
    detailsCard_ = card;
    v->addWidget(card);
  }
  v->addStretch(1);
  return content;
}

// Offers Stop and Done while the server runs, Close and Start otherwise. Stop leaves the dialog
// open: the change of the server's state triggers a rebuild, which brings the other pair. Object
// names go by position and not by meaning, so "mcp-connection-primary" is Done in one state and
// Start in the other.
QWidget* McpConnectionBody::buildButtons() {
  const bool running = container_.read(mcp::mcpServerProvider).running;
  auto* row = new QWidget;
  row->setObjectName("mcp-connection-buttons");
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  KestruneDialogButton* secondary =
      running ? new KestruneDialogButton(localized("Stop"), [this] {
                  toolkit::detach(container_.notifier(mcp::mcpServerProvider).stop(), "mcp dialog stop");
                }, false)
              : new KestruneDialogButton(localized("Close"), [this] {
                  if (onClose_) onClose_();
                }, false);
  secondary->setObjectName("mcp-connection-secondary");
  KestruneDialogButton* primary =
      running ? new KestruneDialogButton(localized("Done"), [this] {
                  if (onClose_) onClose_();
                }, true)
              : new KestruneDialogButton(localized("Start"), [this] { start(); }, true, starting_);
  primary->setObjectName("mcp-connection-primary");
  h->addWidget(secondary, 1);
  h->addWidget(primary, 1);
  return row;
}

// Completes when the dialog is closed. `container` is a reference held across that wait, so it
// must outlive the dialog. The refresh comes first so that the body does not depend on what an
// earlier opening found. A null `context` gives a null window, for which the body falls back to an
// assumed height.
QCoro::Task<void> showMcpConnectionDialog(QWidget* context, toolkit::ProviderContainer& container) {
  container.notifier(mcp::mcpConnectorsProvider).refresh();
  QWidget* window = context ? context->window() : nullptr;
  KestruneDialogOptions<bool> options;
  options.width = 540;
  options.barrierDismissible = true;
  QCoro::Task<std::optional<bool>> shown = showKestruneDialog<bool>(
      context, localized("AI Connection"),
      [&container, window](KestruneDialogScope<bool>& scope) -> QWidget* {
        // Copies the scope into the close callback, because the reference is only a parameter of
        // this builder while the callback runs much later, when the user presses Close or Done.
        KestruneDialogScope<bool> handle = scope;
        return new McpConnectionBody(container, window, [handle] { handle.close(); });
      },
      options);
  // The result is dropped: the buttons act as they are pressed, so how the dialog was closed makes
  // no difference.
  co_await std::move(shown);
}

}  // namespace kestrune
