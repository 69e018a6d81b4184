/*
 * Shows background choices as rows of small tiles: leads from the caller, then named presets, then
 * photos read from a provider, and last a tile that calls onMore. items() describes the choices
 * and how to make their widgets; rebuild() picks those that fit in at most three rows, creates
 * them and records their keys. It runs again when the options, the photo list or the number of
 * tiles per row change, or when the palette watcher calls back. A photo tile downloads its picture
 * on a tap and hands the resulting path to its callback.
 */
#include "app/ui/showcase/showcase_library_grid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/core/localization.h"
#include "app/state/showcase/showcase_asset_fetch_providers.h"
#include "app/ui/studio/picker/preset_swatch_grid.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/kit_images.h"
#include "toolkit/async/detach.h"

namespace kestrune {
namespace {

constexpr double kTile = 30;
constexpr double kGap = 6;
constexpr char32_t kMore = 0xE1FE;  // dots-three
constexpr const char* kShowcaseLibraryGridDownloadFailed = "Couldn't download that photo. Try another.";

class MoreTile : public QWidget {
 public:
  MoreTile(std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    new KestruneTooltip(this, localized("More colours and photos"), std::nullopt, TooltipPlacement::bottom);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& palette = watcher_.palette();
    p.setPen(QPen(toQColor(palette.border), 1));
    p.setBrush(toQColor(KestruneDesignTokens::inputBackgroundOf(palette)));
    // The half pixel inset keeps the 1 px border inside the widget and sharp on its straight
    // edges.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    paintGlyph(p, QRectF(rect()), kPhosphorFontFamily, kMore, 16, toQColor(palette.textSecondary));
  }
  void mousePressEvent(QMouseEvent* e) override { down_ = e->button() == Qt::LeftButton; }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A tap needs a left press and a release inside the tile. The exchange clears down_ before
    // onTap_ runs, so one press can't count twice.
    if (std::exchange(down_, false) && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool down_ = false;
  PaletteWatcher watcher_;
};

}  // namespace

std::vector<StudioBackgroundPreset> showcaseStripPresets() {
  static const char* const kNames[] = {"Sunset", "Ocean",   "Aurora",   "Peach",      "Lavender",
                                       "Morning", "Dusk", "Midnight", "Deep Space", "Snow"};
  std::vector<StudioBackgroundPreset> strip;
  const auto& presets = StudioBackgroundPresets::presets();
  for (const char* name : kNames) {
    // Order follows kNames, not the preset list, and a name without a preset is skipped, so the
    // strip can be shorter than the list of names.
    const auto it = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.name == name; });
    if (it != presets.end()) strip.push_back(*it);
  }
  return strip;
}

int showcaseLibraryShownCount(int items, int tilesPerRow) {
  if (tilesPerRow <= 0) return items;
  if (items + 1 <= tilesPerRow) return items;
  // One slot is kept for the closing tile, and a last row that wouldn't be full is dropped. With
  // 20 items and 8 per row, 21 / 8 gives 2 rows, so 15 items show and the closing tile makes 16.
  // With 30 items the limit of 3 rows gives 23.
  const int rows = std::clamp((items + 1) / tilesPerRow, 1, 3);
  return std::clamp(tilesPerRow * rows - 1, 1, std::max(1, items));
}

// ---- curated tile ----

ShowcaseCuratedBackdropTile::ShowcaseCuratedBackdropTile(StockPhoto photo, bool selected,
                                                         std::function<void(std::string)> onImage,
                                                         toolkit::ProviderContainer* container, QWidget* parent)
    : QWidget(parent),
      photo_(std::move(photo)),
      selected_(selected),
      onImage_(std::move(onImage)),
      container_(container ? container : &toolkit::ProviderContainer::application()),
      spinner_(this),
      watcher_([this] { update(); }) {
  setFixedSize(30, 30);
  setCursor(Qt::PointingHandCursor);
  new KestruneTooltip(this, credit(), std::nullopt, TooltipPlacement::bottom);
  // Without a thumbnail address, or until the image arrives, thumbnail_ stays null and paintEvent
  // shows the plain background.
  if (!photo_.thumbUrl.empty()) {
    load_ = new NetworkImageLoad(photo_.thumbUrl, 120, [this](QImage image) {
      thumbnail_ = std::move(image);
      update();
    }, this);
  }
}

