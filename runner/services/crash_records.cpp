/*
 * Collects what a crash record needs while the process is healthy, then writes that record as JSON
 * from inside a signal handler. installCrashHandlers fills the paths, the adapter list and a
 * module table before it installs the handlers; refreshCrashModuleTable swaps in a newer table
 * later. The fault handler, the abort handler and the pure-call hook meet in writeCrashRecord,
 * which claims gCrashState, grows the text in gText and writes closed copies of it through gCopy.
 * The adapter and module scans allocate, so they must stay out of the handlers' path.
 */
#include "runner/services/crash_records.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/native_crash_report.h"

namespace vellicor {

namespace {

// ---- fixed buffers, filled at installation -------------------------------------------

constexpr std::size_t kPathCapacity = 4096;
constexpr std::size_t kGpuCapacity = 512;
// A location takes at most 148 characters: 127 of name, "+0x", 16 digits and two quotes. Sixteen
// with commas stay below 2400 bytes and so fit beside an adapter list of up to 511.
constexpr std::size_t kMaxFrames = 16;

char gCrashPath[kPathCapacity] = {};    // .../last_crash.json; empty: records off
char gSessionPath[kPathCapacity] = {};  // .../session_end.json
char gGpuList[kGpuCapacity] = "[]";

// 0 armed, 1 a record is being written, 2 written: only the first crash writes.
std::atomic<int> gCrashState{0};
// Stored as the last step of installation, so true means the handlers are in place.
std::atomic<bool> gArmed{false};

// A text buffer of 4096 bytes: appending cuts what does not fit, the length stays below 4096.
class CrashText {
 public:
  static constexpr std::size_t kCapacity = 4096;

  void clear() {
    length_ = 0;
    text_[0] = '\0';
  }
  std::size_t length() const { return length_; }
  const char* data() const { return text_; }
  void truncate(std::size_t length) {
    if (length < length_) length_ = length;
    text_[length_] = '\0';
  }

  void append(const char* text) {
    while (*text && length_ < kCapacity - 1) text_[length_++] = *text++;
    text_[length_] = '\0';
  }
  void append(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count && length_ < kCapacity - 1; ++i) text_[length_++] = text[i];
    text_[length_] = '\0';
  }
  // Digits come out lowest first and are appended in reverse: 507 is stored as 7, 0, 5. A 64-bit
  // value has at most 20 digits.
  void appendDecimal(std::uint64_t value) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n) append(&digits[--n], 1);
  }
  void appendSigned(std::int64_t value) {
    if (value < 0) {
      append("-");
      // Negating value + 1 and adding the 1 back as unsigned avoids overflow for the smallest
      // int64_t; -5 becomes 4, then 5.
      appendDecimal(static_cast<std::uint64_t>(-(value + 1)) + 1);
    } else {
      appendDecimal(static_cast<std::uint64_t>(value));
    }
  }
  // Hexadecimal digits without "0x", at least `minDigits` of them.
  void appendHex(std::uint64_t value, int minDigits, bool upper) {
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[16];
    int n = 0;
    do {
      digits[n++] = alphabet[value & 0xF];
      value >>= 4;
    } while (value);
    while (n < minDigits && n < 16) digits[n++] = '0';
    while (n) append(&digits[--n], 1);
  }

 private:
  char text_[kCapacity] = {};
  std::size_t length_ = 0;
};

// gText stays open while a record grows, and gCopy receives the closed form. Both are static, so
// they cost the handler no heap and no stack; the thread that moved gCrashState from 0 to 1 is the
// one that may touch them.
CrashText gText;
CrashText gCopy;

// ---- module table ----------------------------------------------------------------------

struct ModuleRange {
  // One loaded segment, start included and end excluded. All segments of a module share its base,
  // so an offset does not depend on which of them holds the address.
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uintptr_t base = 0;
  char name[128] = {};  // file name, JSON-escaped
};

constexpr std::size_t kMaxModuleRanges = 512;
struct ModuleTable {
  std::array<ModuleRange, kMaxModuleRanges> ranges;
  std::size_t count = 0;
};
// Handlers read the table named by gActiveTable while a refresh fills the other one.
ModuleTable gModuleTables[2];
std::atomic<int> gActiveTable{0};

