#include "app/generators/corner_art/corner_art_catalog.h"

#include <memory>
#include <vector>

#include "app/generators/corner_art/arts/signature_art.h"
#include "app/generators/corner_art/arts/soft_glow_art.h"
#include "app/generators/corner_art/arts/swoosh_art.h"

namespace kestrune {

const InsertionOrderedMap<std::string, CornerArtPtr>& CornerArtCatalog::defaultsByToken() {
  static const InsertionOrderedMap<std::string, CornerArtPtr> map = [] {
    const std::vector<CornerArtPtr> defaults{
        std::make_shared<const SwooshArt>(),
        std::make_shared<const SoftGlowArt>(),
        std::make_shared<const SignatureArt>(),
    };
    InsertionOrderedMap<std::string, CornerArtPtr> byToken;
    for (const CornerArtPtr& art : defaults) byToken[art->schema().token()] = art;
    return byToken;
  }();
  return map;
}

}  // namespace kestrune