std::string ShowcaseCuratedBackdropTile::credit() const {
  const std::string provider = stockProviderLabel(photo_.provider);
  if (photo_.authorName.empty()) return localized("Photo on %@", {provider});
  // Numbered placeholders let a translation put the provider before the author.
  return localized("Photo by %1$@ on %2$@", {photo_.authorName, provider});
}

void ShowcaseCuratedBackdropTile::tap() {
  // Allows one download per tile at a time; busy_ is cleared after success and failure alike, so a
  // failed tile can be tapped again.
  if (busy_) return;
  busy_ = true;
  spinner_.setRunning(true);
  update();
  // The coroutine takes its data as parameters and captures nothing: parameters are copied into
  // the coroutine's frame, while captures would die with this lambda when tap() returns, before
  // the download ends.
  auto run = [](QPointer<ShowcaseCuratedBackdropTile> self, ShowcaseCuratedDownload download,
                StockPhoto photo) -> QCoro::Task<void> {
    std::optional<std::filesystem::path> path;
    bool failed = false;
    try {
      auto task = download(photo);
      path = co_await std::move(task);
    } catch (...) {
      failed = true;
    }
    // A rebuild may have deleted the tile during the wait. The download then ends silently, with
    // no notice and no callback.
    if (!self) co_return;
    if (failed) showKestruneNotice(localized(kShowcaseLibraryGridDownloadFailed), {.kind = NoticeKind::error});
    self->busy_ = false;
    self->spinner_.setRunning(false);
    self->update();
    // An empty path without an exception just stops the spinner. The callback comes after the
    // tile's state is settled, because it can lead to a rebuild that replaces this tile.
    if (path && self->onImage_) self->onImage_(path->string());
  };
  toolkit::detach(run(QPointer<ShowcaseCuratedBackdropTile>(this), container_->read(showcaseCuratedDownloadProvider), photo_),
                  "curated backdrop download");
}

void ShowcaseCuratedBackdropTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const auto& palette = watcher_.palette();
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, 6, 6);
  p.save();
  p.setClipPath(clip);
  p.fillRect(box, toQColor(KestruneDesignTokens::inputBackgroundOf(palette)));
  if (!thumbnail_.isNull()) {
    // The larger ratio makes the image cover the tile. A 120 by 80 thumbnail gets max(0.25,
    // 0.375), is drawn 45 by 30 around the centre, and loses 7.5 on each side to the clip.
    const double s = std::max(box.width() / thumbnail_.width(), box.height() / thumbnail_.height());
    const QSizeF shown(thumbnail_.width() * s, thumbnail_.height() * s);
    p.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), thumbnail_);
  }
  if (busy_) {
    p.fillRect(box, QColor(0, 0, 0, int(std::lround(0.55 * 255))));
    spinner_.paint(p, QRectF(box.center() - QPointF(6, 6), QSizeF(12, 12)), Qt::white, 1.6);
  }
  // Drops the rounded clip, so the border drawn next isn't cut by it.
  p.restore();
  const double stroke = selected_ ? 2 : 1;
  p.setPen(QPen(selected_ ? toQColor(KestruneColors::accent()) : toQColor(palette.border), stroke));
  p.setBrush(Qt::NoBrush);
  // Insetting by half the stroke keeps the line inside the widget: 1 px for the selected border,
  // 0.5 px otherwise.
  p.drawRoundedRect(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 6, 6);
}

void ShowcaseCuratedBackdropTile::mousePressEvent(QMouseEvent* e) { down_ = e->button() == Qt::LeftButton; }

void ShowcaseCuratedBackdropTile::mouseReleaseEvent(QMouseEvent* e) {
  if (std::exchange(down_, false) && rect().contains(e->position().toPoint())) tap();
}

// ---- grid ----

