// A held key reaches the controls of any window once; text fields still get every repeat.
#include <QLineEdit>
#include <QPushButton>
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

}  // namespace
}  // namespace orvane::ui::testing
