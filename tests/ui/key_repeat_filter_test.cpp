// A held key reaches the controls of any window once; text fields still get every repeat.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "station_fixture.h"
#include "ui/key_repeat_filter.h"

namespace orvane::ui::testing {
namespace {

// A key held for four repeats as an X server without detectable auto-repeat sends it, the pairs
// unflagged as Qt leaves them when the press has not yet arrived as it reads the release.
void Hold(QWidget& focused, QKeyCombination key, const QString& text, unsigned long start) {
  SendKey(focused, key, text, {true, start});
  for (unsigned long repeat = 1; repeat <= 4; ++repeat) {
    SendKey(focused, key, text, {false, start + 620 + 40 * repeat});
    SendKey(focused, key, text, {true, start + 620 + 40 * repeat});
  }
  SendKey(focused, key, text, {false, start + 900});
}

TEST(KeyRepeatFilterTest, AFocusedButtonClicksOnceForAHeldSpaceAndANameFieldTypesEveryRepeat) {
  KeyRepeatFilter filter({Qt::Key_Space, Qt::Key_O});
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Stop"));
  auto* name = new QLineEdit;
  layout->addWidget(button);
  layout->addWidget(name);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

  button->setFocus();
  Hold(*button, Qt::Key_Space, QStringLiteral(" "), 1000);
  EXPECT_EQ(clicks, 1);
  // Pressed again: a click of its own.
  SendKey(*button, Qt::Key_Space, QStringLiteral(" "), {true, 3000});
  SendKey(*button, Qt::Key_Space, QStringLiteral(" "), {false, 3100});
  EXPECT_EQ(clicks, 2);

  name->setFocus();
  Hold(*name, Qt::Key_O, QStringLiteral("o"), 5000);
  Hold(*name, Qt::Key_A, QStringLiteral("a"), 7000);
  EXPECT_EQ(name->text().toStdString(), "oooooaaaaa");
}

// A key that opens a modal window is let go while that window blocks its own: Qt drops the release.
// Pressed again once the modal window has gone, it is a new press.
TEST(KeyRepeatFilterTest, APressAfterAModalWindowHasGoneIsNewThoughTheReleaseWentUnseen) {
  KeyRepeatFilter filter({Qt::Key_P});
  QWidget window;
  window.resize(200, 100);
  int copies = 0;
  QShortcut copy(Qt::Key_P, &window);
  QObject::connect(&copy, &QShortcut::activated, [&copies] { ++copies; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  SendKey(window, Qt::Key_P, QStringLiteral("p"), {true, 1000});
  {
    QDialog printing(&window);
    printing.setModal(true);
    printing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&printing));
    // The release, at 1080, reached only the blocked window: nothing of it arrives.
  }
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  SendKey(window, Qt::Key_P, QStringLiteral("p"), {true, 3000});
  SendKey(window, Qt::Key_P, QStringLiteral("p"), {false, 3100});
  EXPECT_EQ(copies, 2);
}

}  // namespace
}  // namespace orvane::ui::testing
