/*
 * Reads, normalises and writes the labels, series and optional maximum of a chart. JSON input is
 * first gathered leniently into plain vectors and then passed through fit, which enforces the
 * limits and gives every series exactly one entry per label. Chart code can therefore index any
 * series by label position. Writing goes the other way, and the signature is built from that same
 * JSON text.
 */
#include "app/generators/chart/chart_data.h"

#include <cmath>

#include "app/core/json_lenient.h"

namespace kestrune {

namespace {

// A label or series name from any JSON value: null is empty, a text is itself, anything else
// is its JSON text.
std::string textOf(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

}  // namespace

nlohmann::ordered_json ChartSeries::toJson() const {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // A default-constructed JSON value is null, which marks an absent value and keeps later ones at
  // their label's position.
  for (const auto& v : values) list.push_back(v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json());
  return {{"name", name}, {"values", std::move(list)}};
}

ChartData ChartData::fromJson(const nlohmann::ordered_json& map) {
  std::vector<std::string> labels;
  if (const auto& list = member(map, "labels"); list.is_array()) {
    for (const auto& entry : list) labels.push_back(textOf(entry));
  }
  std::vector<ChartSeries> series;
  if (const auto& list = member(map, "series"); list.is_array()) {
    for (const auto& entry : list) {
      // Skipped entries do not count towards default names: for [5, {}] the object becomes "Series
      // 1".
      if (!entry.is_object()) continue;
      ChartSeries s;
      const auto& name = member(entry, "name");
      s.name = name.is_null() ? "Series " + std::to_string(series.size() + 1) : textOf(name);
      if (const auto& values = member(entry, "values"); values.is_array()) {
        for (const auto& v : values)
          s.values.push_back(v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt);
      }
      series.push_back(std::move(s));
    }
  }
  const auto& max = member(map, "max");
  return fit(std::move(labels), std::move(series), max.is_number() ? std::optional<double>(max.get<double>()) : std::nullopt)
      .data;
}

ChartDataFit ChartData::fit(std::vector<std::string> labels, std::vector<ChartSeries> series,
                            std::optional<double> max) {
  ChartDataFit out;
  if (labels.size() > kMaxLabels) {
    labels.resize(kMaxLabels);
    out.clipped = true;
  }
  if (series.size() > kMaxSeries) {
    series.resize(kMaxSeries);
    out.clipped = true;
  }
  // Labels were cut first, so the series are sized to the final label count. Each starts with all
  // entries absent, which also pads short ones.
  for (ChartSeries& s : series) {
    std::vector<std::optional<double>> values(labels.size());
    for (std::size_t j = 0; j < s.values.size(); ++j) {
      const auto& v = s.values[j];
      // The walk goes on past the last label only to learn whether a present value is lost; cut
      // entries that were absent do not count as clipping.
      if (j >= labels.size()) {
        if (v) out.clipped = true;
        continue;
      }
      // A non-finite value inside the label range turns absent without setting clipped.
      if (v && std::isfinite(*v)) values[j] = *v;
    }
    s.values = std::move(values);
  }
  if (max && !std::isfinite(*max)) max.reset();
  out.data.labels_ = std::move(labels);
  out.data.series_ = std::move(series);
  out.data.max_ = max;
  return out;
}

// A stored maximum of 0 or less falls back to 100 here but is kept as it is by max() and toJson.
double ChartData::effectiveMax() const { return max_ && *max_ > 0 ? *max_ : 100.0; }

std::optional<double> ChartData::firstValue() const {
  if (series_.empty()) return std::nullopt;
  for (const auto& v : series_.front().values)
    if (v) return v;
  return std::nullopt;
}

bool ChartData::isEmpty() const {
  for (const ChartSeries& s : series_)
    for (const auto& v : s.values)
      if (v) return false;
  return true;
}

nlohmann::ordered_json ChartData::toJson() const {
  nlohmann::ordered_json series = nlohmann::ordered_json::array();
  for (const ChartSeries& s : series_) series.push_back(s.toJson());
  nlohmann::ordered_json out = {{"labels", labels_}, {"series", std::move(series)}};
  if (max_) out["max"] = *max_;
  return out;
}

// The ordered JSON keeps insertion order, so equal data gives equal text, and a change to any
// label, name, value or maximum is reflected in it.
std::string ChartData::signature() const { return "chartData|" + toJson().dump(); }

}  // namespace kestrune
