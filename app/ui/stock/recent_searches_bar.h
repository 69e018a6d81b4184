#pragma once
// The recent searches of the stock photo browser: a "RECENT" header with a "Clear all"
// button over the queries as chips that wrap. A click on a chip's text runs that query, a
// click on its cross removes it, "Clear all" clears them.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

// "Clear all" (11 px, medium) in a brighter colour while hovered, with the click cursor.
class ClearAllButton : public QWidget {
 public:
  ClearAllButton(std::function<void()> onClearAll, QWidget* parent = nullptr);
  bool hovered() const { return hovered_; }
  QColor textColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onClearAll_;
  bool hovered_ = false;
  PaletteWatcher watcher_;
};

class RecentSearchesBar : public QWidget {
 public:
  using QueryAction = std::function<void(const std::string& query)>;
  RecentSearchesBar(std::vector<std::string> queries, QueryAction onRun, QueryAction onRemove,
                    std::function<void()> onClearAll, QWidget* parent = nullptr);

  ClearAllButton* clearAllButton() const { return clearAll_; }
  // The chip of each query, in order ("recent-search-chip"); its cross is the child
  // "recent-search-remove".
  std::vector<QWidget*> chips() const { return chips_; }

 private:
  ClearAllButton* clearAll_ = nullptr;
  std::vector<QWidget*> chips_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
