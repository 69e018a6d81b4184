/*
 * Holds the fixed table of third-party notices and offers their texts in two ways. A single entry
 * can load its own text through loadText, which reads the root asset bundle and remembers the
 * result by asset path. The registry instead keeps a list of producers, and a walk hands each
 * entry they yield to the reader's sink until the sink returns false. registerNotices joins the
 * two sides by adding a producer that goes through the table, so it must be called before a walk
 * can show these notices. The producer reads its bundle directly and does not use the text cache.
 */
#include "app/core/third_party_licenses.h"

#include <map>
#include <memory>
#include <mutex>

#include "app/core/asset_bundle.h"

namespace kestrune {

namespace {

// The registered producers, in the order they were added, which is also the order of a walk. Being
// a local static, the list is built on first use, so a registration made while other static
// objects are being initialised still finds it ready.
std::vector<LicenseRegistry::Producer>& producers() {
  static std::vector<LicenseRegistry::Producer> list;
  return list;
}

// Loaded notice texts keyed by asset path, filled only by loadText. The key does not say which
// bundle a text came from, which is enough because loadText reads from the root bundle alone.
// Entries stay until resetForTesting, so a text loaded once is not read again even if the root
// bundle changes.
std::map<std::string, std::string>& textCache() {
  static std::map<std::string, std::string> cache;
  return cache;
}

}  // namespace

// Looks in the cache first and reads the asset only on a miss. The body never awaits anything, so
// it does not suspend halfway and the reference to the cache stays usable throughout. A failing
// load is stored in the task as an exception and reaches the caller when the task is awaited. The
// assignment to the cache comes after the load, so a failure leaves no entry behind and the next
// call tries again.
QCoro::Task<std::string> ThirdPartyLicense::loadText() const {
  auto& cache = textCache();
  // A copy: QCoro moves whatever co_return is given, which would empty the cache.
  if (auto it = cache.find(assetPath); it != cache.end()) co_return std::string(it->second);
  // Uses the root bundle whatever bundle was given to registerNotices; that one serves only the
  // registry walk.
  std::string text = rootAssetBundle()->loadString(assetPath);
  // Stores a copy, so the local string can be handed out below while the cached text stays whole.
  cache[assetPath] = text;
  co_return text;
}

// Appends without looking for duplicates: a producer added twice is walked twice and yields its
// entries twice. Nothing is run here, so a problem inside a producer shows only when read calls
// it.
void LicenseRegistry::addLicense(Producer producer) { producers().push_back(std::move(producer)); }

// Calls the producers one after another on the caller's thread and returns when they are finished
// or the sink has asked to stop. Exceptions from a producer or from the sink pass straight
// through, and the remaining producers are then not called. The loop runs over the live list, so
// neither a producer nor the sink may call addLicense or resetForTesting during a walk; changing
// the vector would invalidate the iteration.
void LicenseRegistry::read(const Sink& sink) {
  bool go = true;
  // Remembers the first false. After that the real sink is not called again, even by a producer
  // that ignores the return value and keeps yielding, because `go &&` short-circuits. The wrapper
  // refers to locals of this call, so a producer must not keep a copy of it for use after read
  // returns.
  const Sink guarded = [&](const LicenseEntry& e) { return go = go && sink(e); };
  for (const auto& p : producers()) {
    // A producer's return does not say why it ended, so the flag tells a sink that has had enough
    // from a producer that simply ran out of entries.
    if (!go) return;
    p(guarded);
  }
}

// Forgets the registered producers and the loaded texts, so that a test neither walks another
// test's producers nor gets a text cached earlier. The notice table is constant and needs no
// reset.
void LicenseRegistry::resetForTesting() {
  producers().clear();
  textCache().clear();
}

const std::vector<ThirdPartyLicense>& ThirdPartyLicenses::all() {
  // What the program links or ships; each text is the Debian package's copyright file or the
  // npm package's licence file (or, for a package that ships none, a notice made from the
  // font's own copyright and licence lines).
  static const std::vector<ThirdPartyLicense> list = {
      {"Qt", "LGPL-3.0-only", "The user interface toolkit: windows, widgets, painting, text, networking", "assets/licenses/qt6-LGPL-3.0.txt", "/usr/share/doc/libqt6core6/copyright", ""},
      {"QCoro", "MIT", "Coroutines on the Qt event loop", "assets/licenses/qcoro-MIT.txt", "/usr/share/doc/libqcoro6core0/copyright", ""},
      {"Filament", "Apache-2.0", "The 3D rendering engine", "assets/licenses/filament-Apache-2.0.txt", "/usr/share/doc/libfilament1.9/copyright", ""},
      {"FFmpeg", "GPL-2.0-or-later", "Video encoding, decoding and scaling", "assets/licenses/ffmpeg-GPL-2.0.txt", "/usr/share/doc/libavcodec59/copyright", ""},
      {"x264", "GPL-2.0-or-later", "H.264 video encoding", "assets/licenses/x264-GPL-2.0.txt", "/usr/share/doc/libx264-164/copyright", ""},
      {"libpng", "Libpng", "PNG image decoding and encoding", "assets/licenses/libpng-Libpng.txt", "/usr/share/doc/libpng16-16/copyright", ""},
      {"libjpeg-turbo", "IJG", "JPEG image decoding and encoding", "assets/licenses/libjpeg-turbo-IJG.txt", "/usr/share/doc/libjpeg62-turbo/copyright", ""},
      {"libwebp", "BSD-3-Clause", "WebP image decoding and encoding", "assets/licenses/libwebp-BSD-3-Clause.txt", "/usr/share/doc/libwebp7/copyright", ""},
      {"libzip", "BSD-3-Clause", "Reading and writing project archives", "assets/licenses/libzip-BSD-3-Clause.txt", "/usr/share/doc/libzip4/copyright", ""},
      {"zxing-cpp", "Apache-2.0", "Barcode symbol encoding and reading codes from pixels", "assets/licenses/zxing-cpp-Apache-2.0.txt", "/usr/share/doc/libzxing2/copyright", ""},
      {"libqrencode", "LGPL-2.1-or-later", "QR symbol encoding behind the code layer", "assets/licenses/libqrencode-LGPL-2.1.txt", "/usr/share/doc/libqrencode4/copyright", ""},
      {"nlohmann-json", "MIT", "Reading and writing JSON", "assets/licenses/nlohmann-json-MIT.txt", "/usr/share/doc/nlohmann-json3-dev/copyright", ""},
      {"OpenSSL", "Apache-2.0", "SHA-1 and SHA-256 digests", "assets/licenses/openssl-Apache-2.0.txt", "/usr/share/doc/libssl3/copyright", ""},
      {"HarfBuzz", "MIT", "Text shaping", "assets/licenses/harfbuzz-MIT.txt", "/usr/share/doc/libharfbuzz0b/copyright", ""},
      {"FreeType", "FTL", "Font rasterisation and font tables", "assets/licenses/freetype-FTL.txt", "/usr/share/doc/libfreetype6/copyright", ""},
      {"Fontconfig", "MIT", "Finding the installed system fonts", "assets/licenses/fontconfig-MIT.txt", "/usr/share/doc/libfontconfig1/copyright", ""},
      {"Draco", "Apache-2.0", "Compressed meshes in device models", "assets/licenses/draco-Apache-2.0.txt", "/usr/share/doc/libdraco7/copyright", ""},
      {"meshoptimizer", "MIT", "Mesh compression and optimisation in device models", "assets/licenses/meshoptimizer-MIT.txt", "/usr/share/doc/libmeshoptimizer2d/copyright", ""},
      {"Zstandard", "BSD-3-Clause", "Compression of model data", "assets/licenses/zstd-BSD-3-Clause.txt", "/usr/share/doc/libzstd1/copyright", ""},
      {"stb", "MIT", "Texture image decoding in the 3D engine", "assets/licenses/stb-MIT.txt", "/usr/share/doc/libstb0/copyright", ""},
      {"TinyGLTF", "MIT", "Reading and writing glTF device models", "assets/licenses/tinygltf-MIT.txt", "/usr/share/doc/libtinygltf2d/copyright", ""},
      {"cpp-httplib", "MIT", "The local MCP server bound to this computer only", "assets/licenses/cpp-httplib-MIT.txt", "/usr/share/doc/libcpp-httplib0.11/copyright", ""},
      {"Eigen", "MPL-2.0", "Vector and matrix maths", "assets/licenses/eigen-MPL-2.0.txt", "/usr/share/doc/libeigen3-dev/copyright", ""},
      {"Little CMS", "MIT", "Checking the colour profiles written into encoded images", "assets/licenses/lcms2-MIT.txt", "/usr/share/doc/liblcms2-2/copyright", ""},
      {"ICC Profiles Free", "Zlib", "The FOGRA39L characterisation data the built-in CMYK profile is made from", "assets/licenses/icc-profiles-free-Zlib.txt", "/usr/share/doc/icc-profiles-free/copyright", ""},
      {"Liberation Fonts", "OFL-1.1", "The interface typeface", "assets/licenses/liberation-OFL-1.1.txt", "/usr/share/doc/fonts-liberation2/copyright", ""},
      {"DejaVu Fonts", "Bitstream-Vera", "The monospaced interface typeface, and the fallback for what the interface typeface lacks", "assets/licenses/dejavu-Bitstream-Vera.txt", "/usr/share/doc/fonts-dejavu-core/copyright", ""},
      {"Phosphor Icons", "MIT", "The icon font of the interface", "assets/licenses/phosphor-icons-MIT.txt", "", "assets/fonts/node/node_modules/@phosphor-icons/web/LICENSE"},
      {"Cal Sans", "OFL-1.1", "The brand typeface, also the CalSans text family", "assets/licenses/cal-sans-OFL-1.1.txt", "", "assets/fonts/node/node_modules/cal-sans/OFL.txt"},
      {"Abril Fatface", "OFL-1.1", "A text family documents can use", "assets/licenses/abril-fatface-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/abril-fatface/LICENSE_FONT"},
      {"Alfa Slab One", "OFL-1.1", "A text family documents can use", "assets/licenses/alfa-slab-one-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/alfa-slab-one/LICENSE_FONT"},
      {"Anton", "OFL-1.1", "A text family documents can use", "assets/licenses/anton-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/anton/LICENSE_FONT"},
      {"Archivo Black", "OFL-1.1", "A text family documents can use", "assets/licenses/archivo-black-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/archivo-black/LICENSE_FONT"},
      {"Baloo 2", "OFL-1.1", "A text family documents can use", "assets/licenses/baloo-2-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/baloo-2/LICENSE_FONT"},
      {"Be Vietnam Pro", "OFL-1.1", "A text family documents can use", "assets/licenses/be-vietnam-pro-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/be-vietnam-pro/LICENSE_FONT"},
      {"Bebas Neue", "OFL-1.1", "A text family documents can use", "assets/licenses/bebas-neue-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/bebas-neue/LICENSE_FONT"},
      {"Big Shoulders Display", "OFL-1.1", "A text family documents can use", "assets/licenses/big-shoulders-display-OFL-1.1.txt", "", ""},
      {"Bricolage Grotesque", "OFL-1.1", "A text family documents can use", "assets/licenses/bricolage-grotesque-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/bricolage-grotesque/LICENSE_FONT"},
      {"Caveat", "OFL-1.1", "A text family documents can use", "assets/licenses/caveat-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/caveat/LICENSE_FONT"},
      {"Cormorant Garamond", "OFL-1.1", "A text family documents can use", "assets/licenses/cormorant-garamond-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/cormorant-garamond/LICENSE_FONT"},
      {"Dancing Script", "OFL-1.1", "A text family documents can use", "assets/licenses/dancing-script-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/dancing-script/LICENSE_FONT"},
      {"DM Mono", "OFL-1.1", "A text family documents can use", "assets/licenses/dm-mono-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/dm-mono/LICENSE_FONT"},
      {"Fraunces", "OFL-1.1", "A text family documents can use", "assets/licenses/fraunces-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/fraunces/LICENSE_FONT"},
      {"Fredoka", "OFL-1.1", "A text family documents can use", "assets/licenses/fredoka-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/fredoka/LICENSE_FONT"},
      {"Geist", "OFL-1.1", "A text family documents can use", "assets/licenses/geist-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/geist/LICENSE_FONT"},
      {"Great Vibes", "OFL-1.1", "A text family documents can use", "assets/licenses/great-vibes-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/great-vibes/LICENSE_FONT"},
      {"Instrument Serif", "OFL-1.1", "A text family documents can use", "assets/licenses/instrument-serif-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/instrument-serif/LICENSE_FONT"},
      {"Inter Tight", "OFL-1.1", "A text family documents can use", "assets/licenses/inter-tight-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/inter-tight/LICENSE_FONT"},
      {"Josefin Sans", "OFL-1.1", "A text family documents can use", "assets/licenses/josefin-sans-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/josefin-sans/LICENSE_FONT"},
      {"Libre Baskerville", "OFL-1.1", "A text family documents can use", "assets/licenses/libre-baskerville-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/libre-baskerville/LICENSE_FONT"},
      {"Lora", "OFL-1.1", "A text family documents can use", "assets/licenses/lora-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/lora/LICENSE_FONT"},
      {"Manrope", "OFL-1.1", "A text family documents can use", "assets/licenses/manrope-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/manrope/LICENSE_FONT"},
      {"Montserrat", "OFL-1.1", "A text family documents can use", "assets/licenses/montserrat-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/montserrat/LICENSE_FONT"},
      {"Noto Serif Display", "OFL-1.1", "A text family documents can use", "assets/licenses/noto-serif-display-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/noto-serif-display/LICENSE_FONT"},
      {"Oswald", "OFL-1.1", "A text family documents can use", "assets/licenses/oswald-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/oswald/LICENSE_FONT"},
      {"Outfit", "OFL-1.1", "A text family documents can use", "assets/licenses/outfit-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/outfit/LICENSE_FONT"},
      {"Permanent Marker", "Apache-2.0", "A text family documents can use", "assets/licenses/permanent-marker-Apache-2.0.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/permanent-marker/LICENSE_FONT"},
      {"Playfair Display", "OFL-1.1", "A text family documents can use", "assets/licenses/playfair-display-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/playfair-display/LICENSE_FONT"},
      {"Plus Jakarta Sans", "OFL-1.1", "A text family documents can use", "assets/licenses/plus-jakarta-sans-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/plus-jakarta-sans/LICENSE_FONT"},
      {"Poppins", "OFL-1.1", "A text family documents can use", "assets/licenses/poppins-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/poppins/LICENSE_FONT"},
      {"Prata", "OFL-1.1", "A text family documents can use", "assets/licenses/prata-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/prata/LICENSE_FONT"},
      {"Raleway", "OFL-1.1", "A text family documents can use", "assets/licenses/raleway-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/raleway/LICENSE_FONT"},
      {"Righteous", "OFL-1.1", "A text family documents can use", "assets/licenses/righteous-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/righteous/LICENSE_FONT"},
      {"Shrikhand", "OFL-1.1", "A text family documents can use", "assets/licenses/shrikhand-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/shrikhand/LICENSE_FONT"},
      {"Sora", "OFL-1.1", "A text family documents can use", "assets/licenses/sora-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/sora/LICENSE_FONT"},
      {"Space Grotesk", "OFL-1.1", "A text family documents can use", "assets/licenses/space-grotesk-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/space-grotesk/LICENSE_FONT"},
      {"Unbounded", "OFL-1.1", "A text family documents can use", "assets/licenses/unbounded-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/unbounded/LICENSE_FONT"},
      {"Yeseva One", "OFL-1.1", "A text family documents can use", "assets/licenses/yeseva-one-OFL-1.1.txt", "", "assets/fonts/node/node_modules/@expo-google-fonts/yeseva-one/LICENSE_FONT"},
      {"Noto Serif Display Condensed", "OFL-1.1", "A text family documents can use", "assets/licenses/noto-serif-display-condensed-OFL-1.1.txt", "/usr/share/doc/fonts-noto-extra/copyright", ""},
  };
  return list;
}

// Registers one producer for the whole table without loading anything. The lambda holds its own
// share of the bundle, which therefore lives at least as long as the producer stays registered.
// Calling this twice makes a walk yield the complete table twice, since the registry does not
// remove duplicates.
void ThirdPartyLicenses::registerNotices(std::shared_ptr<const AssetBundle> given) {
  LicenseRegistry::addLicense([given](const LicenseRegistry::Sink& sink) {
    // With no bundle given, the root bundle is looked up at each walk and not at registration, so
    // one installed in between is the one used.
    const auto bundle = given ? given : rootAssetBundle();
    for (const auto& n : all()) {
      // Loaded only when the reader gets this far; a missing asset fails the walk here.
      const std::string text = bundle->loadString(n.assetPath);
      // Each notice becomes an entry with a single package name. Returning here ends only this
      // producer, before the next text is loaded; read then sees its own flag and skips the
      // producers that follow. A sink that stops at the third notice thus costs three asset loads,
      // not the whole table.
      if (!sink(LicenseEntry{{n.name}, text})) return;
    }
  });
}

}  // namespace kestrune
