/*
 * Shows app icons with rounded corners and lets the user choose, drop, clear, reorder and name
 * them, in a single well and in a wrapping grid. User actions are reported through callbacks in
 * the options; the grid keeps its own list until setIcons brings a new one and rebuilds the tiles.
 * Both put their content into a ShowcaseFileDropWell as its face, which supplies file drops and
 * the drag highlight. A dragged tile carries its index, and the tile it is dropped on works out
 * the new order. Replaced widgets are hidden at once but deleted later, since one of them may
 * still be handling the current event.
 */
#include "app/ui/showcase/media/showcase_icon_wells.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/core/ascii_trim.h"
#include "app/core/localization.h"
#include "app/services/showcase/showcase_decoys.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/showcase/media/showcase_media_well.h"
#include "app/ui/showcase/showcase_app_name_field.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/kit_images.h"
#include "toolkit/widgets/post_frame.h"

namespace kestrune {
namespace {

constexpr int kMaxNameLength = 24;

void paintPlus(QPainter& p, const QRectF& box, double size, const QColor& color) {
  paintGlyph(p, box, kPhosphorFontFamily, glyphs::kPhosphorPlus, size, color);
}

// A line of text that calls back when clicked.
class NameLabel : public QWidget {
 public:
  NameLabel(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::IBeamCursor);
  }
  void set(const std::string& text, QColor color) {
    text_ = QString::fromStdString(text);
    color_ = color;
    update();
  }
  QString text() const { return text_; }
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The same font must be used here and for the measuring below, or the text would be shortened
    // at the wrong place.
    p.setFont(uiFont(10.5));
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, QFontMetrics(uiFont(10.5)).elidedText(text_, Qt::ElideRight, width()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A press that is dragged off the label and let go outside does not count as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  QString text_;
  QColor color_;
};

}  // namespace

// ---- icon face and remove dot ----

_IconFace::_IconFace(std::optional<std::string> path, double size, Placeholder placeholder, QWidget* parent)
    : QWidget(parent), path_(std::move(path)), size_(size), placeholder_(std::move(placeholder)),
      watcher_([this] { update(); }) {
  const int side = int(std::lround(size));
  setFixedSize(side, side);
  // Loaded at three times the shown width, so a 64 px face asks for 192 px. If loading fails the
  // image stays null and paintFace draws a glyph instead.
  if (path_) image_ = loadFileImageAtWidth(*path_, int(std::lround(3 * size)));
}

void _IconFace::setPlaceholder(Placeholder placeholder) {
  placeholder_ = std::move(placeholder);
  update();
}

// Separate from paintEvent so that a grid tile can draw the same face at reduced opacity, both in
// place and into the picture that follows the pointer. The painter's state is restored at the end.
void _IconFace::paintFace(QPainter& p, const QRectF& box) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto& palette = watcher_.palette();
  // For a 64 px box this gives 14.4, the radius ShowcaseIconWell passes to its dashed outline; the
  // two have to change together.
  const double radius = 0.225 * box.width();
  if (path_) {
    // A soft shadow: black at 18 %, 1 down, blurred about 4.
    for (int i = 3; i >= 1; --i) {
      p.setPen(Qt::NoPen);
      // Each of the three layers has an alpha of 15. They add up to nearly 18 % where they
      // overlap, and the outer rim gets a single layer, which makes the soft edge.
      p.setBrush(QColor(0, 0, 0, int(0.18 * 255 / 3)));
      p.drawRoundedRect(box.translated(0, 1).adjusted(-i * 0.6, -i * 0.6, i * 0.6, i * 0.6), radius + i, radius + i);
    }
  }
  QPainterPath clip;
  clip.addRoundedRect(box, radius, radius);
  // Set after the shadow is drawn, because the shadow reaches outside the box and would be cut
  // away.
  p.setClipPath(clip);
  p.fillRect(box, toQColor(KestruneDesignTokens::inputBackgroundOf(palette)));
  if (path_) {
    if (!image_.isNull()) {
      // The larger factor makes the image cover the box: 200 x 100 in a 64 px box scales by 0.64
      // to 128 x 64, and the clip removes 32 on each side.
      const double s = std::max(box.width() / image_.width(), box.height() / image_.height());
      const QSizeF shown(image_.width() * s, image_.height() * s);
      p.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), image_);
    } else {
      paintGlyph(p, box, kKestruneFontFamily, glyphs::kKestruneFontContent, 0.4 * box.width(), toQColor(palette.textDim));
    }
  } else if (placeholder_) {
    placeholder_(p, box);
  }
  p.restore();
}

