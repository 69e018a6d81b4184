/*
 * Defines the provider whose notifier starts with no crop waiting for confirmation.
 */
#include "app/state/crop_confirmation_provider.h"

namespace kestrune {

const toolkit::StateNotifierProvider<CropConfirmationNotifier> cropConfirmationProvider(
    [](toolkit::Ref&) { return std::make_unique<CropConfirmationNotifier>(); }, "cropConfirmation");

}  // namespace kestrune
