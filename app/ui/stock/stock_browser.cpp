/*
 * Lets the user search stock photos and pick one from a scrolling grid or masonry. The field, the
 * provider menu and the scroll bar send requests to the search notifier; its state comes back
 * through onState() to showArea(), which shows one of five areas: loading, error, photos, empty or
 * start. A photo list that extends the shown one is appended, anything else rebuilds the area.
 * layoutPhotos() places the tiles by hand, while onScroll() and maybeAutoFill() ask for further
 * pages. area_, content_, tiles_, shownPhotos_ and footer_ describe one area and must change
 * together.
 */
#include "app/ui/stock/stock_browser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/asset_bundle.h"
#include "app/core/ascii_trim.h"
#include "app/core/localization.h"
#include "app/online/analytics/analytics_service.h"
#include "app/state/recent_searches_state.h"
#include "app/ui/stock/recent_searches_bar.h"
#include "app/ui/stock/stock_masonry.h"
#include "app/ui/stock/stock_photo_tile.h"
#include "app/ui/widgets/kestrune_cta_button.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "app/ui/widgets/kestrune_progress_ring.h"
#include "app/ui/widgets/masonry_columns.h"
#include "toolkit/widgets/decoration.h"

namespace kestrune {
namespace {

constexpr char32_t kMagnifier = 0xE30C;
constexpr char32_t kClear = 0xE4F6;
constexpr char32_t kCaret = 0xE136;
constexpr char32_t kWarning = 0xE4E0;
constexpr char32_t kPicture = 0xE2CA;
constexpr double kTileMax = 150;
constexpr double kGap = 8;
// How far above the end of the scroll range, in pixels, the next page is requested.
constexpr double kLoadMoreDistance = 400;

// A glyph that paints itself; clickable when given an action.
class GlyphView : public QWidget {
 public:
  GlyphView(char32_t glyph, double size, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), glyph_(glyph), size_(size), onTap_(std::move(onTap)), watcher_([this] { update(); }) {
    // Leaves about 2 px on each side of the glyph: size 15 gives a box of 19 by 19.
    setFixedSize(int(std::ceil(size + 4)), int(std::ceil(size + 4)));
    if (onTap_) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintGlyph(painter, QRectF(rect()), kPhosphorFontFamily, glyph_, size_, toQColor(watcher_.palette().textMuted));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  char32_t glyph_;
  double size_;
  std::function<void()> onTap_;
  PaletteWatcher watcher_;
};

// The provider's logo, or its initial in the accent colour when the logo cannot be loaded.
void paintProviderLogo(QPainter& painter, const QRectF& box, StockProvider provider) {
  // Each provider's logo is loaded on its first paint and then kept. A failed load is stored as a
  // null image, so it is not tried again and the initial is drawn from then on.
  static std::map<StockProvider, QImage> logos;
  auto it = logos.find(provider);
  if (it == logos.end()) {
    QImage logo;
    // An exception must not leave a paint handler; on failure logo simply stays null.
    try {
      const std::string bytes = rootAssetBundle()->loadString(stockProviderLogoAsset(provider));
      logo = QImage::fromData(QByteArray::fromStdString(bytes));
    } catch (...) {
    }
    it = logos.emplace(provider, logo).first;
  }
  // The clip, font and pen set below must not leak, since ProviderFace draws its caret with the
  // same painter afterwards.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!it->second.isNull()) {
    QPainterPath clip;
    clip.addRoundedRect(box, 4, 4);
    painter.setClipPath(clip);
    const QImage& logo = it->second;
    // The larger ratio makes the logo cover the box, and the clip cuts the overhang. A logo of 100
    // by 50 in a box of 18 by 18 takes max(0.18, 0.36) = 0.36 and is drawn 36 by 18, centred.
    const double scale = std::max(box.width() / logo.width(), box.height() / logo.height());
    const QSizeF shown(logo.width() * scale, logo.height() * scale);
    painter.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), logo);
  } else {
    const QString label = QString::fromStdString(stockProviderLabel(provider));
    painter.setFont(uiFont(box.height() * 0.6, 700));
    painter.setPen(toQColor(KestruneColors::accent()));
    painter.drawText(box, Qt::AlignCenter, label.left(1));
  }
  painter.restore();
}