void _IconFace::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintFace(p, QRectF(rect()));
}

_RemoveDot::_RemoveDot(std::function<void()> onTap, const std::string& tooltip, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
  setFixedSize(18, 18);
  setCursor(Qt::PointingHandCursor);
  new KestruneTooltip(this, tooltip, std::nullopt, TooltipPlacement::bottom);
}

void _RemoveDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& palette = watcher_.palette();
  p.setPen(QPen(toQColor(palette.background), 1.5));
  p.setBrush(toQColor(palette.textPrimary));
  // The inset is half the 1.5 px pen, so the ring fits within the 18 px widget.
  p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
  paintGlyph(p, QRectF(rect()), kPhosphorFontFamily, glyphs::kPhosphorClose, 10, toQColor(palette.background));
}

void _RemoveDot::mousePressEvent(QMouseEvent* e) { e->accept(); }

void _RemoveDot::mouseReleaseEvent(QMouseEvent* e) {
  // Accepting keeps the click from travelling on to the parent; in the icon well the area
  // underneath would open the file picker. It is done before onTap_, which may replace the dot.
  e->accept();
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

// ---- icon well ----

ShowcaseIconWell::ShowcaseIconWell(ShowcaseIconWellOptions options, toolkit::ProviderContainer* container, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] { refresh(); }) {
  ShowcaseFileDropWellOptions drop;
  drop.extensions = options_.extensions;
  // The well holds one icon, so of several accepted files the first in drop order is used.
  drop.maxFiles = 1;
  drop.onRejected = [this] {
    if (options_.onRejected) options_.onRejected();
  };
  drop.onFiles = [this](std::vector<std::string> paths) {
    if (!paths.empty() && options_.onFile) options_.onFile(paths.front());
  };
  well_ = new ShowcaseFileDropWell(std::move(drop), nullptr, this);
  // The drop well fills the icon well.
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(well_);
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 6, 6, 0);
  row->setSpacing(12);
  area_ = new QWidget(body);
  area_->setObjectName("showcase-icon-well-area");
  area_->setFixedSize(64, 64);
  area_->setCursor(Qt::PointingHandCursor);
  area_->installEventFilter(this);
  row->addWidget(area_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  nameField_ = new ShowcaseAppNameField(container, body);
  column->addWidget(nameField_);
  caption_ = new QWidget(body);
  caption_->setObjectName("showcase-icon-well-caption");
  caption_->setFixedHeight(16);
  caption_->installEventFilter(this);
  column->addWidget(caption_);
  column->addStretch(1);
  row->addLayout(column, 1);
  well_->setFace(body);
  well_->onHoverChanged = [this](bool) { refresh(); };
  // The 64 px area plus the 6 px top margin of the row.
  setMinimumHeight(70);
  // Comes last: it creates the face, the outline and the remove dot inside area_ and then calls
  // refresh(), which uses the well and the caption too.
  setPath(options_.path);
}

std::string ShowcaseIconWell::caption() const {
  return options_.path ? showcaseFileName(*options_.path) : localized("Drop your app icon, or click to choose");
}

