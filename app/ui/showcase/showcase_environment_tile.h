#pragma once
// The Environment card's tile: a small picture of the chosen HDR environment (its thumbnail,
// else a gradient of its key colour), its name and "Browse the library". A click opens the
// HDRI browser; while the owner prepares an environment the tile says "Preparing...", turns
// a spinner and ignores clicks.
#include <QImage>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class NetworkImageLoad;

class ShowcaseEnvironmentTile : public QWidget {
 public:
  static constexpr int kPadding = 8;
  static constexpr int kPictureWidth = 76;
  static constexpr int kPictureHeight = 44;

  ShowcaseEnvironmentTile(std::string name, std::uint32_t keyColor, std::optional<std::string> thumbnailUrl,
                          bool preparing, std::function<void()> onTap, QWidget* parent = nullptr);

  void setName(std::string name);
  void setKeyColor(std::uint32_t keyColor);
  void setThumbnailUrl(std::optional<std::string> url);
  void setPreparing(bool preparing);

  const std::string& name() const { return name_; }
  std::uint32_t keyColor() const { return keyColor_; }
  const std::optional<std::string>& thumbnailUrl() const { return thumbnailUrl_; }
  bool preparing() const { return preparing_; }
  bool hasPicture() const { return !picture_.isNull(); }
  // The line under the name: "Preparing..." or "Browse the library".
  std::string statusText() const;
  QRectF pictureRect() const;

  // The picture's gradient stops, top to bottom, for a key colour on a palette's blue.
  static std::array<QColor, 3> gradientOf(std::uint32_t keyColor, const QColor& blue);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void loadPicture();
  void updateCursor();

  std::string name_;
  std::uint32_t keyColor_;
  std::optional<std::string> thumbnailUrl_;
  bool preparing_;
  std::function<void()> onTap_;
  QImage picture_;
  QPointer<NetworkImageLoad> load_;
  bool pressed_ = false;
  KestruneSpinner spinner_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
