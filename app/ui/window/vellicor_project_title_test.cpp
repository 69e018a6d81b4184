/*
 * Drives the title widget through the application-wide project notifier and checks what it shows,
 * where the dot sits and how often it rebuilds. Each test places a widget in a 400 x 60 window and
 * then changes the project, or restores a session first to check what the constructor picks up.
 * The expectations read the widget right after each change, so they also rely on notifications
 * arriving at once.
 */
#include "app/ui/window/vellicor_project_title.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/state/project_notifier.h"
#include "app/ui/widgets/kestrune_tooltip.h"
#include "app/ui/widgets/testing/harness.h"
#include "app/vellicor_app/theme/app_theme.h"

namespace kestrune {
namespace {

using toolkit::testing::grabImage;
using toolkit::testing::pixelNear;

// The notifier outlives a single test, so the project is reset on both sides: no path or dirty
// flag leaks in from an earlier test or out to a later one.
struct ProjectFixture {
  ProjectNotifier& project = toolkit::ProviderContainer::application().notifier(projectProvider);
  testing::TestWindow host{QSize(400, 60)};
  ProjectFixture() { project.reset(); }
  ~ProjectFixture() { project.reset(); }
};

KestruneTooltip* tooltipOf(QWidget* w) {
  for (QObject* o : w->children()) {
    if (auto* t = dynamic_cast<KestruneTooltip*>(o)) return t;
  }
  return nullptr;
}

TEST(VellicorProjectTitle, TheDirtyDotFollowsTheProjectState) {
  ProjectFixture f;
  auto* title = f.host.placeAt(new VellicorProjectTitle, QPoint(10, 10));
  EXPECT_EQ(title->title(), "Untitled");
  EXPECT_EQ(title->dirtyDot(), nullptr);
  EXPECT_EQ(toolkit::testing::rectOfKey(&f.host, "vellicor-dirty-dot"), std::nullopt);
  const int cleanWidth = title->sizeHint().width();

  f.project.markSaved("/work/Launch Film.vellicor");
  EXPECT_EQ(title->title(), "Launch Film");
  f.project.markDirty();
  QWidget* dot = title->dirtyDot();
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->objectName(), "vellicor-dirty-dot");
  EXPECT_EQ(dot->size(), QSize(7, 7));
  ASSERT_TRUE(tooltipOf(dot));
  EXPECT_EQ(tooltipOf(dot)->message(), "Unsaved changes");
  // At its hinted size the widget has exactly the room its text needs, so the title is not cut and
  // the dot's place can be worked out from the hint.
  title->adjustSize();
  EXPECT_GT(title->sizeHint().width(), cleanWidth);
  const int textWidth = title->sizeHint().width() - 8 - 7;
  EXPECT_EQ(dot->x(), textWidth + 8) << "8 px after the title";
  const QImage image = grabImage(title);
  // Sampled at the centre, away from the antialiased rim, where the colour blends with the
  // background.
  EXPECT_TRUE(pixelNear(image, dot->geometry().center(), toQColor(testing::harnessPalette().textMuted), 4));

  f.project.markSaved("/work/Launch Film.vellicor");
  EXPECT_EQ(title->dirtyDot(), nullptr) << "saved: the dot goes";
}

TEST(VellicorProjectTitle, RebuildsOnlyForPathDirtyOrPalette) {
  ProjectFixture f;
  auto* title = f.host.placeAt(new VellicorProjectTitle, QPoint(10, 10));
  // The constructor has already rebuilt once, so the counts below are relative to this one.
  const int start = title->rebuilds();
  // Only the last-save time changes: no rebuild.
  f.project.restoreSession({.isDirty = false, .lastSavedAt = localNow()});
  EXPECT_EQ(title->rebuilds(), start);
  f.project.markDirty();
  EXPECT_EQ(title->rebuilds(), start + 1);
  f.project.markDirty();  // already dirty
  EXPECT_EQ(title->rebuilds(), start + 1);
  // The flag stays true and only the path changes, which is enough for one more rebuild.
  f.project.restoreSession({.filePath = std::string("/a/b.vellicor"), .isDirty = true});
  EXPECT_EQ(title->rebuilds(), start + 2);
  EXPECT_EQ(title->title(), "b");
  auto& themes = toolkit::ProviderContainer::application().notifier(appThemeProvider);
  themes.setState(AppThemeId::light);
  EXPECT_EQ(title->rebuilds(), start + 3);
  // The theme also belongs to the shared container, so it is put back for later tests.
  themes.setState(AppThemeId::dark);
}

TEST(VellicorProjectTitle, ALongTitleIsCutWithAnEllipsis) {
  ProjectFixture f;
  f.project.restoreSession(
      {.filePath = std::string("/p/An extraordinarily long project name for a small bar.vellicor"), .isDirty = true});
  auto* title = f.host.place(new VellicorProjectTitle, QRect(0, 0, 120, 20));
  EXPECT_TRUE(title->shownTitle().endsWith(QChar(0x2026))) << title->shownTitle().toStdString();
  ASSERT_TRUE(title->dirtyDot());
  // QRect::right() is the last column inside: a dot at x = 113 covers 113 to 119 of the 120
  // columns.
  EXPECT_LE(title->dirtyDot()->geometry().right(), 119) << "the dot stays inside";
}

}  // namespace
}  // namespace kestrune
