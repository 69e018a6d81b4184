/*
 * Builds a modal card over a barrier inside the window and delivers its answer through a task.
 * openKestruneDialog creates the layer first, so that the actions and the body can hold on to it,
 * then wraps them in a shell, puts the layer in the window's overlay and gives it the focus. The
 * ways out (an action, the close button, the barrier, Escape) meet in KestruneDialogLayer::close,
 * which completes the result once; the confirm helpers at the end read that result as yes, no or
 * none.
 */
#include "app/ui/widgets/kestrune_dialog.h"

#include "app/services/platform/input_helpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/services/platform/input_helpers.h"
#include "app/ui/widgets/kestrune_brand_text.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "toolkit/canvas/paragraph.h"
#include "toolkit/widgets/overlay_host.h"

namespace kestrune {

namespace {

// The row of action buttons: equal shares of the width, 8 px before every button but the
// first.
class DialogActionRow : public QWidget {
 public:
  explicit DialogActionRow(const std::vector<KestruneDialogAction>& actions, QWidget* parent = nullptr)
      : QWidget(parent) {
    setObjectName("kestrune-dialog-actions");
    int i = 0;
    for (const auto& a : actions) {
      // The row is the parent and so owns the buttons; buttons_ only keeps their order for
      // resizeEvent.
      auto* b = new KestruneDialogButton(a.label, a.onPressed, a.primary, false, std::nullopt, this);
      b->setObjectName(QString("kestrune-dialog-action-%1").arg(i++));
      buttons_.push_back(b);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(36);
  }
  QSize sizeHint() const override { return QSize(0, 36); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int n = static_cast<int>(buttons_.size());
    if (n == 0) return;
    // The gap comes out of the share of each later button, so the first is 8 px wider. With a
    // width of 312 and two buttons the share is 156: the first spans 0 to 156, the second 164 to
    // 312.
    const double share = double(width()) / n;
    for (int i = 0; i < n; ++i) {
      const double gap = i > 0 ? 8 : 0;
      const int x0 = int(std::round(i * share + gap));
      // Edges are rounded, not widths, so rounding errors do not add up along the row and the last
      // button ends at the right edge.
      const int x1 = int(std::round((i + 1) * share));
      buttons_[i]->setGeometry(x0, 0, x1 - x0, 36);
    }
  }

 private:
  std::vector<KestruneDialogButton*> buttons_;
};

// A wrapped paragraph of the muted text colour at 13 px, line height 1.5.
class DialogMessage : public QWidget {
 public:
  explicit DialogMessage(std::string text) : text_(std::move(text)), watcher_([this] { update(); }) {
    setObjectName("kestrune-dialog-message");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  const std::string& text() const { return text_; }
  bool hasHeightForWidth() const override { return true; }
  // Rounded up so the last line is not clipped by a fraction of a pixel.
  int heightForWidth(int width) const override { return int(std::ceil(layout(width)->height())); }
  QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    layout(width())->paint(p, 0, 0);
  }