int ShowcaseLibraryGrid::tilesPerRow(double width) {
  // A row of n tiles has n - 1 gaps, hence the extra gap in the sum: a width of 300 gives 306 /
  // 36, so 8 tiles, which take 282. The lower bound of 1 keeps later divisions by this count valid
  // when the widget has no width yet.
  return std::clamp(int(std::floor((width + kGap) / (kTile + kGap))), 1, 1024);
}

ShowcaseLibraryGrid::ShowcaseLibraryGrid(ShowcaseLibraryGridOptions options, toolkit::ProviderContainer* container,
                                         QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      container_(container ? container : &toolkit::ProviderContainer::application()),
      watcher_([this] { rebuild(); }) {
  setObjectName(QString::fromStdString(options_.idPrefix));
  title_ = new QWidget(this);
  title_->setObjectName(QString::fromStdString(options_.idPrefix + "-title"));
  title_->installEventFilter(this);
  curated_ = container_->listen(showcaseCuratedBackdropsProvider, [this](const auto&) { rebuild(); });
  // Has to follow the creation of title_, which rebuild() positions.
  rebuild();
}

// Ends the subscription before the members go, so a change to the photo list can't call rebuild()
// on a grid being destroyed.
ShowcaseLibraryGrid::~ShowcaseLibraryGrid() { curated_ = {}; }

void ShowcaseLibraryGrid::setOptions(ShowcaseLibraryGridOptions options) {
  options_ = std::move(options);
  rebuild();
}

// Creates no widgets, so heightForWidth() can call it just to count. The factories copy what they
// need, and so don't depend on options_ staying the same.
std::vector<ShowcaseLibraryGrid::Item> ShowcaseLibraryGrid::items() const {
  std::vector<Item> out;
  for (const auto& lead : options_.leads) {
    out.push_back({lead.selected, lead.key, [lead](QWidget* parent) -> QWidget* {
                     auto* swatch = new FillSwatch(lead.label, lead.fill, kTile, lead.selected, lead.onTap, parent);
                     swatch->setObjectName(QString::fromStdString(lead.key));
                     return swatch;
                   }});
  }
  for (const auto& preset : showcaseStripPresets()) {
    // While an image is in use no preset counts as selected, even if the current fill equals it.
    const bool selected = !options_.currentImage && fillStylesEqual(options_.currentFill, preset.fill);
    const std::string key = options_.idPrefix + "-preset-" + preset.name;
    auto onFill = options_.onFill;
    out.push_back({selected, key, [preset, selected, key, onFill](QWidget* parent) -> QWidget* {
                     FillStylePtr fill = preset.fill;
                     auto* swatch = new FillSwatch(
                         preset.name, fill, kTile, selected,
                         [onFill, fill] {
                           if (onFill) onFill(fill);
                         },
                         parent);
                     swatch->setObjectName(QString::fromStdString(key));
                     return swatch;
                   }});
  }
  const auto curated = container_->read(showcaseCuratedBackdropsProvider);
  // With no photo list available the grid simply has no photo tiles; the listener rebuilds it when
  // the list changes.
  for (const auto& photo : curated.valueOr({})) {
    const std::string file = photo.suggestedFileName();
    // Selected when the current image path ends in the photo's file name. The length test must
    // come first, because the unsigned subtraction would wrap for a shorter path.
    const bool selected = options_.currentImage && options_.currentImage->size() >= file.size() &&
                          options_.currentImage->compare(options_.currentImage->size() - file.size(), file.size(), file) == 0;
    const std::string key = options_.idPrefix + "-photo-" + photo.id;
    auto onImage = options_.onImage;
    auto* container = container_;
    out.push_back({selected, key, [photo, selected, key, onImage, container](QWidget* parent) -> QWidget* {
                     auto* tile = new ShowcaseCuratedBackdropTile(photo, selected, onImage, container, parent);
                     tile->setObjectName(QString::fromStdString(key));
                     return tile;
                   }});
  }
  return out;
}

void ShowcaseLibraryGrid::rebuild() {
  // Old tiles lose their names and are hidden at once, so a lookup by name finds the new tile
  // while the old one still waits for deletion.
  for (QWidget* tile : tiles_) {
    // Gone once the running event is over (a tile may be calling back from its own click).
    tile->setObjectName(QString());
    tile->hide();
    tile->deleteLater();
  }
  tiles_.clear();
  shownKeys_.clear();
  selectedKeys_.clear();
  const int perRow = tilesPerRow(width());
  builtPerRow_ = perRow;
  std::vector<Item> all = items();
  const int count = showcaseLibraryShownCount(int(all.size()), perRow);
  std::vector<Item> shown(all.begin(), all.begin() + std::min<std::size_t>(std::size_t(count), all.size()));
  const auto firstSelected = std::find_if(all.begin(), all.end(), [](const Item& i) { return i.selected; });
  // A selected item beyond the cut takes the last visible slot: with 15 shown and the selection at
  // index 18, it replaces the item at index 14.
  if (firstSelected != all.end() && count > 0 && firstSelected - all.begin() >= count) shown.back() = *firstSelected;
  const QFontMetricsF metrics(uiFont(10, 600));
  const int top = int(std::ceil(metrics.height())) + 8;
  int index = 0;
  auto place = [&](QWidget* tile) {
    // With 8 per row, index 9 lands in row 1, column 1, which is x 36 and y top + 36.
    const int row = index / perRow, column = index % perRow;
    tile->move(int(column * (kTile + kGap)), int(top + row * (kTile + kGap)));
    tile->show();
    tiles_.push_back(tile);
    ++index;
  };
  for (const Item& item : shown) {
    place(item.make(this));
    shownKeys_.push_back(item.key);
    if (item.selected) selectedKeys_.push_back(item.key);
  }
  auto* more = new MoreTile(options_.onMore, this);
  more->setObjectName(QString::fromStdString(moreKey(options_.idPrefix)));
  place(more);
  shownKeys_.push_back(moreKey(options_.idPrefix));
  title_->setGeometry(0, 0, std::max(width(), 1), int(std::ceil(metrics.height())));
  title_->update();
  // The height depends on the width through the row count, so the minimum is worked out again and
  // the layout told after each rebuild.
  setMinimumHeight(heightForWidth(width()));
  updateGeometry();
}

int ShowcaseLibraryGrid::heightForWidth(int width) const {
  const int perRow = tilesPerRow(width);
  const int all = int(items().size());
  const int shown = showcaseLibraryShownCount(all, perRow) + 1;
  // Rounds up to whole rows: 16 tiles at 8 per row give 23 / 8 = 2 rows, so 66 px of tiles below
  // the title. The title height and the 8 px under it must stay equal to top in rebuild().
  const int rows = (shown + perRow - 1) / perRow;
  const QFontMetricsF metrics(uiFont(10, 600));
  return int(std::ceil(metrics.height())) + 8 + int(rows * kTile + (rows - 1) * kGap);
}

std::vector<std::string> ShowcaseLibraryGrid::shownKeys() const { return shownKeys_; }

std::vector<std::string> ShowcaseLibraryGrid::selectedKeys() const { return selectedKeys_; }

bool ShowcaseLibraryGrid::eventFilter(QObject* watched, QEvent* event) {
  // title_ is a bare QWidget whose text is painted here; returning true keeps its own paint
  // handler from running.
  if (watched == title_ && event->type() == QEvent::Paint) {
    QPainter p(title_);
    const auto style = KestruneDesignTokens::propertyGroupLabelStyleOf(watcher_.palette());
    p.setFont(uiFont(style.fontSize.value_or(10), style.fontWeight.value_or(600)));
    p.setPen(style.color.value_or(toQColor(watcher_.palette().textFaint)));
    p.drawText(title_->rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(options_.title));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ShowcaseLibraryGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Tiles sit at fixed steps, so a new width matters to them only when the count per row changes.
  // Otherwise just the title is stretched and the tiles, with any download under way, stay alive.
  if (tilesPerRow(width()) != builtPerRow_) rebuild();
  else title_->setGeometry(0, 0, width(), title_->height());
}

}  // namespace kestrune
