#pragma once
// The compact grid of small tiles from which a fill or a photo is picked: optional lead
// tiles, the ten named strip presets and the curated backdrop photos, then a "more" tile that
// opens a larger panel. At most three rows are shown, the more tile ending the last, and the
// chosen item always stays in view. The grid writes nothing; it calls its user's actions.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fill_style.h"
#include "app/online/stock/stock_photo.h"
#include "app/services/platform/studio_background_presets.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class NetworkImageLoad;

// The strip's presets: the first studio preset of each of ten names, in their order.
std::vector<StudioBackgroundPreset> showcaseStripPresets();
// How many items show before the more tile with `tilesPerRow` tiles a row.
int showcaseLibraryShownCount(int items, int tilesPerRow);

struct ShowcaseLibraryLead {
  std::string key;
  std::string label;
  FillStylePtr fill;  // a gradient
  bool selected = false;
  std::function<void()> onTap;
};

struct ShowcaseLibraryGridOptions {
  std::string title;
  std::string idPrefix;
  FillStylePtr currentFill;
  std::optional<std::string> currentImage;
  std::function<void(FillStylePtr)> onFill;
  std::function<void(std::string)> onImage;
  std::function<void()> onMore;
  std::vector<ShowcaseLibraryLead> leads;
};

class ShowcaseCuratedBackdropTile : public QWidget {
 public:
  ShowcaseCuratedBackdropTile(StockPhoto photo, bool selected, std::function<void(std::string)> onImage,
                              toolkit::ProviderContainer* container, QWidget* parent = nullptr);
  const StockPhoto& photo() const { return photo_; }
  bool selected() const { return selected_; }
  bool busy() const { return busy_; }
  const QImage& thumbnail() const { return thumbnail_; }
  // The tooltip's text.
  std::string credit() const;
  void tap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  StockPhoto photo_;
  bool selected_;
  std::function<void(std::string)> onImage_;
  toolkit::ProviderContainer* container_;
  bool busy_ = false;
  bool down_ = false;
  QImage thumbnail_;
  QPointer<NetworkImageLoad> load_;
  KestruneSpinner spinner_;
  PaletteWatcher watcher_;
};

class ShowcaseLibraryGrid : public QWidget {
 public:
  explicit ShowcaseLibraryGrid(ShowcaseLibraryGridOptions options, toolkit::ProviderContainer* container = nullptr,
                               QWidget* parent = nullptr);
  ~ShowcaseLibraryGrid() override;

  static std::string moreKey(const std::string& idPrefix) { return idPrefix + "-more"; }
  static int tilesPerRow(double width);

  void setOptions(ShowcaseLibraryGridOptions options);
  const ShowcaseLibraryGridOptions& options() const { return options_; }
  // The keys of the shown tiles in their order, the more tile last.
  std::vector<std::string> shownKeys() const;
  // The keys of the selected shown tiles.
  std::vector<std::string> selectedKeys() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(240, heightForWidth(240)); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    bool selected;
    std::string key;
    std::function<QWidget*(QWidget*)> make;
  };
  std::vector<Item> items() const;
  void rebuild();

  ShowcaseLibraryGridOptions options_;
  toolkit::ProviderContainer* container_;
  toolkit::Subscription curated_;
  QWidget* title_ = nullptr;
  std::vector<QWidget*> tiles_;
  std::vector<std::string> shownKeys_;
  std::vector<std::string> selectedKeys_;
  int builtPerRow_ = -1;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
