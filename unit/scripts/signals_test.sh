#!/bin/sh
# Every script test, and each test helper that makes a scratch folder, leaves nothing behind when a signal ends it
# (TERM: ctest's time-out, or the test command's when Ctrl+C interrupts it; INT; HUP: a closed terminal), and ends
# with the status of a death by that signal, never as a pass. Each runs in a process group of its own, as under the
# test command, until the first program it starts, a stand-in that says so and waits; then its whole group gets
# the signal. The commands themselves follow, further down.
#   signals_test.sh SOURCE_DIR
set -u
source=$1
. "$(dirname "$0")/scratch.sh"
failures=0
run="$scratch/run"

# One stand-in for the commands, wine-session.sh, wine-exec and ctest. What a helper runs before its scratch folder
# exists (wine-exec --version, the first run of "once") and while it restores the Wine prefix (reg, regedit) passes.
fake="$scratch/fake"
mkdir -p "$fake/scripts"
cat >"$fake/standin" <<EOF
#!/bin/sh
case \${1:-} in
  --version | reg | regedit) exit 0 ;;
  once) [ -e "$run/once" ] || { : >"$run/once"; exit 0; } ;;
esac
: >"$run/running"
exec sleep 60
EOF
chmod +x "$fake/standin"
for name in scripts/test.sh scripts/run.sh scripts/portable.sh scripts/screenshot-settings.sh \
            scripts/screenshot-recorder.sh scripts/bench.sh scripts/setup.sh scripts/wine-session.sh scripts/wine-exec \
            ctest; do
  ln -s "$fake/standin" "$fake/$name"
done

