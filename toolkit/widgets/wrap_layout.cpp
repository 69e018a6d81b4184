/*
 * Flows items into runs at their size hints. arrange() serves both the height query and the real
 * placement, so the two agree for the same width. Items that report isEmpty() take neither room
 * nor spacing.
 */
#include "toolkit/widgets/wrap_layout.h"

#include <QWidget>

#include <algorithm>

namespace toolkit {

WrapLayout::WrapLayout(QWidget* parent, int spacing, int runSpacing)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt() unlinks each before it is deleted and returns null once none
// are left.
WrapLayout::~WrapLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrapLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* WrapLayout::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* WrapLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

int WrapLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrapLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

QSize WrapLayout::sizeHint() const {
  // One run as wide as all items.
  int width = 0;
  int height = 0;
  bool first = true;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += (first ? 0 : spacing_) + hint.width();
    height = std::max(height, hint.height());
    first = false;
  }
  return QSize(width, height);
}

void WrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int WrapLayout::arrange(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int runHeight = 0;
  bool runEmpty = true;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // QRect::right() is left + width - 1, hence the + 1. In width 100, two items of 46 with
    // spacing 8 end at 54 + 46 = 100 and share a run. An item wider than the rectangle still gets
    // a run, since an empty run never wraps.
    if (!runEmpty && x + hint.width() > rect.right() + 1) {
      x = rect.x();
      y += runHeight + runSpacing_;
      runHeight = 0;
      runEmpty = true;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing_;
    runHeight = std::max(runHeight, hint.height());
    runEmpty = false;
  }
  return y + runHeight - rect.y();
}

}  // namespace toolkit
