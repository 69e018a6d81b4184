#pragma once
// The window state kept in the preferences. The executable keeps position, size and
// maximized itself; this side reads them, restores full screen once the window has been
// shown, and stores the full-screen state after every resize, maximize and full-screen
// change of the window.
#include <QCoroTask>

#include <optional>

#include "app/services/platform/mode_preferences.h"

namespace kestrune {

struct SavedWindowSize {
  double width = 0;
  double height = 0;
  bool operator==(const SavedWindowSize&) const = default;
};

struct SavedWindowState {
  // Present only when both the width and the height are stored.
  std::optional<SavedWindowSize> size;
  bool maximized = true;
  bool fullScreen = false;
  bool operator==(const SavedWindowState&) const = default;
};

inline constexpr const char* kWindowWidthKey = "kestrune_window_width";
inline constexpr const char* kWindowHeightKey = "kestrune_window_height";
inline constexpr const char* kWindowMaximizedKey = "kestrune_window_maximized";
inline constexpr const char* kWindowFullScreenKey = "kestrune_window_fullscreen";

class WindowStateService {
 public:
  static WindowStateService& instance();

  QCoro::Task<SavedWindowState> load() const;
  // Switches the window to full screen when the saved state was.
  QCoro::Task<void> applyFullScreenRestore(SavedWindowState saved) const;
  // Listens to the window from now on (once; later calls do nothing).
  void startTracking();
  bool tracking() const { return listener_ != 0; }
  // Stores the window's full-screen state; a failure is logged and leaves the stored value.
  void saveSafely() const;

  // Forgets the listener (tests install a new window each time).
  void resetForTesting();

 private:
  int listener_ = 0;
};

// Whether the compact interface is used at launch: `on` and `off` decide alone; `auto` is
// compact only for a window that is neither maximized nor full screen and whose saved width
// (1280 when none) is below 1100.
bool resolveCompactAtLaunch(bool maximizedOrFullScreen, CompactModePreference preference,
                            std::optional<double> savedWidth);

}  // namespace kestrune
