#pragma once
// Notices: short self-dismissing messages of the whole application. Any code shows one with
// showKestruneNotice; the process-wide controller keeps at most three, newest first, and
// counts their lifetimes down in 100 ms ticks while a host is attached; the one
// KestruneNoticeHost of the window draws them as a stack of cards at the top centre, above
// every screen and dialog.
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/timers.h"

namespace kestrune {

enum class NoticeKind { info, success, warning, error };

struct NoticeAction {
  std::string label;
  std::function<void()> onPressed;
};

struct NoticeHandle {
  int id = 0;
  bool operator==(const NoticeHandle&) const = default;
};

struct KestruneNotice {
  int id = 0;
  std::string text;
  NoticeKind kind = NoticeKind::info;
  std::optional<NoticeAction> action;
};

using NoticeDuration = std::chrono::microseconds;

struct NoticeOptions {
  std::optional<NoticeAction> action{};
  std::optional<NoticeDuration> duration{};  // by kind (and action) when absent
  NoticeKind kind = NoticeKind::info;
};

class KestruneNoticeController {
 public:
  static constexpr std::size_t kMaxNotices = 3;
  static constexpr std::chrono::milliseconds kTick{100};

  static KestruneNoticeController& instance();

  NoticeHandle show(const std::string& text, std::optional<NoticeAction> action, std::optional<NoticeDuration> duration,
                    NoticeKind kind);
  void close(int id);
  // Closes the notice, then runs its action; a throwing action is reported, not rethrown.
  void runAction(int id);
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool paused() const { return paused_; }
  // Newest first.
  std::vector<KestruneNotice> notices() const { return notices_; }
  bool isShown(int id) const;
  std::optional<NoticeDuration> remaining(int id) const;
  bool ticking() const { return timer_.isActive(); }
  int attachedHosts() const { return hosts_; }

  // Called after a show, a close that removed something and a tick that expired something.
  int addListener(std::function<void()> listener);
  void removeListener(int id);

  // The lifetime of a notice shown without a duration.
  static NoticeDuration defaultDuration(NoticeKind kind, bool hasAction);

  // Forgets every notice and the counters (tests); hosts stay attached.
  void resetForTesting();

 private:
  friend class KestruneNoticeHost;
  KestruneNoticeController() = default;
  void attachHost();
  void detachHost();
  void onTick();
  void startTimerIfNeeded();
  void cancelTimerWhenIdle();
  void notify();

  std::vector<KestruneNotice> notices_;
  std::map<int, NoticeDuration> remaining_;
  toolkit::PeriodicTimer timer_;
  bool paused_ = false;
  int nextId_ = 0;
  int hosts_ = 0;
  std::map<int, std::function<void()>> listeners_;
  int nextListener_ = 0;
};

NoticeHandle showKestruneNotice(const std::string& text, NoticeOptions options = {});

class NoticeColumn;
class NoticeShadowLayer;

// Lays its child out at full size; the cards live in the window's top overlay band.
class KestruneNoticeHost : public QWidget {
 public:
  explicit KestruneNoticeHost(QWidget* child = nullptr, QWidget* parent = nullptr);
  ~KestruneNoticeHost() override;

  static std::string cardKey(int id) { return "kestrune-notice-" + std::to_string(id); }
  // The column that holds the cards (an overlay surface of the window).
  QWidget* column() const;
  // Ids of the shown entries in their order, leaving ones included.
  std::vector<int> shownIds() const;
  // The column's width for a window `width` wide.
  static double columnWidthFor(double width);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class NoticeColumn;
  void sync();
  void scheduleSync();
  void placeColumn();
  void slotGone(int id);

  QWidget* child_;
  NoticeColumn* column_;
  NoticeShadowLayer* shadows_;
  int listener_;
  bool pointerInside_ = false;
  bool syncPending_ = false;
};

}  // namespace kestrune
