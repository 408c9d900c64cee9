#!/usr/bin/env bash
# The package's maintainer scripts on a system where udev runs: the camera button's rule is read
# again and the input devices are told so when the package is configured, removed and purged, and
# at no other step, nor when dpkg works on another root (DPKG_ROOT). Run in a private mount
# namespace whose /run holds a udev control socket, with a udevadm that records its calls.
set -euo pipefail
build=$1
fail() { echo "FAILED: $*"; exit 1; }
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
namespace=(unshare --mount --propagation private)
(($(id -u) == 0)) || namespace=(unshare --mount --map-root-user --propagation private)
"${namespace[@]}" true 2>/dev/null || { echo "skipped: no private mount namespace can be made here"; exit 77; }
debs=("$build"/orvane_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "no single package in $build: ${debs[*]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/control" "$work/bin"
dpkg-deb --control "${debs[0]}" "$work/control"
printf '#!/bin/sh\necho "$*" >>"$UDEVADM_CALLS"\n' >"$work/bin/udevadm"
chmod +x "$work/bin/udevadm"

reload='control --reload-rules|trigger --subsystem-match=input --action=change'
# The script, its argument, DPKG_ROOT, and the calls expected (joined by "|").
cases=(
  "postinst configure - $reload"
  "postrm remove - $reload"
  "postrm purge - $reload"
  "postrm upgrade - "
  "postrm abort-install - "
  "postrm remove /elsewhere "
  "postinst configure /elsewhere "
)
for entry in "${cases[@]}"; do
  read -r script argument root expected <<<"$entry"
  [[ $root == - ]] && root=
  [[ -x $work/control/$script ]] || fail "the package has no executable $script"
  calls=$(
    UDEVADM_CALLS="$work/calls" DPKG_ROOT="$root" PATH="$work/bin:$PATH" "${namespace[@]}" bash -c '
      set -e
      mount -t tmpfs none /run
      mkdir /run/udev
      python3 -c "import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])" /run/udev/control
      rm -f "$UDEVADM_CALLS"
      "$1" "$2" >/dev/null
      [ ! -f "$UDEVADM_CALLS" ] || paste -sd "|" "$UDEVADM_CALLS"' run "$work/control/$script" "$argument"
  ) || fail "$script $argument failed"
  [[ $calls == "$expected" ]] || fail "$script $argument${root:+ (DPKG_ROOT=$root)} called udevadm with \"$calls\", not \"$expected\""
done
echo "passed: udev's rules reloaded on configure, remove and purge, and at no other step"