// Rebuilds the face, the outline and the dot for the new path. It does not call back, so the owner
// can use it to answer onFile or onClear.
void ShowcaseIconWell::setPath(std::optional<std::string> path) {
  options_.path = std::move(path);
  // The remove dot may be the one calling back: the old parts go after the running event.
  for (QWidget* old : {static_cast<QWidget*>(face_), static_cast<QWidget*>(outline_), static_cast<QWidget*>(clear_)}) {
    if (!old) continue;
    // Clearing the name right away means a lookup by object name finds the new dot and not the one
    // waiting for deletion.
    old->setObjectName(QString());
    old->hide();
    old->deleteLater();
  }
  // The placeholder starts empty; refresh() below supplies the plus sign in the right colour.
  face_ = new _IconFace(options_.path, 64, {}, area_);
  outline_ = new ShowcaseDashedOutline(0, 14.4, 1.2, area_);
  outline_->setGeometry(0, 0, 64, 64);
  // Reaching 6 beyond the area's top and right edges would leave the area; the dot sits
  // in its top right corner instead.
  clear_ = new _RemoveDot(
      [this] {
        if (options_.onClear) options_.onClear();
      },
      localized("Remove your icon"), area_);
  clear_->setObjectName("showcase-icon-well-clear");
  clear_->move(64 - 18, 0);
  // A child added to a parent that is already visible stays hidden until shown. The outline and
  // the dot get their visibility from refresh().
  face_->show();
  refresh();
}

// Brings the parts in line with the path, the pointer and the drag state. It does nothing until
// setPath has built them, so a call from the palette watcher before that is harmless.
void ShowcaseIconWell::refresh() {
  if (!face_) return;
  const auto& palette = watcher_.palette();
  const bool dragging = well_->dragHighlight();
  const bool lit = dragging || pointerOver_;
  // The colours are copied into the function, so it must be set again after each change of state
  // or palette.
  face_->setPlaceholder([lit, palette](QPainter& p, const QRectF& box) {
    paintPlus(p, box, 20, toQColor(lit ? palette.accent : palette.textMuted));
  });
  // An empty well shows the outline all the time, a filled one just while files are dragged over
  // it.
  outline_->setVisible(!options_.path || dragging);
  outline_->setStrokeWidth(dragging ? 1.6 : 1.2);
  outline_->setColor(lit ? palette.accent.toArgb() : palette.textFaint.toArgb());
  outline_->raise();
  clear_->setVisible(options_.path && pointerOver_);
  // Raised after the outline so that the dashes do not run across the dot.
  clear_->raise();
  caption_->update();
}

