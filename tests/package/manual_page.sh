#!/usr/bin/env bash
# The manual page orvane(1) as man shows it: without a warning from groff, with every environment
# variable and every file the README names in its sections, and the README's commands.
set -euo pipefail
page=$1 readme=$2
fail() { echo "FAILED: $*"; exit 1; }
command -v man >/dev/null || { echo "skipped: man is not installed (lintian brings man-db)"; exit 77; }
warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"
shown=$(MANWIDTH=1000 man -E UTF-8 -l "$page" 2>/dev/null)
# The lines of section $1 of the page as shown, or of the README.
section() { awk -v heading="$1" '/^[A-Z]/ { inside = ($0 == heading) } inside' <<<"$shown"; }
readme_section() { awk -v heading="## $1" '/^## / { inside = ($0 == heading); next } inside' "$readme"; }
for heading in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES; do
  grep -qx "$heading" <<<"$shown" || fail "no section $heading"
done
grep -qx ' *orvane' <<<"$(section SYNOPSIS)" || fail "the synopsis is not the bare command"
# Whether section $1 has the tag $2: at the tags' indent, alone or before its text.
tagged() {
  section "$1" | awk -v tag="       $2" '
    index($0, tag) == 1 && (length($0) == length(tag) || substr($0, length(tag) + 1, 1) == " ") { found = 1 }
    END { exit !found }'
}

# `NAME`: ... in the README's list, and the first column of its table of files.
variables=$(readme_section Environment | sed -n 's/^- `\([A-Z_]*\)`:.*/\1/p')
[[ -n $variables ]] || fail "the README lists no environment variables"
for variable in $variables; do
  tagged ENVIRONMENT "$variable" || fail "the ENVIRONMENT section lacks $variable"
done
files=$(readme_section 'Where it keeps its files' | grep '^|' | awk -F'|' 'NR > 2 { gsub(/`/, "", $2); gsub(/^ +| +$/, "", $2); print $2 }')
[[ -n $files ]] || fail "the README has no table of files"
while read -r file; do
  tagged FILES "$file" || fail "the FILES section lacks \"$file\""
done <<<"$files"
commands=$(readme_section Commands | sed -n 's/^- `\([^`]*\)`.*/\1/p')
while read -r command; do
  grep -qF -- "$command" <<<"$shown" || fail "the page lacks the command \"$command\""
done <<<"$commands"
echo "passed: $(wc -w <<<"$variables") environment variables, $(wc -l <<<"$files") files and $(wc -l <<<"$commands") commands"
