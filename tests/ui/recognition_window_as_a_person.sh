#!/usr/bin/env bash
# The recognition window in each of the station's languages, as a person meets it on a desktop: the
# built program under Xvfb with a window manager, the virtual camera and a program folder without
# the character template, so that the window stays with its end (or, in Traditional Chinese, its
# notice) in view. The recognition button must open a window titled in the station's language;
# Escape must close it. A screenshot of the window in each language is left in the working folder,
# for its labels to be looked at.
set -euo pipefail
program=$1
shots=$(pwd)
source "$(dirname "$0")/person.sh"

mkdir -p "$work/program"
cp "$(dirname "$program")/data.dat" "$(dirname "$program")/paizhao.wav" "$work/program/"

start_screen
start_window_manager

others() { station_windows | grep -vx "$window" || true; }
recognition=
recognition_window() { recognition=$(others | sed -n 1p); [[ -n $recognition ]]; }

for language in CN CNT EN; do
  case $language in
    CN) title='文字识别' ;;
    CNT) title='文字識別' ;;
    EN) title='OCR' ;;
  esac
  write_settings '[Language]\nCurrent=%s\n' "$language"
  start_station 1 "$work/program"
  # The command reads the camera's picture: there must be one.
  wait_for 60 preview_live || fail "the preview shows no camera picture in $language"
  # The recognition button, left of the recording button under the capture buttons; its place
  # within the window, as the window manager's frame moves the window's place on the screen.
  xdotool mousemove --window "$window" --sync $((main_width - 160)) 555 click 1
  wait_for 60 recognition_window || fail "the recognition button opened no window in $language"
  wait_for 10 window_drawn "$recognition" || fail "the recognition window shows nothing in $language"
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$recognition")"
  # The window with its frame and title.
  import -display "$DISPLAY" -window root -crop "$((WIDTH + 40))x$((HEIGHT + 60))+$((X - 20))+$((Y - 40))" +repage \
    "$shots/recognition-window-as-a-person-$language.png"
  name=$(xdotool getwindowname "$recognition")
  [[ $name == "$title" ]] || fail "the recognition window is titled \"$name\" in $language, not \"$title\""
  xdotool windowactivate --sync "$recognition" key Escape
  wait_for 10 window_gone "$recognition" || fail "Escape did not close the recognition window in $language"
  stop_station
done
echo "passed: the recognition window titled 文字识别, 文字識別 and OCR in the three languages"