// Handles the pointer for area_ and the painting for caption_, which are plain widgets without
// classes of their own. Returning true stops the event from being handled further.
bool ShowcaseIconWell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
      pointerOver_ = event->type() == QEvent::Enter;
      refresh();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      // The release must still be inside the area, so dragging off it cancels the click.
      if (e->button() == Qt::LeftButton && area_->rect().contains(e->position().toPoint()) && options_.onPick)
        options_.onPick();
      return true;
    } else if (event->type() == QEvent::MouseButtonPress) {
      return true;
    }
  }
  if (watched == caption_ && event->type() == QEvent::Paint) {
    QPainter p(caption_);
    const QFont font = uiFont(10.5);
    p.setFont(font);
    p.setPen(toQColor(watcher_.palette().textMuted));
    p.drawText(caption_->rect(), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(QString::fromStdString(caption()), Qt::ElideRight, caption_->width()));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- icon grid ----

const char* ShowcaseIconGridWell::kTileMimeType = "application/x-kestrune-icon-tile";

// Appends the dropped paths in order and skips those already present, including repeats within the
// drop: [a, b] with [b, c, c] gives [a, b, c]. Existing icons keep their places.
std::vector<std::string> ShowcaseIconGridWell::added(const std::vector<std::string>& icons,
                                                     const std::vector<std::string>& dropped) {
  std::vector<std::string> out = icons;
  for (const auto& path : dropped) {
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  return out;
}

// The item ends up at index `to` of the result: moving 0 to 2 in [a, b, c, d] gives [b, c, a, d],
// and moving 3 to 1 gives [a, d, b, c]. A `from` outside the list returns it unchanged.
std::vector<std::string> ShowcaseIconGridWell::moved(const std::vector<std::string>& icons, int from, int to) {
  std::vector<std::string> out = icons;
  if (from < 0 || from >= int(out.size())) return out;
  const std::string item = out[std::size_t(from)];
  out.erase(out.begin() + from);
  // Measured against the list after the removal, so a target past the end appends the item.
  const int at = std::clamp(to, 0, int(out.size()));
  out.insert(out.begin() + at, item);
  return out;
}

// Solves 4 * (s + 8) + 3 * 10 = width for four cells with gaps of 10. A width of 270 gives 52. The
// limits of 36 and 60 mean that below 206 fewer than four fit, and wide grids can hold more.
int ShowcaseIconGridWell::tileSize(double availableWidth) {
  const int s = int(std::floor((availableWidth - 30) / 4 - 8));
  return std::clamp(s, 36, 60);
}

// One cell of the grid: the icon, its name and its remove dot. The icon is painted and its mouse
// events handled through an event filter on tile_, while drops are taken by the whole cell. It
// reads the grid's options directly and asks the grid to change hover, target and editing.
class IconGridTile : public QWidget {
 public:
  IconGridTile(ShowcaseIconGridWell* grid, int index, int size)
      : QWidget(grid->body_), grid_(grid), index_(index), size_(size) {
    const std::string& path = grid->options_.icons[std::size_t(index)];
    // A copy, because the grid's list may be replaced while this tile still waits for its
    // deletion.
    path_ = path;
    // The icon with 4 on each side, then a gap of 4 and a name line of 18. layoutCells() and
    // heightForWidth() repeat these sums and must be changed with them.
    setFixedSize(size + 8, size + 4 + 18);
    setAcceptDrops(true);
    tile_ = new QWidget(this);
    tile_->setObjectName(QString::fromStdString(ShowcaseIconGridWell::tileKey(index)));
    tile_->setGeometry(4, 0, size, size);
    tile_->setCursor(Qt::OpenHandCursor);
    tile_->installEventFilter(this);
    // Serves as the holder of the loaded image, so repainting during a fade does not load the file
    // again.
    face_ = new _IconFace(path, size, {}, tile_);
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    face_->hide();  // painted by the tile (its opacity changes while dragged)
    new KestruneTooltip(tile_, showcaseFileName(path), std::nullopt, TooltipPlacement::bottom);
    remove_ = new _RemoveDot(
        [grid, index] {
          // Works on a copy: the grid's own list stays as it is and the owner receives the
          // shortened one.
          auto icons = grid->options_.icons;
          icons.erase(icons.begin() + index);
          if (grid->options_.onChanged) grid->options_.onChanged(icons);
        },
        localized("Remove"), this);
    remove_->setObjectName(QString::fromStdString(ShowcaseIconGridWell::removeKey(index)));
    remove_->move(size + 8 - 18, 0);
    remove_->hide();
    name_ = new NameLabel([grid, index] { grid->startEditing(index); }, this);
    name_->setObjectName(QString::fromStdString(ShowcaseIconGridWell::nameKey(index)));
    name_->setGeometry(0, size + 4, size + 8, 18);
    new KestruneTooltip(name_, localized("Click to name this app"), std::nullopt, TooltipPlacement::bottom);
    // Equal ends of 0 give the animation a valid resting state, in which no border is drawn.
    fade_.setStartValue(0.0);
    fade_.setEndValue(0.0);
    connect(&fade_, &QVariantAnimation::valueChanged, tile_, [this] { tile_->update(); });
    refreshName();
  }

  void refreshName() {
    const auto [text, isDefault] = grid_->shownName(path_);
    const auto& palette = grid_->watcher_.palette();
    name_->set(text, toQColor(isDefault ? palette.textMuted : palette.textPrimary));
    // The label makes room while the shared editor sits in its place.
    name_->setVisible(grid_->editingPath_ != path_);
  }
  void setHovered(bool on) { remove_->setVisible(on); }
  // The reorder border fades in and out over 120 ms.
  void setTargeted(bool on) {
    const double from = targetBorder();
    fade_.stop();
    fade_.setStartValue(from);
    fade_.setEndValue(on ? 1.0 : 0.0);
    // The time is scaled to the distance left, so reversing halfway keeps the same speed: going
    // from 0.25 back to 0 takes 30 ms, on to 1 takes 90 ms.
    fade_.setDuration(int(120 * std::abs((on ? 1.0 : 0.0) - from)));
    fade_.start();
    tile_->update();
  }
  // Tells where the fade is heading, not how far it is, so setTarget can leave a running fade
  // alone.
  bool fadingIn() const { return fade_.endValue().toDouble() > 0.5; }
  double targetBorder() const {
    return fade_.currentValue().isValid() ? fade_.currentValue().toDouble() : 0.0;
  }
  // The label's rectangle moved from the cell's coordinates into those of the grid's body, where
  // the editor lives.
  QRect nameSlot() const { return name_->geometry().translated(pos()); }
  const std::string& path() const { return path_; }
  bool dragged() const { return dragged_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != tile_) return false;
    switch (event->type()) {
      case QEvent::Paint: {
        QPainter p(tile_);
        // The tile being dragged stays in its place as a faint copy, and its border is drawn at
        // its own opacity afterwards.
        p.setOpacity(dragged_ ? 0.25 : 1.0);
        face_->paintFace(p, QRectF(tile_->rect()));
        p.setOpacity(1);
        if (const double border = targetBorder(); border > 0) {
          p.setRenderHint(QPainter::Antialiasing);
          p.setOpacity(border);
          p.setPen(QPen(toQColor(KestruneColors::accent()), 2));
          p.setBrush(Qt::NoBrush);
          const double r = 0.225 * size_;
          p.drawRoundedRect(QRectF(tile_->rect()).adjusted(1, 1, -1, -1), r, r);
        }
        return true;
      }
      case QEvent::Enter:
        grid_->setHover(index_);
        return false;
      case QEvent::Leave:
        if (grid_->hoverIndex_ == index_) grid_->setHover(std::nullopt);
        return false;
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Kept in the tile's coordinates; it marks the start for the distance check and later the
        // point where the pointer holds the drag picture.
        if (e->button() == Qt::LeftButton) pressAt_ = e->position().toPoint();
        return true;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Small movements below the platform's drag distance do not start a drag.
        if (pressAt_ && (e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
          startDrag(*pressAt_);
        }
        return true;
      }
      case QEvent::MouseButtonRelease:
        pressAt_.reset();
        return true;
      default:
        return false;
    }
  }

  void dragEnterEvent(QDragEnterEvent* e) override { acceptTile(e); }
  void dragMoveEvent(QDragMoveEvent* e) override { acceptTile(e); }
  void dragLeaveEvent(QDragLeaveEvent*) override {
    // If another tile has become the target by now, its mark is left alone.
    if (grid_->targetIndex_ == index_) grid_->setTarget(std::nullopt);
  }
  void dropEvent(QDropEvent* e) override {
    const auto from = draggedIndex(e->mimeData());
    // Cleared before the checks, so the border fades out even when the drop is refused.
    grid_->setTarget(std::nullopt);
    if (!from || *from == index_) return e->ignore();
    e->acceptProposedAction();
    // The dragged icon takes this tile's index. The call comes last because the owner may answer
    // with setIcons, which retires this tile.
    if (grid_->options_.onChanged) grid_->options_.onChanged(ShowcaseIconGridWell::moved(grid_->options_.icons, *from, index_));
  }

 private:
  std::optional<int> draggedIndex(const QMimeData* data) const {
    // File drags do not carry this format and give no index. A number that cannot be parsed or
    // lies outside the current list is refused too, so moved() gets a valid index.
    if (!data || !data->hasFormat(ShowcaseIconGridWell::kTileMimeType)) return std::nullopt;
    bool ok = false;
    const int index = data->data(ShowcaseIconGridWell::kTileMimeType).toInt(&ok);
    if (!ok || index < 0 || index >= int(grid_->options_.icons.size())) return std::nullopt;
    return index;
  }
  template <typename E>
  void acceptTile(E* e) {
    const auto from = draggedIndex(e->mimeData());
    if (!from || *from == index_) {
      // Ignoring lets Qt offer the drag to the parents, so files dragged over a tile still reach
      // the drop well around it.
      e->ignore();
      return;
    }
    e->acceptProposedAction();
    grid_->setTarget(index_);
  }
  void startDrag(QPoint at) {
    // The drag takes over the mouse, and the release that would normally clear this may not reach
    // the tile.
    pressAt_.reset();
    QPixmap pixmap(tile_->size());
    pixmap.fill(Qt::transparent);
    {
      QPainter p(&pixmap);
      p.setOpacity(0.85);
      face_->paintFace(p, QRectF(tile_->rect()));
    }
    auto* data = new QMimeData;
    data->setData(ShowcaseIconGridWell::kTileMimeType, QByteArray::number(index_));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(at);
    dragged_ = true;
    tile_->update();
    // exec() runs until the drag ends, and a drop in that time can rebuild the grid and delete
    // this tile. The pointer is checked before members are used again.
    QPointer<IconGridTile> self(this);
    drag->exec(Qt::MoveAction);
    if (!self) return;
    dragged_ = false;
    tile_->update();
  }

  ShowcaseIconGridWell* grid_;
  // Fixed for the life of the tile, which works because setIcons replaces the tiles together with
  // the list.
  int index_;
  int size_;
  std::string path_;
  QWidget* tile_;
  _IconFace* face_;
  _RemoveDot* remove_;
  NameLabel* name_;
  std::optional<QPoint> pressAt_;
  bool dragged_ = false;
  QVariantAnimation fade_;
};

ShowcaseIconGridWell::ShowcaseIconGridWell(ShowcaseIconGridWellOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] { rebuild(); }) {
  ShowcaseFileDropWellOptions drop;
  drop.extensions = options_.extensions;
  drop.onRejected = [this] {
    if (options_.onRejected) options_.onRejected();
  };
  drop.onFiles = [this](std::vector<std::string> paths) {
    auto next = added(options_.icons, paths);
    // added() can only append, so an equal size means that each dropped file was already there and
    // the owner need not hear of it.
    if (next.size() != options_.icons.size() && options_.onChanged) options_.onChanged(std::move(next));
  };
  well_ = new ShowcaseFileDropWell(std::move(drop), nullptr, this);
  body_ = new QWidget;
  well_->setFace(body_);
  // The highlight changes colours, not positions, but layoutCells() also refreshes the outline and
  // the add cell.
  well_->onHoverChanged = [this](bool) { layoutCells(); };
  editor_ = new QLineEdit(body_);
  editor_->setObjectName("showcase-icon-grid-name-field");
  editor_->setMaxLength(kMaxNameLength);
  editor_->setAlignment(Qt::AlignCenter);
  editor_->setFont(uiFont(10.5));
  editor_->hide();
  editor_->installEventFilter(this);
  // Enter takes the focus away, and losing it commits.
  connect(editor_, &QLineEdit::returnPressed, this, [this] {
    // Without focus there would be no focus-out event to commit the name, so it is done directly.
    if (editor_->hasFocus()) editor_->clearFocus();
    else commitName();
  });
  // Needs the body, the drop well and the editor, so it follows their creation.
  rebuild();
}

