#!/usr/bin/env bash
# The display going away under the station, twenty times, as a person meets it: the built program
# under Xvfb with the virtual camera and a fresh home folder each time, then the X server killed.
# Runs in turn: a recording running (the notice of a recording without sound answered, or left
# open over it); the one-PDF box ticked, two pages captured, grey chosen and the watermark size
# changed in the settings window and confirmed; the settings window left open with a change not
# confirmed. Each time the station must end with status 1, never by a signal and without a
# sanitizer's report, having written what it keeps: the recording whole under its own name (read
# through by ffprobe), Sys.ini with what was confirmed (and not what was left open), the list of
# the collected pages. A screenshot of each kind of run is left in the working folder.
set -euo pipefail
program=$1
shots=$(pwd)
source "$(dirname "$0")/person.sh"
command -v ffprobe >/dev/null || { echo "skipped: ffprobe is not installed (tools/setup.sh installs it)"; exit 77; }

data_folder="$work/home/.local/share/Morvath Software"
dialog=
find_dialog() { dialog=$(xdotool search --onlyvisible --name "$1" | sed -n 1p); [[ -n $dialog ]]; }
count() { files "$1" | wc -l; }
at_least() { (($(count "$1") >= $2)); }

record() {  # $1: answer the notice of a recording without sound
  click $((main_width - 55)) 555
  wait_for 30 find_dialog '视频录制' || fail "the recording button opened no dialog"
  local recorder=$dialog
  xdotool windowfocus --sync "$recorder"
  xdotool key Return  # Start
  wait_for 30 test -s "$data_folder/Recording.lst" || fail "Start began no recording"
  if [[ $1 == answered ]] && wait_for 10 find_dialog '^Orvane$'; then
    xdotool windowfocus --sync "$dialog"
    xdotool key Return
  fi
  sleep 3
}

open_settings() {
  click $((main_width - 210 + 32)) 23
  wait_for 30 find_dialog '设置系统参数' || fail "the settings button opened no window"
  xdotool windowfocus --sync "$dialog"
  # The watermark tab; from its first box the size field is three fields on.
  xdotool key ctrl+Tab Tab Tab Tab ctrl+a
  xdotool type "$1"
}

collect() {
  click $((main_width - 160)) 434  # one PDF
  for page in 1 2; do
    xdotool windowfocus --sync "$window"
    xdotool key space
    wait_for 30 at_least jpg "$page" || fail "Space number $page collected no page"
  done
  click $((main_width - 130)) 383  # grey
  open_settings 300
  xdotool key Return  # OK
  wait_for 20 grep -qx 'Size=300' "$settings_file" || fail "the settings' OK did not save the watermark size"
}

check_recording() {
  local video
  video=$(files asf)
  [[ $(wc -l <<<"$video") == 1 && -n $video ]] || fail "run $run left no one video under a name of its own: $(find "$storage" -type f)"
  [[ $video != *-incomplete* ]] || fail "run $run left its recording incomplete: $video"
  [[ -z $(find "$storage" -name '.*' -type f) ]] || fail "run $run left a hidden file: $(find "$storage" -name '.*' -type f)"
  [[ ! -e $data_folder/Recording.lst ]] || fail "run $run left its recording noted as under way"
  local frames errors
  errors=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
    "$video" 2>&1 >"$work/frames") || fail "ffprobe cannot read $video: $errors"
  frames=$(<"$work/frames")
  [[ -z $errors ]] || fail "ffprobe finds faults in $video: $errors"
  ((frames > 0)) || fail "ffprobe reads no frame of $video"
}

check_collected() {
  grep -qx 'COLOR=1' "$settings_file" || fail "run $run: Sys.ini does not hold the grey chosen"
  grep -qx 'PDFORTIF=2' "$settings_file" || fail "run $run: Sys.ini does not hold the one-PDF box"
  grep -qx 'Size=300' "$settings_file" || fail "run $run: Sys.ini does not hold the watermark size"
  local page
  for page in $(files jpg); do
    grep -qxF "$page" "$data_folder/CollectedPages.lst" || fail "run $run: the list of collected pages lacks $page"
  done
}

for run in $(seq 1 20); do
  rm -rf "$work/home"
  start_screen
  start_station 1
  wait_for 60 preview_live || fail "run $run: the preview shows no camera picture"
  case $((run % 4)) in
    1) kind=recording; record answered ;;
    2) kind=recording-notice-open; record open ;;
    3) kind=collected; collect ;;
    0) kind=settings-open; open_settings 444 ;;
  esac
  ((run > 4)) || screenshot "$shots/display-loss-as-a-person-$kind.png"

  kill_screen
  ((station_status == 1)) || fail "run $run ($kind): the station ended with status $station_status when its display went"
  ! grep -qE 'Sanitizer|runtime error:' "$work/station.log" || fail "run $run ($kind): a sanitizer reported a fault"
  [[ -s $settings_file ]] || fail "run $run ($kind): no Sys.ini written"
  case $kind in
    recording*) check_recording ;;
    collected) check_collected ;;
    settings-open) ! grep -qx 'Size=444' "$settings_file" || fail "run $run: a setting left unconfirmed was saved" ;;
  esac
  echo "run $run ($kind): status 1, what it keeps written"
done
echo "passed: the display killed twenty times, the station ended with status 1 each time, recordings whole and named, settings and collected pages written"
