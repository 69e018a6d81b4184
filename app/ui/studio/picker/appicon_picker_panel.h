#pragma once
// The body of the floating panels in which a backdrop or a wallpaper is picked: a Theme tab
// with neutral quick fills and the studio's preset fills, a Photos tab with topic chips over
// the stock photo browser, an optional button that picks an image file, and a note. Choices
// go to the owner's actions; the body closes its panel when the app-icon studio stops being
// active on the current document.
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/core/fill_style.h"
#include "app/online/stock/stock_photo.h"
#include "app/state/stock_search_state.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

class QStackedWidget;
class QVBoxLayout;

namespace kestrune {

class PresetSwatchGrid;
class FillSwatch;
class StockBrowser;
template <typename T>
class KestruneSegmentedControl;

enum class AppIconPickerTab { theme, photos };
std::string AppIconPickerTabLabel(AppIconPickerTab tab);

struct AppIconPickerPanelOptions {
  FillStylePtr currentFill;
  std::function<void(FillStylePtr)> onFill;
  std::function<void(std::filesystem::path)> onImageFile;  // none: no file button
  std::function<void(const StockPhoto&)> onStock;
  std::string note;
  const toolkit::StateNotifierProvider<StockSearchNotifier>* search = nullptr;
  bool busy = false;
  std::function<void()> onClose;
};

class AppIconPickerPanelBody : public QWidget {
 public:
  explicit AppIconPickerPanelBody(AppIconPickerPanelOptions options, toolkit::ProviderContainer* container = nullptr,
                                  QWidget* parent = nullptr);
  ~AppIconPickerPanelBody() override;

  void setCurrentFill(FillStylePtr fill);
  void setBusy(bool busy);
  void setNote(const std::string& note);
  AppIconPickerTab tab() const { return tab_; }
  void showTab(AppIconPickerTab tab);
  std::optional<std::string> chosenTopic() const { return topic_; }
  // A tap on the topic chip of that (English) label.
  void chooseTopic(const std::string& label);
  // The file pick the image-file button runs.
  void pickFile();

  std::vector<FillSwatch*> quickFills() const { return quickFills_; }
  PresetSwatchGrid* presetGrid() const { return presets_; }
  StockBrowser* browser() const { return browser_; }
  QWidget* fileButton() const { return fileButton_; }
  QWidget* veil() const { return veil_; }
  const std::string& note() const { return options_.note; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildTheme();
  void refreshChips();

  AppIconPickerPanelOptions options_;
  toolkit::ProviderContainer* container_;
  AppIconPickerTab tab_ = AppIconPickerTab::theme;
  std::optional<std::string> topic_;
  KestruneSegmentedControl<AppIconPickerTab>* tabs_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* themeContent_ = nullptr;
  QVBoxLayout* themeColumn_ = nullptr;
  std::vector<FillSwatch*> quickFills_;
  PresetSwatchGrid* presets_ = nullptr;
  QWidget* photos_ = nullptr;
  std::vector<QWidget*> chips_;
  StockBrowser* browser_ = nullptr;
  QWidget* veil_ = nullptr;
  QWidget* fileButton_ = nullptr;
  QWidget* noteLabel_ = nullptr;
  toolkit::Subscription studioListener_;
  toolkit::Subscription sessionsListener_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
