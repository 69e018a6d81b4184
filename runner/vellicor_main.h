#pragma once
// The process entry: single instance, argument routing, the main window and the event
// loop. Returns the exit code: 0 after a normal end or after handing the arguments to a
// running instance, 1 when there is no display or the main window cannot be created.
#include <memory>

#include "runner/launch_arguments.h"

namespace vellicor {

class ViewWindow;

int runVellicor(int argc, char** argv);

// Names the application "Vellicor" of the organization "Halvorn" (the names its settings and
// folders are found under) and its desktop entry "vellicor".
void nameApplication();

// The program's main window as the process entry opens it, once the application object
// exists: the application's name "Vellicor" and organization "Halvorn" (which name its
// folders), no quitting with the last window, the media workers' hooks, the window titled
// "Vellicor" at (10, 10) sized 1280x800 (maximized when the placement saved in the user's
// config folder says so), ending the event loop when it ends, and the link router's main
// window. None when the window cannot be created.
std::unique_ptr<ViewWindow> openMainWindow(const LaunchArguments& arguments);

}  // namespace vellicor
