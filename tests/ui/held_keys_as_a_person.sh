#!/usr/bin/env bash
# Keys held down as a person holds them: the built program under Xvfb with a window manager, the
# virtual camera and a fresh home folder, the X server repeating held keys. Each key goes down
# through XTEST (xdotool keydown, sent to whatever window has the focus: the station's) and up
# three seconds later. Each
# capture key (Space, Ctrl+E) must save one picture, each capture-to-PDF key (o, Ctrl+Q) one PDF,
# and each print key (p, Ctrl+W) must open one print dialog; nothing more may follow once the key
# is up. Screenshots are left in the working folder.
set -euo pipefail
program=$1
shots=$(pwd)
source "$(dirname "$0")/person.sh"

command -v xset >/dev/null || { echo "skipped: xset is not installed (tools/setup.sh installs it)"; exit 77; }
start_screen
start_window_manager
xset r on
grep -q 'auto repeat: *on' <<<"$(xset q)" || fail "the X server does not repeat held keys"
start_station 1
wait_for 60 preview_live || fail "the preview shows no camera picture"

count() { files "$1" | wc -l; }
# The station's windows besides its main window, one id a line.
others() { station_windows | grep -vx "$window" || true; }
# Waits until what `$@` prints has not changed for four seconds (a capture a repeat queued would
# change it), at most a minute; leaves it in $settled.
settled=
settle() {
  local until=$((SECONDS + 60)) now
  settled=$("$@")
  while ((SECONDS < until)); do
    sleep 4
    now=$("$@")
    [[ $now == "$settled" ]] && return 0
    settled=$now
  done
  return 1
}
hold() {
  xdotool windowfocus --sync "$window"
  xdotool keydown "$1"
  sleep 3
  xdotool keyup "$1"
}

# The key, and the kind of file its command saves.
for key_and_file in "space jpg" "ctrl+e jpg" "o pdf" "ctrl+q pdf"; do
  read -r key kind <<<"$key_and_file"
  before=$(count "$kind")
  hold "$key"
  settle count "$kind" || fail "files kept coming after $key was let go"
  ((settled == before + 1)) || fail "$key held for three seconds saved $((settled - before)) $kind files, not one"
done
screenshot "$shots/held-keys-as-a-person-captures.png"

for key in p ctrl+w; do
  hold "$key"
  settle others || fail "windows kept opening after $key was let go"
  (($(wc -l <<<"$settled") == 1 && $(wc -w <<<"$settled") == 1)) ||
    fail "$key held for three seconds opened $(wc -w <<<"$settled") windows, not one print dialog"
  dialog=$settled
  screenshot "$shots/held-keys-as-a-person-$key.png"
  # Cancelled, the copy says so in a box; answered, nothing else may open.
  xdotool windowfocus --sync "$dialog" key Escape
  box_shown() { [[ -n $(others) && $(others) != "$dialog" ]]; }
  wait_for 20 box_shown || fail "the print dialog of $key did not close on Escape"
  xdotool windowfocus --sync "$(others | sed -n 1p)" key Return
  settle others || fail "windows kept opening after the copy of $key was cancelled"
  [[ -z $settled ]] || fail "another window opened after the copy of $key: $(xdotool getwindowname "$(head -n 1 <<<"$settled")")"
done

stop_station
echo "passed: Space, Ctrl+E, o, Ctrl+Q, p and Ctrl+W each held for three seconds did their command once"
