#!/usr/bin/env bash
# The feature dialogs in Traditional Chinese as a person meets them: the built program under Xvfb
# with the virtual camera and a fresh home folder. The continuous-shooting button must open its
# dialog titled and worded in Traditional Chinese; Escape must close it. With the two-in-one box
# ticked, two presses of Space must open the two-in-one dialog, in Traditional Chinese, over the
# bottom of the live picture (not in a corner of the screen); its OK button must merge the pair
# into a third picture. SIGTERM must close the station in order. Screenshots of both dialogs are
# left in the working folder.
set -euo pipefail
program=$1
shots=$(pwd)
source "$(dirname "$0")/person.sh"

start_screen
write_settings '[Language]\nCurrent=CNT\n[FILE]\nTypeofImageName=0\nPREFIX=IMG\n'
start_station 1
wait_for 60 preview_live || fail "the preview shows no camera picture"

# The panel at the window's right (COrvaneDlg::LayOut), 205 pixels wide.
panel=$((main_width - 210))

# Continuous shooting, the panel's lowest button.
before=$(station_windows)
click $((panel + 100)) 585
wait_for 20 new_window "$before" || fail "the continuous-shooting button opened no dialog"
continuous=$found
title=$(xdotool getwindowname "$continuous")
[[ $title == '連續拍攝' ]] || fail "the continuous-shooting dialog is titled \"$title\", not in Traditional Chinese"
wait_for 10 window_drawn "$continuous" || fail "the continuous-shooting dialog shows nothing"
screenshot "$shots/dialogs-as-a-person-continuous.png"
xdotool windowfocus --sync "$continuous"
xdotool key Escape
wait_for 10 window_gone "$continuous" || fail "Escape did not close the continuous-shooting dialog"

# The two-in-one box (the panel's first box under the colour group), then two pictures.
click $((panel + 40)) 413
sleep 1
before=$(station_windows)
for press in 1 2; do
  xdotool windowfocus --sync "$window"
  xdotool key space
  saved() { (($(files jpg | wc -l) >= press)); }
  wait_for 30 saved || fail "Space number $press saved no picture"
done
wait_for 20 new_window "$before" || fail "two pictures opened no two-in-one dialog"
merge=$found
title=$(xdotool getwindowname "$merge")
[[ $title == '圖像合併' ]] || fail "the two-in-one dialog is titled \"$title\", not in Traditional Chinese"
wait_for 10 window_drawn "$merge" || fail "the two-in-one dialog shows nothing"
# The live picture: from the strip's right (140) to 8 pixels before the panel, from 10 to 30
# pixels above the window's foot. The dialog stands centred across it on its lower edge.
eval "$(xdotool getwindowgeometry --shell "$merge")"
merge_right=$((X + WIDTH))
merge_top=$Y
preview_centre=$((left + (140 + panel - 8) / 2))
preview_foot=$((top + main_height - 30))
((Y + HEIGHT == preview_foot && X + WIDTH / 2 - preview_centre <= 1 && preview_centre - X - WIDTH / 2 <= 1)) ||
  fail "the two-in-one dialog stands at $X,$Y (${WIDTH}x$HEIGHT), not over the foot of the live picture (centre $preview_centre, foot $preview_foot)"
screenshot "$shots/dialogs-as-a-person-two-in-one.png"
# OK, the last of the row of buttons at the dialog's top, whose width they set. Without a window
# manager nothing keeps the dialog above the main window, so it is raised, and the pointer must be
# over it before the click.
over_ok() {
  xdotool windowraise "$merge"
  xdotool mousemove --sync $((merge_right - 40)) $((merge_top + 20))
  eval "$(xdotool getmouselocation --shell)"  # WINDOW under the pointer
  ((WINDOW == merge))
}
wait_for 20 over_ok || fail "the two-in-one dialog's OK button cannot be reached"
xdotool click 1
wait_for 20 window_gone "$merge" || fail "OK did not merge the pair"
merged() { (($(files jpg | wc -l) == 3)); }
wait_for 20 merged || fail "no merged picture beside the pair: $(files jpg | tr '\n' ' ')"

stop_station
echo "passed: both dialogs in Traditional Chinese, the two-in-one dialog over the live picture, the pair merged"
