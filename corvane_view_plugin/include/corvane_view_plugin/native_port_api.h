#pragma once
// The native-port interface a client runtime hands to the plug-in's "initDartApi":
// the channel argument is the address of one of these records. Posting must be safe
// from any thread; the plug-in posts frame ticks to a port from its pacing thread.
#include <cstdint>

extern "C" {

#define CORVANE_NATIVE_PORT_API_MAJOR 2

struct CorvaneNativePortApi {
  int32_t majorVersion;  // must be CORVANE_NATIVE_PORT_API_MAJOR
  int32_t minorVersion;  // any
  // Posts one 64-bit integer message to `port`; false when the port is closed.
  bool (*postInt64)(int64_t port, int64_t value);
};
}
