#pragma once
// The application logic's entry: the executable calls appMain once its window, messenger
// and texture registrar exist, from the event loop, and keeps the returned session until
// its view ends.
#include <QPointer>
#include <QWidget>

#include <functional>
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
  // Puts the root view into the content once start-up reaches it and returns the view;
  // none: start-up shows no view.
  std::function<QWidget*(QWidget& content, toolkit::BinaryMessenger* messenger)> mountRoot;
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
  QWidget* root() const { return root_; }
  // True while the session lives: start-up still running when it ends stops there.
  const std::shared_ptr<bool>& aliveToken() const { return alive_; }
  // Start-up reached the root view.
  bool rootHasRun() const { return rootHasRun_; }
  void markRootRun() { rootHasRun_ = true; }

 private:
  AppEntryContext context_;
  QPointer<QWidget> root_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool rootHasRun_ = false;
};

struct StartupServices;

// Starts `main` with `services` on the event loop for `session`. When it fails before the
// root view runs, the failure is logged and the event loop ends with status 1; a session
// that ended meanwhile stops it quietly.
void startApplication(AppSession& session, StartupServices services);

// Hands the messenger to the services that talk to the executable and starts `main` on the
// event loop. When start-up fails before the root view runs, the failure is logged and the
// event loop ends with status 1. Throws std::invalid_argument without a messenger or a widget.
std::unique_ptr<AppSession> appMain(AppEntryContext context);

// The backend client reads the language of its catalog requests from `container`'s
// content locale from now on.
void installBackendContentLocale(toolkit::ProviderContainer& container);

}  // namespace kestrune
