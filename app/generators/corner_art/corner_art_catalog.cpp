/*
 * Builds the table that ties each kind's schema token to a default instance of that kind. The key
 * is read from the instance's own schema, so it cannot differ from the token the kind writes into
 * recipes.
 */
#include "app/generators/corner_art/corner_art_catalog.h"

#include <memory>
#include <vector>

#include "app/generators/corner_art/arts/award_badge_art.h"
#include "app/generators/corner_art/arts/corner_blob.h"
#include "app/generators/corner_art/arts/dot_field_art.h"
#include "app/generators/corner_art/arts/flame_art.h"
#include "app/generators/corner_art/arts/picture_frame_art.h"
#include "app/generators/corner_art/arts/ripples_art.h"
#include "app/generators/corner_art/arts/signature_art.h"
#include "app/generators/corner_art/arts/soft_glow_art.h"
#include "app/generators/corner_art/arts/speckles_art.h"
#include "app/generators/corner_art/arts/swoosh_art.h"
#include "app/generators/corner_art/arts/tree_art.h"
#include "app/generators/corner_art/arts/wave_art.h"

namespace kestrune {

// The lambda fills the static on the first call; later calls return the same map.
const InsertionOrderedMap<std::string, CornerArtPtr>& CornerArtCatalog::defaultsByToken() {
  static const InsertionOrderedMap<std::string, CornerArtPtr> map = [] {
    // The order of this list is the catalog order, because the map keeps the order of insertion.
    const std::vector<CornerArtPtr> defaults{
        std::make_shared<const CornerBlobArt>(),
        std::make_shared<const RipplesArt>(),
        std::make_shared<const DotFieldArt>(),
        std::make_shared<const SwooshArt>(),
        std::make_shared<const SoftGlowArt>(),
        std::make_shared<const SignatureArt>(),
        std::make_shared<const SpecklesArt>(),
        std::make_shared<const AwardBadgeArt>(),
        std::make_shared<const WaveArt>(),
        std::make_shared<const FlameArt>(),
        std::make_shared<const PictureFrameArt>(),
        std::make_shared<const TreeArt>(),
    };
    InsertionOrderedMap<std::string, CornerArtPtr> byToken;
    // Tokens have to be unique: of two kinds with one token, the later art would replace the
    // earlier.
    for (const CornerArtPtr& art : defaults) byToken[art->schema().token()] = art;
    return byToken;
  }();
  return map;
}

}  // namespace kestrune
