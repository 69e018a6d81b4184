#pragma once
// The kit's card: an optional header (icon, title in capitals, a trailing widget and, for a
// collapsible card, a chevron) over a padded body, on the card surface of the design tokens.
// A collapsible card toggles its body from the header, opening and closing over 200 ms. The
// expanded state is the card's own unless the owner passes `expanded`; then only the owner
// changes it (the card reports each requested change).
#include <QMargins>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"
#include "toolkit/widgets/decoration.h"

namespace kestrune {

struct KestruneCardOptions {
  std::optional<std::string> title;  // no header without one
  std::optional<char32_t> icon;      // glyph before the title
  const char* iconFamily = nullptr;  // its icon font; Phosphor when none
  bool collapsible = false;
  bool initiallyExpanded = true;
  std::optional<QMargins> padding;                    // 14 around; no top padding under a title
  std::optional<toolkit::BoxDecoration> decoration;   // the card decoration of the tokens
  std::optional<bool> expanded;                       // given: the owner holds the state
  QWidget* trailing = nullptr;                        // at the right end of the header
  std::function<void(bool)> onExpandedChanged;        // the requested new state of each toggle
};

class CardHeader;
class CardBody;

class KestruneCard : public QWidget {
 public:
  static constexpr int kAnimationMs = 200;
  KestruneCard(KestruneCardOptions options, QWidget* child, QWidget* parent = nullptr);

  // The owner's expanded state (controlled cards); none makes the card hold its own again.
  void setExpanded(std::optional<bool> expanded);
  // The effective state.
  bool isExpanded() const { return options_.expanded.value_or(uncontrolled_); }
  // The header (none without a title) and the body's current height (animated).
  QWidget* header() const;
  int bodyHeight() const;
  QWidget* child() const { return child_; }
  QMargins bodyPadding() const;
  void toggle();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void applyExpanded(bool animate);

  KestruneCardOptions options_;
  bool uncontrolled_;
  QWidget* child_;
  QWidget* surface_ = nullptr;
  CardHeader* header_ = nullptr;
  CardBody* body_ = nullptr;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
