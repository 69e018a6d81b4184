#pragma once
// The signed-in account's community roles and what they allow: region previews of the
// catalog, and the content language that follows from them.
#include <memory>
#include <string>

#include "app/core/app_language.h"
#include "app/online/community/community_models.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

// Follows the account: no roles (and no backend call) unless signed in; otherwise the
// roles from "getMyRoles", asked again at every change of the account state. While asking
// again the previous roles are kept; a failed check is logged and means no roles.
class CommunityRolesNotifier : public toolkit::StateNotifier<toolkit::AsyncValue<CommunityRoles>> {
 public:
  explicit CommunityRolesNotifier(toolkit::Ref& ref);
  ~CommunityRolesNotifier() override;

 private:
  void recompute();
  toolkit::ProviderContainer* container_;
  int generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<CommunityRolesNotifier> communityRolesProvider;
extern const toolkit::Provider<toolkit::AsyncValue<bool>> templatePublisherProvider;
extern const toolkit::Provider<toolkit::AsyncValue<bool>> accountAdminProvider;

// True when the account is an admin or a template publisher (while a role is loading or
// failed, its last known value counts; false when there is none).
extern const toolkit::Provider<bool> canPreviewRegionProvider;
// The chosen region preview while previews are allowed, else off.
extern const toolkit::Provider<RegionPreview> effectiveRegionPreviewProvider;
// "en" while previewing the international catalog, "vi" for Vietnam, else the backend
// locale of the application language.
extern const toolkit::Provider<std::string> contentLocaleProvider;

}  // namespace kestrune
