#pragma once
// The app's own icon and the icons of the neighbouring apps on the painted home screen. The
// icon well takes one picture (dropped or chosen) beside the app name field; the icon grid
// takes several, reorders them by dragging one onto another, removes them and names each in
// place. Both know no showcase values: the owner passes the icons and callbacks.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ui/widgets/kit_widget.h"

class QLineEdit;

namespace kestrune {

class ShowcaseFileDropWell;
class ShowcaseDashedOutline;
class ShowcaseAppNameField;

// One icon picture: a z x z rounded box on the input background; with a path it shows the
// picture decoded at 3 z pixels wide (cropped to fill) over a soft shadow, or the picture
// glyph when it cannot be read; without one it paints the placeholder.
class _IconFace : public QWidget {
 public:
  using Placeholder = std::function<void(QPainter&, const QRectF&)>;
  _IconFace(std::optional<std::string> path, double size, Placeholder placeholder, QWidget* parent = nullptr);
  void setPlaceholder(Placeholder placeholder);
  bool readable() const { return !image_.isNull(); }
  const QImage& image() const { return image_; }
  // Paints the face into `box` (also used for drag images).
  void paintFace(QPainter& painter, const QRectF& box) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<std::string> path_;
  double size_;
  Placeholder placeholder_;
  QImage image_;
  PaletteWatcher watcher_;
};

// The small round remove control with a tooltip below it.
class _RemoveDot : public QWidget {
 public:
  _RemoveDot(std::function<void()> onTap, const std::string& tooltip, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
  PaletteWatcher watcher_;
};

struct ShowcaseIconWellOptions {
  std::optional<std::string> path;
  std::set<std::string> extensions;
  std::function<void()> onPick;
  std::function<void(std::string)> onFile;
  std::function<void()> onRejected;
  std::function<void()> onClear;
};

class ShowcaseIconWell : public QWidget {
 public:
  explicit ShowcaseIconWell(ShowcaseIconWellOptions options, toolkit::ProviderContainer* container = nullptr,
                            QWidget* parent = nullptr);
  void setPath(std::optional<std::string> path);
  bool pointerOver() const { return pointerOver_; }
  ShowcaseFileDropWell* dropWell() const { return well_; }
  ShowcaseAppNameField* nameField() const { return nameField_; }
  std::string caption() const;
  QSize sizeHint() const override { return QSize(280, 64); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  ShowcaseIconWellOptions options_;
  ShowcaseFileDropWell* well_ = nullptr;
  QWidget* area_ = nullptr;
  _IconFace* face_ = nullptr;
  ShowcaseDashedOutline* outline_ = nullptr;
  _RemoveDot* clear_ = nullptr;
  ShowcaseAppNameField* nameField_ = nullptr;
  QWidget* caption_ = nullptr;
  bool pointerOver_ = false;
  PaletteWatcher watcher_;
};

struct ShowcaseIconGridWellOptions {
  std::vector<std::string> icons;
  std::map<std::string, std::string> names;
  std::function<void(std::string, std::string)> onRename;
  std::set<std::string> extensions;
  std::function<void()> onPick;
  std::function<void(std::vector<std::string>)> onChanged;
  std::function<void()> onRejected;
};

class IconGridTile;

class ShowcaseIconGridWell : public QWidget {
 public:
  explicit ShowcaseIconGridWell(ShowcaseIconGridWellOptions options, QWidget* parent = nullptr);
  ~ShowcaseIconGridWell() override;

  // The icons followed by every dropped path they do not hold yet, in drop order.
  static std::vector<std::string> added(const std::vector<std::string>& icons, const std::vector<std::string>& dropped);
  // The item at `from` moved to `to` (clamped to the shortened list).
  static std::vector<std::string> moved(const std::vector<std::string>& icons, int from, int to);
  static std::string tileKey(int index) { return "showcase-icon-grid-tile-" + std::to_string(index); }
  static std::string removeKey(int index) { return "showcase-icon-grid-remove-" + std::to_string(index); }
  static std::string nameKey(int index) { return "showcase-icon-grid-name-" + std::to_string(index); }
  // floor((width - 30) / 4 - 8) within 36 .. 60.
  static int tileSize(double availableWidth);
  // The mime type of a dragged tile (its index as text).
  static const char* kTileMimeType;

  // New icons and names from the owner.
  void setIcons(std::vector<std::string> icons, std::map<std::string, std::string> names);
  const ShowcaseIconGridWellOptions& options() const { return options_; }
  ShowcaseFileDropWell* dropWell() const { return well_; }
  std::optional<int> hoverIndex() const { return hoverIndex_; }
  std::optional<int> targetIndex() const { return targetIndex_; }
  std::optional<std::string> editingPath() const { return editingPath_; }
  QLineEdit* nameEditor() const { return editor_; }
  // The name shown for the icon (its entry or its default label) and whether it is a default.
  std::pair<std::string, bool> shownName(const std::string& path) const;
  // Starts naming the icon at `index`, as a click on its name does.
  void startEditing(int index);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(280, heightForWidth(280)); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class IconGridTile;
  void rebuild();
  void layoutCells();
  void commitName();
  void setHover(std::optional<int> index);
  void setTarget(std::optional<int> index);

  ShowcaseIconGridWellOptions options_;
  ShowcaseFileDropWell* well_ = nullptr;
  QWidget* body_ = nullptr;
  std::vector<IconGridTile*> tiles_;
  QWidget* addCell_ = nullptr;
  ShowcaseDashedOutline* addOutline_ = nullptr;
  QLineEdit* editor_ = nullptr;
  std::optional<int> hoverIndex_;
  std::optional<int> targetIndex_;
  std::optional<std::string> editingPath_;
  int size_ = 36;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
