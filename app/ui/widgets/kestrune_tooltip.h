#pragma once
// The kit's hover tooltip: a one-line bubble beside a control after the pointer has rested
// on it (400 ms by default), with an optional key cap showing the control's shortcut. It
// goes when the pointer leaves, and after a press it stays away until the pointer has left
// once. The bubble lives in the window's overlay, follows the control and never takes the
// pointer.
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/async/timers.h"

class QWidget;

namespace toolkit {
class FollowerLink;
}

namespace kestrune {

enum class TooltipPlacement { top, bottom, left };

class TooltipBubble;

class KestruneTooltip : public QObject {
 public:
  // Attaches to `child` (and is owned by it).
  KestruneTooltip(QWidget* child, std::string message, std::optional<std::string> shortcut = std::nullopt,
                  TooltipPlacement placement = TooltipPlacement::top,
                  std::chrono::milliseconds waitDuration = std::chrono::milliseconds(400));
  ~KestruneTooltip() override;

  void setMessage(std::string message, std::optional<std::string> shortcut = std::nullopt);
  const std::string& message() const { return message_; }
  bool isShown() const;
  bool isWaiting() const { return timer_.isActive(); }
  bool isSuppressed() const { return suppressed_; }
  // The bubble while shown (its objectName is "kestrune-tooltip").
  QWidget* bubble() const;
  void hide();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleShow();
  void handlePointerExit();
  void handlePointerDown();
  void show();

  QPointer<QWidget> child_;
  std::string message_;
  std::optional<std::string> shortcut_;
  TooltipPlacement placement_;
  std::chrono::milliseconds wait_;
  toolkit::OneShotTimer timer_;
  bool suppressed_ = false;
  bool watchingPresses_ = false;
  QPointer<TooltipBubble> bubble_;
  std::unique_ptr<toolkit::FollowerLink> link_;
};

}  // namespace kestrune
