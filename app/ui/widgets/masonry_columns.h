#pragma once
// Tiles of varying height laid into balanced columns (stock-photo results).
#include <QWidget>

#include <cmath>
#include <functional>
#include <vector>

namespace kestrune {

// floor(width / 220) kept within 2..6; 2 for a width that is not positive.
int masonryColumnCount(double width);

// Each item goes to the column with the smallest running height (the lowest index on a tie)
// and adds 1 / aspect to it (1 when the aspect is not positive).
template <typename T, typename AspectOf>
std::vector<std::vector<T>> distributeIntoColumns(const std::vector<T>& items, int columnCount, AspectOf aspectOf) {
  const int n = std::max(columnCount, 1);
  std::vector<std::vector<T>> columns(n);
  std::vector<double> heights(n, 0.0);
  for (const T& item : items) {
    int best = 0;
    for (int i = 1; i < n; ++i) {
      if (heights[i] < heights[best]) best = i;
    }
    columns[best].push_back(item);
    const double aspect = aspectOf(item);
    heights[best] += aspect > 0 ? 1.0 / aspect : 1.0;
  }
  return columns;
}

// Equal-width columns 8 px apart, aligned to the top; each column stacks its tiles with an
// 8 px gap after each (the last too). Tiles are as high as the width times 1 / aspect.
class MasonryColumns : public QWidget {
 public:
  static constexpr double kSpacing = 8;
  MasonryColumns(int columnCount, QWidget* parent = nullptr);
  // Replaces the tiles; the widget owns them. `aspects[i]` is the width / height of `tiles[i]`.
  void setTiles(std::vector<QWidget*> tiles, std::vector<double> aspects);
  void setColumnCount(int columnCount);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(440, heightForWidth(440)); }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  // Places the tiles at `width`; returns the height used.
  double relayout(bool apply = true, double width = -1) const;
  void relayout() { relayout(true); }
  int columnCount_;
  std::vector<QWidget*> tiles_;
  std::vector<double> aspects_;
};

}  // namespace kestrune