// The child widgets are destroyed after this object's own members. A focus-out sent by the editor
// at that point would otherwise run commitName() on a half-destroyed grid.
ShowcaseIconGridWell::~ShowcaseIconGridWell() { editor_->removeEventFilter(this); }

// An empty stored name counts as none and falls back to the default label. The flag is true for
// that fallback, which the tile shows in the muted colour.
std::pair<std::string, bool> ShowcaseIconGridWell::shownName(const std::string& path) const {
  const auto it = options_.names.find(path);
  if (it != options_.names.end() && !it->second.empty()) return {it->second, false};
  return {showcaseDecoyLabel(path), true};
}

void ShowcaseIconGridWell::setIcons(std::vector<std::string> icons, std::map<std::string, std::string> names) {
  options_.icons = std::move(icons);
  options_.names = std::move(names);
  // An edit is tied to its path, so it goes on when icons are added or reordered and is dropped
  // without a rename when its icon disappears.
  if (editingPath_ && std::find(options_.icons.begin(), options_.icons.end(), *editingPath_) == options_.icons.end()) {
    // Reset before hiding, since hiding takes the focus away and commitName() must then find
    // nothing to commit.
    editingPath_.reset();
    editor_->hide();
  }
  rebuild();
}

void ShowcaseIconGridWell::rebuild() {
  // Old tiles go once the running event is over (one may be calling back from its own
  // click); their keys go at once.
  for (auto* tile : tiles_) {
    for (QWidget* child : tile->findChildren<QWidget*>()) child->setObjectName(QString());
    tile->hide();
    tile->deleteLater();
  }
  tiles_.clear();
  if (addCell_) {
    addCell_->setObjectName(QString());
    addCell_->hide();
    addCell_->deleteLater();
  }
  // Both refer to positions among the old tiles and would mark the wrong ones after the rebuild.
  hoverIndex_.reset();
  targetIndex_.reset();
  size_ = tileSize(width());
  for (int i = 0; i < int(options_.icons.size()); ++i) {
    auto* tile = new IconGridTile(this, i, size_);
    tile->show();
    tiles_.push_back(tile);
  }
  addCell_ = new QWidget(body_);
  addCell_->setObjectName("showcase-icon-grid-add");
  addCell_->setFixedSize(size_, size_);
  addCell_->setCursor(Qt::PointingHandCursor);
  addCell_->installEventFilter(this);
  new KestruneTooltip(addCell_, localized("Add app icons - or drop several here"), std::nullopt, TooltipPlacement::bottom);
  addOutline_ = new ShowcaseDashedOutline(0, 0.225 * size_, 1.2, addCell_);
  addOutline_->setGeometry(addCell_->rect());
  addCell_->show();
  // Places the new cells and, during an edit, puts the editor back over its tile and above the
  // newly created widgets.
  layoutCells();
}

