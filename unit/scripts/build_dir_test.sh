#!/bin/sh
# The test command empties BUILD_DIR only when it is missing, empty or a build folder of this source tree. Any other
# folder (a home, notes, another project's build) or a file is refused in one line on stderr that names it, with a
# non-zero exit, before anything runs: no package check, no build, nothing deleted.
#   build_dir_test.sh SCRIPTS_DIR
set -u
scripts=$1
. "$(dirname "$0")/standins.sh"
failures=0
root=$(cd "$scripts/.." && pwd)

# case | accepted or refused | what BUILD_DIR holds
cases="a missing folder|accepted|missing
an empty folder|accepted|empty
a build folder of this source tree|accepted|own build
a folder holding notes.txt|refused|notes
another project's build folder|refused|other build
a file|refused|file"

while IFS='|' read -r name expected fixture; do
  before=$failures buildDir="$scratch/build"
  rm -rf "$buildDir" "$scratch/called"
  case $fixture in
    empty) mkdir "$buildDir" ;;
    "own build")
      mkdir "$buildDir"; echo "CMAKE_HOME_DIRECTORY:INTERNAL=$root" >"$buildDir/CMakeCache.txt"
      : >"$buildDir/stale.obj" ;;
    notes) mkdir "$buildDir"; echo "keep me" >"$buildDir/notes.txt" ;;
    "other build")
      mkdir "$buildDir"; echo "CMAKE_HOME_DIRECTORY:INTERNAL=$scratch/other" >"$buildDir/CMakeCache.txt"
      echo "keep me" >"$buildDir/notes.txt" ;;
    file) echo "keep me" >"$buildDir" ;;
  esac
  env -i PATH="$scratch/bin:$PATH" HOME="$scratch/home" TMPDIR="$scratch" BUILD_DIR="$buildDir" \
    bash "$scripts/test.sh" >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$expected" = accepted ]; then
    if [ "$code" -ne 0 ] || [ -s "$scratch/err" ] || ! grep -q "^cmake .* -B $buildDir " "$scratch/called" ||
       [ -e "$buildDir/stale.obj" ]; then
      echo "FAIL: $name: not emptied and built (exit $code):"; cat "$scratch/err" "$scratch/called" 2>/dev/null
      failures=$((failures + 1))
    fi
  else
    if [ "$code" -eq 0 ] || [ "$(wc -l <"$scratch/err")" -ne 1 ] || ! grep -q "BUILD_DIR $buildDir " "$scratch/err"; then
      echo "FAIL: $name: not one line naming $buildDir and a non-zero exit (exit $code):"; cat "$scratch/err"
      failures=$((failures + 1))
    fi
    if [ -e "$scratch/called" ] || [ "$(cat "$buildDir/notes.txt" 2>/dev/null || cat "$buildDir")" != "keep me" ]; then
      echo "FAIL: $name: it went to work or touched the folder:"; cat "$scratch/called" 2>/dev/null; ls -la "$buildDir"
      failures=$((failures + 1))
    fi
  fi
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
