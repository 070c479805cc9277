#!/bin/sh
# scripts/wine-exec outside the private test session: it refuses with one line that names the test command and
# starts with the text by which ctest reports the tests as skipped, and Wine never makes a prefix or any folder in
# the home it was given.
#   wine_exec_test.sh WINE_EXEC REFUSAL
set -u
wineExec=$1 refusal=$2
. "$(dirname "$0")/scratch.sh"
failures=0

# case | session variables (the rest of the environment is cleared)
cases="no session variables|
the user's own prefix|WINEPREFIX=$scratch/user-prefix
another session's prefix|BRIMLET_WINE_PREFIX=$scratch/other WINEPREFIX=$scratch/user-prefix
a session already ended|BRIMLET_WINE_PREFIX=$scratch/ended WINEPREFIX=$scratch/ended"

while IFS='|' read -r name variables; do
  home="$scratch/home" before=$failures
  mkdir -p "$home" "$scratch/other"
  # shellcheck disable=SC2086 # the variables are split into separate assignments on purpose
  env -i PATH="$PATH" HOME="$home" $variables "$wineExec" notepad.exe >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$code" -ne 125 ]; then
    echo "FAIL: $name: exit $code, not 125"; failures=$((failures + 1))
  fi
  if [ -s "$scratch/out" ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] || ! grep -q 'bash scripts/test.sh' "$scratch/err" ||
     ! grep -q "^$refusal" "$scratch/err"; then
    echo "FAIL: $name: not one line that names the test command and starts with \"$refusal\":"
    cat "$scratch/out" "$scratch/err"
    failures=$((failures + 1))
  fi
  if [ -n "$(ls -A "$home")" ] || [ -e "$scratch/user-prefix" ] || [ -e "$scratch/ended" ]; then
    echo "FAIL: $name: Wine made files:"; find "$home" "$scratch/user-prefix" "$scratch/ended" 2>/dev/null | head
    failures=$((failures + 1))
  fi
  rm -rf "$home" "$scratch/user-prefix" "$scratch/ended"
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
