#!/bin/sh
# Every command answers -h and --help, wherever among its arguments, with its usage, its environment settings and
# what it installs, and exit 0 before it does anything: no package check, build, Wine or X program runs and no
# output folder is made.
#   help_test.sh SCRIPTS_DIR
set -u
scripts=$1
# The programs the commands start once they get to work record each call in $scratch/called.
. "$(dirname "$0")/standins.sh"
failures=0

# command | arguments (an output path first, where it takes one)
cases="run.sh|--help
run.sh|--settings -h
test.sh|-h
test.sh|-R storage --help
portable.sh|$scratch/made/OrvantoBrimlet.exe --help
screenshot-settings.sh|$scratch/made/settings.png -h
screenshot-recorder.sh|$scratch/made --help
bench.sh|--benchmark_min_time=0.2 -h
wine-exec|--help"

while IFS='|' read -r command arguments; do
  name="$command $arguments" before=$failures
  rm -f "$scratch/called"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  PATH="$scratch/bin:$PATH" BUILD_DIR="$scratch/build" BENCH_DIR="$scratch/build" \
    bash "$scripts/$command" $arguments >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$code" -ne 0 ] || ! head -n1 "$scratch/out" | grep -q "^Usage: .*$command" || [ -s "$scratch/err" ]; then
    echo "FAIL: $name: exit $code, not the usage alone:"; head -n3 "$scratch/out"; cat "$scratch/err"
    failures=$((failures + 1))
  fi
  if ! grep -q '^Environment' "$scratch/out" || ! tail -n1 "$scratch/out" | grep -q '^Installs'; then
    echo "FAIL: $name: no environment settings, or not ending with what it installs:"; cat "$scratch/out"
    failures=$((failures + 1))
  fi
  if [ -e "$scratch/called" ] || [ -e "$scratch/made" ] || [ -e "$scratch/build" ]; then
    echo "FAIL: $name: it went to work:"; cat "$scratch/called" 2>/dev/null; ls "$scratch"
    failures=$((failures + 1))
  fi
  rm -rf "$scratch/made" "$scratch/build"
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
