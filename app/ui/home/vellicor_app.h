#pragma once
// The root view: on every palette change the accent colours follow first, then the theme
// is built from the palette and the widgets' theme cross-fades to it over 200 ms, linearly,
// on the UI clock. The notice host lies around the home page, and the dialog tracker hears
// the dialogs that open over it.
#include <QVariantAnimation>
#include <QWidget>

#include "app/vellicor_app/theme/kestrune_theme.h"
#include "toolkit/state/provider_container.h"

namespace toolkit {
class BinaryMessenger;
class TextureRegistrar;
}  // namespace toolkit

namespace kestrune {

class VellicorHome;

class VellicorApp : public QWidget {
 public:
  static constexpr int kThemeFadeMs = 200;

  // `textures` shows the showcase's live frames; none: the showcase area stays empty.
  VellicorApp(toolkit::ProviderContainer& container, toolkit::BinaryMessenger* messenger,
              toolkit::TextureRegistrar* textures = nullptr, QWidget* parent = nullptr);
  ~VellicorApp() override;

  VellicorHome* home() const { return home_; }
  // The theme the widgets show now (between two themes while fading) and the one it goes to.
  const KestruneThemeData& shownTheme() const { return shown_; }
  const KestruneThemeData& theme() const { return target_; }
  bool fading() const { return fade_.state() == QAbstractAnimation::Running; }

 private:
  void build(const KestrunePalette& palette, bool animate);
  void show(const KestruneThemeData& theme);

  toolkit::ProviderContainer& container_;
  VellicorHome* home_ = nullptr;
  KestruneThemeData from_, shown_, target_;
  QVariantAnimation fade_;
  toolkit::Subscription paletteSubscription_;
};

// Fills `content` with the root view and returns it.
VellicorApp* mountVellicorApp(QWidget& content, toolkit::BinaryMessenger* messenger,
                              toolkit::ProviderContainer& container = toolkit::ProviderContainer::application(),
                              toolkit::TextureRegistrar* textures = nullptr);

}  // namespace kestrune
