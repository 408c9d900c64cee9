#!/usr/bin/env bash
# The desktop session ending under the station, as a person meets it: the built program under Xvfb
# with the virtual camera and a fresh home folder. Grey is chosen, the one-PDF box ticked and two
# pages collected with Space; then the X server is killed, as the end of a session does, and the
# station goes without closing in order. Sys.ini must hold what was changed, and the next start on
# a new screen must offer the two pages back; taken back, they fill the composer's first two slots.
# Screenshots are left in the working folder.
set -euo pipefail
program=$1
shots=$(pwd)
source "$(dirname "$0")/person.sh"

start_screen
start_station 1
wait_for 60 preview_live || fail "the preview shows no camera picture"

# Where the main window's layout (COrvaneDlg::LayOut) puts them: the grey radio second in the
# colour row, the one-PDF box under the panel's two-in-one box.
click $((main_width - 130)) 383
click $((main_width - 160)) 434
sleep 1
count() { files "$1" | wc -l; }
at_least() { (($(count "$1") >= $2)); }
for page in 1 2; do
  xdotool windowfocus --sync "$window"
  xdotool key space
  wait_for 30 at_least jpg "$page" || fail "Space number $page collected no page"
done
wait_for_composer 20 || fail "no composer appeared"
screenshot "$shots/session-as-a-person-collected.png"

# The session ends: the display goes, and the station with it.
kill_screen
echo "the station ended with status $station_status when its display went"

grep -qx 'COLOR=1' "$settings_file" || fail "Sys.ini does not hold the grey chosen: $(grep '^COLOR=' "$settings_file")"
grep -qx 'PDFORTIF=2' "$settings_file" || fail "Sys.ini does not hold the one-PDF box: $(grep '^PDFORTIF=' "$settings_file")"
(($(count jpg) == 2)) || fail "the two pages are not where the captures saved them: $(files jpg)"

# The next session: the station offers the pages back under its name.
start_screen
start_station 1
question=
find_question() { question=$(xdotool search --onlyvisible --name '^Orvane$' | sed -n 1p); [[ -n $question ]]; }
wait_for 60 find_question || fail "the next start did not offer the pages back"
screenshot "$shots/session-as-a-person-offer.png"
xdotool windowfocus --sync "$question"
xdotool key Return  # Yes, the default button
wait_for_composer 30 || fail "the pages taken back opened no composer"
xdotool windowraise "$composer"
# The slots as the screen shows them; the composer is painted once its last two slots show the
# same placeholder (what lies behind them differs). A slot showing a page has the camera's page on
# its dark desk: a spread of about 0.35 against 0.08 for the placeholder.
slot_grab() {
  import -display "$DISPLAY" -window root -crop "129x146+$((composer_left + 25))+$((composer_top + 30 + $1 * 151))" \
    +repage "$work/slot$1.png"
}
placeholders_shown() {
  slot_grab 2 && slot_grab 3
  [[ $(compare -metric AE "$work/slot2.png" "$work/slot3.png" null: 2>&1) == 0 ]]
}
slot_shows_page() {
  slot_grab "$1"
  identify -format '%[fx:standard_deviation]\n' "$work/slot$1.png" | awk '{ exit !($1 > 0.2) }'
}
wait_for 30 placeholders_shown || fail "the composer does not show two empty slots after two pages"
for slot in 0 1; do
  slot_shows_page "$slot" || fail "slot $((slot + 1)) of the composer shows no page taken back"
done
screenshot "$shots/session-as-a-person-taken-back.png"

stop_station
grep -qx 'COLOR=1' "$settings_file" || fail "Sys.ini lost the grey chosen"
echo "passed: grey and two pages collected, the display killed, Sys.ini kept, the pages offered back into the composer"