# Waits, up to a deadline, until the command succeeds: waits_for SECONDS COMMAND...
waits_for() {
  deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
started_or_ended() { [ -e "$run/running" ] || [ -e "$run/status" ]; }
group_gone() { ! kill -0 -"$(cat "$run/pid")" 2>/dev/null; }
# What the Wine prefix holds: the data folder's config.ini, which a test that sets it aside puts back.
prefix_state() { (cd "$run/prefix" && find . | sort && cat "$data/config.ini") 2>&1; }

# script | arguments
cases="unit/scripts/help_test.sh|$fake/scripts
unit/scripts/build_dir_test.sh|$fake/scripts
unit/scripts/relative_paths_test.sh|$fake/scripts
unit/scripts/user_display_test.sh|$fake/scripts
unit/scripts/wine_exec_test.sh|$fake/scripts/wine-exec wine-exec:
unit/scripts/ctest_outside_test.sh|$fake/ctest $scratch
unit/scripts/discovery_test.sh|$fake/ctest cmake DiscoverTests.cmake GoogleTestAddTests.cmake
unit/storage/root_links.sh|$fake/scripts/wine-exec once
cmake/full_volume.sh|$fake/scripts/wine-exec waits"

while IFS='|' read -r script arguments; do
  for signal in TERM=15 INT=2 HUP=1; do
    number=${signal#*=} signal=${signal%=*}
    name="$script, $signal" before=$failures
    rm -rf "$run"
    data="$run/prefix/drive_c/users/tester/AppData/Local/Orvanto Brimlet"
    mkdir -p "$run/tmp" "$run/home" "$data"
    echo "the user's" >"$data/config.ini"
    prefix_state >"$run/prefix.before"
    # INT must reach it: a background job of sh starts with INT ignored, which no trap could undo.
    # shellcheck disable=SC2016,SC2086 # $$ is the inner shell's; the arguments are split on purpose
    (env -i --default-signal=INT PATH="$PATH" HOME="$run/home" TMPDIR="$run/tmp" WINEPREFIX="$run/prefix" \
       setsid sh -c 'echo $$ >"$0"; exec sh "$@"' "$run/pid" "$source/$script" $arguments >"$run/out" 2>&1
     echo $? >"$run/status") &
    if ! waits_for 60 started_or_ended; then
      echo "FAIL: $name: its stand-in did not run within 60 s:"; cat "$run/out"
      failures=$((failures + 1))
    elif [ -e "$run/status" ]; then
      if [ "$(cat "$run/status")" -eq 77 ]; then
        echo "skip: $name: $(cat "$run/out")"; continue
      fi
      echo "FAIL: $name: it ended (exit $(cat "$run/status")) before it ran its stand-in:"; cat "$run/out"
      failures=$((failures + 1))
    else
      kill -"$signal" -"$(cat "$run/pid")"
      if ! waits_for 30 test -e "$run/status"; then
        echo "FAIL: $name: still running 30 s after the signal:"; cat "$run/out"
        failures=$((failures + 1))
      else
        expected=$((128 + number))
        if [ "$(cat "$run/status")" -ne "$expected" ]; then
          echo "FAIL: $name: exit $(cat "$run/status"), not $expected:"; cat "$run/out"
          failures=$((failures + 1))
        fi
        if [ -n "$(ls -A "$run/tmp")" ]; then
          echo "FAIL: $name: it left in the temporary folder:"; find "$run/tmp"
          failures=$((failures + 1))
        fi
        if ! prefix_state | cmp -s "$run/prefix.before" -; then
          echo "FAIL: $name: the Wine prefix is not as it was:"; prefix_state | diff "$run/prefix.before" -
          failures=$((failures + 1))
        fi
      fi
      if ! waits_for 30 group_gone; then
        echo "FAIL: $name: a process of its group outlived it:"; pgrep -a -g "$(cat "$run/pid")"
        failures=$((failures + 1))
      fi
    fi
    [ ! -e "$run/pid" ] || kill -KILL -"$(cat "$run/pid")" 2>/dev/null
    wait
    grep -F " $run/" /proc/mounts >"$scratch/mounts"
    while read -r _ mountPoint _; do
      echo "FAIL: $name: $mountPoint is still mounted"; failures=$((failures + 1))
      umount -l "$mountPoint"
    done <"$scratch/mounts"
    [ "$failures" -eq "$before" ] && echo "ok: $name"
  done
done <<EOF_CASES
$cases
EOF_CASES

# The commands themselves, interrupted while they build and while the test command's full-volume test has its
# volume mounted: within seconds no process of the run is left, nothing is mounted and nothing of the run is left in
# the temporary folder, and the exit status tells the signal. They run from a copy of the scripts beside a small
# project of their own, with a real Wine session; mounting the volume needs root.
tree="$scratch/tree"
mkdir -p "$tree/cmake"
cp -R "$source/scripts" "$tree/scripts"
cp "$source/cmake/full_volume.sh" "$source/cmake/mingw-w64-x86_64.cmake" "$tree/cmake"
# The build waits when asked to, in the way TOY_BUILD_WAITS says; the one test runs a Windows program in the full volume: cmd, pausing on a pipe of
# its own that nobody writes to. Just before it starts, the file $TOY_READY says so. The test's clean-up puts the
# data folder back with regedit, which starts slowly here, as on a loaded machine: the run's end must wait for it.
cat >"$tree/CMakeLists.txt" <<'EOF_PROJECT'
cmake_minimum_required(VERSION 3.25)
project(interrupted NONE)
if(DEFINED ENV{TOY_BUILD_WAITS})
  add_custom_target(OrvantoBrimlet ALL COMMAND ${CMAKE_COMMAND} -E touch $ENV{TOY_READY}
                    COMMAND sh -c "$ENV{TOY_BUILD_WAITS}" VERBATIM)
endif()
enable_testing()
add_test(NAME full_volume COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/full_volume.sh ${CMAKE_SOURCE_DIR}/exec cmd /c pause)
EOF_PROJECT
cat >"$tree/exec" <<'EOF_EXEC'
#!/bin/sh
case $1 in
  cmd) : >"$TOY_READY"; mkfifo pause; exec "$(dirname "$0")/scripts/wine-exec" "$@" <>pause ;;
  regedit) sleep 2 ;;
