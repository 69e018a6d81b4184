/*
 * Lays tiles into balanced columns and reports the height they need. Measuring and placing share
 * relayout, so heightForWidth can answer for a width without moving a tile, and the result agrees
 * with what a resize later applies.
 */
#include "app/ui/widgets/masonry_columns.h"

#include <algorithm>
#include <numeric>

namespace kestrune {

int masonryColumnCount(double width) {
  // Written as a negation so that NaN also gives 2.
  if (!(width > 0)) return 2;
  return std::clamp(int(std::floor(width / 220)), 2, 6);
}

MasonryColumns::MasonryColumns(int columnCount, QWidget* parent) : QWidget(parent), columnCount_(columnCount) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MasonryColumns::setTiles(std::vector<QWidget*> tiles, std::vector<double> aspects) {
  // The old tiles are deleted before the new ones are adopted, so the new list must not contain
  // any of them.
  for (QWidget* t : tiles_) delete t;
  tiles_ = std::move(tiles);
  aspects_ = std::move(aspects);
  // A tile without an aspect gets 0, which relayout treats as square.
  aspects_.resize(tiles_.size(), 0.0);
  for (QWidget* t : tiles_) {
    t->setParent(this);
    t->show();
  }
  relayout(true);
  updateGeometry();
}

void MasonryColumns::setColumnCount(int columnCount) {
  columnCount_ = columnCount;
  relayout(true);
  updateGeometry();
}

int MasonryColumns::heightForWidth(int width) const { return int(std::ceil(relayout(false, width))); }

double MasonryColumns::relayout(bool apply, double width) const {
  if (width < 0) width = this->width();
  std::vector<std::size_t> order(tiles_.size());
  std::iota(order.begin(), order.end(), 0);
  const auto columns = distributeIntoColumns(order, columnCount_, [&](std::size_t i) { return aspects_[i]; });
  const int n = int(columns.size());
  const double columnWidth = std::max(0.0, (width - kSpacing * (n - 1)) / n);
  double tallest = 0;
  for (int c = 0; c < n; ++c) {
    double y = 0;
    for (std::size_t i : columns[c]) {
      const double a = aspects_[i];
      const double h = columnWidth * (a > 0 ? 1.0 / a : 1.0);
      if (apply) {
        // Rounding is applied to the exact running offsets, so fractions do not add up down a
        // column.
        tiles_[i]->setGeometry(int(std::round(c * (columnWidth + kSpacing))), int(std::round(y)),
                               int(std::round(columnWidth)), int(std::round(h)));
      }
      y += h + kSpacing;
    }
    tallest = std::max(tallest, y);
  }
  return tallest;
}

}  // namespace kestrune
