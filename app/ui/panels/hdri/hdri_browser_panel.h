#pragma once
// The floating panel "Environments" in which the user searches the public HDRI library,
// narrows it by category, chooses the download resolution and installs one environment,
// which is handed to the opener before the panel closes. The listing and the filter outlive
// the panel; the search field opens with the query the filter kept.
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/online/polyhaven/poly_haven_catalog.h"
#include "app/services/hdri/hdri_library.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class PolyHavenAssetTile;
class PolyHavenCategoryChips;
class PolyHavenSearchRow;

class HdriBrowserBody : public QWidget {
 public:
  static constexpr int kMaxChips = 14;
  static constexpr double kTileAspect = 1.7;
  static constexpr int kGap = 8;

  enum class Shown { loading, failed, list };

  HdriBrowserBody(toolkit::ProviderContainer& container, std::function<void(InstalledHdri)> onInstalled,
                  QWidget* parent = nullptr);
  ~HdriBrowserBody() override;

  // Installs one asset unless an install is already running here.
  QCoro::Task<void> install(PolyHavenAsset asset);

  Shown shown() const { return shown_; }
  const std::optional<std::string>& installingId() const { return installingId_; }
  const std::optional<std::string>& errorText() const { return errorText_; }
  PolyHavenSearchRow* searchRow() const { return search_; }
  PolyHavenCategoryChips* chips() const { return chips_; }
  const std::vector<PolyHavenAssetTile*>& tiles() const { return tiles_; }
  // The assets the grid lists now.
  const std::vector<PolyHavenAsset>& listed() const { return listed_; }

 private:
  void rebuild();
  void updateTiles();

  toolkit::ProviderContainer& container_;
  std::function<void(InstalledHdri)> onInstalled_;
  std::vector<toolkit::Subscription> subscriptions_;
  PolyHavenSearchRow* search_ = nullptr;
  QPointer<QWidget> content_;
  PolyHavenCategoryChips* chips_ = nullptr;
  std::vector<PolyHavenAssetTile*> tiles_;
  std::vector<PolyHavenAsset> listed_;
  Shown shown_ = Shown::loading;
  std::optional<std::string> installingId_;
  std::optional<std::string> errorText_;
};

class HdriBrowserPanel {
 public:
  static constexpr const char* kId = "hdri-browser";
  // Opens the panel over the window of `context` (replacing one already open).
  static void show(QWidget* context, std::function<void(InstalledHdri)> onPicked,
                   toolkit::ProviderContainer& container = toolkit::ProviderContainer::application());
};

}  // namespace kestrune
