#pragma once
// The pixel generators' shared contract: the parameter record base, the input of one run and
// the generator interface. A generator turns a context into width x height x 4 premultiplied
// RGBA bytes, rows from top to bottom, and depends on nothing but the context.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/generators/params_schema.h"

namespace kestrune {

// The parameter record of a pixel generator; each kind's record derives from it, holds its
// schema and offers copyWith over a Changes record of optional fields.
class GeneratorParams {
 public:
  virtual ~GeneratorParams() = default;

  // The record type's one schema, built on first use.
  virtual const RecordSchema<GeneratorParams>& schema() const = 0;
  // The record type's name ("NoiseParams"), as errors print it.
  virtual std::string typeName() const = 0;

  // The fields that differ from the defaults.
  ParamsJson toJson() const { return schema().toJson(*this); }
  // The schema's token and every field.
  std::string signature() const { return schema().signature(*this); }

 protected:
  GeneratorParams() = default;
  GeneratorParams(const GeneratorParams&) = default;
  GeneratorParams& operator=(const GeneratorParams&) = default;
};

using GeneratorParamsPtr = std::shared_ptr<const GeneratorParams>;

// The input of one generator run; copied to the worker that runs it (the record is immutable
// and shared).
struct GenContext {
  int width = 1;
  int height = 1;
  std::int64_t seed = 0;
  GeneratorParamsPtr params;
};

class Generator {
 public:
  virtual ~Generator() = default;
  // width x height x 4 premultiplied RGBA bytes.
  virtual std::vector<std::uint8_t> generate(const GenContext& ctx) const = 0;
};

// A zeroed buffer for the context's width x height pixels. Throws std::invalid_argument for a
// side below 1 and std::runtime_error when the bytes cannot be had.
std::vector<std::uint8_t> allocatePixels(const GenContext& ctx);
// The same, but a side of 0 gives an empty buffer (the generators whose output may be empty).
std::vector<std::uint8_t> allocatePixelsOrEmpty(const GenContext& ctx);

}  // namespace kestrune
