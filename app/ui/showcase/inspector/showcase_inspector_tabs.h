#pragma once
// The body of the inspector: a bar of five tabs on top and, below it, the cards of the
// selected tab in a scrolling list. Unselected tabs with a key at the playhead carry a dot;
// each list keeps its scroll position for the run; entering focus editing shows Camera.
#include <QScrollArea>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_timeline.h"
#include "app/state/showcase/showcase_inspector_tab_state.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

class QStackedWidget;

namespace kestrune {

class KestruneTooltip;

std::string showcaseInspectorTabLabel(ShowcaseInspectorTab tab);
std::string showcaseInspectorTabTooltip(ShowcaseInspectorTab tab);
// The icon of a tab: font family and code point.
struct ShowcaseTabIcon {
  const char* family;
  char32_t codePoint;
};
ShowcaseTabIcon showcaseInspectorTabIcon(ShowcaseInspectorTab tab);

// Widths of the tabs for an inner bar width and the selected label's laid-out width:
// unselected tabs (W - 8 - F) / 4 clamped to 24..40 with F = label + 46, the selected one
// the rest.
struct ShowcaseTabWidths {
  double selected;
  double unselected;
};
ShowcaseTabWidths showcaseInspectorTabWidths(double innerWidth, double selectedLabelWidth);
// The laid-out width of a tab's label on one line at 12 px, weight 600, rounded up, with the
// text scale of `device` (the desktop's font DPI over 96; the primary screen's without one).
double showcaseInspectorTabLabelWidth(ShowcaseInspectorTab tab, const QPaintDevice* device);

class ShowcaseInspectorTabButton;

class ShowcaseInspectorTabs : public QWidget {
 public:
  using CardsByTab = std::map<ShowcaseInspectorTab, std::vector<QWidget*>>;

  // Takes ownership of the card views.
  ShowcaseInspectorTabs(CardsByTab cards, ShowcaseTimeline timeline, std::int64_t playheadMs,
                        QWidget* parent = nullptr,
                        toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  ~ShowcaseInspectorTabs() override;

  static std::string tabKey(ShowcaseInspectorTab tab);
  static std::string dotKey(ShowcaseInspectorTab tab);
  static std::string scrollKey(ShowcaseInspectorTab tab);

  // New timeline or playhead: the key marks follow.
  void setTimeline(ShowcaseTimeline timeline, std::int64_t playheadMs);

  ShowcaseInspectorTab shownTab() const { return shown_; }
  ShowcaseInspectorTabButton* tabButton(ShowcaseInspectorTab shownTab) const;
  QScrollArea* list(ShowcaseInspectorTab shownTab) const;
  QWidget* tabBar() const { return bar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onSelected(ShowcaseInspectorTab selected);
  void layoutBar(bool animate);
  void refreshDots();

  toolkit::ProviderContainer& container_;
  ShowcaseTimeline timeline_;
  std::int64_t playheadMs_;
  ShowcaseInspectorTab shown_ = ShowcaseInspectorTab::style;
  QWidget* bar_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  std::map<ShowcaseInspectorTab, ShowcaseInspectorTabButton*> buttons_;
  std::map<ShowcaseInspectorTab, QScrollArea*> lists_;
  std::map<ShowcaseInspectorTab, double> pendingOffsets_;
  toolkit::Subscription tabSubscription_;
  toolkit::Subscription workspaceSubscription_;
  PaletteWatcher watcher_;
};

// One tab: a rounded box whose width animates over 180 ms; the selected one is filled with
// the accent and shows its label.
class ShowcaseInspectorTabButton : public QWidget {
 public:
  ShowcaseInspectorTabButton(ShowcaseInspectorTab tab, QWidget* bar, std::function<void()> onTap,
                             const PaletteWatcher& watcher);
  ShowcaseInspectorTab tab() const { return tab_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  void setKeyed(bool keyed);
  bool dotShown() const;
  QWidget* dot() const { return dot_; }
  KestruneTooltip* tooltip() const { return tooltip_; }
  // Moves to x and animates to width (at once when animate is false).
  void place(double x, double width, double height, bool animate);
  double targetWidth() const { return target_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ShowcaseInspectorTab tab_;
  std::function<void()> onTap_;
  const PaletteWatcher& watcher_;
  bool selected_ = false;
  bool keyed_ = false;
  double target_ = 0;
  QWidget* dot_ = nullptr;
  KestruneTooltip* tooltip_ = nullptr;
  QVariantAnimation width_;
};

}  // namespace kestrune
