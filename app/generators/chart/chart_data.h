#pragma once
// The data of a chart: category labels and up to eight series of numbers, one value (or none)
// per label. Immutable; read from stored JSON without ever failing.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune {

struct ChartSeries {
  std::string name;
  // One entry per label; none where the series has no value at that label.
  std::vector<std::optional<double>> values;

  // {"name", "values"}: numbers, or null where a value is absent.
  nlohmann::ordered_json toJson() const;
  bool operator==(const ChartSeries&) const = default;
};

struct ChartDataFit;

class ChartData {
 public:
  static constexpr std::size_t kMaxLabels = 50;
  static constexpr std::size_t kMaxSeries = 8;

  ChartData() = default;

  // Labels from "labels" (null as "", other non-texts in their JSON text), series from the
  // objects of "series" (a missing or null "name" is "Series " + the series' position; values
  // that are not numbers are absent), "max" when it is a number; fitted as `fit` does.
  static ChartData fromJson(const nlohmann::ordered_json& map);
  // At most 50 labels and 8 series, every series cut or padded to the label count with
  // non-finite values absent, a non-finite max dropped; `clipped` tells whether labels, series
  // or present values were cut off.
  static ChartDataFit fit(std::vector<std::string> labels, std::vector<ChartSeries> series,
                          std::optional<double> max);

  const std::vector<std::string>& labels() const { return labels_; }
  const std::vector<ChartSeries>& series() const { return series_; }
  std::optional<double> max() const { return max_; }

  // The full-scale value of rings, radial bars, gauges and pictographs: `max` when it is
  // greater than 0, else 100.
  double effectiveMax() const;
  // The first present value of the first series; none without one.
  std::optional<double> firstValue() const;
  // True when no series holds a present value.
  bool isEmpty() const;

  // {"labels", "series", "max" (only when present)}.
  nlohmann::ordered_json toJson() const;
  // "chartData|" + the compact text of toJson.
  std::string signature() const;

  bool operator==(const ChartData&) const = default;

 private:
  std::vector<std::string> labels_;
  std::vector<ChartSeries> series_;
  std::optional<double> max_;
};

struct ChartDataFit {
  ChartData data;
  bool clipped = false;
};

}  // namespace kestrune
