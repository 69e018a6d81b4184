#pragma once
// The project's name with its unsaved-changes dot, for the showcase screen's top bar: the
// title of the project's file ("Untitled" without one) at 14 px semi-bold, cut with an
// ellipsis when space runs out, then, while there are unsaved changes, an 8-px gap and a
// 7 x 7 dot ("vellicor-dirty-dot", tooltip "Unsaved changes"). It is rebuilt only when the
// palette, the file path or the dirty flag changes.
#include <QWidget>

#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class VellicorProjectTitle : public QWidget {
 public:
  static constexpr double kTitleSize = 14;
  static constexpr int kDotGap = 8;
  static constexpr int kDot = 7;

  explicit VellicorProjectTitle(QWidget* parent = nullptr);
  ~VellicorProjectTitle() override;

  const std::string& title() const { return title_; }
  bool dirty() const { return dirty_; }
  // The dot while shown, else null.
  QWidget* dirtyDot() const { return dot_; }
  int rebuilds() const { return rebuilds_; }
  QSize sizeHint() const override;
  // The title as painted at the current width.
  QString shownTitle() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void placeDot();
  double titleWidth() const;

  std::optional<std::string> path_;
  std::string title_;
  bool dirty_ = false;
  int rebuilds_ = 0;
  QWidget* dot_ = nullptr;
  toolkit::Subscription project_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
