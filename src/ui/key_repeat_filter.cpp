#include "ui/key_repeat_filter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace orvane::ui {
namespace {

// A key by its place on the keyboard, so that a modifier pressed while it is held changes nothing;
// by its Qt key where the platform gives no scan code.
unsigned long long KeyId(const QKeyEvent& key) {
  if (key.nativeScanCode() != 0) return key.nativeScanCode();
  return (1ULL << 32) | static_cast<unsigned int>(key.key());
}

constexpr Qt::KeyboardModifiers kCommandModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

KeyRepeatFilter::KeyRepeatFilter(std::vector<QKeyCombination> commandKeys) : commandKeys_(std::move(commandKeys)) {
  QCoreApplication::instance()->installEventFilter(this);
}

KeyRepeatFilter::~KeyRepeatFilter() {
  if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool KeyRepeatFilter::IsCommandKey(const QKeyEvent& key) const {
  const QKeyCombination pressed(key.modifiers() & kCommandModifiers, static_cast<Qt::Key>(key.key()));
  return std::find(commandKeys_.begin(), commandKeys_.end(), pressed) != commandKeys_.end();
}

bool KeyRepeatFilter::JudgePress(const QKeyEvent& press) {
  KeyState& key = keys_[KeyId(press)];
  const unsigned long time = press.timestamp();
  if (!press.isAutoRepeat() && key.down && time == key.pressTime) return key.pressRepeats;
  // Held down, or pressed again at the very moment of its release: the server repeats it.
  const bool repeats = press.isAutoRepeat() || key.down || (time != 0 && time == key.releaseTime);
  key.down = true;
  key.pressTime = time;
  key.pressRepeats = repeats;
  return repeats;
}

void KeyRepeatFilter::NoteRelease(const QKeyEvent& release) {
  KeyState& key = keys_[KeyId(release)];
  key.down = false;
  key.releaseTime = release.timestamp();
}

bool KeyRepeatFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      const auto& press = *static_cast<QKeyEvent*>(event);
      currentPressRepeats_ = JudgePress(press);
      currentPressIsCommand_ = IsCommandKey(press);
      if (event->type() == QEvent::KeyPress && currentPressRepeats_ && currentPressIsCommand_) {
        const auto* control = qobject_cast<const QWidget*>(watched);
        if (control != nullptr && !control->testAttribute(Qt::WA_InputMethodEnabled)) return true;
      }
      break;
    }
    case QEvent::KeyRelease:
      NoteRelease(*static_cast<QKeyEvent*>(event));
      break;
    case QEvent::Shortcut:
      // Sent while the press that triggers it is being delivered.
      if (currentPressRepeats_ && currentPressIsCommand_) return true;
      break;
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowUnblocked:
      // A release that went to another program's window, or to a window a modal one blocked, never
      // reached the application: a key held then counts as up.
      for (auto& [id, key] : keys_) key.down = false;
      break;
    default:
      break;
  }
  return false;
}

}  // namespace orvane::ui
