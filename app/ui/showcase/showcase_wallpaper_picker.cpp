/*
 * Mirrors the showcase's wallpaper settings in a library grid and turns each wallpaper pick into a
 * showcase edit. The studio listener calls refresh(), which reads the state, builds fresh options
 * and gives them to the existing grid or creates one. Picks travel the other way: a tile's
 * callback commits an edit, and a changed wallpaper comes back through the listener. Without a
 * showcase there is no grid, and both size methods report zero.
 */
#include "app/ui/showcase/showcase_wallpaper_picker.h"

#include <numbers>

#include "app/core/localization.h"
#include "app/services/showcase/showcase_backdrop_edits.h"
#include "app/state/appicon_studio_state.h"
#include "app/ui/showcase/showcase_backdrop_panel.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/showcase/showcase_library_grid.h"

namespace kestrune {

FillStylePtr showcaseDefaultWallpaperSwatch() {
  static const FillStylePtr swatch = std::make_shared<GradientFill>(
      GradientType::linear,
      std::vector<GradientStop>{{Color::fromArgb(0xFF2A3040), 0}, {Color::fromArgb(0xFF151821), 1}},
      std::numbers::pi / 2);
  return swatch;
}

ShowcaseWallpaperPicker::ShowcaseWallpaperPicker(toolkit::ProviderContainer* container, QWidget* parent)
    : QWidget(parent), container_(container ? container : &toolkit::ProviderContainer::application()) {
  setObjectName("showcase-wallpaper-picker");
  // Fills the picker from the state as it stands; the listener below acts only on differences.
  refresh();
  studio_ = container_->listen(appIconStudioProvider, [this](const AppIconStudioState& previous,
                                                             const AppIconStudioState& next) {
    const bool had = previous.showcase.has_value(), has = next.showcase.has_value();
    // Once had equals has, a true has means both optionals hold a value, so the dereferences are
    // valid.
    if (had != has || (has && (!fillStylesEqual(previous.showcase->settings.wallpaperFill, next.showcase->settings.wallpaperFill) ||
                               previous.showcase->settings.wallpaperImage != next.showcase->settings.wallpaperImage)))
      refresh();
  });
}

// The callback captures this, so it is dropped before the members go.
ShowcaseWallpaperPicker::~ShowcaseWallpaperPicker() { studio_ = {}; }

void ShowcaseWallpaperPicker::refresh() {
  const AppIconStudioState studio = container_->read(appIconStudioProvider);
  if (!studio.showcase) {
    // Without a showcase the picker is an empty box.
    if (grid_) {
      // The grid vanishes at once but is deleted from the event loop, in case one of its own
      // callbacks led here.
      grid_->hide();
      grid_->deleteLater();
    }
    grid_ = nullptr;
    updateGeometry();
    return;
  }
  // Refers into the local studio copy, so callbacks must not capture it.
  const ShowcaseSettings& settings = studio.showcase->settings;
  auto commit = [this](ShowcaseTimelineEdit edit) { commitShowcaseEdit(*container_, this, edit, localized("Wallpaper")); };
  ShowcaseLibraryGridOptions options;
  options.title = localized("Wallpaper");
  options.idPrefix = "showcase-wallpaper";
  options.currentFill = settings.wallpaperFill;
  options.currentImage = settings.wallpaperImage;
  options.onFill = [commit](FillStylePtr fill) {
    commit([fill](const ShowcaseTimeline& t) { return showcaseWithWallpaper(t, fill); });
  };
  options.onImage = [commit](std::string path) {
    commit([path](const ShowcaseTimeline& t) { return showcaseWithWallpaper(t, nullptr, path); });
  };
  options.onMore = [this] { ShowcaseWallpaperPanel::show(this, container_); };
  ShowcaseLibraryLead lead;
  lead.key = "showcase-wallpaper-default";
  lead.label = localized("Default wallpaper");
  lead.fill = showcaseDefaultWallpaperSwatch();
  // Neither a fill nor an image means the default, and onTap below passes neither.
  lead.selected = !settings.wallpaperFill && !settings.wallpaperImage;
  lead.onTap = [commit] { commit([](const ShowcaseTimeline& t) { return showcaseWithWallpaper(t); }); };
  options.leads = {lead};
  if (grid_) {
    grid_->setOptions(std::move(options));
  } else {
    grid_ = new ShowcaseLibraryGrid(std::move(options), container_, this);
    grid_->setGeometry(rect());
    grid_->show();
  }
  // New options can change the grid's height even at the same width.
  setMinimumHeight(heightForWidth(width()));
  updateGeometry();
}

int ShowcaseWallpaperPicker::heightForWidth(int width) const { return grid_ ? grid_->heightForWidth(width) : 0; }

QSize ShowcaseWallpaperPicker::sizeHint() const { return grid_ ? grid_->sizeHint() : QSize(0, 0); }

void ShowcaseWallpaperPicker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (grid_) {
    grid_->setGeometry(rect());
    setMinimumHeight(heightForWidth(width()));
  }
}

}  // namespace kestrune
