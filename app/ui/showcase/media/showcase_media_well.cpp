/*
 * Draws a well that holds one picture or one video, and a strip of thumbnails for recently used
 * files. Clicks on the face or its chips and dropped files go out through the callbacks in
 * options_, while the file shown changes only through setPath(). That call runs loadPreview(),
 * which decodes a picture at once or awaits a video poster, and then refresh(), which places,
 * shows and colours the child widgets by path, pointer and drag state. generation_ ties an awaited
 * poster to the path it was requested for, so a late one cannot replace the preview of a newer
 * file.
 */
#include "app/ui/showcase/media/showcase_media_well.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <filesystem>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_video_posters.h"
#include "app/ui/showcase/media/showcase_file_drop_well.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_glyphs.h"
#include "app/ui/widgets/kestrune_horizontal_scroll.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/kit_images.h"
#include "toolkit/async/detach.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
namespace {

// Shared by the face's clip, the drop cover and the dashed outline, so that the three corners
// coincide.
constexpr double kRadius = 10;
constexpr char32_t kFilm = glyphs::kPhosphorVideoCamera;  // U+E4DA
// Code points of the Phosphor font; they have to be painted with kPhosphorFontFamily.
constexpr char32_t kReplace = 0xE094;
constexpr char32_t kPlay = 0xE3D0;

QColor withAlpha(const Color& c, double a) { return toQColor(atAlpha(c, a)); }

QImage posterImage(const ShowcaseVideoPoster& poster) {
  // A null QImage is the "no preview" value that faceState(), badgeText() and the tiles test with
  // isNull().
  if (!poster.hasImage()) return {};
  const toolkit::Image& image = *poster.image;
  // This QImage only wraps the poster's pixels, at 4 bytes each and without row padding. The
  // copy() gives the result its own buffer, so it stays valid after the poster is released.
  return QImage(image.premultipliedData(), image.width(), image.height(), image.width() * 4,
                QImage::Format_RGBA8888_Premultiplied)
      .copy();
}

// The image fitted whole into `box` (letterboxed) or cropped to fill it.
QRectF placed(const QSizeF& image, const QRectF& box, bool cover) {
  // An empty image has no ratio, and dividing by its width or height below would fail.
  if (image.isEmpty()) return box;
  const double sx = box.width() / image.width(), sy = box.height() / image.height();
  // The smaller factor fits the whole image, the larger one fills the box. A 100 x 100 image in a
  // 320 x 200 box has factors 3.2 and 2: fitted it is 200 x 200 with 60 px bars left and right; as
  // a cover it is 320 x 320 and overhangs by 60 px above and below, which the caller's clip cuts
  // off.
  const double s = cover ? std::max(sx, sy) : std::min(sx, sy);
  const QSizeF shown = image * s;
  return QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// Draws one line, cut with an ellipsis at the right if it is wider than the box. The font and pen
// stay set on the painter afterwards.
void paintText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align) {
  p.setFont(font);
  p.setPen(color);
  p.drawText(box, int(align), QFontMetrics(font).elidedText(text, Qt::ElideRight, int(box.width())));
}

// A 26 x 26 chip with one glyph and a tooltip.
class WellChip : public QWidget {
 public:
  WellChip(const char* key, char32_t glyph, const std::string& label, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), glyph_(glyph), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
    setObjectName(key);
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    new KestruneTooltip(this, label, std::nullopt, TooltipPlacement::bottom);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& palette = watcher_.palette();
    p.setPen(QPen(toQColor(palette.border), 1));
    p.setBrush(withAlpha(palette.background, 0.88));
    // The half pixel inset puts the 1 px border on whole pixels inside the widget, so it is
    // neither blurred nor cut.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    paintGlyph(p, QRectF(rect()), kPhosphorFontFamily, glyph_, 13, toQColor(palette.textPrimary));
  }
  // Accepted here so that the press does not travel on to the face underneath, where press and
  // release would call onPick as well, even for the "Remove" chip.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    // Letting go outside the chip cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  char32_t glyph_;
  std::function<void()> onTap_;
  PaletteWatcher watcher_;
};

}  // namespace

