#!/usr/bin/env bash
# The package installed, removed and purged by dpkg, as apt-get does it, into a root folder of its
# own (the maintainer scripts run there without a chroot): after the removal dpkg still knows the
# package, so that `apt-get purge orvane` finds it, and its files, the udev rule among them, are
# gone; the purge then forgets it.
set -euo pipefail
build=$1
fail() { echo "FAILED: $*"; exit 1; }
debs=("$build"/orvane_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "no single package in $build: ${debs[*]}"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/status" "$admin/available"
# Nothing else is installed there: the dependencies are not looked for.
box=(dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null)
(($(id -u) == 0)) || box+=(--force-not-root)
export PATH="$PATH:/usr/sbin:/sbin"  # dpkg looks for ldconfig and start-stop-daemon
state() { dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}' orvane 2>/dev/null || echo "unknown"; }
run() { "${box[@]}" "$@" >"$root/dpkg.log" 2>&1 || { cat "$root/dpkg.log"; fail "dpkg $*"; }; }

rule=$root/usr/lib/udev/rules.d/70-orvane-camera-button.rules
run --install "${debs[0]}"
[[ $(state) == "ii " && -f $rule ]] || fail "not installed: $(state)"
run --remove orvane
[[ $(state) == "rc " ]] || fail "after the removal dpkg no longer knows the package ($(state)): it cannot be purged"
[[ ! -e $rule && ! -e $root/usr/lib/orvane/orvane ]] || fail "files were left after the removal"
run --purge orvane
[[ $(state) == unknown ]] || fail "the purge left the package known: $(state)"
echo "passed: installed, removed (still known to dpkg, files gone) and purged"
