#pragma once
// A recipe family for the generator tests: "testgen" recipes of a token and a seed, with the
// size rule and label font a test gives them.
#include <QCoreApplication>

#include <memory>
#include <optional>
#include <string>

#include "app/layers/generator/generator_recipe.h"

namespace kestrune::testing {

class TestRecipe final : public GeneratorRecipe {
 public:
  TestRecipe(std::string token, std::int64_t seed = 0, GeneratorSizeRule rule = {},
             std::optional<std::string> font = std::nullopt)
      : token(std::move(token)), seed(seed), rule(rule), font(std::move(font)) {}

  std::string family() const override { return "testgen"; }
  nlohmann::ordered_json toJson() const override {
    return {{"family", "testgen"}, {"token", token}, {"seed", seed}};
  }
  GeneratorSizeRule sizeRule() const override { return rule; }
  std::optional<std::string> labelFontFamily() const override { return font; }
  int signatureCount() const { return signatures; }

  std::string token;
  std::int64_t seed;
  GeneratorSizeRule rule;
  std::optional<std::string> font;

 protected:
  std::string computeSignature() const override {
    ++signatures;
    return "test|" + token + "|seed=" + std::to_string(seed);
  }

 private:
  mutable int signatures = 0;
};

// Runs the event loop for a fixed number of turns, however long they take: every zero-delay
// timer and posted resumption queued by then has run.
inline void settle() {
  for (int turn = 0; turn < 50; ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
  }
}

inline std::shared_ptr<const TestRecipe> recipe(std::string token, std::int64_t seed = 0) {
  return std::make_shared<const TestRecipe>(std::move(token), seed);
}

}  // namespace kestrune::testing