 private:
  // Built anew for each measurement and each paint, so the text follows the current width and
  // palette with no cached layout to invalidate.
  std::unique_ptr<toolkit::Paragraph> layout(double width) const {
    toolkit::TextStyle style;
    style.fontFamily = kUiFontFamily;
    style.fontSize = 13;
    style.height = 1.5;
    style.color = toQColor(watcher_.palette().textMuted);
    toolkit::ParagraphBuilder builder{toolkit::ParagraphStyle{}};
    builder.pushStyle(style);
    builder.addText(text_);
    auto para = builder.build();
    para->layout(width);
    return para;
  }
  std::string text_;
  PaletteWatcher watcher_;
};

}  // namespace

toolkit::BoxShadow kestruneDialogCardShadow(const KestrunePalette& p) {
  // The first byte is the alpha: 0x80 is about 50 % black on dark palettes, 0x29 about 16 % on
  // light ones.
  return p.isDark() ? toolkit::BoxShadow{QColor::fromRgba(0x80000000), {0, 16}, 48, 0}
                    : toolkit::BoxShadow{QColor::fromRgba(0x29000000), {0, 10}, 32, 0};
}

// ---- buttons ----

KestruneDialogButton::KestruneDialogButton(std::string label, std::function<void()> onPressed, bool primary,
                                           bool busy, std::optional<char32_t> icon, QWidget* parent)
    : QWidget(parent), primary_(primary) {
  // Both kinds of button get the same measures, so a primary and a secondary action line up in one
  // row; only the class differs.
  KestruneButtonOptions o;
  o.label = std::move(label);
  o.icon = icon;
  o.height = 36;
  o.horizontalPadding = 14;
  o.fontSize = 13;
  o.iconSize = 15;
  if (primary) button_ = new KestruneCtaButton(o, this);
  else button_ = new KestruneSecondaryButton(o, this);
  button_->setOnPressed(std::move(onPressed));
  button_->setBusy(busy);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize KestruneDialogButton::sizeHint() const { return button_->sizeHint(); }

// There is no layout in this wrapper, so the inner button has to be fitted by hand at each resize.
void KestruneDialogButton::resizeEvent(QResizeEvent*) { button_->setGeometry(rect()); }

KestruneDialogCloseButton::KestruneDialogCloseButton(std::function<void()> onPressed, QWidget* parent)
    : KestrunePressable(parent) {
  setObjectName("kestrune-dialog-close");
  setFixedSize(28, 28);
  setOnPressed(std::move(onPressed));
}

ControlLook KestruneDialogCloseButton::targetLook() const {
  const auto& p = kitPalette();
  ControlLook look;
  look.surface.color = toQColor(KestruneDesignTokens::inputBackgroundOf(p));
  look.surface.radius = 8;
  look.surface.border =
      toolkit::BorderSide{toQColor(hovered() ? KestruneDesignTokens::inputHoverBorderOf(p) : p.border), 1};
  look.content = toQColor(hovered() ? p.textSecondary : p.borderStrong);
  return look;
}

void KestruneDialogCloseButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ControlLook look = currentLook();
  toolkit::paintBoxDecoration(painter, QRectF(rect()), look.surface);
  paintGlyph(painter, QRectF(rect()), kPhosphorFontFamily, glyphs::kPhosphorClose, 14, look.content);
}

// ---- shell ----

KestruneDialogShell::KestruneDialogShell(KestruneDialogShellSpec spec, QWidget* body, std::function<void()> onClose,
                                         QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), watcher_([this] { update(); }) {
  setObjectName("kestrune-dialog");
  setAttribute(Qt::WA_NoSystemBackground);
  // The layer reads this width back through width() when it centres the card and asks the shell
  // only for a height, so it must be set before setShell.
  setFixedWidth(int(std::round(spec_.width)));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // A name the body already carries is kept; the default is only for unnamed bodies.
  if (body) body->setObjectName(body->objectName().isEmpty() ? "kestrune-dialog-body" : body->objectName());
  // Returning here skips the title, the actions and the close button, and onClose is dropped with
  // them. Such a body has to offer its own way to close, besides the barrier and Escape.
  if (spec_.bleed) {
    if (body) column->addWidget(body, 1);
    return;
  }
  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 20, 16, 16);
  header->setSpacing(0);
  toolkit::TextStyle titleStyle;
  titleStyle.fontSize = 15;
  titleStyle.fontWeight = 600;
  titleStyle.letterSpacing = 0.3;
  auto* title = new KestruneBrandText(spec_.title, titleStyle);
  title->setObjectName("kestrune-dialog-title");
  header->addWidget(title, 1, Qt::AlignVCenter);
  header->addWidget(new KestruneDialogCloseButton(std::move(onClose)), 0, Qt::AlignVCenter);
  // The title and close button were made without a parent; adding their layout to the shell's own
  // makes them its children, and so owned by it. The same holds for the body and the action row
  // below.
  column->addLayout(header);
  auto* bodyBox = new QVBoxLayout;
  bodyBox->setContentsMargins(24, 0, 24, 16);
  if (body) bodyBox->addWidget(body);
  // The stretch gives spare height to the body, while the header and the actions keep theirs.
  column->addLayout(bodyBox, 1);
  // Without actions neither the row nor its bottom margin is added, and the card ends 16 px below
  // the body.
  if (!spec_.actions.empty()) {
    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(24, 0, 24, 20);
    actions->addWidget(new DialogActionRow(spec_.actions));
    column->addLayout(actions);
  }
}

int KestruneDialogShell::heightForWidth(int width) const { return layout()->heightForWidth(width); }

QSize KestruneDialogShell::sizeHint() const { return QSize(width(), heightForWidth(width())); }

void KestruneDialogShell::paintEvent(QPaintEvent*) {
  const auto& p = watcher_.palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, 16, 16);
  // The clip keeps the background and the edge light inside the rounded corners. It is lifted
  // before the frame is drawn, so that the border is not cut by it.
  painter.setClipPath(clip);
  painter.fillRect(box, toQColor(p.background));
  SurfaceEdgeLightPainter(p, {SurfaceLightEdge::top, SurfaceLightEdge::bottom}).paint(painter, box.size());
  painter.setClipping(false);
  toolkit::BoxDecoration frame;
  frame.border = toolkit::BorderSide{toQColor(p.surface), 1};
  frame.radius = 16;
  toolkit::paintBoxDecoration(painter, box, frame);
}