// The module's file name, with what JSON cannot carry inside a string escaped or dropped.
void escapedFileName(const char* path, char* out, std::size_t capacity) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  std::size_t n = 0;
  // A pass can add two characters, so the test keeps room for an escape pair and the terminator; a
  // long name is cut without splitting an escape.
  for (const char* p = name; *p && n + 2 < capacity; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out[n++] = '\\';
      out[n++] = static_cast<char>(c);
    } else if (c < 0x20) {
      out[n++] = '?';
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = '\0';
}

// Called by dl_iterate_phdr for each module; returning 0 keeps the iteration going. Segments
// beyond the table's capacity are left out, and addresses in them are then printed with "?".
int collectModule(dl_phdr_info* info, std::size_t, void* data) {
  auto* table = static_cast<ModuleTable*>(data);
  std::string path = info->dlpi_name ? info->dlpi_name : "";
  if (path.empty()) {
    // The executable itself carries no name in the list.
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (path.empty()) path = "Vellicor";
  }
  for (int i = 0; i < info->dlpi_phnum && table->count < kMaxModuleRanges; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    ModuleRange& range = table->ranges[table->count++];
    range.start = info->dlpi_addr + header.p_vaddr;
    range.end = range.start + header.p_memsz;
    range.base = info->dlpi_addr;
    escapedFileName(path.c_str(), range.name, sizeof range.name);
  }
  return 0;
}

// "module+0xoffset" between double quotes; "?" and the absolute address when no module holds it.
void appendCodeLocation(CrashText& text, std::uintptr_t address) {
  const ModuleTable& table = gModuleTables[gActiveTable.load(std::memory_order_acquire)];
  text.append("\"");
  const ModuleRange* found = nullptr;
  for (std::size_t i = 0; i < table.count; ++i) {
    if (address >= table.ranges[i].start && address < table.ranges[i].end) {
      found = &table.ranges[i];
      break;
    }
  }
  if (found) {
    text.append(found->name);
    text.append("+0x");
    // With base 0x7f0000000000, address 0x7f0000001234 gives "+0x1234", which does not change when
    // the module is loaded elsewhere.
    text.appendHex(address - found->base, 1, false);
  } else {
    text.append("?+0x");
    text.appendHex(address, 1, false);
  }
  text.append("\"");
}

// ---- writing -----------------------------------------------------------------------------

