#pragma once
// The outlines that text wraps around when an image layer (or a smart object) is a contour
// obstacle: the layer's masked body rasterised with its longer side at 256 pixels, each run
// of rows with opaque pixels turned into one polygon of the rows' first and last opaque
// pixels, in the layer's local coordinates. Traced once per picture, size and mask; the text
// wrap asks synchronously and, until a trace lands, wraps around the layer's box, then hears
// from the cache's listeners and wraps again. UI thread only.
#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/layers/editor_layer.h"
#include "app/layers/layer_mask.h"
#include "app/layers/text_wrap/wrap_obstacles.h"
#include "toolkit/async/shared_future.h"
#include "toolkit/canvas/canvas.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/picture.h"
#include "toolkit/state/change_notifier.h"

namespace kestrune {

// One polygon per run of consecutive rows holding pixels of alpha 128 or more: down the run's
// left edge, then up its right edge, simplified by dropCollinear. Pixel units.
std::vector<WrapPolygon> rowHullPolygons(const std::uint8_t* rgba, int width, int height);
// The points lying within 0.75 of the line from the last kept point to the next one dropped;
// the first and the last point always stay, and fewer than 4 points stay as they are.
WrapPolygon dropCollinear(const WrapPolygon& points);

class WrapContourCache : public toolkit::ChangeNotifier {
 public:
  static constexpr int kRasterSide = 256;

  // Paints the layer's body with its mask, in layer-local units, at the size of its bounds,
  // without transform, effects or deformation. The editor's painter is installed at start-up.
  using BodyPainter = std::function<void(toolkit::Canvas& canvas, const EditorLayer& layer, toolkit::Size size)>;
  static void setBodyPainter(BodyPainter painter);

  // The raster a layer of these bounds is traced at: its longer side 256 pixels.
  struct TraceSize {
    int width = 0;
    int height = 0;
    double scale = 0;
  };
  static TraceSize traceSizeFor(const Rect& bounds);

  WrapContourCache();
  ~WrapContourCache();
  WrapContourCache(const WrapContourCache&) = delete;
  WrapContourCache& operator=(const WrapContourCache&) = delete;

  static WrapContourCache& instance();

  // The layer's polygons in its local coordinates; none while they are traced or when the
  // layer has no picture to trace. A new picture, size or mask starts a trace. Never waits.
  std::optional<std::vector<WrapPolygon>> polygonsFor(const EditorLayer& layer);
  // Completes when every contour that text wrap asks of the visible layers has been traced
  // (or failed).
  QCoro::Task<void> ensure(LayerList layers);

  // Drops one layer's contour, or all; raise the revision when something went. Tell nobody.
  void remove(const std::string& layerId);
  void clear();

  // Raised whenever the set of ready polygons may have changed.
  int revision() const { return revision_; }
  bool isTracing(const std::string& layerId) const { return pending_.count(layerId) > 0; }

  struct ContourKey {
    toolkit::Image picture;
    std::optional<Rect> cropRect;
    toolkit::Size size;
    std::shared_ptr<const LayerMask> mask;
    std::optional<toolkit::Image> maskAlpha;
    bool operator==(const ContourKey& other) const;
  };

 private:
  struct Entry {
    ContourKey key;
    bool masked = false;
    std::optional<std::vector<WrapPolygon>> polygons;
  };
  struct Pending {
    std::uint64_t token = 0;
    toolkit::SharedFuture<bool> trace;
  };

  std::optional<ContourKey> keyOf(const EditorLayer& layer) const;
  void startTrace(const EditorLayer& layer, const ContourKey& key);
  static QCoro::Task<bool> trace(std::weak_ptr<WrapContourCache*> self, std::string layerId, toolkit::Picture picture,
                                 TraceSize size, Rect bounds, ContourKey key, std::uint64_t token);
  void traceFailed(const std::string& layerId, const ContourKey& key, const std::string& error);
  void collect(const LayerList& layers, bool inherited, std::vector<toolkit::SharedFuture<bool>>& out);
  void maskLanded();

  std::map<std::string, Entry> entries_;
  std::map<std::string, Pending> pending_;
  int revision_ = 0;
  std::uint64_t nextToken_ = 0;
  std::size_t maskListener_ = 0;
  std::shared_ptr<WrapContourCache*> self_;
};

// applyTextWrap of the layers with the shared contour cache as the contour source, at its
// revision.
LayerList applyTextWrapCached(const LayerList& layers);

}  // namespace kestrune
