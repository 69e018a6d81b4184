#pragma once
// The pieces of the public HDRI library's browser: the search row with its resolution
// buttons, the category chips, the asset tiles and the centred messages.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/online/polyhaven/poly_haven_client.h"
#include "app/ui/widgets/kit_widget.h"

class QLineEdit;

namespace kestrune {

class KestruneHorizontalScroll;
class NetworkImageLoad;

// A search box (magnifier, one-line field) filling the width, then the 1k, 2k and 4k buttons.
// Children by objectName: "poly-haven-search", "poly-haven-resolution-<label>".
class PolyHavenSearchRow : public QWidget {
 public:
  static constexpr int kHeight = 32;
  PolyHavenSearchRow(std::string text, PolyHavenResolution resolution, std::function<void(std::string)> onQuery,
                     std::function<void(PolyHavenResolution)> onResolution, std::string hint, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  void setResolution(PolyHavenResolution resolution);
  PolyHavenResolution resolution() const { return resolution_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QLineEdit* field_;
  std::vector<QWidget*> buttons_;
  PolyHavenResolution resolution_;
  PaletteWatcher watcher_;
};

// The categories with their counts in a horizontally scrolling strip 26 high; a click
// selects a category, a click on the selected one clears it. Chips by objectName:
// "poly-haven-chip-<category>".
class PolyHavenCategoryChips : public QWidget {
 public:
  static constexpr int kHeight = 26;
  PolyHavenCategoryChips(std::vector<std::pair<std::string, int>> categories, std::optional<std::string> selected,
                         std::function<void(std::string)> onTap, QWidget* parent = nullptr);
  const std::vector<std::pair<std::string, int>>& categories() const { return categories_; }
  // "<category>  <count>".
  static std::string chipText(const std::pair<std::string, int>& category);

 private:
  std::vector<std::pair<std::string, int>> categories_;
  KestruneHorizontalScroll* strip_ = nullptr;
};

// One asset: its thumbnail above its name; a spinner over the thumbnail while it installs; at
// 40 % and deaf to clicks while another asset installs. The thumbnail is fetched the first
// time the tile is painted.
class PolyHavenAssetTile : public QWidget {
 public:
  PolyHavenAssetTile(PolyHavenAsset asset, bool installing, bool disabled, std::function<void()> onTap,
                     QWidget* parent = nullptr);
  const PolyHavenAsset& asset() const { return asset_; }
  void setState(bool installing, bool disabled);
  bool installing() const { return installing_; }
  bool disabled() const { return disabled_; }
  double drawnOpacity() const { return disabled_ ? 0.4 : 1.0; }
  bool thumbnailRequested() const { return requested_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  PolyHavenAsset asset_;
  bool installing_;
  bool disabled_;
  std::function<void()> onTap_;
  QImage picture_;
  bool requested_ = false;
  bool pressed_ = false;
  KestruneSpinner spinner_;
  PaletteWatcher watcher_;
};

// A centred text (12 pt, muted) with an optional clickable action under it (accent). The
// action's objectName is "poly-haven-message-action".
class PolyHavenMessage : public QWidget {
 public:
  PolyHavenMessage(std::string text, std::optional<std::string> actionLabel = std::nullopt,
                   std::function<void()> onAction = {}, QWidget* parent = nullptr);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kestrune