void writeFile(const char* path, const char* bytes, std::size_t length) {
  if (!path[0]) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < length) {
    // A write may take only part of the bytes or be interrupted, so the loop resumes at the first
    // unwritten byte; another failure leaves the file as far as it got.
    const ssize_t n = ::write(fd, bytes + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
}

// Closes the JSON in a copy, so that gText can still take more frames. The body is cut to 4093
// characters; the two closing ones make 4095, and the terminator takes the last byte.
void writeClosedCopy() {
  gCopy.clear();
  gCopy.append(gText.data(), gText.length());
  // The closing "]}" always fits: the record's body is cut to leave room for it.
  gCopy.truncate(CrashText::kCapacity - 3);
  gCopy.append("]}");
  writeFile(gCrashPath, gCopy.data(), gCopy.length());
}

// The default value, used for aborts and pure calls, leaves "access", "target" and "at" out of the
// record.
struct FaultDetails {
  bool present = false;  // a fault context exists ("at")
  std::uintptr_t at = 0;
  bool accessViolation = false;
  std::uint64_t access = 0;  // 0 read, 1 write, 8 execution
  std::uintptr_t target = 0;
};

// nanosleep stores the remaining time back in pause, so an interrupted sleep continues instead of
// starting over. ms must stay below 1000, because tv_nsec holds less than a second.
void sleepMilliseconds(long ms) {
  timespec pause{0, ms * 1'000'000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Returns false when records are off or another crash got there first; the caller then
// ends the process its own way. A later crash waits (bounded) for the first record to be
// whole, so that its own end does not cut the first writer short.
__attribute__((noinline)) bool writeCrashRecord(const char* kind, std::uint32_t code, const FaultDetails& fault) {
  if (!gCrashPath[0]) return false;
  // The exchange from 0 to 1 lets one thread through. Others poll up to 5000 times with 1 ms
  // pauses, about five seconds; the bound also ends the wait when the writer itself faults and the
  // state stays at 1.
  int expected = 0;
  if (!gCrashState.compare_exchange_strong(expected, 1)) {
    for (int i = 0; i < 5000 && gCrashState.load() == 1; ++i) sleepMilliseconds(1);
    return false;
  }
  gText.clear();
  gText.append("{\"kind\":\"");
  gText.append(kind);
  gText.append("\",\"code\":\"0x");
  gText.appendHex(code, 8, true);
  gText.append("\",\"time\":");
  gText.appendSigned(static_cast<std::int64_t>(::time(nullptr)));
  gText.append(",\"thread\":");
  gText.appendDecimal(static_cast<std::uint64_t>(::syscall(SYS_gettid)));
  gText.append(",\"gpus\":");
  gText.append(gGpuList);
  if (fault.present) {
    if (fault.accessViolation) {
      gText.append(",\"access\":");
      gText.appendDecimal(fault.access);
      gText.append(",\"target\":\"0x");
      gText.appendHex(fault.target, 1, false);
      gText.append("\"");
    }
    gText.append(",\"at\":");
    appendCodeLocation(gText, fault.at);
  }
  gText.append(",\"stack\":[");
  // A record without frames exists even if the walk below fails.
  writeClosedCopy();

  // More frames are gathered than are kept, because the handler's own frames and the signal frame
  // come before the faulting one and are skipped.
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  // With a fault context, the walk starts at the faulting instruction (the unwinder steps
  // through the signal frame); otherwise the two innermost frames are this function and
  // the handler.
  int first = std::min(count, 2);
  if (fault.present) {
    for (int i = 0; i < count; ++i) {
      const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
      // The address and the one after it both count as the faulting frame: 0x1000 matches 0x1000
      // and 0x1001. Without a match the two innermost frames are skipped instead.
      if (address == fault.at || address == fault.at + 1) {
        first = i;
        break;
      }
    }
  }
  std::size_t written = 0;
  for (int i = first; i < count && written < kMaxFrames; ++i, ++written) {
    if (written) gText.append(",");
    appendCodeLocation(gText, reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  writeClosedCopy();
  // Releases the threads waiting above. The state does not return to 0, so later crashes write
  // nothing.
  gCrashState.store(2);
  return true;
}

// The code Windows gives the same fault, so records read alike on every platform.
std::uint32_t faultCode(int signal, int siCode) {
  switch (signal) {
    case SIGSEGV:
      return 0xC0000005;  // access violation
    case SIGBUS:
      return siCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;  // misalignment, in-page error
    case SIGILL:
      return siCode == ILL_PRVOPC ? 0xC0000096 : 0xC000001D;  // privileged, illegal instruction
    case SIGFPE:
      // An integer division by zero arrives with FPE_INTDIV and becomes 0xC0000094. A siCode
      // outside the list, such as that of a signal sent by kill, shares the value of FPE_FLTINV.
      switch (siCode) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        default: return 0xC0000090;
      }
    default:
      return 0;
  }
}

FaultDetails faultDetails(int signal, const siginfo_t* info, const void* context) {
  FaultDetails fault;
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!uc) return fault;
  fault.present = true;
#if defined(__x86_64__)
  fault.at = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  const auto pageFaultBits = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
  // In the x86 page-fault error code, 0x10 marks an instruction fetch and 0x2 a write. A user-mode
  // write to an unmapped page gives 0x6, hence 1; a fetch gives 8.
  const std::uint64_t access = (pageFaultBits & 0x10) ? 8 : (pageFaultBits & 0x2) ? 1 : 0;
#elif defined(__aarch64__)
  fault.at = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
  const std::uint64_t access = 0;
#else
  const std::uint64_t access = 0;
#endif
  // A positive si_code comes from the kernel. A SIGSEGV sent by kill or raise has zero or less,
  // and its si_addr would not be a fault address.
  if (signal == SIGSEGV && info && info->si_code > 0) {
    fault.accessViolation = true;
    fault.access = access;
    fault.target = reinterpret_cast<std::uintptr_t>(info->si_addr);
  }
  return fault;
}

// Writes the record, then raises the signal again under its default action, so the parent process
// still sees an end by that signal. This also happens when writeCrashRecord returns false.
void onFaultSignal(int signal, siginfo_t* info, void* context) {
  const FaultDetails fault = faultDetails(signal, info, context);
  writeCrashRecord("exception", faultCode(signal, info ? info->si_code : 0), fault);
  // The system's own handling follows: the default action, once this handler returns
  // (the signal is blocked until then).
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

// _exit skips exit handlers and static destructors, which might fail in a broken process. As a
// separate, non-inlined function this is one of the two frames that writeCrashRecord skips.
__attribute__((noinline)) void onAbortSignal(int) {
  writeCrashRecord("abort", 0, FaultDetails{});
  ::_exit(3);
}

char gAlternateStack[64 * 1024];

}  // namespace

// The index is stored after the table is filled, with release order, so a handler's acquire load
// cannot see half-written ranges. Overlapping calls would fill the same table.
void refreshCrashModuleTable() {
  const int next = 1 - gActiveTable.load();
  gModuleTables[next].count = 0;
  ::dl_iterate_phdr(&collectModule, &gModuleTables[next]);
  gActiveTable.store(next, std::memory_order_release);
}

namespace {

std::string readFirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The "=" is part of the match, so a longer key that begins the same way is not taken. A missing
// file or key gives an empty string.
std::string ueventValue(const std::filesystem::path& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// "card2" passes, a connector such as "card2-HDMI-A-1" does not. The sort in collectGpuList relies
// on the rest being digits.
bool isCardName(const std::string& name) {
  if (name.rfind("card", 0) != 0 || name.size() == 4) return false;
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Kernel drivers that render in software or drive no real adapter.
bool isSoftwareDriver(const std::string& driver) {
  static const char* const kSoftware[] = {"vkms", "vgem", "simpledrm", "simplefb", "efifb", "vesafb", "llvmpipe"};
  return std::any_of(std::begin(kSoftware), std::end(kSoftware), [&](const char* s) { return driver == s; });
}

// Replaces characters instead of escaping them, so the text does not grow and the cut at 127 bytes
// cannot split an escape.
std::string sanitizedName(std::string name) {
  for (char& c : name) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  if (name.size() > 127) {
    name.resize(127);
    // Never end inside a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0) name.pop_back();
  }
  return name;
}

// "a.b.c.d" from a module's dotted version, padded with zeros; "?" when it is no such version.
std::string driverVersion(const std::string& text) {
  std::vector<unsigned long> parts;
  std::size_t i = 0;
  while (i < text.size() && parts.size() < 4) {
    if (text[i] < '0' || text[i] > '9') return "?";
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Nine digits at most are converted, so stoul cannot overflow.
    parts.push_back(std::stoul(text.substr(i, std::min<std::size_t>(end - i, 9))));
    if (end == text.size()) break;
    if (text[end] != '.') return "?";
    i = end + 1;
  }
  if (parts.empty()) return "?";
  while (parts.size() < 4) parts.push_back(0);
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

}  // namespace

std::string collectGpuList(const std::string& drmClassDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> cards;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(drmClassDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (isCardName(name)) cards.push_back(name);
  }
  // Compares numbers, since as text "card10" would come before "card2".
  std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return std::stoul(a.substr(4)) < std::stoul(b.substr(4));
  });
  std::string list = "[";
  int listed = 0;
  for (const std::string& card : cards) {
    if (listed == 3) break;
    const fs::path device = fs::path(drmClassDir) / card / "device";
    const std::string vendorText = readFirstLine(device / "vendor");
    if (vendorText.empty()) continue;  // a virtual device: no PCI adapter behind it
    unsigned long vendor = 0;
    try {
      vendor = std::stoul(vendorText, nullptr, 16);
    } catch (...) {
      continue;
    }
    const std::string driver = ueventValue(device / "uevent", "DRIVER");
    if (isSoftwareDriver(driver)) continue;
    std::string name = readFirstLine(device / "label");
    if (name.empty()) {
      const std::string pciId = ueventValue(device / "uevent", "PCI_ID");
      name = driver.empty() ? pciId : (pciId.empty() ? driver : driver + " " + pciId);
    }
    if (name.empty()) continue;  // nothing names the adapter
    // Two steps up from /sys/class/drm lead to /sys, so the version comes from the driver's folder
    // in /sys/module. A driver without that file gets "?".
    const std::string version =
        driver.empty() ? "?" : driverVersion(readFirstLine(fs::path(drmClassDir) / ".." / ".." / "module" / driver / "version"));
    char vendorHex[16];
    std::snprintf(vendorHex, sizeof vendorHex, "0x%04lx", vendor);
    if (listed) list += ",";
    list += std::string("{\"vendor\":\"") + vendorHex + "\",\"name\":\"" + sanitizedName(name) + "\",\"driver\":\"" +
            version + "\"}";
    ++listed;
  }
  list += "]";
  // A cut array would not be valid JSON, so a list that does not fit gGpuList with its terminator
  // is replaced as a whole.
  return list.size() < kGpuCapacity ? list : "[]";
}

bool shutdownAnnounced(const std::string& runDir) {
  struct stat info {};
  return ::stat((runDir + "/scheduled").c_str(), &info) == 0;
}

bool crashRecordsArmed() { return gArmed.load(); }

void writeSessionEnd(bool logoff) {
  if (!gSessionPath[0]) return;
  // A local buffer keeps this apart from gText, which a crash on another thread may be filling. A
  // shutdown text with a ten-digit time takes 37 bytes.
  CrashText text;
  text.append("{\"kind\":\"");
  text.append(logoff ? "logoff" : "shutdown");
  text.append("\",\"time\":");
  text.appendSigned(static_cast<std::int64_t>(::time(nullptr)));
  text.append("}");
  if (text.length() >= 1 && text.length() <= 95) writeFile(gSessionPath, text.data(), text.length());
}

// What a record reads is filled first, then the paths that switch writing on, then the signal
// actions. The early returns come before the paths are set, so a failed installation leaves the
// default handling and can be tried again.
void installCrashHandlers() {
  namespace fs = std::filesystem;
  if (gArmed.load()) return;
  const auto folder = kestrune::NativeCrashReport::diagnosticsFolder();
  if (!folder) return;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (!fs::is_directory(*folder, ec)) return;
  const std::string crashPath = (*folder / "last_crash.json").string();
  const std::string sessionPath = (*folder / "session_end.json").string();
  if (crashPath.size() >= kPathCapacity || sessionPath.size() >= kPathCapacity) return;

  const std::string gpus = collectGpuList();
  std::memcpy(gGpuList, gpus.c_str(), gpus.size() + 1);
  refreshCrashModuleTable();
  // backtrace loads the unwinder on first use; that must not happen inside a handler.
  void* warmUp[4];
  ::backtrace(warmUp, 4);

  std::memcpy(gCrashPath, crashPath.c_str(), crashPath.size() + 1);
  std::memcpy(gSessionPath, sessionPath.c_str(), sessionPath.size() + 1);

  // A stack overflow still reaches the handler on the main thread.
  stack_t alternate{};
  alternate.ss_sp = gAlternateStack;
  alternate.ss_size = sizeof gAlternateStack;
  ::sigaltstack(&alternate, nullptr);

  struct sigaction fault {};
  fault.sa_sigaction = &onFaultSignal;
  sigemptyset(&fault.sa_mask);
  // SA_SIGINFO supplies the si_code and context that faultDetails reads; SA_ONSTACK moves the
  // handler to the alternate stack, which sigaltstack sets for the calling thread alone.
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &fault, nullptr);

  struct sigaction abortAction {};
  abortAction.sa_handler = &onAbortSignal;
  sigemptyset(&abortAction.sa_mask);
  abortAction.sa_flags = SA_ONSTACK;
  ::sigaction(SIGABRT, &abortAction, nullptr);
  gArmed.store(true);
}

}  // namespace vellicor

// A pure virtual call: with records on, the record and exit code 3; otherwise the runtime's
// usual end.
extern "C" __attribute__((noinline)) void __cxa_pure_virtual() {
  // Vtable slots of pure virtual functions lead here. Both paths end the process, since the caller
  // has no result to go on with.
  if (vellicor::crashRecordsArmed()) {
    vellicor::writeCrashRecord("pure_call", 0, vellicor::FaultDetails{});
    ::_exit(3);
  }
  static const char message[] = "pure virtual method called\n";
  [[maybe_unused]] const ssize_t n = ::write(2, message, sizeof message - 1);
  std::abort();
}
