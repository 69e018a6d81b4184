#pragma once
// Rasters that selection tools prepare per layer or per source picture: the selection gate of
// a layer (the alpha a selection is limited to) and the classic quick selection's analysis of
// an image layer's source, shared by every layer showing the very same source bytes. The
// document resource disposer empties both when a document closes and drops a layer's entries
// when the layer goes. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/image.h"

namespace kestrune {

class SelectionGateCache {
 public:
  // The gate raster and the key of the layer state it was made for.
  struct _Entry {
    std::string key;
    toolkit::Image image;
  };

  static SelectionGateCache& instance();

  // The layer's entry when it was made for the key; none otherwise.
  std::optional<toolkit::Image> lookup(const std::string& layerId, const std::string& key) const;
  void put(const std::string& layerId, std::string key, toolkit::Image image);
  void remove(const std::string& layerId);
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, _Entry> entries_;
};

// What the classic quick selection grows its regions on: the source picture as it analysed it.
struct QuickSelectionClassicEntry {
  toolkit::Image analysis;
};

class QuickSelectionClassicCache {
 public:
  using Source = std::shared_ptr<const std::vector<std::uint8_t>>;  // compared by identity
  using Builder = std::function<QCoro::Task<QuickSelectionClassicEntry>()>;

  QuickSelectionClassicCache() = default;
  QuickSelectionClassicCache(const QuickSelectionClassicCache&) = delete;
  QuickSelectionClassicCache& operator=(const QuickSelectionClassicCache&) = delete;
  static QuickSelectionClassicCache& instance();

  std::optional<QuickSelectionClassicEntry> lookup(const Source& source) const;
  // The entry of the source: the held one, the one being built, else the builder's, which is
  // kept once it lands unless the source was removed or the cache cleared meanwhile. A failed
  // build keeps nothing and passes its error on.
  QCoro::Task<QuickSelectionClassicEntry> ensure(Source source, Builder build);
  bool isPending(const Source& source) const { return pending_.count(source.get()) > 0; }

  // Drops the source's entry and forgets its build.
  void remove(const Source& source);
  // Empties both tables.
  void clear();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Pending {
    Source source;  // kept alive so the address is not reused while it runs
    toolkit::SharedFuture<QuickSelectionClassicEntry> future;
    std::uint64_t token = 0;
  };
  std::map<const void*, std::pair<Source, QuickSelectionClassicEntry>> entries_;
  std::map<const void*, Pending> pending_;
  std::uint64_t nextToken_ = 0;
  std::shared_ptr<QuickSelectionClassicCache*> self_ = std::make_shared<QuickSelectionClassicCache*>(this);
};

}  // namespace kestrune