std::string showcaseClipLength(std::int64_t milliseconds) {
  const auto s = std::int64_t(std::llround(double(milliseconds) / 1000.0));
  const std::int64_t minutes = s / 60;
  const std::int64_t seconds = s % 60;
  return std::to_string(minutes) + ":" + (seconds < 10 ? "0" : "") + std::to_string(seconds);
}

std::string showcaseFileName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The face proper: the content, the cover while a file is dragged over a filled well, and
// the hover state of the pointer.
class ShowcaseMediaFace : public QWidget {
 public:
  // Keeps its own pointer to the well because the constructor of the well later moves the face
  // under another parent.
  explicit ShowcaseMediaFace(ShowcaseMediaWell* well) : QWidget(well), well_(well) {
    setObjectName("showcase-media-well-face");
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  // The chips are children of the face, so moving the pointer onto one sends no leave event here
  // and they stay visible under it.
  void enterEvent(QEnterEvent*) override { well_->setPointerOver(true); }
  void leaveEvent(QEvent*) override { well_->setPointerOver(false); }
  void mousePressEvent(QMouseEvent* e) override { down_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The press is forgotten before onPick runs, and a release counts only if the left button went
    // down on the face itself.
    const bool was = std::exchange(down_, false);
    if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && well_->options_.onPick)
      well_->options_.onPick();
  }

 private:
  ShowcaseMediaWell* well_;
  bool down_ = false;
};

// Paints in layers: the content for the current state, then the video badge, then the drop cover.
// It keeps no state of its own but reads the well's, so the well has to call update() on the face
// after a change, as refresh() does.
void ShowcaseMediaFace::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto& palette = well_->watcher_.palette();
  const bool video = well_->options_.kind == ShowcaseMediaKind::video;
  const bool dragging = well_->dragging();
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, kRadius, kRadius);
  p.save();
  // Clips the layers to the rounded shape; without it the plain fillRect() and drawImage() calls
  // would square off the corners.
  p.setClipPath(clip);
  const std::string state = well_->faceState();
  const QColor input = toQColor(KestruneDesignTokens::inputBackgroundOf(palette));
  const QColor accent = toQColor(palette.accent);
  if (state == "empty") {
    p.fillRect(box, dragging ? withAlpha(palette.accent, 0.10) : input);
    const QString title = QString::fromStdString(well_->title());
    const QString hint = QString::fromStdString(well_->hint());
    const QFont titleFont = uiFont(12.5, 600), hintFont = uiFont(11);
    const double titleH = QFontMetricsF(titleFont).height(), hintH = QFontMetricsF(hintFont).height();
    // Height of the circle, title and hint with their gaps, used to centre the stack. With a title
    // 16 px and a hint 14 px high it is 76, so in a face of 200 px the circle starts at y = 62.
    const double total = 36 + 8 + titleH + 2 + hintH;
    double y = box.center().y() - total / 2;
    const QRectF circle(box.center().x() - 18, y, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(palette.accent, 0.14));
    p.drawEllipse(circle);
    if (video) paintGlyph(p, circle, kPhosphorFontFamily, kFilm, 18, accent);
    else paintGlyph(p, circle, kKestruneFontFamily, glyphs::kKestruneFontPicture, 18, accent);
    y += 36 + 8;
    paintText(p, QRectF(8, y, box.width() - 16, titleH), title, titleFont, toQColor(palette.textPrimary), Qt::AlignHCenter);
    y += titleH + 2;
    paintText(p, QRectF(8, y, box.width() - 16, hintH), hint, hintFont, toQColor(palette.textMuted), Qt::AlignHCenter);
  } else if (state == "filled") {
    // This fill shows as the bars beside or above an image whose ratio differs from the face.
    p.fillRect(box, toQColor(palette.base));
    const QImage& image = well_->preview_;
    p.drawImage(placed(image.size(), box, false), image);
  } else {
    // The "missing" face: a path is set but there is no preview. A video also looks like this
    // while its poster is still being loaded.
    p.fillRect(box, input);
    if (video) paintGlyph(p, box, kPhosphorFontFamily, kFilm, 28, toQColor(palette.textDim));
    else paintGlyph(p, box, kKestruneFontFamily, glyphs::kKestruneFontContent, 28, toQColor(palette.textDim));
  }
  if (video && state != "empty") {
    if (const auto badge = well_->badgeText()) {
      const QFont font = uiFont(10.5, 600);
      // An empty badge text means that the length is unknown. The pill then holds just the play
      // glyph and is 6 + 10 + 6 = 22 px wide; a text of 30 px adds 4 + 30 and makes it 56.
      const double textW = badge->empty() ? 0 : QFontMetricsF(font).horizontalAdvance(QString::fromStdString(*badge));
      const QRectF pill(8, box.height() - 8 - 20, 6 + 10 + (textW > 0 ? 4 + textW : 0) + 6, 20);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, int(std::lround(0.62 * 255))));
      p.drawRoundedRect(pill, 6, 6);
      paintGlyph(p, QRectF(pill.left() + 6, pill.top() + 5, 10, 10), kPhosphorFontFamily, kPlay, 10, Qt::white);
      if (textW > 0) {
        p.setFont(font);
        p.setPen(Qt::white);
        // The text starts at 20, after 6 px of padding, the 10 px glyph and a 4 px gap. These have
        // to match the sum that gives the pill's width.
        p.drawText(QRectF(pill.left() + 20, pill.top(), textW + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(*badge));
      }
    }
  }
  // Drawn last so that it dims both the picture and the badge. An empty well shows the drag by its
  // tint and title instead.
  if (state != "empty" && dragging) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(palette.background, 0.78));
    p.drawRoundedRect(box, kRadius, kRadius);
    paintText(p, box, QString::fromStdString(localized("Drop to replace")), uiFont(12.5, 600),
              toQColor(palette.textPrimary), Qt::AlignCenter);
  }
  p.restore();
}

