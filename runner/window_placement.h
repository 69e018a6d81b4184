#pragma once
// The main window's own record of where it was: the normal (restored) rectangle and
// whether it was maximized, kept in an INI file in the user's config folder and put back
// before the window is first shown. Failures end an operation silently.
#include <QRect>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace vellicor {

// What the record holds; a value that is missing or not an integer is absent.
struct SavedPlacement {
  std::optional<int> x, y, width, height, maximized;
  bool operator==(const SavedPlacement&) const = default;
};

struct MonitorArea {
  QRect bounds;
  QRect workArea;
  double dpiScale = 1.0;  // logical DPI / 96
};

struct PlacementDecision {
  bool startMaximized = true;
  std::optional<QRect> geometry;  // nothing: the window keeps its default rectangle
  bool operator==(const PlacementDecision&) const = default;
};

// Where the window goes. Maximized unless the record says 0 (no record: maximized). The
// rectangle, when whole and of positive size, keeps its place on the monitor it overlaps
// most, its size clamped to that monitor's work area and then raised to 960 x 640 scaled
// by the monitor's DPI (the minimum wins); on no monitor, it is centred on the primary
// monitor's work area.
PlacementDecision decidePlacement(const SavedPlacement& saved, const std::vector<MonitorArea>& monitors,
                                  std::size_t primaryIndex);

// The monitors Qt knows, the primary one's index through `primaryIndex`.
std::vector<MonitorArea> connectedMonitors(std::size_t* primaryIndex);

class PlacementStore {
 public:
  explicit PlacementStore(std::filesystem::path file);
  // "window_placement.ini" in the user's config folder.
  static std::filesystem::path defaultFile();

  const std::filesystem::path& file() const { return file_; }
  SavedPlacement read() const;
  // Writes X, Y, Width, Height and Maximized; false when nothing could be written.
  bool write(const QRect& normal, bool maximized) const;

 private:
  std::filesystem::path file_;
};

// Applies the record to `window` (not shown yet) and answers whether it starts maximized.
bool restoreWindowPlacement(QWidget* window, const PlacementStore& store);
// Records `window`'s normal rectangle and maximized state.
void saveWindowPlacement(QWidget* window, const PlacementStore& store);

}  // namespace vellicor