// ---- layer ----

KestruneDialogLayer::KestruneDialogLayer(QWidget* window, bool barrierDismissible)
    : QWidget(window), window_(window), barrierDismissible_(barrierDismissible), watcher_([this] { update(); }) {
  setObjectName("kestrune-dialog-barrier");
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  // The layer sits in no layout of the window; watching the window's events is how it follows a
  // resize.
  window->installEventFilter(this);
  setGeometry(window->rect());
  // A dialog route: open until closed or gone.
  ModalDialogTracker::didPush({this, true});
}

KestruneDialogLayer::~KestruneDialogLayer() {
  // Covers a layer destroyed without close, for example together with its window: whoever awaits
  // the result then gets none. After a normal close both calls run a second time, so they have to
  // tolerate a repeat.
  ModalDialogTracker::didPop({this, true});
  completer_.complete(std::any{});
}

void KestruneDialogLayer::setShell(KestruneDialogShell* shell) {
  shell_ = shell;
  // The parent comes first because layoutShell places the card in the layer's coordinates.
  // Changing the parent also hides the widget, which is why openKestruneDialog shows the shell
  // itself.
  shell_->setParent(this);
  // A body whose height changes while the dialog shows (a section that appears) asks its
  // card for a new layout; the card is then sized and centred again.
  shell_->installEventFilter(this);
  layoutShell();
}

void KestruneDialogLayer::layoutShell() {
  if (!shell_) return;
  const int w = shell_->width();
  // A card taller than the window is cut to the window's height and then starts at 0. Otherwise it
  // is centred: 360 by 240 in a window of 800 by 600 goes to (220, 180).
  const int h = std::min(shell_->heightForWidth(w), height());
  shell_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

bool KestruneDialogLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) {
    setGeometry(window_->rect());
    layoutShell();
  }
  // The flag merges the requests that arrive before the queued call has run into a single new
  // layout.
  if (watched == shell_ && event->type() == QEvent::LayoutRequest && !layoutQueued_) {
    // After the card's own layout has taken the request.
    layoutQueued_ = true;
    // With this layer as the context object, Qt drops the queued call if the layer is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          layoutQueued_ = false;
          layoutShell();
        },
        Qt::QueuedConnection);
  }
  // The events are only observed: the window and the card must still get them, and the card's own
  // layout depends on its request.
  return false;
}

void KestruneDialogLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), QColor(0, 0, 0, 128));
  // Drawn by the layer because the shell cannot paint outside its own rectangle. The radius of 16
  // matches the shell's corners.
  if (shell_) toolkit::paintBoxShadow(painter, QRectF(shell_->geometry()), 16, kestruneDialogCardShadow(watcher_.palette()));
}

void KestruneDialogLayer::mousePressEvent(QMouseEvent* event) {
  // Presses on the barrier stop here; those on the card that the card leaves arrive too.
  event->accept();
  // Remembers that the press began on the barrier. A drag that starts on the card and ends outside
  // it, such as one selecting text, therefore does not close the dialog.
  barrierPressed_ = event->button() == Qt::LeftButton && (!shell_ || !shell_->geometry().contains(event->position().toPoint()));
}

void KestruneDialogLayer::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The exchange clears the flag on every release, so an old press cannot pair with a later
  // release.
  const bool tap = std::exchange(barrierPressed_, false) && event->button() == Qt::LeftButton &&
                   (!shell_ || !shell_->geometry().contains(event->position().toPoint()));
  // The option governs the barrier alone; Escape and the close button work regardless.
  if (tap && barrierDismissible_) close();
}

void KestruneDialogLayer::keyPressEvent(QKeyEvent* event) {
  // Modal: keys end here. Escape is the route's own dismissal.
  event->accept();
  // The keypad flag is masked out, while Escape with Shift, Ctrl or another modifier does nothing.
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) close();
}