// Builds the child widgets once; later changes of state go through refresh(), which moves, shows
// and recolours them. The callbacks look up options_ when they fire and skip an unset function, so
// an owner may leave any of them out.
ShowcaseMediaWell::ShowcaseMediaWell(ShowcaseMediaWellOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), watcher_([this] { refresh(); }) {
  ShowcaseFileDropWellOptions drop;
  drop.extensions = options_.extensions;
  drop.maxFiles = 1;
  drop.enabled = true;
  drop.onRejected = [this] {
    if (options_.onRejected) options_.onRejected();
  };
  drop.onFiles = [this](std::vector<std::string> paths) {
    // The well holds one file, so just the first path is passed on. Its own path stays as it was
    // until the owner calls setPath().
    if (!paths.empty() && options_.onFile) options_.onFile(paths.front());
  };
  well_ = new ShowcaseFileDropWell(std::move(drop), nullptr, this);
  auto* body = new QWidget;
  face_ = new ShowcaseMediaFace(this);
  // Moves the face beside the name row in body, which becomes the face of the drop well below.
  face_->setParent(body);
  // The outline and the chips are children of the face, so they lie above its painting and use its
  // coordinates.
  outline_ = new ShowcaseDashedOutline(0, kRadius, 1.2, face_);
  chips_ = new QWidget(face_);
  auto* chipRow = new QHBoxLayout(chips_);
  chipRow->setContentsMargins(0, 0, 0, 0);
  chipRow->setSpacing(6);
  chipRow->addWidget(new WellChip("showcase-media-well-replace", kReplace, localized("Replace"),
                                  [this] {
                                    if (options_.onPick) options_.onPick();
                                  },
                                  chips_));
  chipRow->addWidget(new WellChip("showcase-media-well-clear", glyphs::kPhosphorClose, localized("Remove"),
                                  [this] {
                                    if (options_.onClear) options_.onClear();
                                  },
                                  chips_));
  // refresh() right-aligns the chips by this width: two chips and the gap make 26 + 6 + 26 = 58
  // px.
  chips_->adjustSize();
  nameRow_ = new QWidget(body);
  nameRow_->setObjectName("showcase-media-well-name");
  nameRow_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The name row is a plain QWidget; eventFilter() does its painting.
  nameRow_->installEventFilter(this);
  well_->setFace(body);
  well_->onHoverChanged = [this](bool) { refresh(); };
  // Has to come after the widgets are created, since refresh() uses them without null checks, and
  // before refresh(), so that a picture is already decoded for the first paint.
  loadPreview();
  refresh();
}

