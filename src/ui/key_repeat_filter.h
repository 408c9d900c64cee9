// One command for one press of a key, however long it is held. An X server repeats a held key
// either as release-and-press pairs with one time stamp, which Qt flags as repeats only when the
// press has already arrived as it reads the release, or (with detectable auto-repeat) as presses
// without releases, which it never flags. This filter watches every key of the application by its
// native scan code (its Qt key where the platform gives none), with the server's time stamps, and
// keeps the repeats of the given key combinations from their shortcuts and from the focused
// control (a focused button also clicks on the release of a press it saw). Text fields still get
// every repeat: the keys of other commands are typed there. Qt drops the keys of a window a modal
// one blocks, so a release may go unseen: every key counts as up once such a window is free again,
// and when the application loses the focus.
//
// GUI thread. Installed on the application for as long as it lives.
#pragma once

#include <unordered_map>
#include <vector>

#include <QKeyCombination>
#include <QObject>

class QKeyEvent;

namespace orvane::ui {

class KeyRepeatFilter : public QObject {
 public:
  explicit KeyRepeatFilter(std::vector<QKeyCombination> commandKeys);
  ~KeyRepeatFilter() override;
  KeyRepeatFilter(const KeyRepeatFilter&) = delete;
  KeyRepeatFilter& operator=(const KeyRepeatFilter&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct KeyState {
    bool down = false;
    bool pressRepeats = false;   // the verdict on the press last seen
    unsigned long pressTime = 0;
    unsigned long releaseTime = 0;  // 0: none seen (a platform without time stamps gives 0 too)
  };
  // Whether the press is one the held key repeats; one press reaches the filter several times
  // (its shortcut check, then its window, its control and that control's parents), judged once.
  bool JudgePress(const QKeyEvent& press);
  void NoteRelease(const QKeyEvent& release);
  bool IsCommandKey(const QKeyEvent& key) const;

  const std::vector<QKeyCombination> commandKeys_;
  std::unordered_map<unsigned long long, KeyState> keys_;
  // The press being delivered now, for the shortcut it triggers.
  bool currentPressRepeats_ = false;
  bool currentPressIsCommand_ = false;
};

}  // namespace orvane::ui
