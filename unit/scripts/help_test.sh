#!/bin/sh
# Every command answers -h and --help, wherever among its arguments, with its usage, its environment settings and
# what it installs, and exit 0 before it does anything: no package check, build, Wine or X program runs and no
# output folder is made. The usage of a command that takes a path says that it counts from the calling folder, and
# where it writes files, that it replaces existing ones.
#   help_test.sh SCRIPTS_DIR
set -u
scripts=$1
# The programs the commands start once they get to work record each call in $scratch/called.
. "$(dirname "$0")/standins.sh"
failures=0

# command | arguments (an output path first, where it takes one) | what its usage says, ;-separated
cases="run.sh|--help|counts from the calling folder
run.sh|--settings -h|counts from the calling folder
test.sh|-h|counts from the calling folder
test.sh|-R storage --help|counts from the calling folder
portable.sh|$scratch/made/OrvantoBrimlet.exe --help|counts from the calling folder;replaced
screenshot-settings.sh|$scratch/made/settings.png -h|counts from the calling folder;replaced
screenshot-recorder.sh|$scratch/made --help|counts from the calling folder;replaced
bench.sh|--benchmark_min_time=0.2 -h|counts from the calling folder
wine-exec|--help|"

while IFS='|' read -r command arguments says; do
  name="$command $arguments" before=$failures
  rm -f "$scratch/called"
  # The commands run through bash, as the README calls them; wine-exec, which ctest runs, by its own first line.
  case $command in
    *.sh) set -- bash "$scripts/$command" ;;
    *) set -- "$scripts/$command" ;;
  esac
  # shellcheck disable=SC2086 # the arguments are split on purpose
  PATH="$scratch/bin:$PATH" BUILD_DIR="$scratch/build" BENCH_DIR="$scratch/build" \
    "$@" $arguments >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$code" -ne 0 ] || ! head -n1 "$scratch/out" | grep -q "^Usage: .*$command" || [ -s "$scratch/err" ]; then
    echo "FAIL: $name: exit $code, not the usage alone:"; head -n3 "$scratch/out"; cat "$scratch/err"
    failures=$((failures + 1))
  fi
  if ! grep -q '^Environment' "$scratch/out" || ! tail -n1 "$scratch/out" | grep -q '^Installs'; then
    echo "FAIL: $name: no environment settings, or not ending with what it installs:"; cat "$scratch/out"
    failures=$((failures + 1))
  fi
  # The usage's lines joined, so that a wrapped line does not split what it says.
  usage=$(tr -s '\n ' '  ' <"$scratch/out")
  IFS=';'
  for phrase in $says; do
    case $usage in
      *"$phrase"*) ;;
      *) echo "FAIL: $name: the usage does not say \"$phrase\":"; cat "$scratch/out"; failures=$((failures + 1)) ;;
    esac
  done
  unset IFS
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
