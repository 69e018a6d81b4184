#pragma once
// The small accent-filled pill button (connector rows: "Install", "Update", "Set up").
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

struct KestruneAccentPillOptions {
  std::string label;
  std::optional<char32_t> icon{};  // Phosphor glyph, 14 px
  double height = 28;
  double horizontalPadding = 12;  // inside the pill
  double margin = 2;              // outside the pill, still part of the hit area
};

class KestruneAccentPill : public KestrunePressable {
 public:
  explicit KestruneAccentPill(KestruneAccentPillOptions options, QWidget* parent = nullptr);
  // A widget shown after the label (6 px gap); the pill takes ownership.
  void setTrailing(QWidget* trailing);
  QSize sizeHint() const override;
  // The pill itself, inside the margins.
  QRectF pillRect() const;

 protected:
  ControlLook targetLook() const override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double leadWidth() const;
  KestruneAccentPillOptions options_;
  QWidget* trailing_ = nullptr;
  KestruneSpinner spinner_;
};

}  // namespace kestrune
