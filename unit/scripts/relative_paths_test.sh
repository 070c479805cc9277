#!/bin/sh
# Every command takes a relative BUILD_DIR (BENCH_DIR) and output path from the folder it is called from, also where
# it later works in another folder (the Settings screenshot runs its program inside the output's folder), writes
# into a folder given as its output file by its default file name, and prints the full paths of the files it writes.
# An output path ending in / names a folder, made when missing; a file there is refused in one line before anything
# is installed or built, and so is a \ in the file name that the Settings screenshot's Windows program gets (it reads
# it as a folder separator), but not in the folders above it, which the command enters from Linux. To Linux programs
# (cd, cp, convert) a \ is just a character.
#   relative_paths_test.sh SCRIPTS_DIR
set -u
scripts=$1
. "$(dirname "$0")/standins.sh"
failures=0
caller="$scratch/caller"

# in_caller COMMAND...: runs in the caller's folder, with relative build folders.
in_caller() {
  (cd "$caller" && env -i PATH="$scratch/bin:$PATH" HOME="$scratch/home" TMPDIR="$scratch" BUILD_DIR=rel/build \
                          BENCH_DIR=rel/bench "$@")
}

# A build of this source tree and a benchmark build, made by the commands (the benchmark's ends for want of its
# program), with the programs the commands start; shots/, a folder to give as an output file; notes, a user's file.
make_builds() {
  rm -rf "$caller"
  mkdir -p "$caller/shots"
  echo "keep me" >"$caller/notes"
  in_caller bash "$scripts/test.sh" >/dev/null 2>&1
  in_caller bash "$scripts/bench.sh" >/dev/null 2>&1
  mkdir -p "$caller/rel/build/app/portable" "$caller/rel/build/tools" "$caller/rel/build/e2e"
  for program in app/OrvantoBrimlet.exe app/portable/OrvantoBrimlet.exe tools/settings_screenshot.exe \
                 e2e/recorder_e2e.exe; do
    : >"$caller/rel/build/$program"
  done
  printf '#!/bin/sh\nexit 0\n' >"$caller/rel/bench/nv12_bench"
  chmod +x "$caller/rel/bench/nv12_bench"
}

# command | arguments | the files it prints, from the caller's folder | else the line it refuses with
cases="test.sh|-R storage||
run.sh|||
portable.sh|out/brimlet.exe|out/brimlet.exe|
portable.sh|shots|shots/OrvantoBrimlet.exe|
portable.sh|made/|made/OrvantoBrimlet.exe|
portable.sh|notes/||portable.sh: notes/ names a folder, but $caller/notes is a file
portable.sh|notes/.||portable.sh: notes/. names a folder, but $caller/notes is a file
portable.sh|sub\\brimlet.exe|sub\\brimlet.exe|
screenshot-settings.sh|out/shot.png|out/shot.png|
screenshot-settings.sh|shots|shots/settings-dialog.png|
screenshot-settings.sh|made/|made/settings-dialog.png|
screenshot-settings.sh|notes/||screenshot-settings.sh: notes/ names a folder, but $caller/notes is a file
screenshot-settings.sh|shots/..\\shot.png||screenshot-settings.sh: the file name ..\\shot.png holds a \\, which Windows reads as a folder separator
screenshot-settings.sh|out\\b/shot.png|out\\b/shot.png|
screenshot-recorder.sh|out|out/overlay-drag.png out/recording-frame.png|
screenshot-recorder.sh|out\\b|out\\b/overlay-drag.png out\\b/recording-frame.png|
bench.sh|||"

while IFS='|' read -r command arguments prints refusal; do
  name="$command $arguments" before=$failures
  make_builds
  rm -f "$scratch/called"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  in_caller bash "$scripts/$command" $arguments >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ -n "$refusal" ]; then
    if [ "$code" -eq 0 ] || [ "$(cat "$scratch/err")" != "$refusal" ]; then
      printf 'FAIL: %s: not the one line "%s" and a non-zero exit (exit %s):\n' "$name" "$refusal" "$code"
      cat "$scratch/err"
      failures=$((failures + 1))
    fi
    if [ -e "$scratch/called" ] || [ "$(cat "$caller/notes")" != "keep me" ]; then
      printf 'FAIL: %s: it went to work, or changed notes:\n' "$name"; cat "$scratch/called" 2>/dev/null
      failures=$((failures + 1))
    fi
  elif [ "$code" -ne 0 ] || [ -s "$scratch/err" ]; then
    printf 'FAIL: %s: exit %s:\n' "$name" "$code"; cat "$scratch/err"
    failures=$((failures + 1))
  fi
  for file in $prints; do
    # Each file's line: its path, for portable.sh its size after it.
    if ! sed 's/: [0-9]* bytes$//' "$scratch/out" | grep -qxF "$caller/$file" || [ ! -f "$caller/$file" ]; then
      printf 'FAIL: %s: does not write and print %s:\n' "$name" "$caller/$file"; cat "$scratch/out"
      failures=$((failures + 1))
    fi
  done
  [ "$failures" -eq "$before" ] && printf 'ok: %s\n' "$name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