void KestruneDialogLayer::close(std::any value) {
  if (closed_) return;
  // Set before anything else, so a call that comes back in during the steps below returns at once
  // and the first value stands.
  closed_ = true;
  ModalDialogTracker::didPop({this, true});
  // The pointer is null when the window has gone first; the answer is still delivered below.
  if (window_) {
    window_->removeEventFilter(this);
    if (auto* host = window_->findChild<toolkit::OverlayHost*>(QString(), Qt::FindDirectChildrenOnly)) host->remove(this);
  }
  hide();
  // Deferred because close is often called from a click handler of a button inside this layer,
  // which must outlive that call.
  deleteLater();
  // Last, so that code waiting for the answer finds the dialog already hidden and out of the
  // overlay.
  completer_.complete(std::move(value));
}

KestruneDialogLayer* openKestruneDialog(QWidget* context, std::string title,
                                        const std::function<QWidget*(KestruneDialogLayer*)>& bodyBuilder,
                                        const std::function<std::vector<KestruneDialogAction>(KestruneDialogLayer*)>& actions,
                                        bool barrierDismissible, bool bleed, double width) {
  // showKestruneDialog reads the null as a dialog that was dismissed and answers with none.
  if (!context) return nullptr;
  QWidget* window = context->window();
  // Taken before the layer claims the focus. The guarded pointer turns null if that widget is
  // destroyed while the dialog is open.
  QPointer<QWidget> previousFocus = QApplication::focusWidget();
  auto* layer = new KestruneDialogLayer(window, barrierDismissible);
  KestruneDialogShellSpec spec;
  spec.title = std::move(title);
  spec.width = width;
  spec.bleed = bleed;
  // Runs before the body builder, so the actions cannot rely on anything that builder sets up.
  if (actions) spec.actions = actions(layer);
  QWidget* body = bodyBuilder ? bodyBuilder(layer) : nullptr;
  QPointer<KestruneDialogLayer> guard = layer;
  auto* shell = new KestruneDialogShell(std::move(spec), body, [guard] {
    if (guard) guard->close();
  });
  layer->setShell(shell);
  // Focus goes back to where it was once the dialog has closed.
  QObject::connect(layer, &QObject::destroyed, [previousFocus] {
    // Bound to the layer's destruction, which follows close through deleteLater. A widget hidden
    // in the meantime is left alone.
    if (previousFocus && previousFocus->isVisible()) previousFocus->setFocus(Qt::OtherFocusReason);
  });
  toolkit::OverlayHost::of(window).insert(layer);
  layer->show();
  shell->show();
  // Keys go to the focused widget, so without this Escape would not reach the layer until
  // something in the dialog took the focus.
  layer->setFocus(Qt::PopupFocusReason);
  // The layer deletes itself after close; a caller that keeps the pointer needs a QPointer.
  return layer;
}

QWidget* kestruneDialogMessage(const std::string& message) { return new DialogMessage(message); }

QCoro::Task<std::optional<bool>> showKestruneConfirmNullable(QWidget* context, std::string title,
                                                            std::string message, std::string confirmLabel,
                                                            std::string cancelLabel) {
  KestruneDialogOptions<bool> options;
  // Only the button labels are localized here; the title and message are passed on as given.
  options.actions = [confirm = localized(confirmLabel), cancel = localized(cancelLabel)](KestruneDialogScope<bool>& d) {
    // The buttons capture the scope by value because d refers to a local of showKestruneDialog's
    // wrapper, gone before any button can be pressed.
    return std::vector<KestruneDialogAction>{
        {cancel, [d] { d.close(false); }, false},
        {confirm, [d] { d.close(true); }, true},
    };
  };
  // Named, not temporaries inside the co_await (GCC 12 destroys those twice).
  std::function<QWidget*(KestruneDialogScope<bool>&)> body = [message](KestruneDialogScope<bool>&) {
    return kestruneDialogMessage(message);
  };
  auto dialog = showKestruneDialog<bool>(context, std::move(title), std::move(body), std::move(options));
  co_return co_await std::move(dialog);
}

QCoro::Task<bool> showKestruneConfirm(QWidget* context, std::string title, std::string message,
                                      std::string confirmLabel, std::string cancelLabel) {
  auto confirm = showKestruneConfirmNullable(context, std::move(title), std::move(message), std::move(confirmLabel),
                                             std::move(cancelLabel));
  const auto answer = co_await std::move(confirm);
  // A dismissed dialog counts as a refusal. Callers that must tell the two apart use the nullable
  // form.
  co_return answer.value_or(false);
}

}  // namespace kestrune
