/*
 * Translates UI text keyed by its English wording, fills placeholders and loads dictionaries from
 * assets. The installed dictionary is process-wide: a lookup copies its shared pointer under a
 * mutex and searches after the lock is released, so install() can swap it while older lookups
 * finish on the old one. Loading decodes the file on a worker thread, awaits the result and then
 * installs it. A failed load yields an empty English dictionary, with which each lookup returns
 * its key.
 */
#include "app/core/localization.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <charconv>
#include <mutex>

#include "app/core/log.h"
#include "toolkit/core/json_text.h"

namespace kestrune {
namespace {

const Log& localizationLog() {
  static const Log l("l10n");
  return l;
}

// The mutex guards both fields, which install() replaces together. dictionary() and languageCode()
// lock separately, so two calls in a row can see different installs.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<const nlohmann::json> dictionary =
      std::make_shared<const nlohmann::json>(nlohmann::json::object());
  std::string languageCode = "en";
};

Installed& installed() {
  static Installed i;
  return i;
}

// The result points into `map`, which must outlive it. A missing key, a non-string value and an
// empty string all give null, meaning untranslated.
const std::string* nonEmptyText(const nlohmann::json& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return nullptr;
  const auto* text = it->get_ptr<const std::string*>();
  return text->empty() ? nullptr : text;
}

}  // namespace

// to_chars writes the shortest text that reads back as the value, so 2.0 comes out as "2" and
// needs the suffix. Searching for 'e' and 'n' keeps the suffix off exponent forms, "inf" and
// "nan".
LocalizedArg::LocalizedArg(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  text_.assign(buffer, ec == std::errc() ? end : buffer);
  // Whole doubles keep a fractional part so they read as decimals ("2.0").
  if (text_.find_first_of(".eEn") == std::string::npos) text_ += ".0";
}

std::string Localizer::stringFor(const std::string& key,
                                 const std::optional<std::string>& context) const {
  if (english_) return key;
  // This local pointer keeps the dictionary alive while `text` points into it, even if install()
  // runs meanwhile.
  const auto dictionary = LocalizationService::dictionary();
  if (context) {
    auto it = dictionary->find(*context);
    if (it != dictionary->end() && it->is_object()) {
      if (const auto* text = nonEmptyText(*it, key)) return *text;
    }
  }
  if (const auto* text = nonEmptyText(*dictionary, key)) return *text;
  return key;
}

std::string fillPlaceholders(const std::string& text, const std::vector<LocalizedArg>& args) {
  if (args.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t sequential = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    // "%@" or "%" digits "$@".
    if (i + 1 < text.size() && text[i + 1] == '@') {
      // The counter advances even when no argument is left, and numbered placeholders never move
      // it.
      const size_t index = sequential++;
      if (index < args.size()) {
        out += args[index].text();
      } else {
        out += "%@";
      }
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j > i + 1 && j + 1 < text.size() && text[j] == '$' && text[j + 1] == '@') {
      const std::string digits = text.substr(i + 1, j - i - 1);
      size_t n = 0;
      // At most nine digits always fit, so stoul cannot throw; a longer number stays as written,
      // like an index outside the list.
      bool fits = digits.size() <= 9;
      if (fits) n = std::stoul(digits);
      if (fits && n >= 1 && n <= args.size()) {
        out += args[n - 1].text();
      } else {
        out.append(text, i, j + 2 - i);
      }
      i = j + 2;
      continue;
    }
    // Only the '%' is copied, so scanning resumes right after it and "%1$ %1$@" still gets its
    // second placeholder filled.
    out += text[i++];
  }
  return out;
}

std::string localized(const std::string& text, const std::vector<LocalizedArg>& args,
                      const std::optional<std::string>& context, const Localizer& localizer) {
  return fillPlaceholders(localizer.stringFor(text, context), args);
}

std::shared_ptr<const nlohmann::json> LocalizationService::dictionary() {
  std::lock_guard lock(installed().mutex);
  return installed().dictionary;
}

std::string LocalizationService::languageCode() {
  std::lock_guard lock(installed().mutex);
  return installed().languageCode;
}

void LocalizationService::install(LocalizationAsset asset) {
  std::lock_guard lock(installed().mutex);
  installed().dictionary = asset.dictionary && asset.dictionary->is_object()
                               ? asset.dictionary
                               : std::make_shared<const nlohmann::json>(nlohmann::json::object());
  installed().languageCode = std::move(asset.languageCode);
}

namespace {

LocalizationAsset englishAsset() {
  return LocalizationAsset{std::make_shared<const nlohmann::json>(nlohmann::json::object()), "en"};
}

// The dictionary of an asset, or the error text.
struct DecodedAsset {
  // Null marks a failed decode; readAsset tests this pointer and uses `error` only for the log
  // line.
  std::shared_ptr<const nlohmann::json> dictionary;
  std::string error;
};

// Runs on a worker thread and turns exceptions into text. A JSON object without a "dictionary" map
// still succeeds, with an empty dictionary.
DecodedAsset decodeAsset(const std::shared_ptr<const AssetBundle>& bundle, const std::string& path) {
  DecodedAsset out;
  try {
    const auto json = toolkit::parseJsonText<nlohmann::json>(bundle->loadString(path));
    if (!json.is_object()) throw std::runtime_error("the dictionary file is not a JSON object");
    auto it = json.find("dictionary");
    out.dictionary = std::make_shared<const nlohmann::json>(
        it != json.end() && it->is_object() ? *it : nlohmann::json::object());
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

}  // namespace

QCoro::Task<LocalizationAsset> LocalizationService::readAsset(
    std::optional<std::string> assetPath, std::shared_ptr<const AssetBundle> bundle,
    std::string languageCode) {
  if (!assetPath) co_return englishAsset();
  if (!bundle) bundle = rootAssetBundle();
  // Decoding runs off the UI thread; the result (or the error text) comes back to it.
  QFuture<DecodedAsset> future = QtConcurrent::run(decodeAsset, bundle, *assetPath);
  DecodedAsset result = co_await future;
  if (!result.dictionary) {
    localizationLog().warning("LocalizationService: could not load " + *assetPath + " - " + result.error);
    co_return englishAsset();
  }
  co_return LocalizationAsset{std::move(result.dictionary), std::move(languageCode)};
}

QCoro::Task<void> LocalizationService::loadAsset(std::optional<std::string> assetPath,
                                                 std::string languageCode) {
  // The previous dictionary stays installed until the read has finished.
  install(co_await readAsset(std::move(assetPath), nullptr, std::move(languageCode)));
}

// Only the last dot counts, and one at position 0 starts a name rather than an extension, so
// ".hidden" with "vi" gives ".hidden.vi".
std::string languageScopedFileName(const std::string& fileName, const std::string& languageCode) {
  if (languageCode == "en") return fileName;
  const size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return fileName + "." + languageCode;
  return fileName.substr(0, dot) + "." + languageCode + fileName.substr(dot);
}

}  // namespace kestrune
