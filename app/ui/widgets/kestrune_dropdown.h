#pragma once
// The kit's dropdown: a field showing the current option (its leading graphic, its label and a
// chevron) that opens a menu of all options below it. Choosing any option, the current one
// too, reports its value; the owner passes the new value back. The options list is never
// empty.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

template <typename T>
struct KestruneDropdownOption {
  T value{};
  std::string label;
  std::optional<KestruneMenuGraphic> leading{};  // drawn in a 16 x 16 box
  bool enabled = true;
};

// The face of the field: 32 px high, the input decoration of the tokens.
class DropdownField : public QWidget {
 public:
  explicit DropdownField(QWidget* parent = nullptr);
  void setCurrent(std::string label, std::optional<KestruneMenuGraphic> leading);
  const std::string& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string label_;
  std::optional<KestruneMenuGraphic> leading_;
  PaletteWatcher watcher_;
};

class DropdownBase : public QWidget {
 public:
  explicit DropdownBase(QWidget* parent);
  DropdownField* field() const { return field_; }
  KestruneMenuButton* button() const { return button_; }
  QSize sizeHint() const override { return field_->sizeHint(); }

 protected:
  void setEntriesBuilder(KestruneMenuButton::EntriesBuilder builder);

 private:
  DropdownField* field_;
  KestruneMenuButton* button_;
  KestruneMenuButton::EntriesBuilder builder_;
};

template <typename T>
class KestruneDropdown : public DropdownBase {
 public:
  KestruneDropdown(T value, std::vector<KestruneDropdownOption<T>> options, std::function<void(const T&)> onChanged,
                   QWidget* parent = nullptr)
      : DropdownBase(parent), value_(std::move(value)), options_(std::move(options)), onChanged_(std::move(onChanged)) {
    setEntriesBuilder([this] { return entries(); });
    showCurrent();
  }
  void setValue(T value) {
    value_ = std::move(value);
    showCurrent();
  }
  void setOptions(std::vector<KestruneDropdownOption<T>> options) {
    options_ = std::move(options);
    showCurrent();
  }
  const T& value() const { return value_; }
  // The first option holding the value, else the first option.
  const KestruneDropdownOption<T>& current() const {
    for (const auto& o : options_) {
      if (o.value == value_) return o;
    }
    return options_.front();
  }
  // The menu the field opens: one item per option, checked where it holds the value.
  KestruneMenuEntries entries() const {
    KestruneMenuEntries out;
    for (const auto& o : options_) {
      KestruneMenuItem item;
      item.label = o.label;
      item.leading = o.leading;
      item.enabled = o.enabled;
      item.checked = o.value == value_;
      item.onSelected = [onChanged = onChanged_, v = o.value] {
        if (onChanged) onChanged(v);
      };
      out.push_back(menuItem(std::move(item)));
    }
    return out;
  }

 private:
  void showCurrent() {
    if (options_.empty()) return;
    const auto& c = current();
    field()->setCurrent(c.label, c.leading);
  }
  T value_;
  std::vector<KestruneDropdownOption<T>> options_;
  std::function<void(const T&)> onChanged_;
};

}  // namespace kestrune
