#pragma once
// The credit line of the public HDRI library under the HDRI browser: small muted text; a
// click opens the library's web site with the system's handler.
#include <QWidget>

#include <string>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class PolyHavenCredit : public QWidget {
 public:
  static constexpr const char* kSiteUrl = "https://polyhaven.com";
  static constexpr double kFontSize = 10;

  explicit PolyHavenCredit(std::string text, QWidget* parent = nullptr);
  const std::string& text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::string text_;
  bool pressed_ = false;
  bool hovered_ = false;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
