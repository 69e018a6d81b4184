#pragma once
// The 2D canvas. A canvas either draws into a QImage (the CPU raster backend: QPainter plus our
// own kernels for blend modes, layers and filters) or records into a PictureRecorder.
// A raster canvas is safe to use on any thread; one canvas belongs to one thread at a time.
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/canvas/geometry.h"
#include "toolkit/canvas/image.h"
#include "toolkit/canvas/paint.h"
#include "toolkit/canvas/path.h"

// The paragraph module joins once its sources are in the tree.
#if __has_include("toolkit/canvas/paragraph.h") && __has_include("toolkit/canvas/paragraph.cpp")
#include "toolkit/canvas/paragraph.h"
#define TOOLKIT_CANVAS_HAS_PARAGRAPH 1
#endif

namespace toolkit {

class Picture;
class PictureRecorder;
class Paragraph;

enum class ClipOp { difference, intersect };
enum class PointMode { points, lines, polygon };
enum class VertexMode { triangles, triangleStrip, triangleFan };

struct Vertices {
  VertexMode mode = VertexMode::triangles;
  std::vector<Offset> positions;
  std::vector<Offset> textureCoordinates;  // empty, or one per position (in the shader's local space)
  std::vector<Color> colors;               // empty, or one per position
  std::vector<std::uint16_t> indices;      // empty: positions are used in order
};

class Canvas {
 public:
  // Records into `recorder` until it ends recording.
  explicit Canvas(PictureRecorder& recorder, std::optional<Rect> cullRect = std::nullopt);
  // Draws into `target`, which must outlive the canvas; other formats are converted to
  // RGBA8888_Premultiplied first.
  explicit Canvas(QImage& target);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void save();
  // Draws into an offscreen layer composited on restore with the paint's alpha, blend mode,
  // colour filter and image filter. Bounds (local) clip the layer's content.
  void saveLayer(std::optional<Rect> bounds, const Paint& paint);
  // A restore with nothing saved is ignored (and logged).
  void restore();
  int getSaveCount() const;
  void restoreToCount(int count);  // clamps to 1

  void translate(double dx, double dy);
  void scale(double sx, double sy);
  void scale(double s) { scale(s, s); }
  void rotate(double radians);
  void skew(double sx, double sy);
  void transform(const Matrix4& matrix);
  Matrix4 getTransform() const;

  void clipRect(const Rect& rect, ClipOp op = ClipOp::intersect, bool doAntiAlias = true);
  void clipRRect(const RRect& rrect, bool doAntiAlias = true, ClipOp op = ClipOp::intersect);
  void clipPath(const Path& path, bool doAntiAlias = true, ClipOp op = ClipOp::intersect);
  Rect getLocalClipBounds() const;
  Rect getDestinationClipBounds() const;
  // Whether the clip is the rectangle of whole device pixels getDestinationClipBounds gives,
  // with no path clip (and so no partly covered pixel) within it.
  bool clipIsPixelRect() const;

  void drawColor(Color color, BlendMode mode = BlendMode::srcOver);
  void drawPaint(const Paint& paint);
  void drawLine(Offset p1, Offset p2, const Paint& paint);
  void drawRect(const Rect& rect, const Paint& paint);
  void drawRRect(const RRect& rrect, const Paint& paint);
  void drawDRRect(const RRect& outer, const RRect& inner, const Paint& paint);
  void drawCircle(Offset center, double radius, const Paint& paint);
  void drawOval(const Rect& rect, const Paint& paint);
  void drawArc(const Rect& rect, double startAngle, double sweepAngle, bool useCenter, const Paint& paint);
  void drawPath(const Path& path, const Paint& paint);
  void drawPoints(PointMode mode, const std::vector<Offset>& points, const Paint& paint);
  void drawImage(const Image& image, Offset offset, const Paint& paint);
  void drawImageRect(const Image& image, const Rect& src, const Rect& dst, const Paint& paint);
  // Nine-slice: `center` (image pixels) stretches, the corners keep their size.
  void drawImageNine(const Image& image, const Rect& center, const Rect& dst, const Paint& paint);
  // `mode` combines the vertex colours (destination) with the paint's shader (source).
  void drawVertices(const Vertices& vertices, BlendMode mode, const Paint& paint);
  void drawPicture(const Picture& picture);
#ifdef TOOLKIT_CANVAS_HAS_PARAGRAPH
  // Paints at the current transform and clip; a recording keeps the shared paragraph.
  void drawParagraph(std::shared_ptr<const Paragraph> paragraph, Offset offset);
  // A recording keeps a clone of the paragraph.
  void drawParagraph(const Paragraph& paragraph, Offset offset);
#endif

  bool isRecording() const;

  struct Impl;

 private:
  void paintWithPainter(const std::function<void(QPainter&)>& paint);

  std::unique_ptr<Impl> d_;
};

}  // namespace toolkit
