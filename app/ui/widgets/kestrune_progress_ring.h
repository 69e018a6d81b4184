#pragma once
// A turning progress ring of a fixed size and stroke, in the accent colour unless another is
// given; it turns while shown and ignores the pointer.
#include <QColor>
#include <QWidget>

#include <optional>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class KestruneProgressRing : public QWidget {
 public:
  KestruneProgressRing(double size, double stroke, std::optional<QColor> color = std::nullopt,
                       QWidget* parent = nullptr);
  double stroke() const { return stroke_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double stroke_;
  std::optional<QColor> color_;
  KestruneSpinner spinner_;
};

}  // namespace kestrune
