#pragma once
// Whether the program checks for updates on its own: true from the start, then the stored
// preference "kestrune_settings_update_auto_check" once it has been read.
#include "toolkit/state/provider_container.h"

namespace kestrune {

inline constexpr const char* kUpdateAutoCheckPreference = "kestrune_settings_update_auto_check";

class UpdateAutoCheckNotifier : public toolkit::StateNotifier<bool> {
 public:
  // Reads the process-wide preferences once, on the next turn of the event loop; a stored
  // value that differs is taken while the notifier is still in use. Read failures are ignored.
  UpdateAutoCheckNotifier();
  ~UpdateAutoCheckNotifier() override;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<UpdateAutoCheckNotifier> updateAutoCheckProvider;

}  // namespace kestrune
