/*
 * Shows the HDRIs of Poly Haven in a floating panel and installs the one that is tapped. The body
 * listens to two providers, the listing and the filter, and a change in either calls rebuild(),
 * which replaces all that is below the search row. The widgets write the user's choices to the
 * filter provider, so they come back through the listener. A tapped tile starts install(), a
 * coroutine that lets one install run at a time, marks the tiles, and ends in the callback or in
 * an error line.
 */
#include "app/ui/panels/hdri/hdri_browser_panel.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/localization.h"
#include "app/core/log.h"
#include "app/services/hdri/env_map_cache.h"
#include "app/state/polyhaven/poly_haven_providers.h"
#include "app/ui/hdri/poly_haven_credit.h"
#include "app/ui/panels/polyhaven/poly_haven_widgets.h"
#include "app/ui/widgets/kestrune_floating_panel.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

const Log kLog("hdri");
using Listing = toolkit::AsyncValue<std::vector<PolyHavenAsset>>;

// The centred spinner while the listing loads.
class LoadingSpinner : public QWidget {
 public:
  explicit LoadingSpinner(QWidget* parent) : QWidget(parent), spinner_(this), watcher_([this] { update(); }) {
    setObjectName("hdri-browser-loading");
    spinner_.setRunning(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    spinner_.paint(painter, QRectF(QPointF(width() / 2.0 - 9, height() / 2.0 - 9), QSizeF(18, 18)),
                   toQColor(watcher_.palette().textMuted), 2);
  }

 private:
  KestruneSpinner spinner_;
  PaletteWatcher watcher_;
};

// The failed install's text, in red, 11 pt.
class ErrorLine : public QWidget {
 public:
  ErrorLine(std::string text, QWidget* parent) : QWidget(parent), text_(std::move(text)), watcher_([this] { update(); }) {
    setObjectName("hdri-browser-error");
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(uiFont(11)).height())) + 4);
  }
  const std::string& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(uiFont(11));
    painter.setPen(toQColor(watcher_.palette().red));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(text_));
  }

 private:
  std::string text_;
  PaletteWatcher watcher_;
};

// The asset tiles in 2 columns, each 1.7 times as wide as it is high.
class AssetGrid : public QWidget {
 public:
  explicit AssetGrid(QWidget* parent) : QWidget(parent) {
    setObjectName("hdri-browser-grid");
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    // The scroll area asks the size policy whether height depends on width; without this flag it
    // would not call heightForWidth(), and the grid would get no more height than the view.
    setSizePolicy(policy);
  }
  // Does not place the tile: that happens in resizeEvent(), so the tiles are added before the
  // scroll area gives the grid its size.
  void add(QWidget* tile) { tiles_.push_back(tile); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    // Rounded up, so an odd last tile has a row to itself: 5 tiles make (5 + 1) / 2 = 3 rows.
    const int rows = (static_cast<int>(tiles_.size()) + 1) / 2;
    if (rows == 0) return 0;
    return static_cast<int>(std::ceil(rows * tileHeight(w) + (rows - 1) * HdriBrowserBody::kGap));
  }
  QSize sizeHint() const override { return QSize(440, heightForWidth(440)); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const double w = tileWidth(width());
    const double h = tileHeight(width());
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
      const double x = (i % 2) * (w + HdriBrowserBody::kGap);
      const double y = (i / 2) * (h + HdriBrowserBody::kGap);
      // Edges are rounded, not sizes, so rounding does not add up over the rows. The second corner
      // of a QRect lies inside it, hence the - 1: from x 0 with w 100.5 the right edge rounds to
      // 101 and the last pixel column is 100.
      tiles_[i]->setGeometry(QRect(QPoint(int(std::round(x)), int(std::round(y))),
                                   QPoint(int(std::round(x + w)) - 1, int(std::round(y + h)) - 1)));
    }
  }

 private:
  // A width below the gap gives 0, not a negative tile.
  static double tileWidth(int w) { return std::max(0.0, (w - HdriBrowserBody::kGap) / 2.0); }
  static double tileHeight(int w) { return tileWidth(w) / HdriBrowserBody::kTileAspect; }
  std::vector<QWidget*> tiles_;
};

}  // namespace

