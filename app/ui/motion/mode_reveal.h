#pragma once
// A wrapper around one child that lays it out, hit-tests it and paints it exactly as the child
// alone would: no margins, no surface and no layer of its own. Cards and property stacks put
// their content in one.
#include <QWidget>

namespace kestrune {

class ModeCascadeItem : public QWidget {
 public:
  explicit ModeCascadeItem(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }

 private:
  QWidget* child_;
};

}  // namespace kestrune
