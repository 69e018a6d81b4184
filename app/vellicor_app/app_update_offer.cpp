/*
 * Defines the application's single update-offer provider, which starts out with no offer.
 */
#include "app/vellicor_app/app_update_offer.h"

namespace kestrune {

const toolkit::StateProvider<std::optional<AppUpdateOffer>> appUpdateProvider(std::optional<AppUpdateOffer>{},
                                                                              "appUpdate");

}  // namespace kestrune