HdriBrowserBody::HdriBrowserBody(toolkit::ProviderContainer& container, std::function<void(InstalledHdri)> onInstalled,
                                 QWidget* parent)
    : QWidget(parent), container_(container), onInstalled_(std::move(onInstalled)) {
  setObjectName("hdri-browser");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(10);
  const TextureBrowserFilter filter = container_.read(hdriBrowserFilterProvider);
  // The search row is made once and stays through every rebuild, so the text field is not replaced
  // while the user types.
  search_ = new PolyHavenSearchRow(
      filter.query, filter.resolution,
      [this](std::string query) { container_.notifier(hdriBrowserFilterProvider).setQuery(std::move(query)); },
      [this](PolyHavenResolution r) { container_.notifier(hdriBrowserFilterProvider).setResolution(r); },
      localized("Search environments"), this);
  column->addWidget(search_);
  subscriptions_.push_back(container_.listen(polyHavenHdrisProvider, [this](const Listing&) { rebuild(); }));
  subscriptions_.push_back(container_.listen(hdriBrowserFilterProvider, [this](const TextureBrowserFilter& f) {
    search_->setResolution(f.resolution);
    rebuild();
  }));
  rebuild();
}

HdriBrowserBody::~HdriBrowserBody() {
  // The callbacks capture this, so they must be closed before the body is gone.
  for (auto& s : subscriptions_) s.close();
}

void HdriBrowserBody::rebuild() {
  chips_ = nullptr;
  tiles_.clear();
  listed_.clear();
  if (content_) {
    layout()->removeWidget(content_);
    content_->hide();
    // Deleted later, since the call may come from a chip, tile or button inside this content that
    // is still handling its tap.
    content_->deleteLater();
  }
  const Listing listing = container_.read(polyHavenHdrisProvider);
  const TextureBrowserFilter filter = container_.read(hdriBrowserFilterProvider);
  QWidget* content = nullptr;
  // The value is asked for first, so a listing that has one is shown even if it also carries an
  // error.
  if (listing.value()) {
    shown_ = Shown::list;
    content = new QWidget(this);
    content->setObjectName("hdri-browser-list");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Taken from the whole listing, not the filtered one, so the chips stay the same while a query
    // narrows the tiles.
    std::vector<std::pair<std::string, int>> categories = textureCategories(*listing.value());
    if (categories.size() > kMaxChips) categories.resize(kMaxChips);
    chips_ = new PolyHavenCategoryChips(std::move(categories), filter.category,
                                        [this](std::string category) {
                                          container_.notifier(hdriBrowserFilterProvider).toggleCategory(category);
                                        },
                                        content);
    column->addWidget(chips_);
    if (errorText_) column->addWidget(new ErrorLine(*errorText_, content));
    listed_ = filterTextures(*listing.value(), filter);
    if (listed_.empty()) {
      column->addWidget(new PolyHavenMessage(localized("Nothing matches that."), std::nullopt, {}, content), 1);
    } else {
      auto* scroll = new QScrollArea(content);
      scroll->setObjectName("hdri-browser-scroll");
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setWidgetResizable(true);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->viewport()->setAutoFillBackground(false);
      auto* grid = new AssetGrid(scroll);
      for (const PolyHavenAsset& asset : listed_) {
        const bool installing = installingId_ == asset.id;
        // The two flags tell the running install's tile from the rest: with A installing, A gets
        // true and false, B gets false and true. The asset is captured by value because the next
        // rebuild clears listed_.
        auto* tile = new PolyHavenAssetTile(asset, installing, installingId_ && !installing, [this, asset] {
          toolkit::detach(install(asset), "hdri install");
        }, grid);
        grid->add(tile);
        tiles_.push_back(tile);
      }
      scroll->setWidget(grid);
      grid->setAutoFillBackground(false);  // the panel's surface shows through
      column->addWidget(scroll, 1);
    }
    column->addWidget(new PolyHavenCredit(localized("HDRIs by Poly Haven - CC0"), content));
  } else if (listing.hasError()) {
    shown_ = Shown::failed;
    content = new PolyHavenMessage(localized("Could not reach Poly Haven."), localized("Try again"), [this] {
      container_.notifier(polyHavenHdrisProvider).retry();
    }, this);
  } else {
    shown_ = Shown::loading;
    content = new LoadingSpinner(this);
  }
  content_ = content;
  static_cast<QVBoxLayout*>(layout())->addWidget(content, 1);
  content->show();
}

