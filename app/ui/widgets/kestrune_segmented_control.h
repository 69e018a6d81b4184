#pragma once
// The kit's segmented control: a row of equally wide segments, one per value, the selected
// one filled with the accent colour. Each segment shows what the builder makes, else an icon,
// else a label. Tapping an unselected segment reports its value; the selected one does
// nothing. The owner holds the selection and passes it back.
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class KestruneTooltip;

// What one segment shows.
struct SegmentContent {
  std::function<QWidget*()> build;  // a widget of the caller's (wins over icon and label)
  std::optional<char32_t> icon;     // Phosphor glyph, 15 px
  std::string label;
  std::optional<std::string> tooltip;
};

class SegmentCell : public QWidget {
 public:
  SegmentCell(double padding, QWidget* parent);
  void setContent(SegmentContent content, bool selected, bool animate);
  bool selected() const { return selected_; }
  // 0 .. 1: how far the accent fill has come in.
  double fill() const;
  const std::string& label() const { return content_.label; }
  KestruneTooltip* tooltip() const { return tooltip_; }
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  double padding_;
  SegmentContent content_;
  bool selected_ = false;
  bool down_ = false;
  QWidget* built_ = nullptr;
  KestruneTooltip* tooltip_ = nullptr;
  QVariantAnimation anim_;
  PaletteWatcher watcher_;
};

class SegmentedControlBase : public QWidget {
 public:
  SegmentedControlBase(double height, double segmentPadding, QWidget* parent);
  int segmentCount() const { return int(cells_.size()); }
  SegmentCell* segment(int i) const { return cells_.at(std::size_t(i)); }
  QSize sizeHint() const override;

 protected:
  // One call per build: the number of segments, each one's content and selection, and what a
  // tap on segment i does.
  void rebuild(int count, const std::function<SegmentContent(int, bool)>& contentOf,
               const std::function<bool(int)>& isSelected, std::function<void(int)> onTap);
  void paintEvent(QPaintEvent*) override;

 private:
  double height_;
  double segmentPadding_;
  std::vector<SegmentCell*> cells_;
  PaletteWatcher watcher_;
};

template <typename T>
struct KestruneSegmentedOptions {
  std::vector<T> values;
  T selected{};
  std::function<void(const T&)> onChanged;
  std::function<QWidget*(const T&, bool isSelected)> builder;
  std::function<char32_t(const T&)> iconOf;
  std::function<std::string(const T&)> labelOf;
  std::function<std::optional<std::string>(const T&)> tooltipOf;
  double height = 32;
  double segmentPadding = 4;
};

template <typename T>
class KestruneSegmentedControl : public SegmentedControlBase {
 public:
  using Options = KestruneSegmentedOptions<T>;
  explicit KestruneSegmentedControl(Options options, QWidget* parent = nullptr)
      : SegmentedControlBase(options.height, options.segmentPadding, parent), options_(std::move(options)) {
    build();
  }
  void setOptions(Options options) {
    options_ = std::move(options);
    build();
  }
  void setSelected(const T& selected) {
    options_.selected = selected;
    build();
  }
  const Options& options() const { return options_; }

 private:
  void build() {
    rebuild(
        int(options_.values.size()),
        [this](int i, bool selected) {
          const T& v = options_.values[std::size_t(i)];
          SegmentContent c;
          if (options_.builder) {
            c.build = [this, v, selected] { return options_.builder(v, selected); };
          } else if (options_.iconOf) {
            c.icon = options_.iconOf(v);
          } else if (options_.labelOf) {
            c.label = options_.labelOf(v);
          }
          if (options_.tooltipOf) c.tooltip = options_.tooltipOf(v);
          return c;
        },
        [this](int i) { return options_.values[std::size_t(i)] == options_.selected; },
        [this](int i) {
          if (options_.onChanged) options_.onChanged(options_.values[std::size_t(i)]);
        });
  }
  Options options_;
};

}  // namespace kestrune