void ShowcaseIconGridWell::layoutCells() {
  well_->setGeometry(rect());
  const int column = size_ + 8;
  const int cellHeight = size_ + 4 + 18;
  int x = 0, y = 0;
  auto next = [&](int w) {
    // At a width of 270 the 60 px cells start at 0, 70, 140 and 210, and the fifth wraps to y =
    // 84. The test for x > 0 keeps a cell wider than the grid from wrapping forever onto empty
    // rows.
    if (x > 0 && x + w > width()) {
      x = 0;
      y += cellHeight + 10;
    }
    const QPoint at(x, y);
    x += w + 10;
    return at;
  };
  for (auto* tile : tiles_) tile->move(next(column));
  const QPoint addAt = next(column);
  // The add cell is as wide as an icon and not as a whole cell, so it gets the same inset of 4
  // that the icons have.
  addCell_->move(addAt.x() + 4, addAt.y());
  const auto& palette = watcher_.palette();
  const bool dragging = well_->dragHighlight();
  addOutline_->setColor(dragging ? palette.accent.toArgb() : palette.textFaint.toArgb());
  addCell_->update();
  if (editingPath_) {
    for (auto* tile : tiles_) {
      if (tile->path() == *editingPath_) {
        editor_->setGeometry(tile->nameSlot());
        editor_->show();
        editor_->raise();
      }
    }
  }
  const int height = heightForWidth(width());
  // Set only on a change, because a new minimum can resize the widget and lead back here through
  // resizeEvent().
  if (minimumHeight() != height) setMinimumHeight(height);
}

