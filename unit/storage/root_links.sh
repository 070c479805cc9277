#!/bin/sh
# storage::root against the data folder of the test session's Wine prefix: created, stable, and refused when
# the data folder or its Recordings folder is a link (a Linux symlink reads as a reparse point under Wine).
#   root_links.sh WINE_EXEC PROBE_EXE
set -u
wineExec=$1 probe=$2
# Outside the test session the runner refuses here, before the prefix's data folder is touched.
"$wineExec" "$probe" >/dev/null || exit
localAppData=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)
data="$localAppData/Orvanto Brimlet"
failures=0

# Whatever the data folder holds is put back afterwards, also when a signal ends the test (sh runs the EXIT trap on
# an exit only). Until the folder has been set aside there is nothing to put back and nothing of the test's to remove.
aside="" taken=0
restore() {
  [ -n "$aside" ] || return 0
  if [ -e "$aside/kept" ]; then
    rm -rf "$data"; mv "$aside/kept" "$data"
  elif [ "$taken" = 1 ]; then
    rm -rf "$data"
  fi
  rm -rf "$aside"
}
trap restore EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
aside=$(mktemp -d) || exit 1
[ ! -e "$data" ] || mv "$data" "$aside/kept"
taken=1

expect() {  # expect DESCRIPTION EXIT_CODE OUTPUT_PATTERN
  "$wineExec" "$probe" >"$aside/output"
  code=$?
  output=$(tr -d '\r' <"$aside/output")
  if [ "$code" -ne "$2" ] || ! printf '%s\n' "$output" | grep -Eq "$3"; then
    echo "FAIL: $1: exit $code, output: $output"; failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

expect "fresh data folder is created and resolved" 0 '^[A-Z]:\\.*\\Orvanto Brimlet$'
[ -d "$data/Recordings" ] || { echo "FAIL: no Recordings folder"; failures=$((failures + 1)); }
output=$("$wineExec" "$probe" | tr -d '\r' | sort -u | wc -l)
[ "$output" -eq 1 ] || { echo "FAIL: two calls gave different paths"; failures=$((failures + 1)); }

rm -rf "$data"
mkdir -p "$aside/target"
ln -s "$aside/target" "$data"
expect "linked data folder" 1 '^App data folder must not be a junction/symlink$'

rm -f "$data"
mkdir -p "$data" "$aside/recordings-target"
ln -s "$aside/recordings-target" "$data/Recordings"
expect "linked Recordings folder" 1 '^App data folder must not be a junction/symlink$'

exit $failures
