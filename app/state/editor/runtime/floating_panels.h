#pragma once
// Closing a floating panel by its id from code below the user interface. The interface
// binds its panel kit's close operation here when it starts; until then no panel can be
// open, and closing one does nothing.
#include <functional>
#include <string>

namespace kestrune {

using FloatingPanelCloser = std::function<void(const std::string& panelId)>;

// Replaces the bound closer (an empty one unbinds it).
void setFloatingPanelCloser(FloatingPanelCloser closer);

// Closes the panel with that id when one is open; nothing otherwise.
void closeFloatingPanel(const std::string& panelId);

}  // namespace kestrune
