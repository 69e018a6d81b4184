/*
 * Shows the templates that suit the current device as a two-column grid, and turns clicks on them
 * into undoable edits. Provider changes all lead to refresh, which rebuilds the tiles only when an
 * input that decides the list has changed and otherwise just updates which tile is selected. Tiles
 * know nothing of the state: they report clicks through callbacks to the grid, which calls
 * applyShowcaseTemplate for a tap or opens the menu. That edit changes the timeline, so the new
 * selection comes back through the same refresh. Measuring and placing share the same size
 * helpers, so the reported height and the tile positions agree.
 */
#include "app/ui/showcase/showcase_templates_grid.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_screen_media.h"
#include "app/services/showcase/showcase_stage.h"
#include "app/services/showcase/showcase_starter.h"
#include "app/state/appicon_studio_state.h"
#include "app/state/showcase/showcase_scene_providers.h"
#include "app/state/showcase/showcase_templates_provider.h"
#include "app/state/showcase/showcase_workspace.h"
#include "app/ui/showcase/showcase_asset_picture.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_menu.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {

constexpr char32_t kPlaceholderGlyph = 0xE6D6;  // Phosphor layout
constexpr char32_t kMenuGlyph = 0xE1FE;         // Phosphor dots-three
constexpr double kShowcaseTemplatesGridRadius = 8;
constexpr int kMenuIconSize = 14;

// The row is as tall as the name font needs but at least as tall as the menu icon, so centring the
// icon in it gives no negative offset.
int nameRowHeight() {
  return std::max(kMenuIconSize,
                  static_cast<int>(std::ceil(QFontMetricsF(uiFont(ShowcaseTemplatesGrid::kNameSize)).height())));
}

// Two tiles and one gap fill the width: 268 gives (268 - 8) / 2 = 130. Widths below the gap give 0
// instead of a negative size.
double showcaseTemplatesGridTileWidthFor(int width) { return std::max(0.0, (width - ShowcaseTemplatesGrid::kGap) / 2.0); }
// For a tile width of 130 the preview takes 73.125, then come the 4 px gap and the name row.
double showcaseTemplatesGridTileHeightFor(double w) { return w * 9.0 / 16.0 + ShowcaseTemplatesGrid::kNameGap + nameRowHeight(); }

bool isHomeScreen(const ShowcaseScreenSource& s) { return std::holds_alternative<AppIconScreen>(s); }

// The tile's menu icon: opens the tile's menu where it was clicked.
class TemplateMenuIcon : public QWidget {
 public:
  TemplateMenuIcon(std::function<void(QPoint)> onMenu, QWidget* parent)
      : QWidget(parent), onMenu_(std::move(onMenu)), watcher_([this] { update(); }) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kMenuIconSize, kMenuIconSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintGlyph(painter, rect(), kPhosphorFontFamily, kMenuGlyph, kMenuIconSize, toQColor(watcher_.palette().textDim));
  }
  // Accepting the press keeps Qt from passing it on to the tile underneath, which would otherwise
  // take it as the start of a tap that applies the template.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // The release counts only while still over the icon, so dragging off it before letting go
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onMenu_)
      onMenu_(event->globalPosition().toPoint());
  }

 private:
  std::function<void(QPoint)> onMenu_;
  PaletteWatcher watcher_;
};

}  // namespace

