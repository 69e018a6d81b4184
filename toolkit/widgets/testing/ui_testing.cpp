/*
 * Captures what widgets draw and feeds them synthetic input. Text is caught by rendering onto a
 * device whose engine only records, while the pixel checks read an image such as one from
 * grabImage(). Events go out through sendEvent(), so the handlers have run when a helper returns.
 * The held mouse buttons are shared by press(), release() and the click functions; move() takes
 * its buttons from the caller.
 */
#include "toolkit/widgets/testing/ui_testing.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "toolkit/widgets/keyed_items.h"

namespace toolkit::testing {

namespace {

// Draws nothing; keeps the text items with the box of their line.
class TextRecordingEngine final : public QPaintEngine {
 public:
  TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    // A text item's position is its baseline: at y 20 with ascent 12 and descent 4, the box starts
    // at 8 and is 16 high.
    const QRectF line(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
    texts.push_back({item.text(), transform_.mapRect(line)});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;

 private:
  QTransform transform_;
};

// Reports the size and resolution of a real widget, so that fonts resolve as they would there. The
// widget is borrowed and must outlive the device.
class TextRecordingDevice final : public QPaintDevice {
 public:
  explicit TextRecordingDevice(QWidget* like) : like_(like) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  TextRecordingEngine& engine() const { return engine_; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return like_->width();
      case PdmHeight: return like_->height();
      case PdmWidthMM: return like_->widthMM();
      case PdmHeightMM: return like_->heightMM();
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX: return like_->logicalDpiX();
      case PdmDpiY: return like_->logicalDpiY();
      case PdmPhysicalDpiX: return like_->physicalDpiX();
      case PdmPhysicalDpiY: return like_->physicalDpiY();
      // A ratio of 1 keeps the recorded boxes in widget units on high-density screens too.
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  QWidget* like_;
  mutable TextRecordingEngine engine_;
};

}  // namespace

std::vector<DrawnText> drawnTexts(QWidget* widget) {
  if (!widget) return {};
  TextRecordingDevice device(widget);
  widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
  return std::move(device.engine().texts);
}

// Image coordinates are device pixels: at a ratio of 2, widget point (10, 5) is image pixel (20,
// 10). The widget must not be null.
QImage grabImage(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

int colorDistance(QColor a, QColor b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                   std::abs(a.alpha() - b.alpha())});
}

::testing::AssertionResult pixelNear(const QImage& image, QPoint at, QColor expected, int tolerance) {
  if (!image.rect().contains(at)) {
    return ::testing::AssertionFailure() << "pixel (" << at.x() << ", " << at.y() << ") outside the "
                                         << image.width() << "x" << image.height() << " image";
  }
  const QColor actual = image.pixelColor(at);
  if (colorDistance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << at.x() << ", " << at.y() << ") is "
                                       << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                       << expected.name(QColor::HexArgb).toStdString() << " within " << tolerance;
}

QColor meanColor(const QImage& image, const QRect& rect) {
  const QRect r = rect.intersected(image.rect());
  // Without overlap there is nothing to average; the invalid colour tells meanNear() so.
  if (r.isEmpty()) return QColor();
  double sum[4] = {0, 0, 0, 0};
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      sum[0] += c.red();
      sum[1] += c.green();
      sum[2] += c.blue();
      sum[3] += c.alpha();
    }
  }
  const double n = double(r.width()) * r.height();
  return QColor(int(std::lround(sum[0] / n)), int(std::lround(sum[1] / n)), int(std::lround(sum[2] / n)),
                int(std::lround(sum[3] / n)));
}

::testing::AssertionResult meanNear(const QImage& image, const QRect& rect, QColor expected, int tolerance) {
  const QColor actual = meanColor(image, rect);
  // An invalid colour reads as black, so without isValid() an area outside the image could match
  // an expected black.
  if (actual.isValid() && colorDistance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "mean of (" << rect.x() << ", " << rect.y() << ", " << rect.width()
                                       << "x" << rect.height() << ") is "
                                       << actual.name(QColor::HexArgb).toStdString() << ", expected "
                                       << expected.name(QColor::HexArgb).toStdString() << " within " << tolerance;
}

// Compares each pixel with its right and lower neighbours, not diagonally. Reds 10, 14, 30 in a
// row give steps 4 and 16, so the result is 16. An area outside the image gives 0.
int largestStep(const QImage& image, const QRect& rect) {
  const QRect r = rect.intersected(image.rect());
  int best = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (x < r.right()) best = std::max(best, colorDistance(c, image.pixelColor(x + 1, y)));
      if (y < r.bottom()) best = std::max(best, colorDistance(c, image.pixelColor(x, y + 1)));
    }
  }
  return best;
}

