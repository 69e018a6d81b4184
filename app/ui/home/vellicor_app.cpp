#include "app/ui/home/vellicor_app.h"

#include <QApplication>
#include <QVBoxLayout>

#include "app/core/json_file_store.h"
#include "app/services/platform/input_helpers.h"
#include "app/ui/home/vellicor_home.h"
#include "app/ui/showcase/showcase_mcp_seams.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "app/ui/widgets/kestrune_notice.h"
#include "app/vellicor_app/theme/app_theme.h"

namespace kestrune {

VellicorApp::VellicorApp(toolkit::ProviderContainer& container, toolkit::BinaryMessenger* messenger,
                         toolkit::TextureRegistrar* textures, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("vellicor-app");
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  VellicorHome::Options options;
  options.messenger = messenger;
  options.textures = textures;
  home_ = new VellicorHome(container_, std::move(options));
  layout->addWidget(new KestruneNoticeHost(home_, this));
  // A library file that had to be set aside at start-up (or later) is told here; notices wait
  // for the window when they come before it.
  JsonFileStore::setRefusalListener([](const JsonStoreRefusal& refusal) {
    showKestruneNotice(refusal.message, NoticeOptions{.kind = NoticeKind::warning});
  });

  fade_.setDuration(kThemeFadeMs);
  fade_.setEasingCurve(QEasingCurve::Linear);
  fade_.setStartValue(0.0);
  fade_.setEndValue(1.0);
  QObject::connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    show(KestruneThemeData::lerp(from_, target_, value.toDouble()));
  });
  build(container_.read(kestrunePaletteProvider), false);
  paletteSubscription_ =
      container_.listen(kestrunePaletteProvider, [this](const KestrunePalette& palette) { build(palette, true); });
}

VellicorApp::~VellicorApp() { fade_.stop(); }

void VellicorApp::build(const KestrunePalette& palette, bool animate) {
  // The accent colours first: the theme's primary colour reads them.
  KestruneColors::applyTheme(palette);
  ModalDialogTracker::install();
  target_ = KestruneTheme::fromPalette(palette);
  fade_.stop();
  if (!animate) {
    show(target_);
    return;
  }
  from_ = shown_;
  fade_.start();
}

void VellicorApp::show(const KestruneThemeData& theme) {
  shown_ = theme;
  setPalette(theme.toQPalette());
  update();
}

VellicorApp* mountVellicorApp(QWidget& content, toolkit::BinaryMessenger* messenger,
                              toolkit::ProviderContainer& container, toolkit::TextureRegistrar* textures) {
  installShowcaseMcpSceneSeams(container);
  // The icon and brand fonts of the kit, before the first view draws with them.
  if (const auto folder = bundledFontsFolder()) loadBundledFonts(*folder);
  // Controls that set no font of their own (the text fields) draw with the interface font too.
  QApplication::setFont(uiFont(13));
  auto* layout = new QVBoxLayout(&content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* app = new VellicorApp(container, messenger, textures, &content);
  layout->addWidget(app);
  return app;
}

}  // namespace kestrune