// The logo and caret shown on the provider menu button. It asks for the provider at each paint
// instead of storing it, so a change of provider needs an update() call, which onState() makes.
class ProviderFace : public QWidget {
 public:
  ProviderFace(std::function<StockProvider()> provider, QWidget* parent)
      : QWidget(parent), provider_(std::move(provider)), watcher_([this] { update(); }) {
    // Logo 18, gap 2, caret 14; paintEvent() relies on the same numbers.
    setFixedSize(18 + 2 + 14, 18);
    // Lets clicks reach the widget behind, so the face does not swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QSize sizeHint() const override { return QSize(18 + 2 + 14, 18); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintProviderLogo(painter, QRectF(0, 0, 18, 18), provider_());
    paintGlyph(painter, QRectF(20, 2, 14, 14), kPhosphorFontFamily, kCaret, 14, toQColor(watcher_.palette().textMuted));
  }

 private:
  std::function<StockProvider()> provider_;
  PaletteWatcher watcher_;
};

// Draws the search field's frame behind its children. The decoration is worked out from the
// palette at each paint, so a palette change needs only a repaint.
class InputBox : public QWidget {
 public:
  explicit InputBox(QWidget* parent) : QWidget(parent), watcher_([this] { update(); }) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    toolkit::paintBoxDecoration(painter, QRectF(rect()), KestruneDesignTokens::inputDecorationOf(watcher_.palette()));
  }

 private:
  PaletteWatcher watcher_;
};

