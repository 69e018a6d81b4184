/*
 * Checks that the resolver set by installBackendContentLocale follows the container's content
 * locale, with the application language set to "vi" and the region preview switched between two
 * values.
 */
#include "app/vellicor_app/app_entry.h"

#include <gtest/gtest.h>

#include "app/core/app_language.h"
#include "app/core/localization.h"
#include "app/online/account/backend_config.h"
#include "app/state/community/community_providers.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {
namespace {

TEST(AppEntry, CatalogRequestsTakeTheContentLocaleOfTheContainer) {
  LocalizationService::install({std::make_shared<const nlohmann::json>(nlohmann::json::object()), "vi"});
  toolkit::ProviderContainer container;
  container.overrideWith(accountAdminProvider, [](toolkit::Ref&) { return toolkit::AsyncValue<bool>::data(true); });
  container.overrideWith(templatePublisherProvider,
                         [](toolkit::Ref&) { return toolkit::AsyncValue<bool>::data(false); });
  installBackendContentLocale(container);
  container.notifier(regionPreviewProvider).setState(RegionPreview::international);
  // "en" differs from the installed language, so it can only come from the content locale;
  // stockSearch, asked in the same state, still gets "vi".
  EXPECT_EQ(backendLanguageFor("templatesFeed"), "en");
  EXPECT_EQ(backendLanguageFor("stockSearch"), "vi");
  container.notifier(regionPreviewProvider).setState(RegionPreview::vietnam);
  EXPECT_EQ(backendLanguageFor("elementsGet"), "vi");
  // The resolver points at the local container, so it is removed before that goes; the language is
  // global and is put back too.
  setBackendContentLocaleResolver(nullptr);
  LocalizationService::install({std::make_shared<const nlohmann::json>(nlohmann::json::object()), "en"});
}

}  // namespace
}  // namespace kestrune