// Changes the tiles in place, where rebuild() would make a new scroll area and lose the scroll
// position.
void HdriBrowserBody::updateTiles() {
  for (PolyHavenAssetTile* tile : tiles_) {
    const bool installing = installingId_ == tile->asset().id;
    tile->setState(installing, installingId_.has_value() && !installing);
  }
}

// The asset is taken by value, since the coroutine needs it after the co_await, when the tile that
// passed it may be gone.
QCoro::Task<void> HdriBrowserBody::install(PolyHavenAsset asset) {
  if (installingId_) co_return;
  installingId_ = asset.id;
  // An error line can only be taken away by rebuilding; without one, updating the tiles is enough.
  const bool hadError = errorText_.has_value();
  errorText_.reset();
  if (hadError) {
    rebuild();
  } else {
    updateTiles();
  }
  // The resolution of this moment: later changes apply to the next install.
  const PolyHavenResolution resolution = container_.read(hdriBrowserFilterProvider).resolution;
  std::shared_ptr<PolyHavenClient> client = container_.read(polyHavenClientProvider);
  // The panel can be closed while the install is awaited, so after the co_await members are
  // touched only once self has been checked.
  QPointer<HdriBrowserBody> self(this);
  bool installed = false;
  try {
    auto task = HdriLibrary::install(asset, client, resolution);
    HdriLibraryEntry entry = co_await std::move(task);
    (void)entry;
    // Comes before the check of self, so the cached map is invalidated even when the panel has
    // closed in the meantime.
    EnvMapCache::instance().invalidate(asset.id);
    installed = true;
  } catch (const std::exception& e) {
    kLog.warning("[hdri] install of " + asset.id + " failed: " + e.what() + " - the browser shows the error");
  }
  if (!self) co_return;
  installingId_.reset();
  if (installed) {
    updateTiles();
    // Last, because the callback from show() closes the panel; no member is used after it.
    if (onInstalled_) onInstalled_(InstalledHdri{asset});
    co_return;
  }
  errorText_ = localized("Could not install %@.", {asset.name});
  rebuild();
}

void HdriBrowserPanel::show(QWidget* context, std::function<void(InstalledHdri)> onPicked,
                            toolkit::ProviderContainer& container) {
  FloatingPanelSpec spec;
  spec.id = kId;
  spec.title = localized("Environments");
  spec.defaultWidth = 460;
  spec.defaultHeight = 620;
  spec.minWidth = 460;
  spec.minHeight = 380;
  // The panel's builder holds this pointer, so the container has to outlive the panel.
  toolkit::ProviderContainer* state = &container;
  KestruneFloatingPanel::show(
      [state, onPicked](QWidget* panelContext, std::function<void()> closeThis) -> QWidget* {
        return new HdriBrowserBody(
            *state,
            [onPicked, closeThis](InstalledHdri installed) {
              if (onPicked) onPicked(installed);
              closeThis();
            },
            panelContext);
      },
      context, spec, &container);
}

}  // namespace kestrune