// Builds a centred icon, title, body and optional button. The box has no parent, so the caller
// must hand it to a layout or scroll area that takes ownership. The colours are written into style
// sheets and stay as they were when built; a palette change gets new ones because showArea()
// builds the placeholder again.
QWidget* placeholder(char32_t glyph, const std::string& title, const std::string& body, QWidget* button,
                     const KestrunePalette& palette) {
  auto* box = new QWidget;
  box->setObjectName("stock-placeholder");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(24, 0, 24, 0);
  column->setSpacing(0);
  column->addStretch(1);
  auto* icon = new GlyphView(glyph, 30, {}, box);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* titleLabel = new QLabel(QString::fromStdString(title), box);
  titleLabel->setObjectName("stock-placeholder-title");
  titleLabel->setFont(uiFont(14, 600));
  titleLabel->setAlignment(Qt::AlignHCenter);
  titleLabel->setStyleSheet(QString("color: %1").arg(toQColor(palette.textPrimary).name()));
  column->addWidget(titleLabel);
  column->addSpacing(4);
  auto* bodyLabel = new QLabel(QString::fromStdString(body), box);
  bodyLabel->setObjectName("stock-placeholder-body");
  bodyLabel->setFont(uiFont(12));
  bodyLabel->setWordWrap(true);
  bodyLabel->setAlignment(Qt::AlignHCenter);
  bodyLabel->setStyleSheet(QString("color: %1").arg(toQColor(palette.textSecondary).name()));
  column->addWidget(bodyLabel);
  // The button may be null. Otherwise the box becomes its parent and deletes it along with itself.
  if (button) {
    column->addSpacing(16);
    button->setParent(box);
    column->addWidget(button, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  return box;
}

}  // namespace

// Counts each tile with its gap, 158 px, and rounds up: a width of 400 gives 400 / 158 = 2.53, so
// 3 columns. A width of zero still gives one column, which keeps the divisions in layoutPhotos()
// valid.
int StockBrowser::gridColumnCount(double width) {
  return std::max(1, int(std::ceil(width / (kTileMax + kGap))));
}

// Builds the search row and the scroll area first, then restores the last query, subscribes and
// shows the first area, because the handlers use the widgets made before them. A null container
// means the application's own. The palette watcher goes through showArea(), since placeholders
// carry fixed colours.
StockBrowser::StockBrowser(std::function<void(const StockPhoto&)> onPick, const SearchProvider& search,
                           StockBrowserLayout layout, int padding, toolkit::ProviderContainer* container,
                           QWidget* parent)
    : QWidget(parent),
      onPick_(std::move(onPick)),
      search_(search),
      layout_(layout),
      container_(container ? container : &toolkit::ProviderContainer::application()),
      watcher_([this] { showArea(notifier().state()); }) {
  setObjectName("stock-browser");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(0);

  auto* fieldBox = new InputBox(this);
  fieldBox->setObjectName("stock-search-field");
  fieldBox->setFixedHeight(32);
  auto* row = new QHBoxLayout(fieldBox);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(6);
  pickerFace_ = new ProviderFace([this] { return notifier().state().provider; }, nullptr);
  picker_ = new KestruneMenuButton(
      pickerFace_,
      [this] {
        KestruneMenuEntries entries;
        // Read whenever the entries are built, so the check mark follows the current provider.
        const StockProvider current = notifier().state().provider;
        for (StockProvider provider : kStockProviders) {
          KestruneMenuItem item;
          item.label = stockProviderLabel(provider);
          item.leading = KestruneMenuGraphic{QSizeF(18, 18), [provider](QPainter& p, const QRectF& box, const QColor&) {
                                               paintProviderLogo(p, box, provider);
                                             }};
          item.checked = provider == current;
          item.onSelected = [this, provider] { notifier().setProvider(provider); };
          entries.push_back(menuItem(std::move(item)));
        }
        return entries;
      },
      KestruneMenuAnchor::bottomStart, localized("Photo source"), fieldBox);
  picker_->setObjectName("stock-provider-picker");
  row->addWidget(picker_);
  auto* divider = new QWidget(fieldBox);
  divider->setFixedSize(1, 16);
  divider->setAutoFillBackground(true);
  QPalette dividerPalette = divider->palette();
  dividerPalette.setColor(QPalette::Window, toQColor(KestruneDesignTokens::dividerColorOf(watcher_.palette())));
  divider->setPalette(dividerPalette);
  row->addWidget(divider);
  row->addWidget(new GlyphView(kMagnifier, 15, {}, fieldBox));
  field_ = new QLineEdit(fieldBox);
  field_->setObjectName("stock-search-input");
  field_->setPlaceholderText(QString::fromStdString(localized("Search photos")));
  field_->setFrame(false);
  field_->setFont(uiFont(13));
  field_->setStyleSheet(QString("QLineEdit { background: transparent; border: none; color: %1; }")
                            .arg(toQColor(watcher_.palette().textPrimary).name()));
  row->addWidget(field_, 1);
  clearGlyph_ = new GlyphView(kClear, 14, [this] { clearSearch(); }, fieldBox);
  clearGlyph_->setObjectName("stock-search-clear");
  row->addWidget(clearGlyph_);
  column->addWidget(fieldBox);
  column->addSpacing(10);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("stock-results");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setStyleSheet("QScrollArea { background: transparent; }");
  scroll_->viewport()->setStyleSheet("background: transparent;");
  column->addWidget(scroll_, 1);

  connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(field_, &QLineEdit::textChanged, this, [this] { updateClearGlyph(); });
  // Paging has two triggers. Moving the bar covers long results; a change of range covers results
  // too short to scroll, where the bar cannot move at all.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleAutoFill(); });

  // A host that opens the panel again shows its last search.
  field_->setText(QString::fromStdString(notifier().state().query));
  // Setting an empty query on an empty field emits no textChanged, so the clear glyph needs this
  // call to be hidden.
  updateClearGlyph();
  subscription_ = container_->listen(search_, [this](const StockSearchState& state) { onState(state); });
  // The state may already hold photos from an earlier search, and these are shown without a new
  // request.
  showArea(notifier().state());
}

// The callback reaches into the widgets through this, so it is dropped before anything else is
// torn down.
StockBrowser::~StockBrowser() { subscription_ = {}; }

StockSearchNotifier& StockBrowser::notifier() const { return container_->notifier(search_); }

std::vector<StockPhotoTile*> StockBrowser::tiles() const { return tiles_; }

void StockBrowser::updateClearGlyph() { clearGlyph_->setVisible(!field_->text().isEmpty()); }

// The return key, runQuery() and the Try Again button all end here. Blank text stops before the
// analytics call, so it is neither counted nor searched; "  cat " is searched as "cat".
void StockBrowser::submit() {
  const std::string text = trimmedAscii(field_->text().toStdString());
  if (text.empty()) return;
  if (auto analytics = analyticsOrNullFrom(*container_)) analytics->trackFeatureUsed("stock_photos");
  notifier().submit(text);
}

// Both halves are needed: textChanged only updates the clear glyph, so emptying the field alone
// would leave the old results on show.
void StockBrowser::clearSearch() {
  field_->clear();
  notifier().clear();
}

// The field is filled first because submit() takes its text from there.
void StockBrowser::runQuery(const std::string& query) {
  field_->setText(QString::fromStdString(query));
  submit();
}

RecentSearchesBar* StockBrowser::makeRecentSearchesBar(std::vector<std::string> queries) {
  toolkit::ProviderContainer* container = container_;
  // Becomes null when the browser is destroyed, which turns the run action into a no-op. The
  // remove and clear actions need only the container, so they capture that and not the browser.
  QPointer<StockBrowser> self(this);
  return new RecentSearchesBar(
      std::move(queries),
      [self](const std::string& query) {
        if (self) self->runQuery(query);
      },
      [container](const std::string& query) { container->notifier(recentSearchesProvider).remove(query); },
      [container] { container->notifier(recentSearchesProvider).clear(); });
}

// The provider may have changed, and the face only looks it up while painting, so it is repainted
// before the area is brought up to date.
void StockBrowser::onState(const StockSearchState& state) {
  picker_->update();
  pickerFace_->update();
  showArea(state);
}

// Picks the area by priority: loading hides an error, and an error hides results. Photos count
// only together with a query, so without one the start area is shown. Outside the photos area each
// call rebuilds the content, even when the area stays the same.
void StockBrowser::showArea(const StockSearchState& state) {
  const auto& palette = watcher_.palette();
  std::string area;
  if (state.isLoading) area = "loading";
  else if (state.error) area = "error";
  else if (!state.query.empty() && !state.photos.empty()) area = "photos";
  else if (!state.query.empty()) area = "empty";
  else area = "start";

  // Appending keeps the scroll position and the existing tiles. It applies only when the shown
  // photos are an exact prefix of the new list: with 20 shown and 40 received, the first 20 equal,
  // only tiles 20 to 39 are made. An unchanged list adds none and just updates the footer. Other
  // photos, as after a new search, fall through to the rebuild.
  if (area == "photos" && area_ == "photos" && content_) {
    // Keep the tiles of photos already shown; add the new ones.
    if (state.photos.size() >= shownPhotos_.size() &&
        std::equal(shownPhotos_.begin(), shownPhotos_.end(), state.photos.begin())) {
      for (std::size_t i = shownPhotos_.size(); i < state.photos.size(); ++i) {
        auto* tile = new StockPhotoTile(state.photos[i], onPick_, content_);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        tiles_.push_back(tile);
      }
      shownPhotos_ = state.photos;
      // Has to come before layoutPhotos(), which makes room for the footer only while it is
      // visible.
      footer_->setVisible(state.isLoadingMore);
      layoutPhotos();
      scheduleAutoFill();
      return;
    }
  }

  // The rebuild starts here. The tiles and the footer belong to the old content, so the pointers
  // to them are dropped before it is scheduled for deletion.
  area_ = area;
  tiles_.clear();
  shownPhotos_.clear();
  footer_ = nullptr;
  QWidget* content = nullptr;
  if (area == "loading") {
    content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->addStretch(1);
    l->addWidget(new KestruneProgressRing(22, 2.4, std::nullopt, content), 0, Qt::AlignCenter);
    l->addStretch(1);
  } else if (area == "error") {
    auto* retry = new KestruneCtaButton(KestruneButtonOptions{.label = localized("Try Again"), .compact = true});
    retry->setObjectName("stock-try-again");
    // Searches for what the field holds at the time of the click, since submit() reads it again.
    retry->setOnPressed([this] { submit(); });
    content = placeholder(kWarning, localized("Something went wrong"), *state.error, retry, palette);
  } else if (area == "empty") {
    content = placeholder(kPicture, localized("No results"),
                          localized("No photos found for \"%@\". Try another search.", {state.query}), nullptr, palette);
  } else if (area == "start") {
    // The browser hands the bar no queries in this edition.
    const std::vector<std::string> recent;
    content = new QWidget;
    auto* l = new QVBoxLayout(content);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (!recent.empty()) l->addWidget(makeRecentSearchesBar(recent));
    l->addWidget(placeholder(kPicture, localized("Search free stock photos"),
                             localized("Find a photo and click it to drop it onto your canvas."), nullptr, palette),
                 1);
  } else {
    content = new QWidget;
    for (const auto& photo : state.photos) {
      auto* tile = new StockPhotoTile(photo, onPick_, content);
      tiles_.push_back(tile);
    }
    // Kept in the same order as tiles_: layoutPhotos() uses one index for both, and the next state
    // is compared with this list.
    shownPhotos_ = state.photos;
    footer_ = new QWidget(content);
    auto* l = new QHBoxLayout(footer_);
    l->setContentsMargins(0, 16, 0, 16);
    l->addWidget(new KestruneProgressRing(18, 2, std::nullopt, footer_), 0, Qt::AlignCenter);
    footer_->setVisible(state.isLoadingMore);
  }
  content->setAttribute(Qt::WA_TranslucentBackground);
  content_ = content;
  // layoutPhotos() sets the size of the photos content itself. The other areas must stretch with
  // the viewport, or their centring would have no room to work in.
  scroll_->setWidgetResizable(area != "photos");
  // The old content may hold the button whose press changed the state: it goes once the
  // running event is over.
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // The scroll area takes ownership of content. setWidget() deletes a widget it still holds at
  // once, which is why the old one is taken out first.
  scroll_->setWidget(content);
  if (area == "photos") {
    layoutPhotos();
    scheduleAutoFill();
  }
}

// Places the tiles from the viewport width and then sizes content_ to their total height, which
// gives the scroll bar its range. Leaves at once in the other areas, since a resize can arrive in
// any of them.
void StockBrowser::layoutPhotos() {
  if (area_ != "photos" || !content_) return;
  const double width = scroll_->viewport()->width();
  double y = 0;
  if (layout_ == StockBrowserLayout::grid) {
    const int columns = gridColumnCount(width);
    // What the gaps leave is shared out: 400 px in 3 columns gives (400 - 16) / 3 = 128. The lower
    // bound keeps the side positive in a very narrow view.
    const double side = std::max(1.0, (width - kGap * (columns - 1)) / columns);
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      // Fills row by row: with 3 columns, tile 4 goes to column 1 of row 1, at 136, 136 for a side
      // of 128.
      const int c = int(i % std::size_t(columns));
      const int r = int(i / std::size_t(columns));
      tiles_[i]->setGeometry(QRectF(c * (side + kGap), r * (side + kGap), side, side).toRect());
    }
    // Rounds up so a part row counts: 7 tiles in 3 columns give (7 + 2) / 3 = 3 rows, and 3 * 128
    // + 2 * 8 = 400 px. The zero check below matters because rows is unsigned and rows - 1 would
    // wrap round.
    const std::size_t rows = (tiles_.size() + std::size_t(columns) - 1) / std::size_t(columns);
    y = rows == 0 ? 0 : rows * side + (rows - 1) * kGap;
  } else {
    const int columns = masonryColumnCount(width);
    const double columnWidth = std::max(1.0, (width - kGap * (columns - 1)) / columns);
    // Indexes are distributed instead of tiles, so each one still finds both its tile and its
    // photo afterwards.
    std::vector<std::size_t> order(tiles_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto split = distributeIntoColumns(order, columns, [&](std::size_t i) { return stockPhotoAspect(shownPhotos_[i]); });
    for (std::size_t c = 0; c < split.size(); ++c) {
      double top = 0;
      for (std::size_t i : split[c]) {
        // The aspect is width over height: a 128 px column and an aspect of 1.6 give a height of
        // 80, so the next tile starts at 88.
        const double h = columnWidth / stockPhotoAspect(shownPhotos_[i]);
        tiles_[i]->setGeometry(QRectF(c * (columnWidth + kGap), top, columnWidth, h).toRect());
        top += h + kGap;
      }
      // The content is as tall as its tallest column, without the gap that follows that column's
      // last tile. An empty column counts as zero.
      y = std::max(y, top > 0 ? top - kGap : 0.0);
    }
  }
  // The footer sits under the tiles and adds its height to the content; while hidden it takes no
  // room.
  if (footer_ && footer_->isVisible()) {
    const int h = footer_->sizeHint().height();
    footer_->setGeometry(0, int(y), int(width), h);
    y += h;
  }
  // Rounded up so the last row does not lose a fraction of a pixel. A height that alters the
  // scroll range leads through rangeChanged to another fill check.
  content_->resize(int(width), int(std::ceil(y)));
}

void StockBrowser::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The width decides the column count, so all tiles are placed again. A taller view may also no
  // longer be full, hence the check after it.
  layoutPhotos();
  scheduleAutoFill();
}

