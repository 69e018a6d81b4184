#pragma once
// Where element records come from: the backend's "elementsGet" cloud function, asked in
// chunks of at most 50 ids.
#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "app/services/elements/element_models.h"

namespace kestrune {

class ParseClient;

class ElementCatalogSource {
 public:
  virtual ~ElementCatalogSource() = default;
  // The valid records the source gives for `ids`, in its order; fails with the source's error.
  virtual QCoro::Task<std::vector<ElementAssetInfo>> get(std::vector<std::string> ids) = 0;
};

class KestruneElementCatalogSource : public ElementCatalogSource {
 public:
  static constexpr std::size_t kChunk = 50;

  // Over the application's backend client; a client of its own (30 s time-out) when null.
  explicit KestruneElementCatalogSource(std::shared_ptr<ParseClient> client);

  // No ids, no call. Otherwise one call per chunk with "ids", "tree" true and "accept"
  // ["animated", "badge"]; each reply's "items" read as records (malformed ones dropped); a
  // failing call fails the whole request.
  QCoro::Task<std::vector<ElementAssetInfo>> get(std::vector<std::string> ids) override;

 private:
  std::shared_ptr<ParseClient> client_;
};

}  // namespace kestrune
