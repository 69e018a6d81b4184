#pragma once
// The application logic's entry: the executable calls appMain once its window, messenger
// and texture registrar exist, from the event loop, and keeps the returned session until
// its view ends.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace toolkit {
class BinaryMessenger;
class ProviderContainer;
class TextureRegistrar;
}  // namespace toolkit

namespace kestrune {

struct AppEntryContext {
  // Every command-line argument after the program path, flags included (UTF-8).
  std::vector<std::string> arguments;
  // The application's side of the messenger: the executable's channels and the plug-ins.
  toolkit::BinaryMessenger* messenger = nullptr;
  toolkit::TextureRegistrar* textures = nullptr;
  // The widget the application's user interface fills; owned by the executable.
  QWidget* content = nullptr;
};

// The running application logic; destroying it ends the session's use of the messenger.
class AppSession {
 public:
  explicit AppSession(AppEntryContext context);
  ~AppSession();
  AppSession(const AppSession&) = delete;
  AppSession& operator=(const AppSession&) = delete;

  const AppEntryContext& context() const { return context_; }
  // The root view in the content; it goes first when the session ends, while the messenger
  // still exists.
  void setRoot(QWidget* root) { root_ = root; }

 private:
  AppEntryContext context_;
  QPointer<QWidget> root_;
};

// Starts the boot stopwatch, hands the messenger to the services that talk to the
// executable, points the backend client's catalog language at the container's content
// locale, wires up analytics with the package version and starts the capability warm-up. Throws std::invalid_argument without a messenger or a widget.
std::unique_ptr<AppSession> appMain(AppEntryContext context);

// The backend client reads the language of its catalog requests from `container`'s
// content locale from now on.
void installBackendContentLocale(toolkit::ProviderContainer& container);

}  // namespace kestrune
