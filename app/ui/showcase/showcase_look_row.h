#pragma once
// The Look card's body: the built-in looks as thumbnails, three to a row, the applied one
// marked with an accent border. A click on a thumbnail hands its look to the owner.
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/showcase/showcase_looks.h"
#include "app/ui/widgets/kit_widget.h"

namespace kestrune {

class ShowcaseLookTile;

class ShowcaseLookRow : public QWidget {
 public:
  using Pick = std::function<void(const ShowcaseLook&)>;
  static constexpr int kPerRow = 3;
  static constexpr int kGap = 8;
  static constexpr int kNameGap = 4;
  static constexpr double kNameSize = 11;

  ShowcaseLookRow(std::optional<std::string> appliedId, Pick onPick, QWidget* parent = nullptr);

  // "assets/appicon_showcase/looks/" + id + ".jpg".
  static std::string thumbnailAsset(const std::string& id);
  // "showcase-look-" + id.
  static std::string tileKey(const std::string& id);

  void setAppliedId(std::optional<std::string> id);
  const std::optional<std::string>& appliedId() const { return appliedId_; }
  const std::vector<ShowcaseLookTile*>& tiles() const { return tiles_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  std::optional<std::string> appliedId_;
  Pick onPick_;
  std::vector<ShowcaseLookTile*> tiles_;
};

// One look: a 4:3 thumbnail over its name.
class ShowcaseLookTile : public QWidget {
 public:
  ShowcaseLookTile(ShowcaseLook look, std::function<void()> onTap, QWidget* parent = nullptr);
  const ShowcaseLook& look() const { return look_; }
  bool applied() const { return applied_; }
  void setApplied(bool applied);
  // The thumbnail's box (the tile's width, three quarters of it high).
  QRectF thumbnailRect() const;
  bool hasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ShowcaseLook look_;
  std::function<void()> onTap_;
  QImage picture_;
  bool applied_ = false;
  bool pressed_ = false;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