void applyShowcaseTemplate(toolkit::ProviderContainer& state, const QWidget* context, const ShowcaseTemplate& tpl,
                           bool append) {
  const toolkit::AsyncValue<ShowcaseAssetCatalog> catalog = state.read(showcaseSceneCatalogProvider);
  const std::optional<ShowcaseTimeline> current = state.read(appIconStudioProvider).showcase;
  // Without a loaded catalog or a current timeline the default pose and a scale of 1 are used.
  ShowcasePoseKey rest;
  double scale = 1;
  if (catalog.value() && current) {
    const std::string& deviceId = current->settings.deviceId;
    rest = showcaseRestPose((*catalog.value())[deviceId], showcaseFloorYOf(*catalog.value()));
    scale = showcaseTemplateDeviceScale(*catalog.value(), deviceId);
  }
  commitShowcaseEdit(
      state, context,
      [tpl, rest, scale, append](const ShowcaseTimeline& timeline) {
        // The anchor is judged on the result of the template, inside the transform, so both
        // changes land in the same undo step.
        ShowcaseTimeline next = showcaseApplyTemplate(timeline, tpl, rest, scale, append);
        if (!isHomeScreen(next.settings.screen) || !isHomeScreen(next.settings.outerScreen))
          next = showcaseWithAnchorFor(next, ShowcaseAnchor::deviceScreen);
        return next;
      },
      localized(append ? "Add template" : "Apply template"));
  auto& workspace = state.notifier(showcaseWorkspaceProvider);
  // Read before pause, which would otherwise hide that playback has to resume at the end.
  const bool wasPlaying = state.read(showcaseWorkspaceProvider).playing;
  workspace.pause();
  workspace.clearSelection();
  workspace.clearPendingCamera();
  if (!append) {
    // The timeline is read again because the commit has just replaced it. Appending skips the seek
    // and leaves the playhead where it was.
    if (const std::optional<ShowcaseTimeline> after = state.read(appIconStudioProvider).showcase) workspace.seek(0, *after);
  }
  if (wasPlaying) workspace.play();
}

// ---- grid ----

std::string ShowcaseTemplatesGrid::tileKey(const std::string& id) { return "showcase-template-" + id; }
std::string ShowcaseTemplatesGrid::menuKey(const std::string& id) { return "showcase-template-menu-" + id; }

ShowcaseTemplatesGrid::ShowcaseTemplatesGrid(toolkit::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("showcase-templates-grid");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  subscriptions_.push_back(container_.listen(showcaseTimelineProvider, [this](const auto&) { refresh(); }));
  subscriptions_.push_back(container_.listen(showcaseHasCoverScreenProvider, [this](const auto&) { refresh(); }));
  subscriptions_.push_back(container_.listen(showcaseTemplatesProvider, [this](const auto&) { refresh(); }));
  refresh();
}

ShowcaseTemplatesGrid::~ShowcaseTemplatesGrid() {
  // The callbacks hold a plain pointer to this grid, so they must be closed before it goes.
  for (auto& s : subscriptions_) s.close();
}

void ShowcaseTemplatesGrid::refresh() {
  const std::optional<ShowcaseTimeline> timeline = container_.read(showcaseTimelineProvider);
  Watched w;
  // Either of the two screens showing something other than the home screen is enough.
  w.mediaShown = timeline && (!isHomeScreen(timeline->settings.screen) || !isHomeScreen(timeline->settings.outerScreen));
  w.deviceId = timeline ? timeline->settings.deviceId : "phone_island";
  w.coverScreen = container_.read(showcaseHasCoverScreenProvider);
  w.catalog = container_.read(showcaseTemplatesProvider);
  selectedId_ = timeline ? timeline->settings.templateId : std::nullopt;
  // With the limit at 30000, a length of 30000 counts as longest and 29999 does not.
  atLongest_ = timeline && timeline->settings.durationMs > kLongestMs - 1;
  // The catalog is compared by pointer, so a new catalog object causes a rebuild even when its
  // contents are equal. Edits that leave these four inputs alone keep the existing tiles and their
  // loaded pictures.
  if (!watched_ || !(*watched_ == w)) {
    watched_ = std::move(w);
    rebuild();
  }
  // Runs after a possible rebuild because new tiles start unselected. With no template applied the
  // id is empty and matches no tile.
  for (ShowcaseTemplateTile* tile : tiles_) tile->setSelected(selectedId_ == tile->templateValue().id);
}

