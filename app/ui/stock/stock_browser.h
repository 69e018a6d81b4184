#pragma once
// The stock photo browser: a search field with the provider menu over the results of one
// search (a StockSearchNotifier its host owns). Results show as a grid of square tiles or as
// masonry columns; more pages load near the end of the scroll and until the results fill a
// tall panel. A click on a photo hands it to the host, which downloads and applies it.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/online/stock/stock_photo.h"
#include "app/state/stock_search_state.h"
#include "app/ui/widgets/kit_widget.h"
#include "toolkit/state/provider_container.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kestrune {

class StockPhotoTile;
class KestruneMenuButton;
class RecentSearchesBar;

enum class StockBrowserLayout { grid, masonry };

class StockBrowser : public QWidget {
 public:
  using SearchProvider = toolkit::StateNotifierProvider<StockSearchNotifier>;
  StockBrowser(std::function<void(const StockPhoto&)> onPick, const SearchProvider& search,
               StockBrowserLayout layout = StockBrowserLayout::grid, int padding = 0,
               toolkit::ProviderContainer* container = nullptr, QWidget* parent = nullptr);
  ~StockBrowser() override;

  // Grid columns for an area `width` wide: tiles at most 150 px with 8 px gaps.
  static int gridColumnCount(double width);

  QLineEdit* field() const { return field_; }
  QScrollArea* scrollArea() const { return scroll_; }
  KestruneMenuButton* providerPicker() const { return picker_; }
  std::vector<StockPhotoTile*> tiles() const;
  StockSearchNotifier& notifier() const;
  // What the results area shows: "loading", "error", "photos", "empty", "start".
  std::string shownArea() const { return area_; }
  // Enter in the field.
  void submit();
  // The clear glyph.
  void clearSearch();
  // Puts `query` into the field and submits it.
  void runQuery(const std::string& query);
  // The recent-searches bar over `queries`: a chip runs its query, its cross removes it from
  // the recent searches and "Clear all" clears them. The start area shows it above the
  // placeholder when it has queries; this edition hands it none, so it is not shown.
  RecentSearchesBar* makeRecentSearchesBar(std::vector<std::string> queries);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onState(const StockSearchState& state);
  void showArea(const StockSearchState& state);
  void layoutPhotos();
  void onScroll();
  void scheduleAutoFill();
  void maybeAutoFill();
  void updateClearGlyph();

  std::function<void(const StockPhoto&)> onPick_;
  const SearchProvider& search_;
  StockBrowserLayout layout_;
  toolkit::ProviderContainer* container_;
  toolkit::Subscription subscription_;
  QLineEdit* field_ = nullptr;
  QWidget* clearGlyph_ = nullptr;
  KestruneMenuButton* picker_ = nullptr;
  QWidget* pickerFace_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;  // inside the scroll area
  QWidget* footer_ = nullptr;
  std::vector<StockPhotoTile*> tiles_;
  std::vector<StockPhoto> shownPhotos_;
  std::string area_;
  bool autoFillPending_ = false;
  PaletteWatcher watcher_;
};

}  // namespace kestrune
