#pragma once
// A vector path over QPainterPath with double coordinates, boolean combination and
// per-contour metrics (length, position and tangent at a distance, sub-path extraction).
#include <QPainterPath>
#include <optional>
#include <vector>

#include "toolkit/canvas/geometry.h"

namespace toolkit {

enum class PathFillType { nonZero, evenOdd };
enum class PathOperation { difference, intersect, union_, xor_, reverseDifference };

class PathMetrics;

class Path {
 public:
  Path() = default;
  explicit Path(const QPainterPath& qt);  // contours of a foreign path count as open

  PathFillType fillType() const { return fillType_; }
  void setFillType(PathFillType t);

  void moveTo(double x, double y);
  void relativeMoveTo(double dx, double dy);
  void lineTo(double x, double y);
  void relativeLineTo(double dx, double dy);
  void quadraticBezierTo(double x1, double y1, double x2, double y2);
  void relativeQuadraticBezierTo(double x1, double y1, double x2, double y2);
  void cubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void relativeCubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
  // A rational quadratic with weight w (w = 1 is a quadratic, w < 1 an ellipse arc, w > 1 a hyperbola).
  void conicTo(double x1, double y1, double x2, double y2, double w);
  void relativeConicTo(double x1, double y1, double x2, double y2, double w);
  // Angles in radians, clockwise on screen (y down). Draws a line to the arc's start unless
  // forceMoveTo, which starts a new contour there.
  void arcTo(const Rect& oval, double startAngle, double sweepAngle, bool forceMoveTo);
  // An elliptical arc from the current point to arcEnd (radius, rotation in degrees).
  void arcToPoint(Offset arcEnd, Radius radius = Radius::zero(), double rotation = 0.0,
                  bool largeArc = false, bool clockwise = true);
  void relativeArcToPoint(Offset arcEndDelta, Radius radius = Radius::zero(), double rotation = 0.0,
                          bool largeArc = false, bool clockwise = true);
  void addRect(const Rect& r);
  void addOval(const Rect& r);
  void addArc(const Rect& oval, double startAngle, double sweepAngle);
  void addRRect(const RRect& rr);
  void addPolygon(const std::vector<Offset>& points, bool close);
  void addPath(const Path& other, Offset offset, const Matrix4* matrix = nullptr);
  void extendWithPath(const Path& other, Offset offset, const Matrix4* matrix = nullptr);
  void close();
  void reset();

  bool isEmpty() const { return path_.elementCount() == 0; }
  Rect getBounds() const;
  bool contains(Offset point) const;
  Path shift(Offset offset) const;
  Path transform(const Matrix4& matrix) const;
  Path transform(const QTransform& matrix) const;

  static Path combine(PathOperation op, const Path& a, const Path& b);

  PathMetrics computeMetrics(bool forceClosed = false) const;

  const QPainterPath& toQt() const { return path_; }
  // Closed flags per contour (a contour starts at each move).
  const std::vector<bool>& contourClosed() const { return closed_; }
  Offset currentPoint() const;

  bool operator==(const Path& o) const {
    return path_ == o.path_ && closed_ == o.closed_ && fillType_ == o.fillType_;
  }

 private:
  void syncContours();
  void ensureStart();
  void appendArcSegments(double cx, double cy, double rx, double ry, double phi, double theta1,
                         double dtheta, bool moveFirst);

  QPainterPath path_;
  std::vector<bool> closed_;
  int scanned_ = 0;  // elements already counted into closed_
  PathFillType fillType_ = PathFillType::nonZero;
};

struct Tangent {
  Offset position;
  Offset vector;  // unit direction of travel
  double angle() const { return -std::atan2(vector.dy, vector.dx); }  // counter-clockwise from +x
};

class PathMetric {
 public:
  double length() const { return length_; }
  bool isClosed() const { return closed_; }
  int contourIndex() const { return index_; }
  // Distances are clamped to [0, length]; none for an empty contour.
  std::optional<Tangent> getTangentForOffset(double distance) const;
  Path extractPath(double start, double end, bool startWithMoveTo = true) const;

 private:
  friend class Path;
  struct Segment {
    int kind = 1;  // 1 line, 3 cubic
    QPointF p[4];
    double startDistance = 0;
    double length = 0;
    std::vector<std::pair<double, double>> table;  // (t, cumulative length within segment)
  };
  double tAt(const Segment& s, double distanceInSegment) const;
  std::vector<Segment> segments_;
  double length_ = 0;
  bool closed_ = false;
  int index_ = 0;
};

class PathMetrics {
 public:
  using const_iterator = std::vector<PathMetric>::const_iterator;
  const_iterator begin() const { return metrics_.begin(); }
  const_iterator end() const { return metrics_.end(); }
  std::size_t size() const { return metrics_.size(); }
  bool empty() const { return metrics_.empty(); }
  const PathMetric& operator[](std::size_t i) const { return metrics_[i]; }

 private:
  friend class Path;
  std::vector<PathMetric> metrics_;
};

}  // namespace toolkit
