#!/usr/bin/env bash
# The station's start as a person meets it on a desktop: the built program under Xvfb with a
# window manager, the virtual camera and a home folder where the last runs left two collections of
# pages not yet combined (two for one PDF, three for a multipage TIFF) and a recording they never
# finished. Each box the start shows (the notice of the recording and a question for each
# collection) must stand over the middle of the station; Enter (yes) to both questions must open
# the PDF's pages in the composer, and its Combine the TIFF's pages next. The two files must hold
# two and three pages. Screenshots are left in the working folder.
set -euo pipefail
program=$1
shots=$(pwd)
source "$(dirname "$0")/person.sh"

command -v pdfinfo >/dev/null || { echo "skipped: pdfinfo is not installed (tools/setup.sh installs it)"; exit 77; }
start_screen 1920x1080
start_window_manager

# What the last runs left: the pages under the names captures give them, the note of the two
# collections, and a recording's hidden file with its note.
folder="$storage/20240102"
mkdir -p "$folder"
for page in 1 2 3 4 5; do convert -size 400x600 xc:white -fill black -draw "text 50,100 'page $page'" "$folder/Tmp0000$page.jpg"; done
data="$work/home/.local/share/Morvath Software"
mkdir -p "$data"
printf 'PDF\n%s\n%s\nTIF\n%s\n%s\n%s\n' "$folder"/Tmp0000{1,2,3,4,5}.jpg >"$data/CollectedPages.lst"
head -c 20000 /dev/urandom >"$folder/.VID00007.asf.x1Y2z3"
printf '%s\n%s\n' "$folder/.VID00007.asf.x1Y2z3" "$folder/VID00007.asf" >"$data/Recording.lst"

start_station 1
main=$(xdotool search --onlyvisible --name '^Orvane \(Ver' | sed -n 1p)
[[ -n $main ]] || fail "no main window"
eval "$(xdotool getwindowgeometry --shell "$main")"
main_centre_x=$((X + WIDTH / 2))
main_centre_y=$((Y + HEIGHT / 2))

# The boxes the start shows, the newest (on top) answered first; each must be centred over the
# station, within a few pixels.
box=
newest_box() { box=$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | sort -n | tail -n 1); [[ -n $box ]]; }
answered=" "
boxes=0
while wait_for 30 newest_box; do
  [[ $answered == *" $box "* ]] && { sleep 0.5; continue; }
  wait_for 10 window_drawn "$box" || fail "box $((boxes + 1)) shows nothing"
  boxes=$((boxes + 1))
  screenshot "$shots/startup-as-a-person-box-$boxes.png"
  eval "$(xdotool getwindowgeometry --shell "$box")"
  off_x=$((X + WIDTH / 2 - main_centre_x))
  off_y=$((Y + HEIGHT / 2 - main_centre_y))
  ((${off_x#-} <= 4 && ${off_y#-} <= 4)) ||
    fail "box $boxes stands $off_x, $off_y pixels off the station's middle (the station at $main_centre_x, $main_centre_y)"
  xdotool windowactivate --sync "$box" key Return  # OK, or Yes, the default button
  answered+="$box "
  ((boxes < 5)) || fail "more boxes than the start has reasons for"
done
((boxes == 3)) || fail "the start showed $boxes boxes, not the recording's notice and a question for each collection"
[[ -n $(find "$folder" -name 'VID00007-incomplete*.asf') ]] || fail "the unfinished recording was not named: $(ls -a "$folder")"

# Combine, at the composer's foot; the place within the window, as the window manager's frame
# moves the window's place on the screen.
combine() {
  local X Y WIDTH HEIGHT WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$composer")"
  xdotool windowactivate --sync "$composer"
  xdotool mousemove --window "$composer" --sync 45 $((HEIGHT - 18)) click 1
}
pages_of() { files "$1" | while read -r f; do
  case $1 in pdf) pdfinfo "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }' ;; tif) identify "$f" 2>/dev/null | wc -l ;; esac
done; }
written() { local counts; counts=$(pages_of "$1"); grep -qx "$2" <<<"$counts"; }

wait_for_composer 30 || fail "the first collection taken back opened no composer"
first=$composer
sleep 1
screenshot "$shots/startup-as-a-person-first-composer.png"
combine
wait_for 60 written pdf 2 || fail "the first collection was not combined into a PDF of two pages"
next_composer() { wait_for_composer 1 && [[ $composer != "$first" ]]; }
wait_for 30 next_composer || fail "the second collection did not open once the first was combined"
sleep 1
screenshot "$shots/startup-as-a-person-second-composer.png"
combine
wait_for 60 written tif 3 || fail "the second collection was not combined into a TIFF of three pages"

stop_station
[[ ! -e $data/CollectedPages.lst ]] || fail "pages are still noted: $(cat "$data/CollectedPages.lst")"
echo "passed: the recording's notice and both collections' questions over the station's middle; both collections taken back and combined"