// Must wrap as layoutCells() does, with the add cell counted in: four icons at a width of 270 make
// five cells, four to a row, so two rows of 74 and a gap of 10 give 158.
int ShowcaseIconGridWell::heightForWidth(int width) const {
  const int s = tileSize(width);
  const int column = s + 8;
  const int cells = int(options_.icons.size()) + 1;
  const int perRow = std::max(1, (width + 10) / (column + 10));
  const int rows = (cells + perRow - 1) / perRow;
  return rows * (s + 4 + 18) + (rows - 1) * 10;
}

void ShowcaseIconGridWell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new tile size needs new faces, since each loads its image for a fixed size. Otherwise moving
  // the cells is enough.
  if (tileSize(width()) != size_) rebuild();
  else layoutCells();
}

void ShowcaseIconGridWell::setHover(std::optional<int> index) {
  if (hoverIndex_ == index) return;
  hoverIndex_ = index;
  for (int i = 0; i < int(tiles_.size()); ++i) tiles_[std::size_t(i)]->setHovered(hoverIndex_ == i);
}

void ShowcaseIconGridWell::setTarget(std::optional<int> index) {
  if (targetIndex_ == index) return;
  targetIndex_ = index;
  for (int i = 0; i < int(tiles_.size()); ++i) {
    IconGridTile* tile = tiles_[std::size_t(i)];
    const bool on = targetIndex_ == i;
    // Tiles already fading the right way are skipped, so their animation does not start over.
    if (on != tile->fadingIn()) tile->setTargeted(on);
  }
}

