#pragma once
// Crash records of the first instance: when the process dies of a fault signal, an abort or
// a pure virtual call, a small JSON file "last_crash.json" is left in the diagnostics folder
// (kind, code, time, thread, display adapters, faulting address, up to 16 stack frames).
// Everything the handlers need is prepared at installation, so writing a record allocates
// nothing and makes only system calls. "session_end.json" notes that the session ended.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vellicor {

// Creates the diagnostics folder (kestrune::NativeCrashReport::diagnosticsFolder()), collects
// the adapter list and the module table and installs the handlers for SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT and the pure-call hook. Without a folder, records stay off and
// the system's default handling stays. Call once, early, on the main thread.
void installCrashHandlers();

// Reads the loaded modules again (after plug-ins and engines were loaded), so that their
// frames are named. Call from the main thread; a crash during the call sees either table.
void refreshCrashModuleTable();

// Writes "session_end.json" with "logoff" or "shutdown" when records are on.
void writeSessionEnd(bool logoff);

// Whether logind has announced a shutdown or reboot (a file under `runDir`).
bool shutdownAnnounced(const std::string& runDir = "/run/systemd/shutdown");

// The display adapters as the record's JSON array, read from a DRM class folder (normally
// "/sys/class/drm"): at most 3 cards in name order, virtual and software devices left out,
// "[]" when none or when the text would not stay below 512 bytes.
std::string collectGpuList(const std::string& drmClassDir = "/sys/class/drm");

// Whether handlers are armed (a folder exists and installation ran).
bool crashRecordsArmed();

}  // namespace vellicor
