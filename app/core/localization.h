#pragma once
// Localization keyed by the English text. A Localizer is the lookup a caller uses: the
// user's language (the service's dictionary at the moment of lookup) or English. Work that
// must answer in English (requests of the MCP server) receives the English localizer
// explicitly, so UI lookups made while it awaits stay in the user's language.
#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/asset_bundle.h"

namespace kestrune {

// One placeholder value, written in its ordinary text form.
class LocalizedArg {
 public:
  LocalizedArg(std::string text) : text_(std::move(text)) {}
  LocalizedArg(const char* text) : text_(text) {}
  LocalizedArg(int value) : text_(std::to_string(value)) {}
  LocalizedArg(long value) : text_(std::to_string(value)) {}
  LocalizedArg(long long value) : text_(std::to_string(value)) {}
  LocalizedArg(double value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class Localizer {
 public:
  // Looks up in the dictionary installed at the time of each lookup.
  static Localizer user() { return Localizer(false); }
  static Localizer english() { return Localizer(true); }

  bool isEnglish() const { return english_; }
  std::string stringFor(const std::string& key,
                        const std::optional<std::string>& context = std::nullopt) const;

 private:
  explicit Localizer(bool english) : english_(english) {}
  bool english_;
};

// Fills "%@" (sequential) and "%N$@" (value N, from 1) placeholders; out-of-range
// placeholders stay as written, and an empty list leaves the text unchanged.
std::string fillPlaceholders(const std::string& text, const std::vector<LocalizedArg>& args);

std::string localized(const std::string& text, const std::vector<LocalizedArg>& args = {},
                      const std::optional<std::string>& context = std::nullopt,
                      const Localizer& localizer = Localizer::user());

namespace detail {
template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {
  using Value = T;
};

// The callable is a parameter of this coroutine, so it lives in its frame until the end.
template <typename F, typename T>
QCoro::Task<T> runKeepingAlive(F fn) {
  if constexpr (std::is_void_v<T>) {
    co_await fn(Localizer::english());
  } else {
    co_return co_await fn(Localizer::english());
  }
}
}  // namespace detail

struct LocalizationAsset {
  std::shared_ptr<const nlohmann::json> dictionary;  // always an object
  std::string languageCode;
};

class LocalizationService {
 public:
  // The installed dictionary (an object; empty for English) and its language code.
  static std::shared_ptr<const nlohmann::json> dictionary();
  static std::string languageCode();
  static void install(LocalizationAsset asset);

  static std::string stringFor(const std::string& key,
                               const std::optional<std::string>& context = std::nullopt) {
    return Localizer::user().stringFor(key, context);
  }

  // Runs `fn` with the English localizer and returns its result; a coroutine keeps the
  // localizer in its frame, so it holds across its awaits and only for this work. A callable
  // that returns a task is kept alive until that task ends (its captures live in it).
  template <typename F>
  static auto runInEnglish(F fn) {
    using R = std::invoke_result_t<F&, Localizer>;
    if constexpr (detail::IsTask<R>::value) {
      return detail::runKeepingAlive<F, typename detail::IsTask<R>::Value>(std::move(fn));
    } else {
      return fn(Localizer::english());
    }
  }

  // Reads a dictionary asset without changing the service; never fails (English on error).
  static QCoro::Task<LocalizationAsset> readAsset(std::optional<std::string> assetPath,
                                                  std::shared_ptr<const AssetBundle> bundle,
                                                  std::string languageCode);
  static QCoro::Task<void> loadAsset(std::optional<std::string> assetPath, std::string languageCode);
};

// "tree-1.json" with "vi" gives "tree-1.vi.json"; "en" leaves names unchanged.
std::string languageScopedFileName(const std::string& fileName, const std::string& languageCode);

}  // namespace kestrune
