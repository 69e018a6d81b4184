#pragma once
// The kit's buttons with a caption: the call-to-action button (accent gradient with a sheen)
// and the outlined secondary button.
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

struct KestruneButtonOptions {
  std::string label;
  std::optional<char32_t> icon{};  // Phosphor glyph before the label
  double height = 36;
  double horizontalPadding = 14;
  double fontSize = 13;
  double iconSize = 15;
  std::optional<double> radius{};  // 10 when absent
  std::optional<double> width{};   // fixed width (call to action only)
  bool compact = false;            // as wide as the content (call to action only)
};

class KestruneCaptionButton : public KestrunePressable {
 public:
  KestruneCaptionButton(KestruneButtonOptions options, QWidget* parent);
  void setOptions(KestruneButtonOptions options);
  const KestruneButtonOptions& options() const { return options_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  double radius() const { return options_.radius.value_or(10); }
  virtual double iconGap() const = 0;
  virtual int labelWeight() const = 0;
  // Width of the icon, gap and label.
  double contentWidth() const;
  void changeEvent(QEvent* event) override;

  KestruneButtonOptions options_;
  KestruneSpinner spinner_;
};

class KestruneCtaButton : public KestruneCaptionButton {
 public:
  explicit KestruneCtaButton(KestruneButtonOptions options, QWidget* parent = nullptr);

 protected:
  ControlLook targetLook() const override;
  double iconGap() const override { return options_.iconSize >= 16 ? 8 : 7; }
  int labelWeight() const override { return 600; }
};

class KestruneSecondaryButton : public KestruneCaptionButton {
 public:
  explicit KestruneSecondaryButton(KestruneButtonOptions options, QWidget* parent = nullptr);

 protected:
  ControlLook targetLook() const override;
  double iconGap() const override { return options_.iconSize >= 15 ? 7 : 6; }
  int labelWeight() const override { return 400; }
};

}  // namespace kestrune