void StockBrowser::onScroll() {
  const QScrollBar* bar = scroll_->verticalScrollBar();
  // A view that cannot scroll is left to maybeAutoFill().
  if (area_ != "photos" || bar->maximum() <= 0) return;
  // With a maximum of 1000 the next page is requested from value 600 on. A maximum below 400 meets
  // the test at any position.
  if (bar->value() >= bar->maximum() - kLoadMoreDistance) notifier().loadMore();
}

// Merges the requests of one event pass into a single check, since layout, resize and range
// changes often come together. The check waits for the event loop, and as the timer is tied to
// this it does not fire after the browser is gone.
void StockBrowser::scheduleAutoFill() {
  if (autoFillPending_) return;
  autoFillPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Reset before the check, so changes that the check sets off can schedule the next one.
    autoFillPending_ = false;
    maybeAutoFill();
  });
}

// Asks for one page at a time while the results are too short to scroll. The new photos return
// through showArea(), which schedules this check again, so it goes on until the view overflows or
// hasMore is false.
void StockBrowser::maybeAutoFill() {
  if (area_ != "photos") return;
  const StockSearchState& state = notifier().state();
  // A request under way will bring its own state change, so nothing is asked for twice from here.
  if (state.isLoading || state.isLoadingMore || !state.hasMore) return;
  // The results do not fill the area yet.
  if (scroll_->verticalScrollBar()->maximum() <= 0) notifier().loadMore();
}

}  // namespace kestrune
