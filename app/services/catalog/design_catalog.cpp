/*
 * Loads the six catalog sections side by side and publishes them together in one shared State.
 * ensureLoaded starts _load once and lets later callers wait on the same future; _load starts a
 * _section per file, awaits them all and then fills the State. A section that cannot be read or
 * decoded ends up empty, so the load still completes. The accessors read whichever State is
 * current, which resetForTesting can replace.
 */
#include "app/services/catalog/design_catalog.h"

#include <exception>
#include <string>

#include "app/core/asset_bundle.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/async/worker.h"

namespace kestrune {

// Held by shared_ptr because a running load keeps its own reference. After a reset, that load
// finishes into the old State and leaves the new one alone.
struct DesignCatalog::State {
  std::shared_ptr<const AssetBundle> bundle;  // the application's when null
  toolkit::SharedFuture<bool> loading;
  bool loaded = false;
  SharedList<FontFamilyMeta> fonts;
  SharedList<TypographyRecipe> typographyRecipes;
  SharedList<PaletteRecipe> palettes;
  SharedList<TextStylePreset> textStyles;
  SharedList<FontSetRecipe> fontSets;
  SharedList<StyleComboRecipe> styleCombos;
};

// Returns the pointer by reference so that resetForTesting can swap in another State.
std::shared_ptr<DesignCatalog::State>& DesignCatalog::_state() {
  static std::shared_ptr<State> state = std::make_shared<State>();
  return state;
}

QCoro::Task<void> DesignCatalog::ensureLoaded() {
  std::shared_ptr<State> state = _state();
  // There is no suspension between the check and the assignment, so two callers on the UI thread
  // cannot both start a load.
  if (!state->loading.valid()) state->loading = toolkit::SharedFuture<bool>::start(_load(state));
  auto waiting = state->loading.get();
  co_await std::move(waiting);
}

bool DesignCatalog::isLoaded() { return _state()->loaded; }

// These references point into the current State. One taken before the load shows the rows once
// they are installed, but it must not be kept across resetForTesting, which may destroy that
// State.
const SharedList<FontFamilyMeta>& DesignCatalog::fonts() { return _state()->fonts; }
const SharedList<TypographyRecipe>& DesignCatalog::typographyRecipes() { return _state()->typographyRecipes; }
const SharedList<PaletteRecipe>& DesignCatalog::palettes() { return _state()->palettes; }
const SharedList<TextStylePreset>& DesignCatalog::textStyles() { return _state()->textStyles; }
const SharedList<FontSetRecipe>& DesignCatalog::fontSets() { return _state()->fontSets; }
const SharedList<StyleComboRecipe>& DesignCatalog::styleCombos() { return _state()->styleCombos; }

void DesignCatalog::resetForTesting(std::shared_ptr<const AssetBundle> bundle) {
  _state() = std::make_shared<State>();
  // Has to be set before the next ensureLoaded, because _load picks up the bundle when it starts.
  _state()->bundle = std::move(bundle);
}

template <typename Row>
QCoro::Task<CatalogFile<Row>> DesignCatalog::_section(std::shared_ptr<const AssetBundle> bundle, const char* path,
                                                      const char* kind, CatalogRowDecoder<Row> decodeRow) {
  try {
    // The read runs on a worker, so the six overlap; the decoding runs here as each arrives.
    auto reading = toolkit::runOnWorker(std::string("catalog ") + kind, [bundle, key = std::string(path)] {
      return (bundle ? bundle : rootAssetBundle())->loadString(key);
    });
    // An exception from the read surfaces at this await, and the handlers below turn it into a log
    // line.
    const std::string text = co_await std::move(reading);
    co_return decodeCatalogFile<Row>(text, kind, decodeRow);
  } catch (const std::exception& e) {
    catalog_detail::logCatalogLine(std::string("Design catalog: ") + path + " could not be read: " + e.what());
  } catch (...) {
    catalog_detail::logCatalogLine(std::string("Design catalog: ") + path + " could not be read: unknown error");
  }
  // Reached from both handlers. Returning an empty file instead of rethrowing keeps one bad
  // section from stopping the other five.
  co_return CatalogFile<Row>::empty();
}

QCoro::Task<bool> DesignCatalog::_load(std::shared_ptr<State> state) {
  const std::shared_ptr<const AssetBundle> bundle = state->bundle;
  // Started in this order; each runs on its own until awaited below.
  auto fonts = _section<FontFamilyMeta>(bundle, "assets/catalog/fonts.json", "fonts", &FontFamilyMeta::fromJson);
  auto typography = _section<TypographyRecipe>(bundle, "assets/catalog/typography_recipes.json", "typographyRecipes",
                                               &TypographyRecipe::fromJson);
  auto palettes = _section<PaletteRecipe>(bundle, "assets/catalog/palettes.json", "palettes", &PaletteRecipe::fromJson);
  auto textStyles =
      _section<TextStylePreset>(bundle, "assets/catalog/text_styles.json", "textStyles", &TextStylePreset::fromJson);
  auto fontSets = _section<FontSetRecipe>(bundle, "assets/catalog/font_sets.json", "fontSets", &FontSetRecipe::fromJson);
  auto styleCombos =
      _section<StyleComboRecipe>(bundle, "assets/catalog/style_combos.json", "styleCombos", &StyleComboRecipe::fromJson);
  // The awaits are in sequence but the reads already overlap, so the order here does not add up
  // the waiting times. A section that finishes early simply holds its result.
  const CatalogFile<FontFamilyMeta> fontFile = co_await std::move(fonts);
  const CatalogFile<TypographyRecipe> typographyFile = co_await std::move(typography);
  const CatalogFile<PaletteRecipe> paletteFile = co_await std::move(palettes);
  const CatalogFile<TextStylePreset> textStyleFile = co_await std::move(textStyles);
  const CatalogFile<FontSetRecipe> fontSetFile = co_await std::move(fontSets);
  const CatalogFile<StyleComboRecipe> styleComboFile = co_await std::move(styleCombos);
  // Installed in one step: a reader sees the empty catalog or the whole one.
  state->fonts = fontFile.items;
  state->typographyRecipes = typographyFile.items;
  state->palettes = paletteFile.items;
  state->textStyles = textStyleFile.items;
  state->fontSets = fontSetFile.items;
  state->styleCombos = styleComboFile.items;
  // Set even when sections came back empty: it says that loading has ended, not that each file was
  // read.
  state->loaded = true;
  co_return true;
}

}  // namespace kestrune
