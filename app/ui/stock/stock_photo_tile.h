#pragma once
// One stock photo in the browser: its thumbnail on the surface colour, drawn whole and never
// enlarged, the author's credit along the bottom (the name and the provider open their pages),
// and an accent border while hovered. A click elsewhere on the tile picks the photo.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

#include "app/online/stock/stock_photo.h"
#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class NetworkImageLoad;

class StockPhotoTile : public QWidget {
 public:
  StockPhotoTile(StockPhoto photo, std::function<void(const StockPhoto&)> onPick, QWidget* parent = nullptr);
  ~StockPhotoTile() override;

  const StockPhoto& photo() const { return photo_; }
  bool hovered() const { return hovered_; }
  bool thumbnailLoading() const;
  bool thumbnailFailed() const { return failed_; }
  const QImage& thumbnail() const { return thumbnail_; }
  // Where the credit's author name and provider label are (empty without a credit).
  QRectF authorRect() const;
  QRectF providerRect() const;
  bool hasCredit() const { return !photo_.authorName.empty(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct CreditLayout {
    QRectF strip;
    double scale = 1;
    QPointF origin;
    QRectF author, provider;  // in tile coordinates
  };
  CreditLayout creditLayout() const;
  void paintCredit(QPainter& painter) const;

  StockPhoto photo_;
  std::function<void(const StockPhoto&)> onPick_;
  QImage thumbnail_;
  bool failed_ = false;
  QPointer<NetworkImageLoad> load_;
  bool hovered_ = false;
  bool down_ = false;
  KestruneSpinner spinner_;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
