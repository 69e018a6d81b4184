/*
 * Keeps a line edit and the name in the studio's brief in step, in both directions. Typed text
 * goes out through commit(), reached by Enter and by the event filter when focus leaves; a changed
 * name in the studio comes back through follow(), which holds off while the field has focus. The
 * frame is painted by the outer widget, so the line edit itself stays transparent.
 */
#include "app/ui/showcase/showcase_app_name_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

#include "app/core/ascii_trim.h"
#include "app/core/localization.h"
#include "app/state/appicon_studio_state.h"
#include "app/ui/showcase/showcase_edit_scope.h"
#include "app/ui/widgets/kestrune_fonts.h"
#include "toolkit/widgets/decoration.h"

namespace kestrune {

ShowcaseAppNameField::ShowcaseAppNameField(toolkit::ProviderContainer* container, QWidget* parent)
    : QWidget(parent),
      container_(container ? container : &toolkit::ProviderContainer::application()),
      field_(new QLineEdit(this)),
      watcher_([this] { update(); }) {
  setObjectName("showcase-app-name");
  setFixedHeight(32);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->addWidget(field_);
  field_->setObjectName("showcase-app-name-input");
  field_->setAccessibleName("showcase-app-name");
  field_->setFrame(false);
  field_->setMaxLength(int(AppIconBrief::kMaxNameLength));
  field_->setFont(uiFont(12));
  field_->setPlaceholderText(QString::fromStdString(localized("Your App")));
  const auto& palette = watcher_.palette();
  field_->setStyleSheet(QString("QLineEdit { background: transparent; border: none; color: %1; "
                                "selection-background-color: %2; }")
                            .arg(toQColor(palette.textPrimary).name(), toQColor(palette.accent).name()));
  QPalette p = field_->palette();
  p.setColor(QPalette::PlaceholderText, toQColor(palette.textDim));
  field_->setPalette(p);
  // The listener below handles changes of the name, so the starting name is set here.
  field_->setText(QString::fromStdString(container_->read(appIconStudioProvider).brief.name()));
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::returnPressed, this, [this] { commit(); });
  subscription_ = container_->listen(appIconStudioProvider, [this](const AppIconStudioState& previous,
                                                                   const AppIconStudioState& next) {
    if (previous.brief.name() != next.brief.name()) follow(next.brief.name());
  });
}

// Listening ends before any member is destroyed, so no late change can reach follow().
ShowcaseAppNameField::~ShowcaseAppNameField() { subscription_ = {}; }

void ShowcaseAppNameField::follow(const std::string& name) {
  // While the user types, outside changes do not overwrite the text.
  if (field_->hasFocus()) return;
  // Equal text is left alone, because setText moves the cursor and clears the field's own undo
  // history.
  if (field_->text().toStdString() != name) field_->setText(QString::fromStdString(name));
}

// Enter followed by leaving the field comes here twice; the second time the name is already the
// same.
void ShowcaseAppNameField::commit() {
  const std::string text = trimmedAscii(field_->text().toStdString());
  commitShowcaseBriefEdit(
      *container_, this, [text](const AppIconBrief& brief) { return brief.copyWith({.name = text}); },
      localized("App name"));
}

bool ShowcaseAppNameField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::FocusOut) commit();
  // The event is passed on, so the line edit still handles its own loss of focus.
  return QWidget::eventFilter(watched, event);
}

void ShowcaseAppNameField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  auto decoration = KestruneDesignTokens::inputDecorationOf(watcher_.palette());
  decoration.radius = 8;
  toolkit::paintBoxDecoration(painter, QRectF(rect()), decoration);
}

}  // namespace kestrune
