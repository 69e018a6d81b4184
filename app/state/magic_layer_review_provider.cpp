/*
 * Defines the provider whose factory builds a MagicLayerReviewNotifier without using the Ref.
 */
#include "app/state/magic_layer_review_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<MagicLayerReviewNotifier> magicLayerReviewProvider(
    [](toolkit::Ref&) { return std::make_unique<MagicLayerReviewNotifier>(); }, "magicLayerReview");

}  // namespace kestrune
