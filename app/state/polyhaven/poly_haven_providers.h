#pragma once
// The public HDRI library's client of the application state (made with the application
// version, closed with the container), its HDRI listing and the HDRI browser's filter.
#include <memory>
#include <vector>

#include "app/online/polyhaven/poly_haven_catalog.h"
#include "app/online/polyhaven/poly_haven_client.h"
#include "toolkit/state/async_value.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

extern const toolkit::Provider<std::shared_ptr<PolyHavenClient>> polyHavenClientProvider;

// Loading, then the listing (cached) or the error; `retry` loads again.
class PolyHavenHdrisNotifier : public toolkit::StateNotifier<toolkit::AsyncValue<std::vector<PolyHavenAsset>>> {
 public:
  explicit PolyHavenHdrisNotifier(std::shared_ptr<PolyHavenClient> client);
  ~PolyHavenHdrisNotifier() override;
  void retry();

 private:
  void start();
  std::shared_ptr<PolyHavenClient> client_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int generation_ = 0;
};

extern const toolkit::StateNotifierProvider<PolyHavenHdrisNotifier> polyHavenHdrisProvider;
extern const toolkit::StateNotifierProvider<HdriBrowserFilterNotifier> hdriBrowserFilterProvider;

}  // namespace kestrune
