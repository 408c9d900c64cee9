#!/usr/bin/env bash
# The Debian package as lintian reads it: no error and no warning (an override the package carries
# says why where one is justified), and a program built with Debian's hardening flags. What else
# lintian only remarks on is shown.
set -euo pipefail
build=$1
fail() { echo "FAILED: $*"; exit 1; }
command -v lintian >/dev/null || { echo "skipped: lintian is not installed (tools/setup.sh installs it)"; exit 77; }
debs=("$build"/orvane_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "no single package in $build: ${debs[*]}"
status=0
report=$(lintian --fail-on error,warning --display-info --show-overrides "${debs[0]}" 2>&1) || status=$?
# Run as root, lintian says so: no finding of the package's.
grep -v 'running with root privileges is not recommended' <<<"$report" || true
((status == 0)) || fail "lintian finds errors or warnings (status $status)"
# lintian only remarks on a program built without Debian's hardening flags.
! grep -qE '^I: orvane: hardening-' <<<"$report" || fail "the program lacks Debian's hardening"
echo "passed: lintian finds no error, no warning and no missing hardening in $(basename "${debs[0]}")"