void ShowcaseTemplatesGrid::rebuild() {
  for (ShowcaseTemplateTile* tile : tiles_) {
    tile->hide();
    // Deletion is deferred because a rebuild can be set off by a tile's own tap, while its mouse
    // handler is still running. Hiding it first takes the old tile off the screen at once.
    tile->deleteLater();
  }
  tiles_.clear();
  listed_ = watched_->catalog ? showcaseTemplatesFor(watched_->catalog->templates, watched_->deviceId,
                                                     watched_->coverScreen, watched_->mediaShown)
                              : std::vector<ShowcaseTemplate>{};
  for (const ShowcaseTemplate& tpl : listed_) {
    // Each callback keeps its own copy of the template, so it doesn't depend on listed_, which the
    // next rebuild replaces.
    auto* tile = new ShowcaseTemplateTile(
        tpl, [this, tpl] { applyShowcaseTemplate(container_, this, tpl); },
        [this, tpl](QPoint global) { openMenu(tpl, global); }, this);
    // Qt leaves a child hidden when it is added to a parent that is already visible, so it has to
    // be shown explicitly.
    tile->show();
    tiles_.push_back(tile);
  }
  place();
  // The height depends on the number of rows, so the layout must ask for it again.
  updateGeometry();
}

void ShowcaseTemplatesGrid::openMenu(const ShowcaseTemplate& tpl, QPoint globalPosition) {
  auto replace = std::make_shared<KestruneMenuItem>();
  replace->label = localized("Replace");
  // The menu runs detached and can outlast the grid, so its choices check this pointer first.
  QPointer<ShowcaseTemplatesGrid> self(this);
  replace->onSelected = [self, tpl] {
    if (self) applyShowcaseTemplate(self->container_, self, tpl);
  };
  auto append = std::make_shared<KestruneMenuItem>();
  append->label = localized("Add to end");
  append->enabled = !atLongest_;
  if (atLongest_) append->hint = localized("Video is at its longest");
  append->onSelected = [self, tpl] {
    if (self) applyShowcaseTemplate(self->container_, self, tpl, true);
  };
  toolkit::detach(showKestruneMenu(this, {replace, append}, globalPosition), "template menu");
}

int ShowcaseTemplatesGrid::heightForWidth(int width) const {
  // Rounds up to whole rows: 5 templates give (5 + 1) / 2 = 3 rows, with 2 gaps between them.
  const int rows = (static_cast<int>(listed_.size()) + 1) / 2;
  if (rows == 0) return 0;
  return static_cast<int>(std::ceil(rows * showcaseTemplatesGridTileHeightFor(showcaseTemplatesGridTileWidthFor(width)) + (rows - 1) * kGap));
}

QSize ShowcaseTemplatesGrid::sizeHint() const {
  // Until the grid has a width, 268 stands in for it, here and in place.
  const int w = width() > 0 ? width() : 268;
  return QSize(w, heightForWidth(w));
}

void ShowcaseTemplatesGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
  // Asks for a new layout only on a mismatch, so a resize to the right height doesn't start
  // another round.
  if (height() != heightForWidth(width())) updateGeometry();
}

void ShowcaseTemplatesGrid::place() {
  const double w = showcaseTemplatesGridTileWidthFor(width() > 0 ? width() : 268);
  const double h = showcaseTemplatesGridTileHeightFor(w);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const double x = (i % 2) * (w + kGap);
    const double y = (i / 2) * (h + kGap);
    // Edges are rounded rather than sizes, so the rounding error doesn't add up across tiles. At
    // width 269 a tile is 130.5 wide: the first covers 0 to 130, the second 139 to 268. The -1 is
    // there because QRect's second corner is inclusive.
    tiles_[i]->setGeometry(QRect(QPoint(int(std::round(x)), int(std::round(y))),
                                 QPoint(int(std::round(x + w)) - 1, int(std::round(y + h)) - 1)));
  }
}

// ---- tile ----

ShowcaseTemplateTile::ShowcaseTemplateTile(ShowcaseTemplate tpl, std::function<void()> onTap,
                                           std::function<void(QPoint)> onMenu, QWidget* parent)
    : QWidget(parent),
      template_(std::move(tpl)),
      onTap_(std::move(onTap)),
      onMenu_(std::move(onMenu)),
      watcher_([this] { update(); }) {
  setObjectName(QString::fromStdString(ShowcaseTemplatesGrid::tileKey(template_.id)));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // The picture may arrive after a rebuild has deleted this tile, hence the guarded pointer. Until
  // then the placeholder glyph is painted.
  showcaseAssetPicture(showcaseTemplatePreviewAsset(template_.id), [self = QPointer(this)](QImage picture) {
    if (!self) return;
    self->picture_ = std::move(picture);
    self->update();
  });
  menu_ = new TemplateMenuIcon([this](QPoint global) {
    if (onMenu_) onMenu_(global);
  }, this);
  menu_->setObjectName(QString::fromStdString(ShowcaseTemplatesGrid::menuKey(template_.id)));
}