// Makes a poster still being awaited count as stale, in addition to the QPointer check in
// loadPreview().
ShowcaseMediaWell::~ShowcaseMediaWell() { ++generation_; }

QWidget* ShowcaseMediaWell::face() const { return face_; }

// well_ is null until the constructor has created the drop well.
bool ShowcaseMediaWell::dragging() const { return well_ && well_->dragHighlight(); }

// The pointer alone lights up just an empty well; over a filled one it brings up the chips
// instead.
bool ShowcaseMediaWell::highlighted() const { return dragging() || (pointerOver_ && !options_.path); }

std::string ShowcaseMediaWell::faceState() const {
  if (!options_.path) return "empty";
  // Derived from the preview, not from the disk, so a file that exists but gives no image is
  // "missing" too.
  return preview_.isNull() ? "missing" : "filled";
}

std::string ShowcaseMediaWell::title() const {
  if (dragging()) return localized("Drop it here");
  return options_.kind == ShowcaseMediaKind::video ? localized("Drop a screen recording") : localized("Drop a picture");
}

std::string ShowcaseMediaWell::hint() const {
  return options_.kind == ShowcaseMediaKind::video ? localized("or click to choose - MP4, MOV")
                                                   : localized("or click to choose a file");
}

std::optional<std::string> ShowcaseMediaWell::badgeText() const {
  // Without a preview there is no badge, so the "missing" face of a video stays plain.
  if (options_.kind != ShowcaseMediaKind::video || !options_.path || preview_.isNull()) return std::nullopt;
  return durationMs_ ? showcaseClipLength(*durationMs_) : std::string();
}

void ShowcaseMediaWell::setPath(std::optional<std::string> path) {
  // Setting the same path again does nothing, so a file rewritten under its old name is not
  // decoded anew.
  if (path == options_.path) return;
  options_.path = std::move(path);
  loadPreview();
  refresh();
}

void ShowcaseMediaWell::loadPreview() {
  // Counted up even when there is no path or a picture, so that a poster requested earlier is
  // dropped in these cases too.
  const std::uint64_t generation = ++generation_;
  // Cleared before loading, so the old file's image and length are not shown for the new path.
  preview_ = {};
  durationMs_.reset();
  if (!options_.path) return;
  if (options_.kind == ShowcaseMediaKind::picture) {
    // Decoded before this returns; the callers run refresh() afterwards, so none is needed here.
    preview_ = loadFileImageAtWidth(*options_.path, kPreviewWidth);
    return;
  }
  auto future = toolkit::ProviderContainer::application().read(showcaseVideoPosterProvider(*options_.path));
  // The lambda captures nothing and takes everything as parameters: a coroutine keeps its
  // parameters in its frame, whereas captures would vanish with the lambda object when
  // loadPreview() returns.
  auto await = [](QPointer<ShowcaseMediaWell> self, std::uint64_t generation,
                  toolkit::SharedFuture<ShowcaseVideoPoster> future) -> QCoro::Task<void> {
    ShowcaseVideoPoster poster;
    // A load that throws leaves the default poster, and the code below goes on with that, so the
    // failure does not leave this coroutine.
    try {
      auto task = future.get();
      poster = co_await std::move(task);
    } catch (...) {
    }
    // The null check has to come first because generation_ is read through self. If the
    // constructor asks for one video as generation 1 and setPath() for another as 2, the first
    // poster finds 1 != 2 and is dropped.
    if (!self || self->generation_ != generation) co_return;
    self->preview_ = posterImage(poster);
    self->durationMs_ = poster.durationMs;
    self->refresh();
  };
  toolkit::detach(await(QPointer<ShowcaseMediaWell>(this), generation, future), "media well poster");
}

