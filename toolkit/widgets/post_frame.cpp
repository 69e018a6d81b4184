#include "toolkit/widgets/post_frame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace toolkit {

namespace {

int& paintDepth() {
  static thread_local int depth = 0;
  return depth;
}

// Watches one paint of its widget, then posts the callbacks and removes itself.
class PostFrameFilter : public QObject {
 public:
  explicit PostFrameFilter(QWidget* w) : QObject(w), widget_(w) { w->installEventFilter(this); }
  void add(std::function<void()> cb) { callbacks_.push_back(std::move(cb)); }
  bool done() const { return done_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint && !done_) {
      done_ = true;
      // After the paint has ended: queued behind it on the event loop.
      QTimer::singleShot(0, widget_, [this] {
        auto cbs = std::move(callbacks_);
        widget_->removeEventFilter(this);
        deleteLater();
        for (auto& cb : cbs) cb();
      });
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::vector<std::function<void()>> callbacks_;
  bool done_ = false;
};

}  // namespace

void addPostFrameCallback(QWidget* widget, std::function<void()> callback) {
  if (!widget) return;
  PostFrameFilter* filter = nullptr;
  // The filter has no meta-object of its own: a typed child search would match every child.
  for (QObject* child : widget->children()) {
    auto* f = dynamic_cast<PostFrameFilter*>(child);
    if (f && !f->done()) filter = f;  // one that has seen its paint already runs its own callbacks
  }
  if (!filter) filter = new PostFrameFilter(widget);
  filter->add(std::move(callback));
  widget->update();
}

bool isPainting() { return paintDepth() > 0; }

PaintScope::PaintScope() { ++paintDepth(); }
PaintScope::~PaintScope() { --paintDepth(); }

}  // namespace toolkit
