/*
 * Draws a row of menu buttons from the app's menu model and turns that model into the entries of
 * the menus they open. The constructor makes a button for each top-level AppMenu and keeps a copy
 * of its entries in the button's builder, so convertEntries() runs when the builder is called, not
 * before. The row is laid out by hand at the buttons' preferred widths; resizing only centres it
 * again.
 */
#include "app/ui/menus/windows_menu_bar.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

#include "app/services/platform/input_helpers.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/vellicor_app/theme/kestrune_palette.h"

namespace kestrune {
namespace {

// The face of one menu button: the menu's label in the primary text colour.
class MenuBarLabel : public QWidget {
 public:
  explicit MenuBarLabel(std::string label)
      : label_(QString::fromStdString(std::move(label))), watcher_([this] { update(); }) {
    // Presses have to reach the button around the label.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    // The height comes from the label size, not from the font's own metrics: 12 * 1.2 = 14.4,
    // rounded up to 15, plus 4 above and 4 below, gives 23.
    const double lineHeight = WindowsMenuBar::kLabelSize * 1.2;
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(label_))) + 2 * WindowsMenuBar::kPadX,
                 static_cast<int>(std::ceil(lineHeight)) + 2 * WindowsMenuBar::kPadY);
  }
  QFont font() const { return uiFont(WindowsMenuBar::kLabelSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    // Read at each paint, so the watcher's update() is enough to pick up a new palette.
    painter.setPen(toQColor(watcher_.palette().textPrimary));
    const QRectF box = QRectF(rect()).adjusted(WindowsMenuBar::kPadX, WindowsMenuBar::kPadY, -WindowsMenuBar::kPadX,
                                               -WindowsMenuBar::kPadY);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label_);
  }

 private:
  QString label_;
  PaletteWatcher watcher_;
};

}  // namespace

WindowsMenuBar::WindowsMenuBar(AppMenuEntries menus, QWidget* parent) : QWidget(parent), menus_(std::move(menus)) {
  setObjectName("windows-menu-bar");
  for (size_t i = 0; i < menus_.size(); ++i) {
    const auto* menu = dynamic_cast<const AppMenu*>(menus_[i].get());
    // Only an AppMenu gets a button; other top-level entries are passed over.
    if (!menu) continue;
    AppMenuEntries entries = menu->entries;
    auto* button = new KestruneMenuButton(
        new MenuBarLabel(menu->label), [entries] { return convertEntries(entries); }, KestruneMenuAnchor::bottomStart,
        std::nullopt, this);
    button->setObjectName(QString("windows-menu-%1").arg(i));
    button->setAccessibleName(QString::fromStdString(menu->label));
    buttons_.push_back(button);
  }
  layoutButtons();
}

KestruneMenuEntries WindowsMenuBar::convertEntries(const AppMenuEntries& entries) {
  KestruneMenuEntries out;
  for (const AppMenuEntryPtr& entry : entries) {
    if (auto* group = dynamic_cast<const AppMenuGroup*>(entry.get())) {
      KestruneMenuEntries converted = convertEntries(group->entries);
      // Skipped before a divider is added, so an empty section leaves no trace. Sections {}, {A},
      // {B} give A, divider, B: nothing stands before A, so it gets no divider.
      if (converted.empty()) continue;
      if (!out.empty()) out.push_back(menuDivider());
      out.insert(out.end(), converted.begin(), converted.end());
    } else if (auto* submenu = dynamic_cast<const AppMenu*>(entry.get())) {
      KestruneMenuItem item;
      item.label = submenu->label;
      item.checked = false;
      item.enabled = true;
      item.submenu = convertEntries(submenu->entries);
      out.push_back(menuItem(std::move(item)));
    } else if (auto* model = dynamic_cast<const AppMenuItem*>(entry.get())) {
      KestruneMenuItem item;
      item.label = model->label;
      item.shortcut = ShortcutGlyphs::format(model->shortcut);
      // An item with no checked state looks the same as an unchecked one.
      item.checked = model->checked.value_or(false);
      item.enabled = static_cast<bool>(model->action);
      item.onSelected = model->action;
      out.push_back(menuItem(std::move(item)));
    }
  }
  return out;
}

QSize WindowsMenuBar::sizeHint() const {
  int width = 0, height = 0;
  for (auto* b : buttons_) {
    const QSize s = b->sizeHint();
    width += s.width();
    height = std::max(height, s.height());
  }
  return QSize(width, height);
}

void WindowsMenuBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutButtons();
}

void WindowsMenuBar::layoutButtons() {
  int x = 0;
  for (auto* b : buttons_) {
    const QSize s = b->sizeHint();
    // In a bar 24 high, a button 23 high starts at (24 - 23) / 2 = 0.
    b->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
    x += s.width();
  }
}

}  // namespace kestrune