void ShowcaseMediaWell::setPointerOver(bool over) {
  if (pointerOver_ == over) return;
  pointerOver_ = over;
  refresh();
}

double ShowcaseMediaWell::faceHeight(int width) const {
  // The floor of 0.01 keeps a zero or negative ratio from dividing by zero or giving a negative
  // height. A width of 320 at 1.6 gives 200.
  return std::round(width / std::max(0.01, options_.aspectRatio));
}

int ShowcaseMediaWell::heightForWidth(int width) const {
  // A filled well adds a 6 px gap and the 18 px name row, so 320 px of width need 224. Keep these
  // numbers equal to those refresh() uses for nameRow_.
  return int(faceHeight(width)) + (options_.path ? 6 + 18 : 0);
}

void ShowcaseMediaWell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No layout manages the children of the well, so they have to be placed again at each new size.
  refresh();
}

// The one place where geometry, visibility and outline colour follow from the state. Code that
// changes the path, the pointer state or the drag state has to end up here, or the widgets keep
// showing the old one.
void ShowcaseMediaWell::refresh() {
  const auto& palette = watcher_.palette();
  well_->setGeometry(rect());
  const int faceH = int(faceHeight(width()));
  face_->setGeometry(0, 0, width(), faceH);
  const bool drag = dragging();
  const bool lit = highlighted();
  const bool filled = options_.path.has_value();
  // A filled well gets its dashed outline only during a drag.
  outline_->setVisible(!filled || drag);
  outline_->setGeometry(face_->rect());
  outline_->setStrokeWidth(lit ? 1.6 : 1.2);
  outline_->setColor(lit ? palette.accent.toArgb() : palette.textFaint.toArgb());
  outline_->raise();
  chips_->setVisible(filled && pointerOver_ && !drag);
  chips_->move(width() - chips_->width() - 8, 8);
  // Raised after the outline so that the chips lie on top and receive their clicks.
  chips_->raise();
  nameRow_->setVisible(filled);
  nameRow_->setGeometry(0, faceH + 6, width(), 18);
  face_->update();
  nameRow_->update();
  // Gaining or losing a path changes heightForWidth() by 24 px, so the parent's layout is asked to
  // measure again.
  updateGeometry();
}