void ShowcaseIconGridWell::startEditing(int index) {
  if (index < 0 || index >= int(options_.icons.size())) return;
  const std::string path = options_.icons[std::size_t(index)];
  // Remembered by path and not by index, so the edit stays with its icon when the order changes.
  editingPath_ = path;
  // Starts from the name on show, even if it is the default; commitName() recognises an unchanged
  // default and stores nothing for it.
  editor_->setText(QString::fromStdString(shownName(path).first));
  editor_->selectAll();
  const auto& palette = watcher_.palette();
  editor_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; }")
                             .arg(toQColor(KestruneDesignTokens::inputBackgroundOf(palette)).name(),
                                  toQColor(palette.textPrimary).name(), toQColor(palette.accent).name()));
  for (auto* tile : tiles_) tile->refreshName();
  layoutCells();
  QPointer<QLineEdit> editor(editor_);
  // Focus is set after the next frame, when the editor has been placed and shown. The edit may
  // have ended by then, hence the check for visibility.
  toolkit::addPostFrameCallback(editor_, [editor] {
    if (editor && editor->isVisible()) editor->setFocus();
  });
}

void ShowcaseIconGridWell::commitName() {
  if (!editingPath_) return;
  // Cleared before hide(), which makes the editor lose its focus and call this method again; the
  // second call then returns at the first line.
  const std::string path = *std::exchange(editingPath_, std::nullopt);
  editor_->hide();
  std::string text = trimmedAscii(editor_->text().toStdString());
  // Typing the default label means having no name of one's own, so an empty text is reported for
  // it, as for a field left blank.
  if (text == showcaseDecoyLabel(path)) text.clear();
  const auto it = options_.names.find(path);
  const std::string stored = it == options_.names.end() ? std::string() : it->second;
  for (auto* tile : tiles_) tile->refreshName();
  // Reported only if it differs from the stored name, and last, as the owner may replace the list
  // in response. The grid does not store the new name itself; it arrives through setIcons.
  if (text != stored && options_.onRename) options_.onRename(path, text);
}

bool ShowcaseIconGridWell::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && event->type() == QEvent::FocusOut) {
    // The event is not consumed, so the line edit still does its own focus handling afterwards.
    commitName();
  } else if (watched == addCell_) {
    if (event->type() == QEvent::Paint) {
      QPainter p(addCell_);
      p.setRenderHint(QPainter::Antialiasing);
      const auto& palette = watcher_.palette();
      const bool dragging = well_->dragHighlight();
      if (dragging) {
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(atAlpha(palette.accent, 0.12)));
        const double r = 0.225 * size_;
        p.drawRoundedRect(QRectF(addCell_->rect()), r, r);
      }
      paintPlus(p, QRectF(addCell_->rect()), 18, toQColor(dragging ? palette.accent : palette.textMuted));
      // Replaces the cell's own painting. The dashed outline is a child and is drawn on top of
      // this.
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton && addCell_->rect().contains(e->position().toPoint()) && options_.onPick)
        options_.onPick();
      return true;
    }
    // The press is consumed here, so it does not travel on to the widgets around the cell.
    if (event->type() == QEvent::MouseButtonPress) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kestrune
