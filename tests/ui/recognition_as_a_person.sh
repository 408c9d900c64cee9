#!/usr/bin/env bash
# Text recognition used as a person would: the built program under Xvfb with a program folder of
# its own (branding, shutter sound and the tests' small character template) and the virtual camera
# filming a page of Chinese characters lying turned on a grainy desk. In the default crop mode the
# whole frame is read: a click on the recognition button must write a Word document into the
# pictures folder's date folder holding the page's text. Escape while the next page is still being
# prepared must close the recognition window at once and write nothing, and SIGTERM during a
# third run must close the program in order. Screenshots are left in the working folder.
#   recognition_as_a_person.sh PROGRAM FIXTURES
set -euo pipefail
program=$1
fixtures=$2
shots=$(pwd)
source "$(dirname "$0")/person.sh"
/usr/bin/python3 -c 'import docx' 2>/dev/null || { echo "skipped: python3-docx is not installed"; exit 77; }

mkdir -p "$work/program" "$work/scene"
cp "$(dirname "$program")/data.dat" "$(dirname "$program")/paizhao.wav" "$fixtures/OCR_RLDA_LN_Gra.tpl" "$work/program/"
cp "$fixtures/page-on-desk.jpg" "$work/scene/"

start_screen
start_station "$work/scene" "$work/program"

# The live picture: the page between the black bars of the preview.
live() { read -r _ _ _ spread < <(region 140 10 700 650 preview); awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }'; }
wait_for 180 live || fail "the preview shows no camera picture"

# The station's windows besides its main window: the recognition window, and a box it opens.
others() { station_windows | grep -vx "$window" || true; }
some_other() { others | grep . >/dev/null; }
# Escape on each of them until none is left.
close_others() {
  local w
  for w in $(others); do xdotool windowfocus --sync "$w" key Escape 2>/dev/null || true; done
  ! some_other
}
# Waits, looking often, until the recognition window is up: at most $1 seconds.
wait_for_window() {
  local until=$((SECONDS + $1))
  until some_other; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

# The recognition button, left of the recording button under the capture buttons.
click 940 555
documents() { files docx | grep . >/dev/null; }
wait_for 400 documents || fail "no Word document was written"
document=$(files docx | sed -n 1p)
[[ $(basename "$(dirname "$document")") == $(date +%Y%m%d) ]] || fail "the document is not in the date folder: $document"
text=$(/usr/bin/python3 -c 'import docx, sys; print("\r\n".join(p.text for p in docx.Document(sys.argv[1]).paragraphs), end="")' "$document") ||
  fail "python-docx cannot read $document"
[[ $text == "$(cat "$fixtures/page-on-desk.txt")" ]] || fail "the document holds \"$text\", not the page's text"
sleep 1
screenshot "$shots/recognition-as-a-person.png"
wait_for 20 close_others || fail "the finished recognition window did not close on Escape"

# Escape while the page is being prepared: the window goes at once and nothing is written.
click 940 555
wait_for_window 60 || fail "the recognition button opened no window the second time"
started=$(date +%s.%N)
close_others || true
no_other() { ! some_other; }
wait_for 5 no_other ||
  fail "the recognition window did not close within moments of Escape while the page was prepared"
closed=$(date +%s.%N)
sleep 3
(($(files docx | wc -l) == 1)) || fail "a stopped recognition wrote a document: $(files docx | tr '\n' ' ')"
kill -0 "$station_pid" 2>/dev/null || fail "the station ended after the stop"
echo "the window closed $(awk -v a="$started" -v b="$closed" 'BEGIN { printf "%.1f", b - a }') s after Escape"

# A session that ends while a page is being read: SIGTERM closes the recognition window and the
# station in order.
click 940 555
wait_for_window 60 || fail "the recognition button opened no window the third time"
screenshot "$shots/recognition-preparing.png"
stop_station
grep -qx 'INDEX=3' "$work/home/.config/Sys.ini" || fail "Sys.ini does not hold INDEX=3: $(grep INDEX "$work/home/.config/Sys.ini")"
echo "passed: the camera's whole frame read into $(basename "$document") with the page's text, Escape and SIGTERM during a run"
