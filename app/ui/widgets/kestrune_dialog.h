#pragma once
// Modal dialogs: one card of the kit's look (title row with a close button, a body, an
// optional row of buttons sharing its width) centred over a black barrier at 50 % in the
// window's overlay. The dialog answers through its task when it closes: with a value from
// an action, or none from the barrier, the close button or Escape. No nested event loop.
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/completer.h"

namespace kestrune {

struct KestruneDialogAction {
  std::string label;
  std::function<void()> onPressed;
  bool primary = false;
};

class KestruneDialogLayer;

// The dialog's own handle ("its build context"): what the body and the actions close it with.
template <typename T>
class KestruneDialogScope {
 public:
  explicit KestruneDialogScope(KestruneDialogLayer* layer) : layer_(layer) {}
  void close(std::optional<T> value = std::nullopt) const;
  KestruneDialogLayer* layer() const { return layer_; }

 private:
  QPointer<KestruneDialogLayer> layer_;
};

template <typename T>
struct KestruneDialogOptions {
  // Made once the dialog exists, so the callbacks can close it.
  std::function<std::vector<KestruneDialogAction>(KestruneDialogScope<T>&)> actions;
  bool barrierDismissible = true;
  bool bleed = false;  // the body alone fills the card: no header, paddings or actions
  double width = 360;
};

// The button of one action: the call-to-action look when primary, the secondary one else.
class KestruneDialogButton : public QWidget {
 public:
  KestruneDialogButton(std::string label, std::function<void()> onPressed, bool primary, bool busy = false,
                       std::optional<char32_t> icon = std::nullopt, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  KestrunePressable* button() const { return button_; }
  bool primary() const { return primary_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KestrunePressable* button_;
  bool primary_;
};

// The close button of the title row.
class KestruneDialogCloseButton : public KestrunePressable {
 public:
  explicit KestruneDialogCloseButton(std::function<void()> onPressed, QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(28, 28); }

 protected:
  ControlLook targetLook() const override;
  void paintEvent(QPaintEvent* event) override;
};

// The shadow under a dialog card (also under the other cards that float like one).
toolkit::BoxShadow kestruneDialogCardShadow(const KestrunePalette& palette);

struct KestruneDialogShellSpec {
  std::string title;
  std::vector<KestruneDialogAction> actions;
  double width = 360;
  bool bleed = false;
};

// The card: header, body and action row over the dialog background, with its edge light.
// Children found by objectName: "kestrune-dialog-title", "kestrune-dialog-close",
// "kestrune-dialog-body", "kestrune-dialog-actions" and "kestrune-dialog-action-<i>".
class KestruneDialogShell : public QWidget {
 public:
  KestruneDialogShell(KestruneDialogShellSpec spec, QWidget* body, std::function<void()> onClose,
                      QWidget* parent = nullptr);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  const KestruneDialogShellSpec& spec() const { return spec_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  KestruneDialogShellSpec spec_;
  PaletteWatcher watcher_;
};

// The modal layer: covers the window, paints the barrier and the card's shadow, centres
// the card, takes the keys (Escape closes with none) and completes when closed.
class KestruneDialogLayer : public QWidget {
 public:
  KestruneDialogLayer(QWidget* window, bool barrierDismissible);
  ~KestruneDialogLayer() override;

  // Closes with `value` (empty: none); later calls do nothing.
  void close(std::any value = {});
  bool closed() const { return closed_; }
  QCoro::Task<std::any> result() const { return completer_.future(); }
  KestruneDialogShell* shell() const { return shell_; }
  void setShell(KestruneDialogShell* shell);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutShell();
  bool layoutQueued_ = false;

  QPointer<QWidget> window_;
  KestruneDialogShell* shell_ = nullptr;
  bool barrierDismissible_;
  bool closed_ = false;
  bool barrierPressed_ = false;
  toolkit::Completer<std::any> completer_{"dialog"};
  PaletteWatcher watcher_;
};

// Opens the layer with the shell of `title`, the body `bodyBuilder` makes and the actions.
KestruneDialogLayer* openKestruneDialog(QWidget* context, std::string title,
                                        const std::function<QWidget*(KestruneDialogLayer*)>& bodyBuilder,
                                        const std::function<std::vector<KestruneDialogAction>(KestruneDialogLayer*)>& actions,
                                        bool barrierDismissible, bool bleed, double width);

template <typename T>
void KestruneDialogScope<T>::close(std::optional<T> value) const {
  if (!layer_) return;
  if (value) layer_->close(std::any(std::move(*value)));
  else layer_->close();
}

// A modal dialog; completes with the value it is closed with, or none.
template <typename T>
QCoro::Task<std::optional<T>> showKestruneDialog(QWidget* context, std::string title,
                                                 std::function<QWidget*(KestruneDialogScope<T>&)> bodyBuilder,
                                                 KestruneDialogOptions<T> options = {}) {
  auto* layer = openKestruneDialog(
      context, std::move(title),
      [bodyBuilder](KestruneDialogLayer* l) -> QWidget* {
        KestruneDialogScope<T> scope(l);
        return bodyBuilder ? bodyBuilder(scope) : nullptr;
      },
      [actions = options.actions](KestruneDialogLayer* l) {
        KestruneDialogScope<T> scope(l);
        return actions ? actions(scope) : std::vector<KestruneDialogAction>{};
      },
      options.barrierDismissible, options.bleed, options.width);
  if (!layer) co_return std::nullopt;
  const std::any value = co_await layer->result();
  if (!value.has_value()) co_return std::nullopt;
  if (const T* v = std::any_cast<T>(&value)) co_return *v;
  co_return std::nullopt;
}

// The body of the built-in questions: the message at 13 px, line height 1.5, muted text.
QWidget* kestruneDialogMessage(const std::string& message);

// Cancel (secondary, false) and confirm (primary, true); none from the barrier or close.
QCoro::Task<std::optional<bool>> showKestruneConfirmNullable(QWidget* context, std::string title,
                                                            std::string message, std::string confirmLabel,
                                                            std::string cancelLabel);
// As above with none read as false.
QCoro::Task<bool> showKestruneConfirm(QWidget* context, std::string title, std::string message,
                                      std::string confirmLabel, std::string cancelLabel = "Cancel");

}  // namespace kestrune
