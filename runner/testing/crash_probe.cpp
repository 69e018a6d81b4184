// A small program that installs the crash handlers and then dies the way its argument asks,
// so that the crash records can be checked from outside the dying process.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runner/services/crash_records.h"

namespace {

struct Base {
  virtual ~Base();
  virtual void draw() = 0;
};

// Called through a volatile pointer, so that the call below goes through the object's table.
void (*volatile gDuringDestruction)(Base*) = nullptr;

Base::~Base() {
  if (gDuringDestruction) gDuringDestruction(this);
}

__attribute__((noinline)) void drawIt(Base* base) { base->draw(); }

struct Derived : Base {
  void draw() override {}
};

__attribute__((noinline)) void writeToLowAddress() {
  volatile int* low = reinterpret_cast<volatile int*>(std::uintptr_t{0x10});
  *low = 1;
}

std::atomic<bool> gGo{false};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  vellicor::installCrashHandlers();
  const char* mode = argv[1];
  if (std::strcmp(mode, "armed") == 0) return vellicor::crashRecordsArmed() ? 0 : 1;
  if (std::strcmp(mode, "write-low") == 0) writeToLowAddress();
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "pure-call") == 0) {
    gDuringDestruction = &drawIt;
    delete static_cast<Base*>(new Derived);
  }
  if (std::strcmp(mode, "two-threads") == 0) {
    std::thread first([] {
      while (!gGo.load()) {
      }
      writeToLowAddress();
    });
    std::thread second([] {
      while (!gGo.load()) {
      }
      writeToLowAddress();
    });
    gGo.store(true);
    first.join();
    second.join();
  }
  if (std::strcmp(mode, "session-end") == 0) {
    vellicor::writeSessionEnd(argc > 2 && std::strcmp(argv[2], "logoff") == 0);
    return 0;
  }
  return 65;
}