bool ShowcaseMediaWell::eventFilter(QObject* watched, QEvent* event) {
  // Takes over the paint event of the name row. Returning true keeps the row's own handler from
  // running; without a path the event takes the normal way.
  if (watched == nameRow_ && event->type() == QEvent::Paint && options_.path) {
    QPainter p(nameRow_);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& palette = watcher_.palette();
    const bool video = options_.kind == ShowcaseMediaKind::video;
    const QRectF icon(0, 0, 16, 18);
    if (video) paintGlyph(p, icon, kPhosphorFontFamily, kFilm, 13, toQColor(palette.textMuted));
    else paintGlyph(p, icon, kKestruneFontFamily, glyphs::kKestruneFontContent, 13, toQColor(palette.textMuted));
    paintText(p, QRectF(20, 0, nameRow_->width() - 20, 18), QString::fromStdString(showcaseFileName(*options_.path)),
              uiFont(11.5), toQColor(palette.textSecondary), Qt::AlignVCenter | Qt::AlignLeft);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- recent row ----

namespace {

// One thumbnail of the recent row. Its path never changes, so a poster that arrives late needs
// only the QPointer check and no generation count.
class RecentTile : public QWidget {
 public:
  RecentTile(const std::string& path, bool icon, bool video, std::function<void(std::string)> onPick, QWidget* parent)
      : QWidget(parent), path_(path), icon_(icon), video_(video), onPick_(std::move(onPick)), watcher_([this] { update(); }) {
    setObjectName(QString::fromStdString(ShowcaseRecentRow::itemKey(path)));
    // Set before the image is loaded, because the decode width below is taken from width().
    setFixedSize(icon ? 40 : 64, 40);
    setCursor(Qt::PointingHandCursor);
    new KestruneTooltip(this, showcaseFileName(path), std::nullopt, TooltipPlacement::bottom);
    if (video) {
      auto future = toolkit::ProviderContainer::application().read(showcaseVideoPosterProvider(path));
      auto await = [](QPointer<RecentTile> self, toolkit::SharedFuture<ShowcaseVideoPoster> future) -> QCoro::Task<void> {
        ShowcaseVideoPoster poster;
        try {
          auto task = future.get();
          poster = co_await std::move(task);
        } catch (...) {
        }
        if (!self) co_return;
        self->image_ = posterImage(poster);
        self->update();
      };
      toolkit::detach(await(QPointer<RecentTile>(this), future), "recent tile poster");
    } else {
      // Decodes at three times the tile's width, 192 px for a 64 px tile and 120 for a 40 px one,
      // which leaves detail for dense screens and for cropping.
      image_ = loadFileImageAtWidth(path, 3 * width());
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& palette = watcher_.palette();
    const double radius = icon_ ? 9 : 6;
    const QRectF box(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(box, toQColor(KestruneDesignTokens::inputBackgroundOf(palette)));
    if (!image_.isNull()) {
      // Cropped to fill the tile, unlike the large well, which shows the whole image.
      p.drawImage(placed(image_.size(), box, true), image_);
    } else if (video_) {
      paintGlyph(p, box, kPhosphorFontFamily, kFilm, 14, toQColor(palette.textDim));
    } else {
      paintGlyph(p, box, kKestruneFontFamily, glyphs::kKestruneFontContent, 14, toQColor(palette.textDim));
    }
    // Ends the clip first so that it does not cut into the border's antialiased edge.
    p.restore();
    p.setPen(QPen(toQColor(palette.border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
  void mousePressEvent(QMouseEvent* e) override { down_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool was = std::exchange(down_, false);
    if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPick_) onPick_(path_);
  }

 public:
  QImage image_;

 private:
  std::string path_;
  bool icon_;
  bool video_;
  std::function<void(std::string)> onPick_;
  bool down_ = false;
  PaletteWatcher watcher_;
};

bool existsOnDisk(const std::string& path) {
  // With an error code exists() does not throw for a failed lookup; such a path counts as absent.
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(path), error) && !error;
}

}  // namespace

// Checks the disk once, here. A file deleted later keeps its tile until the owner builds a new
// row.
ShowcaseRecentRow::ShowcaseRecentRow(ShowcaseRecentRowOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  for (const auto& path : options_.paths) {
    if (existsOnDisk(path)) shown_.push_back(path);
  }
  // With nothing to show the row has no children and no layout, and takes no space together with
  // sizeHint().
  if (shown_.empty()) {
    setFixedSize(0, 0);
    hide();
    return;
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(QString::fromStdString(localized("Recent")), this);
  label->setObjectName("showcase-recent-label");
  label->setFont(uiFont(10.5, 600));
  label->setStyleSheet(QString("color: %1").arg(toQColor(currentPalette().textMuted).name()));
  column->addWidget(label);
  auto* strip = new KestruneHorizontalScroll(
      [this](QWidget* parent, KestruneScrollController&) {
        auto* row = new QWidget(parent);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        for (const auto& path : shown_) {
          // Without an isVideo callback the paths are treated as pictures.
          const bool video = options_.isVideo && options_.isVideo(path);
          l->addWidget(new RecentTile(path, options_.iconTiles, video, options_.onPick, row));
        }
        // Fixes the row at its full width so that the strip scrolls instead of squeezing the
        // tiles: three of 64 px with two gaps of 6 make 204.
        row->setFixedSize(row->sizeHint());
        return row;
      },
      nullptr, this);
  // Equal to the height of a RecentTile.
  strip->setFixedHeight(40);
  column->addWidget(strip);
}

QSize ShowcaseRecentRow::sizeHint() const {
  if (shown_.empty()) return QSize(0, 0);
  return QWidget::sizeHint();
}

}  // namespace kestrune
