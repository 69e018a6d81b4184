#pragma once
// The program's one top-level window. Creating it starts the in-process engine side (the
// messenger pair, the texture registrar, the plug-in registry and the content widget the
// application draws into), registers the plug-ins and the nine native channels, and runs
// the application's entry from the event loop; the window shows once that entry has run.
// Destroying it saves the placement, stops the video encoder's worker and then the
// decoder's, and ends the engine side; the event loop then quits when asked to.
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/native_channel.h"
#include "runner/window_placement.h"
#include "toolkit/plugins/window_manager.h"

namespace toolkit {
class InProcessMessenger;
class PluginRegistry;
class TextureRegistrar;
}  // namespace toolkit

namespace kestrune {
class AppSession;
}

namespace vellicor {

// What starts the application logic: by default kestrune::appMain.
using AppEntryFunction = std::function<std::unique_ptr<kestrune::AppSession>(
    const std::vector<std::string>& arguments, toolkit::BinaryMessenger& messenger,
    toolkit::TextureRegistrar& textures, QWidget& content)>;
AppEntryFunction defaultAppEntry();

// The window's first rectangle: origin and size multiplied by dpi / 96, truncated.
QRect scaledWindowRect(QPoint origin, QSize size, double dpi);

class ViewWindow : public QWidget {
  Q_OBJECT
 public:
  ViewWindow(std::vector<std::string> entryArguments, PlacementStore placement,
             AppEntryFunction entry = defaultAppEntry());
  ~ViewWindow() override;

  // Gives the window its title and its rectangle (scaled by the DPI of the screen at
  // `origin`), then starts the engine side. False when that fails.
  bool createTopLevel(const QString& title, QPoint origin, QSize size);
  void setStartMaximized(bool maximized) { startMaximized_ = maximized; }
  bool startMaximized() const { return startMaximized_; }
  // Ending the window ends the event loop.
  void setQuitWhenDestroyed(bool quit) { quitWhenDestroyed_ = quit; }
  // Shows the window maximized or normal, as setStartMaximized chose.
  void revealWindow();

  // The destroy path (also taken by a close that is not prevented); runs once.
  void destroyWindow();
  bool isDestroyed() const { return destroyed_; }
  // After destroyWindow: the 3D renderer did not stop in time, so the engine's threads may
  // still be drawing or uploading.
  bool rendererStillBusy() const { return rendererStillBusy_; }
  // The session ends under the program: the session-end hook, then the destroy path.
  void endSession(bool logoff);

  // The engine side, while it lives.
  toolkit::InProcessMessenger* platformMessenger() const;
  toolkit::InProcessMessenger* appMessenger() const;
  toolkit::PluginRegistry* pluginRegistry() const;
  toolkit::TextureRegistrar* textureRegistrar() const;
  QWidget* content() const;
  kestrune::AppSession* appSession() const;
  // Whether the application's entry has run (the window shows after it).
  bool entryHasRun() const { return entryHasRun_; }
  // The channels in creation order (empty before creation and after destruction).
  std::vector<const NativeChannel*> channels() const;

  // Close interception and file drops, as the window-manager interface offers them.
  void setPreventClose(bool prevent) { preventClose_ = prevent; }
  bool isPreventClose() const { return preventClose_; }
  void setCloseRequestHandler(std::function<void()> handler) { closeRequestHandler_ = std::move(handler); }
  void setFileDropHandler(toolkit::FileDropHandler handler) { dropHandler_ = std::move(handler); }
  // Hears the window's state changes (maximized, unmaximized, full screen) and resizes.
  void setWindowEventHandler(std::function<void(toolkit::WindowEvent)> handler) {
    windowEventHandler_ = std::move(handler);
  }
  // Files dropped on the window reach the drop handler only while drops are accepted.
  void setAcceptFileDrops(bool accept) { setAcceptDrops(accept); }

  // Safe from any thread: queues the delivery of a media worker's replies to this window.
  static void postEncoderReplies(QWidget* window);
  static void postDecoderReplies(QWidget* window);

  // Without the desktop's frame: the edges that a press at `point` (window coordinates)
  // resizes, within 6 px of the border; none while maximized or full screen.
  Qt::Edges resizeEdgesAt(QPoint point) const;

 public Q_SLOTS:
  void deliverEncoderReplies();
  void deliverDecoderReplies();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct Engine;
  bool onCreate();
  void registerKestruneChannels();
  void releaseChannelsAndEngine();
  void runEntry();

  std::vector<std::string> entryArguments_;
  PlacementStore placement_;
  AppEntryFunction entry_;
  bool startMaximized_ = false;
  bool quitWhenDestroyed_ = false;
  bool preventClose_ = false;
  bool destroyed_ = false;
  bool rendererStillBusy_ = false;
  bool entryHasRun_ = false;
  std::function<void()> closeRequestHandler_;
  std::function<void(toolkit::WindowEvent)> windowEventHandler_;
  toolkit::FileDropHandler dropHandler_;
  std::unique_ptr<Engine> engine_;
  // Declaration order; destroyed in reverse.
  std::unique_ptr<NativeChannel> deeplinkChannel_, fileopenChannel_, fontsChannel_, cursorChannel_,
      imageEncoderChannel_, videoEncoderChannel_, videoDecoderChannel_, systemChannel_, codeDecoderChannel_;
};

// The window as the application's window-manager interface.
class ViewWindowManager : public toolkit::WindowManager {
 public:
  explicit ViewWindowManager(ViewWindow& window);
  ~ViewWindowManager() override;
  void setTitle(const std::string& title) override;
  std::string title() const override;
  void setSize(toolkit::WindowSize size) override;
  toolkit::WindowSize size() const override;
  void setMinimumSize(toolkit::WindowSize size) override;
  toolkit::WindowSize minimumSize() const override;
  void show() override;
  bool isVisible() const override;
  void focus() override;
  void setTitleBarHidden(bool hidden) override;
  bool isTitleBarHidden() const override;
  void maximize() override;
  void unmaximize() override;
  bool isMaximized() const override;
  void minimize() override;
  void setFullScreen(bool fullScreen) override;
  bool isFullScreen() const override;
  void startDragging() override;
  void setPreventClose(bool prevent) override;
  bool isPreventClose() const override;
  void setCloseRequestHandler(std::function<void()> handler) override;
  void close() override;
  void requestClose() override;
  void setFileDropHandler(toolkit::FileDropHandler handler) override;

 private:
  QPointer<ViewWindow> window_;
};

}  // namespace vellicor