esac
exec "$(dirname "$0")/scripts/wine-exec" "$@"
EOF_EXEC
chmod +x "$tree/exec"

# The processes of a run: every one inherits its temporary folder.
run_processes() {
  grep -lsxz "TMPDIR=$run/tmp" /proc/[0-9]*/environ | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}
run_gone() { [ -z "$(run_processes)" ]; }
mounts_below_run() { grep -F " $run/" /proc/mounts | cut -d' ' -f2; }

# command | when | signal | to whom: the process group (as a terminal's Ctrl+C or hang-up) or the script alone
commandCases="test.sh|building|TERM=15|script
test.sh|building|INT=2|group
test.sh|building, deaf to TERM|INT=2|group
run.sh|building|TERM=15|script
run.sh|building|HUP=1|group
test.sh|in the full volume|INT=2|group
test.sh|in the full volume|TERM=15|script
test.sh|in the full volume|HUP=1|group"

while IFS='|' read -r command when signal target; do
  number=${signal#*=} signal=${signal%=*}
  name="$command, $signal to the $target, $when" before=$failures
  if [ "$when" = "in the full volume" ] && [ "$(id -u)" -ne 0 ]; then
    echo "skip: $name: mounting the full volume needs root"; continue
  fi
  rm -rf "$run" "$tree/build"
  mkdir -p "$run/tmp" "$run/home"
  # A step that ignores TERM ends only by the KILL that follows it.
  case $when in
    building) waits="exec sleep 120" ;;
    "building, deaf to TERM") waits="trap '' TERM; exec sleep 120" ;;
    *) waits="" ;;
  esac
  # shellcheck disable=SC2016 # $$ is the inner shell's
  (env -i --default-signal=INT PATH="$PATH" HOME="$run/home" TMPDIR="$run/tmp" TOY_READY="$run/ready" \
       ${waits:+TOY_BUILD_WAITS="$waits"} \
     setsid sh -c 'echo $$ >"$0"; exec bash "$@"' "$run/pid" "$tree/scripts/$command" >"$run/out" 2>&1
   echo $? >"$run/status") &
  if ! waits_for 120 test -e "$run/ready" -o -e "$run/status"; then
    echo "FAIL: $name: not $when within 120 s:"; cat "$run/out"
    failures=$((failures + 1))
  elif [ -e "$run/status" ]; then
    echo "FAIL: $name: it ended (exit $(cat "$run/status")) before it was $when:"; cat "$run/out"
    failures=$((failures + 1))
  else
    if [ "$target" = group ]; then kill -"$signal" -"$(cat "$run/pid")"; else kill -"$signal" "$(cat "$run/pid")"; fi
    if ! waits_for 30 test -e "$run/status"; then
      echo "FAIL: $name: still running 30 s after the signal:"; cat "$run/out"
      failures=$((failures + 1))
    elif [ "$(cat "$run/status")" -ne $((128 + number)) ]; then
      echo "FAIL: $name: exit $(cat "$run/status"), not $((128 + number)):"; cat "$run/out"
      failures=$((failures + 1))
    fi
    # A few seconds for what the run's end kills to go.
    if ! waits_for 5 run_gone; then
      echo "FAIL: $name: processes of the run are left:"
      for pid in $(run_processes); do echo "  $pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"; done
      failures=$((failures + 1))
    fi
    if [ -n "$(mounts_below_run)" ]; then
      echo "FAIL: $name: still mounted: $(mounts_below_run)"
      failures=$((failures + 1))
    fi
    if [ -n "$(ls -A "$run/tmp")" ]; then
      echo "FAIL: $name: it left in the temporary folder: $(ls -A "$run/tmp")"
      failures=$((failures + 1))
    fi
  fi
  # Whatever a failed row left must not reach the next.
  for pid in $(run_processes); do kill -KILL "$pid" 2>/dev/null; done
  wait
  for mountPoint in $(mounts_below_run); do umount -l "$mountPoint"; done
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$commandCases
EOF_CASES
exit $failures
