#pragma once
// The floating panels in which the studio backdrop and the home screen's wallpaper are
// picked: each shows the app-icon picker body wired to the showcase, and every pick is one
// undo step ("Backdrop", "Wallpaper") recorded through the edit scope the panel carries into
// the window's overlay. Each panel keeps its own stock search, seeded from the query it
// stored last.
#include <QPointer>
#include <QWidget>

#include <string>

#include "app/core/fill_style.h"
#include "app/online/stock/stock_photo.h"
#include "app/state/stock_search_state.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class AppIconPickerPanelBody;

inline constexpr const char* kShowcaseBackdropQueryPreference = "kestrune_showcase_backdrop_query";
inline constexpr const char* kShowcaseWallpaperQueryPreference = "kestrune_showcase_wallpaper_query";

extern const toolkit::StateNotifierProvider<StockSearchNotifier> showcaseBackdropSearchProvider;
extern const toolkit::StateNotifierProvider<StockSearchNotifier> showcaseWallpaperSearchProvider;

class ShowcaseBackdropPanel {
 public:
  static constexpr const char* kId = "showcase-backdrop";
  // Opens the panel over the window of `context` with the edit scope above it; nothing
  // without a scope.
  static void show(QWidget* context, toolkit::ProviderContainer* container = nullptr);
  static void close();
};

class ShowcaseWallpaperPanel {
 public:
  static constexpr const char* kId = "showcase-wallpaper";
  static void show(QWidget* context, toolkit::ProviderContainer* container = nullptr);
  static void close();
};

// The body both panels share; `wallpaper` chooses which one it is.
class _ShowcasePickerPanelBody : public QWidget {
 public:
  _ShowcasePickerPanelBody(bool wallpaper, toolkit::ProviderContainer* container, QWidget* parent = nullptr);
  ~_ShowcasePickerPanelBody() override;

  bool busy() const { return busy_; }
  AppIconPickerPanelBody* body() const { return body_; }
  void stock(const StockPhoto& photo);

  // The backdrop panel's note for a grade that is (not) neutral.
  static std::string backdropNote(bool neutralGrade);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void fill(FillStylePtr fill);
  void image(const std::string& path);
  void seed();
  void setBusy(bool busy);

  bool wallpaper_;
  toolkit::ProviderContainer* container_;
  AppIconPickerPanelBody* body_ = nullptr;
  bool busy_ = false;
  toolkit::Subscription studio_;
  toolkit::Subscription workspace_;
  toolkit::Subscription query_;
};

}  // namespace kestrune