::testing::AssertionResult blurred(const QImage& image, const QRect& rect, int maxStep, int minSpread) {
  const QRect r = rect.intersected(image.rect());
  // The bounds start crossed, so an empty area has a spread of 0 - 255 = -255 and fails as flat
  // for any minSpread from 0 up. Alpha is left out here, though largestStep() counts it.
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int v[3] = {c.red(), c.green(), c.blue()};
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], v[i]);
        hi[i] = std::max(hi[i], v[i]);
      }
    }
  }
  const int spread = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const int step = largestStep(image, r);
  // Flatness is tested first, since a single-coloured area has step 0 and would pass as blurred.
  // Greys 100, 104, 108, 112 span 12 with step 4 and pass for maxStep 4.
  if (spread < minSpread) {
    return ::testing::AssertionFailure() << "the area is flat (a channel spans " << spread << "): nothing to see blurred";
  }
  if (step > maxStep) {
    return ::testing::AssertionFailure() << "neighbouring pixels differ by " << step << " (more than " << maxStep
                                         << "): the area is sharp";
  }
  return ::testing::AssertionSuccess();
}

QWidget* findByKey(QWidget* root, const QString& key) {
  if (!root) return nullptr;
  if (root->objectName() == key) return root;
  return root->findChild<QWidget*>(key);
}

std::optional<QRect> rectOfKey(QWidget* root, const QString& key) {
  if (QWidget* w = findByKey(root, key)) return QRect(w->mapTo(root, QPoint(0, 0)), w->size());
  QList<QWidget*> all = root->findChildren<QWidget*>();
  // findChildren() leaves out the root, which may draw keyed items itself and is asked first.
  all.prepend(root);
  for (QWidget* w : all) {
    if (auto* keyed = dynamic_cast<KeyedItems*>(w)) {
      // The rectangle is relative to the widget that draws the item: (5, 5) in a widget at (100,
      // 30) becomes (105, 35).
      if (auto r = keyed->rectForKey(key)) return r->translated(w == root ? QPoint() : w->mapTo(root, QPoint(0, 0)));
    }
  }
  return std::nullopt;
}

namespace {

// Delivers straight to the given widget without a hit test, so a child lying at that point is not
// picked.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// One set for all widgets, kept for the life of the process, so a press without its release still
// shows in the buttons of later presses.
Qt::MouseButtons& held() {
  static Qt::MouseButtons b;
  return b;
}

}  // namespace

void press(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  // Updated before sending, because Qt counts the pressed button in buttons() on a press but not
  // on its release. With left held, pressing right sends both.
  held() |= button;
  sendMouse(w, QEvent::MouseButtonPress, at, button, held(), mods);
}

void release(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  held() &= ~Qt::MouseButtons(button);
  sendMouse(w, QEvent::MouseButtonRelease, at, button, held(), mods);
}

void click(QWidget* w, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
  press(w, at, button, mods);
  release(w, at, button, mods);
}

// Follows Qt's order of press, release, double click, release. The double click replaces the
// second press, so the button is added to held() by hand and the last release takes it out.
void doubleClick(QWidget* w, QPoint at, Qt::MouseButton button) {
  press(w, at, button);
  release(w, at, button);
  held() |= button;
  sendMouse(w, QEvent::MouseButtonDblClick, at, button, held(), {});
  release(w, at, button);
}

// Does not consult held(): a drag needs Qt::LeftButton passed here between press() and release().
// QApplication keeps moves without buttons from widgets that have mouse tracking off.
void move(QWidget* w, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, buttons, mods);
}

void hover(QWidget* w, QPoint at) {
  QEnterEvent enter(QPointF(at), QPointF(w->mapTo(w->window(), at)), QPointF(w->mapToGlobal(at)));
  QApplication::sendEvent(w, &enter);
  move(w, at);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

void wheel(QWidget* w, QPoint at, QPoint angleDelta, QPoint pixelDelta, Qt::ScrollPhase phase,
           Qt::KeyboardModifiers mods) {
  // Qt's constructor takes the pixel delta before the angle delta, the reverse of this function's
  // parameters.
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), pixelDelta, angleDelta, Qt::NoButton, mods, phase, false);
  QApplication::sendEvent(w, &e);
}

void nativeZoom(QWidget* w, QPoint at, double value) {
  QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(at),
                        QPointF(w->mapTo(w->window(), at)), QPointF(w->mapToGlobal(at)), value, QPointF(), 0);
  QApplication::sendEvent(w, &e);
}

namespace {

// Drag events do not own their data, so the caller must hold the result until the last event is
// sent.
std::unique_ptr<QMimeData> fileData(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const QString& p : paths) urls.push_back(QUrl::fromLocalFile(p));
  data->setUrls(urls);
  return data;
}

}  // namespace

bool dragFilesOver(QWidget* w, QPoint at, const QStringList& paths) {
  auto data = fileData(paths);
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w, &enter);
  // A refused enter ends the drag here, without a move. After an accepted one no leave is sent;
  // dragLeave() does that.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent moveEvent(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w, &moveEvent);
  return moveEvent.isAccepted();
}

// Sends all three events whatever the answers to enter and move; the result is the drop's own
// acceptance.
bool dropFiles(QWidget* w, QPoint at, const QStringList& paths) {
  auto data = fileData(paths);
  QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w, &enter);
  QDragMoveEvent moveEvent(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w, &moveEvent);
  QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w, &drop);
  return drop.isAccepted();
}

void dragLeave(QWidget* w) {
  QDragLeaveEvent e;
  QApplication::sendEvent(w, &e);
}

}  // namespace toolkit::testing