void ShowcaseTemplateTile::setSelected(bool selected) {
  // refresh calls this on every tile at each timeline change, so unchanged tiles skip the repaint.
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QRectF ShowcaseTemplateTile::previewRect() const { return QRectF(0, 0, width(), width() * 9.0 / 16.0); }

void ShowcaseTemplateTile::resizeEvent(QResizeEvent*) {
  const QRectF preview = previewRect();
  // Rounded to whole pixels because child widgets sit on integer positions: a preview 73.125 high
  // puts the row at 73 + 4 = 77.
  const int rowTop = static_cast<int>(std::round(preview.bottom())) + ShowcaseTemplatesGrid::kNameGap;
  menu_->move(width() - kMenuIconSize, rowTop + (nameRowHeight() - kMenuIconSize) / 2);
}

void ShowcaseTemplateTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const KestrunePalette& p = watcher_.palette();
  const QRectF preview = previewRect();
  QPainterPath clip;
  clip.addRoundedRect(preview, kShowcaseTemplatesGridRadius, kShowcaseTemplatesGridRadius);
  // The clip rounds the picture's corners and is lifted again by restore, since the name below
  // lies outside it.
  painter.save();
  painter.setClipPath(clip);
  painter.fillRect(preview, toQColor(KestruneDesignTokens::inputBackgroundOf(p)));
  if (!picture_.isNull()) {
    paintImageCovering(painter, preview, picture_);
  } else {
    paintGlyph(painter, preview, kPhosphorFontFamily, kPlaceholderGlyph, 18, toQColor(p.textFaint));
  }
  painter.restore();
  const double border = selected_ ? 2 : 1;
  const Color borderColor = selected_ ? p.accent : (hovered_ ? p.textFaint : p.border);
  painter.setPen(QPen(toQColor(borderColor), border));
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path moves in by half the border to keep the stroke
  // inside the preview. The selected 2 px border is inset by 1 with radius 7, the normal one by
  // 0.5 with radius 7.5.
  painter.drawRoundedRect(preview.adjusted(border / 2, border / 2, -border / 2, -border / 2), kShowcaseTemplatesGridRadius - border / 2,
                          kShowcaseTemplatesGridRadius - border / 2);
  const QFont font = uiFont(ShowcaseTemplatesGrid::kNameSize, selected_ ? 600 : 400);
  painter.setFont(font);
  painter.setPen(toQColor(selected_ ? p.textPrimary : p.textSecondary));
  const double rowTop = preview.bottom() + ShowcaseTemplatesGrid::kNameGap;
  // Leaves room for the icon and 4 px of space: a tile 130 wide gives the name 112, and longer
  // names end in an ellipsis.
  const double nameWidth = std::max(0, width() - kMenuIconSize - 4);
  const QString name =
      QFontMetricsF(font).elidedText(QString::fromStdString(localized(template_.name)), Qt::ElideRight, nameWidth);
  painter.drawText(QRectF(0, rowTop, nameWidth, nameRowHeight()), Qt::AlignLeft | Qt::AlignVCenter, name);
}

void ShowcaseTemplateTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void ShowcaseTemplateTile::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void ShowcaseTemplateTile::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button();
  event->accept();
}

void ShowcaseTemplateTile::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  // Clearing the stored button lets one press cause at most one action. The release must be inside
  // the tile and of the same button as the last press.
  const Qt::MouseButton pressed = std::exchange(pressed_, Qt::NoButton);
  event->accept();
  if (!inside || pressed != event->button()) return;
  if (event->button() == Qt::LeftButton) {
    if (onTap_) onTap_();
  } else if (event->button() == Qt::RightButton) {
    if (onMenu_) onMenu_(event->globalPosition().toPoint());
  }
}

}  // namespace kestrune
