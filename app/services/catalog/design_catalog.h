#pragma once
// The design catalog: the font families, typography recipes, palettes, text styles, font
// sets and style combos shipped in assets/catalog/, loaded once at start-up and held for the
// rest of the process. Loading never fails: what cannot be read is logged and left out.
#include <QCoroTask>

#include <memory>

#include "app/core/shared_list.h"
#include "app/services/catalog/catalog_json.h"
#include "app/services/catalog/font_family_meta.h"
#include "app/services/catalog/palette_recipe.h"
#include "app/services/catalog/style_recipes.h"
#include "app/services/catalog/text_style_preset.h"
#include "app/services/catalog/typography_recipe.h"

namespace kestrune {

class AssetBundle;

// Use on the UI thread.
class DesignCatalog {
 public:
  // Completes once the catalog is installed. The first call starts the load; later calls
  // share it.
  static QCoro::Task<void> ensureLoaded();
  // True once installed, for the rest of the process.
  static bool isLoaded();

  // The sections in file order; empty until installed.
  static const SharedList<FontFamilyMeta>& fonts();
  static const SharedList<TypographyRecipe>& typographyRecipes();
  static const SharedList<PaletteRecipe>& palettes();
  static const SharedList<TextStylePreset>& textStyles();
  static const SharedList<FontSetRecipe>& fontSets();
  static const SharedList<StyleComboRecipe>& styleCombos();

  // Tests: forgets the catalog; the next load reads `bundle` (the application's when null).
  static void resetForTesting(std::shared_ptr<const AssetBundle> bundle = nullptr);

 private:
  struct State;
  static std::shared_ptr<State>& _state();
  static QCoro::Task<bool> _load(std::shared_ptr<State> state);
  template <typename Row>
  static QCoro::Task<CatalogFile<Row>> _section(std::shared_ptr<const AssetBundle> bundle, const char* path,
                                                const char* kind, CatalogRowDecoder<Row> decodeRow);
};

}  // namespace kestrune
