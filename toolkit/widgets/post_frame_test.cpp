#include "toolkit/widgets/post_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

// A plain object whose fields are all zero, as a fresh callback holder's would be: a child
// search by type that does not check the real type takes it for one.
struct ZeroedChild : QObject {
  using QObject::QObject;
  void* fields[6] = {};
};

TEST(PostFrame, RunsAfterThePaintAndLeavesOtherChildrenAlone) {
  QWidget window;
  window.resize(200, 100);
  // Children of other kinds (a widget, a plain object, a timer) are not taken for the filter.
  auto* edit = new QLineEdit(&window);
  edit->setText("kept");
  auto* timer = new QTimer(&window);
  timer->setObjectName("timer");
  new QObject(&window);
  new ZeroedChild(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  int runs = 0;
  toolkit::addPostFrameCallback(&window, [&] { ++runs; });
  toolkit::addPostFrameCallback(&window, [&] { runs += 10; });
  EXPECT_EQ(runs, 0);
  window.repaint();
  EXPECT_EQ(runs, 0);  // not inside the paint
  QApplication::processEvents();
  EXPECT_EQ(runs, 11);
  EXPECT_EQ(edit->text(), "kept");
  EXPECT_EQ(timer->objectName(), "timer");
  window.repaint();
  QApplication::processEvents();
  EXPECT_EQ(runs, 11);  // once
}

}  // namespace
