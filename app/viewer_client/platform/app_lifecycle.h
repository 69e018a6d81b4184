#pragma once
// The application's lifecycle states as the viewer sees them, and where they come from: Qt's
// application-state changes in the application, a fake in tests.
#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune::viewer {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycleSource {
 public:
  using Listener = std::function<void(AppLifecycleState)>;
  virtual ~AppLifecycleSource() = default;
  // The current state when it is known.
  virtual std::optional<AppLifecycleState> current() const = 0;
  // Replaces the listener; an empty one stops the notices.
  virtual void setListener(Listener listener) = 0;
};

// QGuiApplication::applicationStateChanged: active -> resumed, inactive -> inactive,
// hidden -> hidden, suspended -> paused. Without a QGuiApplication nothing is known.
class QtAppLifecycleSource final : public AppLifecycleSource {
 public:
  QtAppLifecycleSource();
  ~QtAppLifecycleSource() override;
  std::optional<AppLifecycleState> current() const override;
  void setListener(Listener listener) override;

 private:
  QMetaObject::Connection connection_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

}  // namespace kestrune::viewer
