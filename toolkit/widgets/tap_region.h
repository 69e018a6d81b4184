#pragma once
// Tap regions: widgets registered under a tap group count as one "inside" for handlers that
// react to presses outside (menus and popovers closing). An application event filter sees
// every press without consuming it, so the press still reaches the control beneath.
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace toolkit {

// The identity of a group; compared by address (make one constant per group).
class TapGroup {
 public:
  explicit TapGroup(std::string name) : name_(std::move(name)) {}
  TapGroup(const TapGroup&) = delete;
  TapGroup& operator=(const TapGroup&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Registers `widget` (with everything inside it) as a region of `group` while it lives.
void addTapRegion(QWidget* widget, const TapGroup& group);
void removeTapRegion(QWidget* widget, const TapGroup& group);
// The live regions of the group, in registration order.
std::vector<QWidget*> tapRegions(const TapGroup& group);
// True when `widget` or one of its ancestors is a region of the group.
bool isInTapGroup(const QWidget* widget, const TapGroup& group);

// Calls `onOutside` with the global position of every mouse press that lands outside all
// regions of `group` (once per press, whichever widget receives it). Lives as a QObject.
class OutsidePressWatcher : public QObject {
 public:
  OutsidePressWatcher(const TapGroup& group, std::function<void(QPoint globalPosition)> onOutside,
                      QObject* parent = nullptr);
  ~OutsidePressWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const TapGroup& group_;
  std::function<void(QPoint)> onOutside_;
  quint64 lastTimestamp_ = ~quint64(0);
  QPoint lastPosition_;
};

}  // namespace toolkit
