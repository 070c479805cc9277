#!/bin/sh
# Every command takes a relative BUILD_DIR (BENCH_DIR) and output path from the folder it is called from, also where
# it later works in another folder (the Settings screenshot runs its program inside the output's folder), writes
# into a folder given as its output file by its default file name, and prints the full paths of the files it writes.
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
# program), with the programs the commands start; shots/, a folder to give as an output file.
make_builds() {
  rm -rf "$caller"
  mkdir -p "$caller/shots"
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

# command | arguments | the files it prints, from the caller's folder
cases="test.sh|-R storage|
run.sh||
portable.sh|out/brimlet.exe|out/brimlet.exe
portable.sh|shots|shots/OrvantoBrimlet.exe
screenshot-settings.sh|out/shot.png|out/shot.png
screenshot-settings.sh|shots|shots/settings-dialog.png
screenshot-recorder.sh|out|out/overlay-drag.png out/recording-frame.png
bench.sh||"

while IFS='|' read -r command arguments prints; do
  name="$command $arguments" before=$failures
  make_builds
  # shellcheck disable=SC2086 # the arguments are split on purpose
  in_caller bash "$scripts/$command" $arguments >"$scratch/out" 2>"$scratch/err"
  code=$?
  if [ "$code" -ne 0 ] || [ -s "$scratch/err" ]; then
    echo "FAIL: $name: exit $code:"; cat "$scratch/err"
    failures=$((failures + 1))
  fi
  for file in $prints; do
    if ! grep -q "^$caller/$file\\b" "$scratch/out" || [ ! -f "$caller/$file" ]; then
      echo "FAIL: $name: does not write and print $caller/$file:"; cat "$scratch/out"
      failures=$((failures + 1))
    fi
  done
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
