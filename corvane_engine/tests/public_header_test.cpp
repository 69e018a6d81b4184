// The public C header against the built library: every export of the library is
// declared there, every declaration names an export, and C and C++ agree on the records.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <set>
#include <string>

#include "c_api/api_types.h"
#include "public_header_c_check.h"

namespace {

struct Declared {
  const char* name;
  const void* address;  // taken through the declaration, resolved by the linker
  bool data;            // a constant: the executable may hold its own copy of it
};

// Every name of the header, each referenced through its declaration: a name the
// library does not define fails the link of this test.
const Declared kDeclared[] = {
#define X(name) {#name, reinterpret_cast<const void*>(&::name), false},
#define XDATA(name) {#name, static_cast<const void*>(&::name), true},
#include "corvane_engine_export_names.inc"
#undef X
#undef XDATA
};

std::string libraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&Engine_create), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

// The C symbols the library exports, read from its dynamic symbol table.
std::set<std::string> exportedSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe)) {
    char kind = 0;
    char name[400] = {};
    if (std::sscanf(line.data(), "%*s %c %399s", &kind, name) != 2) continue;
    const std::string symbol = name;
    // C++ symbols (mangled), the linker's own markers and the marks AddressSanitizer gives
    // each exported global in the sanitizer build are not part of the C interface.
    if (symbol.rfind("_Z", 0) == 0 || symbol == "__bss_start" || symbol == "_edata" || symbol == "_end" ||
        symbol.rfind("__odr_asan.", 0) == 0) {
      continue;
    }
    if (kind == 'T' || kind == 'D' || kind == 'R' || kind == 'B') names.insert(symbol);
  }
  pclose(pipe);
  return names;
}

TEST(PublicHeader, DeclaresExactlyTheLibrarysExports) {
  const std::string library = libraryPath();
  ASSERT_NE(library.find("corvane_engine"), std::string::npos) << library;
  const std::set<std::string> exported = exportedSymbols(library);
  ASSERT_FALSE(exported.empty()) << "no symbols read from " << library;

  std::set<std::string> declared;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  for (const Declared& d : kDeclared) {
    EXPECT_TRUE(declared.insert(d.name).second) << d.name << " declared twice";
    EXPECT_TRUE(exported.count(d.name)) << d.name << " is declared but not exported";
    const void* resolved = dlsym(handle, d.name);
    ASSERT_NE(resolved, nullptr) << d.name;
    if (d.data) {
      EXPECT_EQ(*static_cast<const uint64_t*>(resolved), *static_cast<const uint64_t*>(d.address)) << d.name;
    } else {
      EXPECT_EQ(resolved, d.address) << d.name;
    }
  }
  dlclose(handle);
  for (const std::string& name : exported) {
    EXPECT_TRUE(declared.count(name)) << name << " is exported but not declared in the header";
  }
}

TEST(PublicHeader, CAndCppAgreeOnRecordsAndExports) {
  const std::size_t cpp[] = {
      sizeof(double3),
      sizeof(double4x4),
      sizeof(Aabb3),
      sizeof(TShadowOptions),
      offsetof(TShadowOptions, transform),
      sizeof(TViewport),
      sizeof(TSoftShadowOptions),
      sizeof(TVsmShadowOptions),
      sizeof(TAmbientOcclusionOptions),
      offsetof(TAmbientOcclusionOptions, ssctEnabled),
      sizeof(TFogOptions),
      offsetof(TFogOptions, color),
      sizeof(TMeshData),
      sizeof(TMovementIntent),
      offsetof(TMovementIntent, actionCount),
  };
  std::size_t c[std::size(cpp)] = {};
  ASSERT_EQ(corvaneRecordLayoutsFromC(c, std::size(c)), std::size(cpp));
  for (std::size_t i = 0; i < std::size(cpp); ++i) EXPECT_EQ(c[i], cpp[i]) << "record value " << i;

  EXPECT_EQ(corvaneExportFromC(0), reinterpret_cast<const void*>(&Skybox_setColor));
  EXPECT_EQ(corvaneExportFromC(1), reinterpret_cast<const void*>(&View_setVignetteRenderThread));
  EXPECT_EQ(corvaneExportFromC(2), static_cast<const void*>(&TSWAP_CHAIN_CONFIG_READABLE));
  EXPECT_EQ(TSWAP_CHAIN_CONFIG_TRANSPARENT | TSWAP_CHAIN_CONFIG_HAS_STENCIL_BUFFER, 33u);
}

}  // namespace
