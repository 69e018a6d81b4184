#pragma once
// The typed colour values of the colour picker: a row of Hex, R, G and B fields, and, only
// while the active document is in CMYK mode and its profile's transform is ready, a row of C,
// M, Y and K fields with a warning button for colours the profile cannot print. A typed value
// takes effect when its field is submitted (Enter); leaving a field does nothing. The fields
// are rewritten whenever the picker's colour changes, except that the CMYK fields keep the
// numbers the user typed for the colour they produced.
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/color/color.h"
#include "app/services/color/cmyk_transform.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
class KestruneTooltip;
}

namespace kestrune::color_picker {

using ColorCallback = std::function<void(const Color&)>;

// The colour of a submitted Hex text with `current`'s opacity: "#" removed, blanks trimmed,
// 3 digits doubled, then exactly 6 hexadecimal digits; anything else gives none.
std::optional<Color> colorFromHexInput(const std::string& text, const Color& current);
// The colour of submitted R, G and B texts: each a whole decimal integer clamped to 0..255
// (anything else counts as 0), with `current`'s opacity rounded to 8 bits.
Color colorFromRgbInput(const std::string& r, const std::string& g, const std::string& b, const Color& current);
// A field's whole text as a decimal integer clamped to lo..hi; anything else gives 0.
int wholeInteger(const std::string& text, int lo, int hi);

// A labelled single-line field, 24 px high, in monospace 11 px. A numeric field takes digits
// only; the other takes 0-9, a-f, A-F and "#"; other characters are dropped whether typed or
// pasted.
class InputField : public QWidget {
 public:
  InputField(std::string label, std::function<void(const std::string&)> onSubmitted, bool numeric,
             std::optional<std::string> prefix = std::nullopt, QWidget* parent = nullptr);
  QLineEdit* edit() const { return edit_; }
  std::string text() const { return edit_->text().toStdString(); }
  void setText(const std::string& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  std::string label_;
  std::optional<std::string> prefix_;
  QLineEdit* edit_ = nullptr;
  PaletteWatcher watcher_;
};

class ColorInputs : public QWidget {
 public:
  ColorInputs(Color color, ColorCallback onColor, QWidget* parent = nullptr);
  // Rewrites the fields when the colour differs (component by component) from the last one.
  void setColor(const Color& color);
  InputField* hexField() const { return hex_; }
  InputField* redField() const { return r_; }
  InputField* greenField() const { return g_; }
  InputField* blueField() const { return b_; }

 private:
  void syncFromColor();
  void onHexSubmitted(const std::string& text);
  void onRgbSubmitted();

  Color color_;
  ColorCallback onColor_;
  InputField* hex_;
  InputField* r_;
  InputField* g_;
  InputField* b_;
};

// The 20 x 20 out-of-gamut warning with its tooltip.
class GamutWarningButton : public QWidget {
 public:
  explicit GamutWarningButton(std::function<void()> onTap, QWidget* parent = nullptr);
  KestruneTooltip* tooltip() const { return tooltip_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
  bool down_ = false;
  KestruneTooltip* tooltip_ = nullptr;
  PaletteWatcher watcher_;
};

class CmykInputs : public QWidget {
 public:
  CmykInputs(Color color, std::shared_ptr<CmykTransform> transform, ColorCallback onColor,
             QWidget* parent = nullptr);
  // A rebuild with the picker's colour and the profile's transform.
  void setValues(const Color& color, std::shared_ptr<CmykTransform> transform);
  std::array<InputField*, 4> fields() const { return fields_; }
  // The warning while the colour is out of gamut, else none.
  GamutWarningButton* gamutWarning() const { return gamutShown_ ? gamut_ : nullptr; }
  const std::array<double, 3>& closestPrintable() const { return printable_; }

 private:
  void syncFromColor();
  void gamutCheck();
  void onSubmitted();

  Color color_;
  std::shared_ptr<CmykTransform> transform_;
  ColorCallback onColor_;
  std::array<InputField*, 4> fields_{};
  GamutWarningButton* gamut_ = nullptr;
  QWidget* gamutGap_ = nullptr;
  bool gamutShown_ = false;
  std::array<double, 3> printable_{0, 0, 0};
  std::optional<std::uint32_t> lastSubmittedArgb_;
};

// Shows CmykInputs (and a 10 px gap below) only while the active document is in CMYK mode and
// the proof cache holds a transform for its profile (the default profile when it names none).
class CmykRow : public QWidget {
 public:
  CmykRow(Color color, ColorCallback onColor, QWidget* parent = nullptr,
          toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
  ~CmykRow() override;
  void setColor(const Color& color);
  // The inputs while shown, else none.
  CmykInputs* inputs() const { return inputs_; }

 private:
  void rebuild();

  Color color_;
  ColorCallback onColor_;
  toolkit::ProviderContainer& container_;
  QPointer<CmykInputs> inputs_;
  std::shared_ptr<CmykTransform> transform_;
  toolkit::Subscription document_;
  std::size_t cacheListener_ = 0;
};

}  // namespace kestrune::color_picker
