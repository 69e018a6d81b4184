#pragma once
// The process entry: single instance, argument routing, the main window and the event
// loop. Returns the exit code: 0 after a normal end or after handing the arguments to a
// running instance, 1 when there is no display or the main window cannot be created.
namespace vellicor {

int runVellicor(int argc, char** argv);

}  // namespace vellicor
