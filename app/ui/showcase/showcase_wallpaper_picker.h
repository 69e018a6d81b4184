#pragma once
// The wallpaper row of the screen source card: a library grid with the "Default wallpaper"
// tile, the strip presets and the curated photos, and a more tile that opens the wallpaper
// panel. Each pick is one "Wallpaper" step.
#include <QWidget>

#include "app/core/fill_style.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class ShowcaseLibraryGrid;

// The default wallpaper's swatch: 0xFF2A3040 to 0xFF151821 at a quarter turn.
FillStylePtr showcaseDefaultWallpaperSwatch();

class ShowcaseWallpaperPicker : public QWidget {
 public:
  explicit ShowcaseWallpaperPicker(toolkit::ProviderContainer* container = nullptr, QWidget* parent = nullptr);
  ~ShowcaseWallpaperPicker() override;
  ShowcaseLibraryGrid* grid() const { return grid_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  toolkit::ProviderContainer* container_;
  ShowcaseLibraryGrid* grid_ = nullptr;
  toolkit::Subscription studio_;
};

}  // namespace kestrune
