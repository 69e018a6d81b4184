/*
 * Derives what an account may see from its community roles. CommunityRolesNotifier asks the
 * service for the roles whenever the account state changes, and roleFlag narrows the result to
 * single flags. The remaining providers form a chain: the flags decide whether previews are
 * allowed, that decides the effective region preview, and that decides the content language. Each
 * link watches the one before it, so a role change travels through to the locale.
 */
#include "app/state/community/community_providers.h"

#include "app/core/log.h"
#include "app/online/account/auth_service.h"
#include "app/online/community/community_service.h"
#include "toolkit/async/detach.h"

namespace kestrune {

namespace {
const Log& log() {
  static const Log l("community");
  return l;
}
}  // namespace

CommunityRolesNotifier::CommunityRolesNotifier(toolkit::Ref& ref)
    : StateNotifier(toolkit::AsyncValue<CommunityRoles>::loading()), container_(&ref.container()) {
  ref.listen(authProvider, [this](const toolkit::AsyncValue<AuthState>&) { recompute(); });
  recompute();
}

// A running request may outlive the notifier. It shares this flag and tests it before touching
// self.
CommunityRolesNotifier::~CommunityRolesNotifier() { *alive_ = false; }

void CommunityRolesNotifier::recompute() {
  // Raised before the sign-in check, so signing out also invalidates a pending request. If request
  // 1 is still running when a change starts request 2, the late answer of 1 no longer matches and
  // is dropped.
  const int generation = ++generation_;
  if (!isSignedIn(container_->read(authProvider))) {
    setState(toolkit::AsyncValue<CommunityRoles>::data(CommunityRoles::none()));
    return;
  }
  setState(state().reloading());
  // Everything is passed as a parameter and nothing is captured: parameters are copied into the
  // coroutine frame, while captures would live in the lambda object, which is gone once recompute
  // returns.
  auto ask = [](CommunityRolesNotifier* self, std::shared_ptr<bool> alive, int generation,
                std::shared_ptr<CommunityService> service) -> QCoro::Task<void> {
    CommunityRoles roles;
    try {
      auto asking = service->getMyRoles();
      roles = co_await std::move(asking);
    } catch (const std::exception& e) {
      log().debug(std::string("community: role check failed: ") + e.what());
      roles = CommunityRoles::none();
    }
    // The order matters: alive must be tested first, since self may already be destroyed.
    if (*alive && self->mounted() && self->generation_ == generation) {
      self->setState(toolkit::AsyncValue<CommunityRoles>::data(roles));
    }
  };
  toolkit::detach(ask(this, alive_, generation, container_->read(communityServiceProvider)), "community roles");
}

const toolkit::StateNotifierProvider<CommunityRolesNotifier> communityRolesProvider(
    [](toolkit::Ref& ref) { return std::make_unique<CommunityRolesNotifier>(ref); }, "communityRoles");

namespace {
// Keeps the loading or error status of the roles and carries over the flag's last known value, if
// there is one.
toolkit::AsyncValue<bool> roleFlag(const toolkit::AsyncValue<CommunityRoles>& roles, bool CommunityRoles::*flag) {
  std::optional<bool> value;
  if (roles.value()) value = (*roles.value()).*flag;
  if (roles.isLoading()) {
    return value ? toolkit::AsyncValue<bool>::data(*value).reloading() : toolkit::AsyncValue<bool>::loading();
  }
  if (roles.hasError()) {
    auto failed = value ? toolkit::AsyncValue<bool>::data(*value) : toolkit::AsyncValue<bool>::loading();
    return failed.failed(*roles.error());
  }
  // Reached when the roles are neither loading nor failed.
  return toolkit::AsyncValue<bool>::data(value.value_or(false));
}
}  // namespace

const toolkit::Provider<toolkit::AsyncValue<bool>> templatePublisherProvider(
    [](toolkit::Ref& ref) { return roleFlag(ref.watch(communityRolesProvider), &CommunityRoles::publisher); },
    "templatePublisher");

const toolkit::Provider<toolkit::AsyncValue<bool>> accountAdminProvider(
    [](toolkit::Ref& ref) { return roleFlag(ref.watch(communityRolesProvider), &CommunityRoles::admin); },
    "accountAdmin");

const toolkit::Provider<bool> canPreviewRegionProvider(
    [](toolkit::Ref& ref) {
      // Both flags are read before they are combined; inside the || an admin's publisher flag
      // would not be watched.
      const bool admin = ref.watch(accountAdminProvider).valueOr(false);
      const bool publisher = ref.watch(templatePublisherProvider).valueOr(false);
      return admin || publisher;
    },
    "canPreviewRegion");

const toolkit::Provider<RegionPreview> effectiveRegionPreviewProvider(
    [](toolkit::Ref& ref) {
      // The chosen preview is watched only while allowed. When permission changes, this provider
      // runs again and picks the choice up or drops it.
      if (!ref.watch(canPreviewRegionProvider)) return RegionPreview::off;
      return ref.watch(regionPreviewProvider);
    },
    "effectiveRegionPreview");

const toolkit::Provider<std::string> contentLocaleProvider(
    [](toolkit::Ref& ref) -> std::string {
      switch (ref.watch(effectiveRegionPreviewProvider)) {
        case RegionPreview::international:
          return "en";
        case RegionPreview::vietnam:
          return "vi";
        case RegionPreview::off:
          break;
      }
      return ref.watch(backendLocaleProvider);
    },
    "contentLocale");

}  // namespace kestrune
