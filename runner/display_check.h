#pragma once
// Whether Qt will be able to open the display, asked before the application object is
// made: Qt's X11 platform ends the process with an abort when it cannot connect.
#include <optional>
#include <string>

namespace vellicor {

// Nothing when the display looks usable (or the platform is not X11); otherwise the
// reason, for one line on standard error. `platformArgument` is the value of a
// "-platform" option on the command line, if any.
std::optional<std::string> displayProblem(const std::string& platformArgument = {});

}  // namespace vellicor
