#pragma once
// The user's gradient library: the gradients saved for reuse, in the order they were added,
// kept in "gradients/library.json" as {"version": 1, "gradients": [...]}. The list starts
// empty and gains the stored entries when the load finishes (entries added meanwhile follow
// them); every change is saved once the load has settled.
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/fill_style.h"
#include "app/core/color/gradient_ramp.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/state/provider_container.h"

namespace kestrune {

class JsonFileStore;

struct GradientLibraryEntry {
  std::string id;
  std::string name;
  GradientFill gradient;  // at least two stops
  std::optional<GradientRamp> ramp;

  nlohmann::ordered_json toJson() const;
  // None unless an object with a string "id" and a "gradient" that reads as a gradient fill
  // of at least two stops; a blank or missing name reads as "Gradient".
  static std::optional<GradientLibraryEntry> fromJson(const nlohmann::ordered_json& value);
  bool operator==(const GradientLibraryEntry& other) const;
};

class GradientLibraryNotifier : public toolkit::StateNotifier<std::vector<GradientLibraryEntry>> {
 public:
  // Starts the load from `store` (the library's own store when none is given).
  explicit GradientLibraryNotifier(JsonFileStore* store = nullptr);
  ~GradientLibraryNotifier() override;

  // Appends a linear gradient (angle pi/2, centre (0.5, 0.5), radius 0.5) with the stops of
  // `gradient`, named "Gradient " + (entries + 1); saves; returns the new id.
  std::string add(const GradientFill& gradient);
  // Drops every entry with the id; saves (also when none had it).
  void remove(const std::string& id);

  // Completes when the load has finished (failures included).
  QCoro::Task<void> loaded() const;
  // Completes when every save started so far has finished.
  QCoro::Task<void> saved() const;

 private:
  QCoro::Task<bool> load();
  void startSave();
  QCoro::Task<bool> save(std::shared_ptr<bool> alive);

  JsonFileStore& store_;
  toolkit::SharedFuture<bool> load_;
  std::uint64_t added_ = 0;
  std::vector<toolkit::SharedFuture<bool>> saves_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const toolkit::StateNotifierProvider<GradientLibraryNotifier> gradientLibraryProvider;

}  // namespace kestrune
