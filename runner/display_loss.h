#pragma once
// A lost display ends the program the way it ends any Qt program on X11: the X11 platform
// says that the connection broke, and the process exits with status 1. Qt's own path there
// calls exit() from whichever thread met the broken connection (the engine's render thread
// draws through its own connection too), and the libraries' teardown then runs under the
// threads that still draw: the process ended with a segmentation fault instead. Here the
// process ends at once after the message, without that teardown. What is on the disk stays
// as it was: the stores and the autosave copy are written whole or not at all.
#include <string_view>

namespace vellicor {

// Watches Qt's messages for the X11 platform's report of a broken connection (once per
// process; later calls do nothing). Messages go on to the handler that was there before.
void endOnLostDisplay();

// Whether `message` is the X11 platform's report that its connection to the server broke.
bool reportsLostDisplay(std::string_view message);

}  // namespace vellicor
