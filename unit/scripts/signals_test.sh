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

# The commands themselves, ended while they build, while ctest runs its tests, in the full-volume test with its
# volume mounted, in their teardown, with their Windows program held, by a test's time-out, by a failed write at
# their end, and by KILL: within seconds no process of the run is left, nothing is mounted and nothing of the run is
# left in the temporary folder, and the exit status tells the signal. They run from a copy of the scripts beside a
# small project of their own, with a real Wine session; mounting the volume needs root.
tree="$scratch/tree" stubs="$scratch/stubs"
mkdir -p "$tree/cmake" "$stubs"
cp -R "$source/scripts" "$tree/scripts"
cp "$source/cmake/full_volume.sh" "$source/cmake/mingw-w64-x86_64.cmake" "$source/unit/scripts/scratch.sh" "$tree/cmake"
# The build waits when asked to, in the way TOY_BUILD_WAITS says, after the file $TOY_READY says so. The tests are
# those that TOY_TESTS names:
# - "full volume": a Windows program in the full volume: cmd, pausing on a pipe of its own that nobody writes to.
#   Just before it starts, $TOY_READY says so. The test's clean-up puts the data folder back with regedit, which
#   starts slowly here, as on a loaded machine: the run's end must wait for it, which $TOY_CLEANED tells.
# - "waiting": a plain test and one with a scratch folder, both waiting; the second says when it has its folder.
# - "timing out": a program that starts another, as Wine starts every Windows program, and hangs past its time-out;
#   the test after it finds that other program ended with it.
# - "passing": one test that passes; with TOY_NOTE, after noting a second attempt in the session, as wine-exec does.
# The screenshot commands' programs are stand-ins of the stand-in wine, which holds them.
cat >"$tree/CMakeLists.txt" <<'EOF_PROJECT'
cmake_minimum_required(VERSION 3.25)
project(interrupted NONE)
if(DEFINED ENV{TOY_BUILD_WAITS})
  add_custom_target(OrvantoBrimlet ALL COMMAND ${CMAKE_COMMAND} -E touch $ENV{TOY_READY}
                    COMMAND sh -c "$ENV{TOY_BUILD_WAITS}" VERBATIM)
endif()
add_custom_target(settings_screenshot)
add_custom_target(recorder_e2e COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/e2e)
add_custom_target(OrvantoBrimlet_standin)
enable_testing()
set(source ${CMAKE_SOURCE_DIR})
if("$ENV{TOY_TESTS}" STREQUAL "full volume")
  add_test(NAME full_volume COMMAND sh ${source}/cmake/full_volume.sh ${source}/exec cmd /c pause)
elseif("$ENV{TOY_TESTS}" STREQUAL "waiting")
  add_test(NAME plain COMMAND sh -c "sleep 60; echo done")
  add_test(NAME scratch COMMAND sh -c ". ${source}/cmake/scratch.sh; : >\"$TOY_READY\"; sleep 60")
elseif("$ENV{TOY_TESTS}" STREQUAL "timing out")
  add_test(NAME times_out COMMAND env PATH=$ENV{TOY_STUBS}:$ENV{PATH} ${source}/scripts/wine-exec hangs.exe)
  set_tests_properties(times_out PROPERTIES TIMEOUT 3)
  add_test(NAME what_it_started_ended COMMAND sh ${source}/ended)
  set_tests_properties(what_it_started_ended PROPERTIES DEPENDS times_out)
elseif("$ENV{TOY_TESTS}" STREQUAL "passing")
  add_test(NAME passes COMMAND sh -c "[ -z \"$TOY_NOTE\" ] || echo \"$TOY_NOTE\" >>\"\${BRIMLET_WINE_PREFIX%/*}/second-attempts\"")
endif()
EOF_PROJECT
cat >"$tree/exec" <<'EOF_EXEC'
#!/bin/sh
case $1 in
  cmd) : >"$TOY_READY"; mkfifo pause; exec "$(dirname "$0")/scripts/wine-exec" "$@" <>pause ;;
  regedit) sleep 2; "$(dirname "$0")/scripts/wine-exec" "$@"; status=$?; : >"$TOY_CLEANED"; exit $status ;;
esac
exec "$(dirname "$0")/scripts/wine-exec" "$@"
EOF_EXEC
chmod +x "$tree/exec"
# Whether the process $TOY_LEFT names has ended; killed, it may wait a while as a zombie for init to collect it.
cat >"$tree/ended" <<'EOF_ENDED'
state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$(cat "$TOY_LEFT")/stat" 2>/dev/null)
[ -z "$state" ] || [ "$state" = Z ]
EOF_ENDED
# Stand-ins put before the real programs where a row says so. wine holds the screenshot commands' programs (stopped,
# as by a debugger) and starts the one that times out, passing everything else to the real Wine; wineserver waits
# as it stops the session; dpkg-query finds the screenshot's packages installed, so that nothing is installed here.
cat >"$stubs/wine" <<'EOF_WINE'
#!/bin/sh
case $1 in
  *settings_screenshot.exe | *recorder_e2e.exe) : >"$TOY_READY"; kill -STOP $$; exit 0 ;;
  hangs.exe) (sleep 300 & echo $! >"$TOY_LEFT"); : >"$TOY_READY"; exec sleep 300 ;;
esac
exec /usr/bin/wine "$@"
EOF_WINE
cat >"$stubs/wineserver" <<'EOF_SERVER'
#!/bin/sh
[ "$1" != -w ] || { : >"$TOY_READY"; sleep 2; }
exec /usr/bin/wineserver "$@"
EOF_SERVER
echo "printf 'install ok installed'" >"$stubs/dpkg-query"
chmod +x "$stubs/wine" "$stubs/wineserver" "$stubs/dpkg-query"

# The processes of a run: every one inherits its temporary folder.
run_processes() {
  grep -lsxz "TMPDIR=$run/tmp" /proc/[0-9]*/environ | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}
run_gone() { [ -z "$(run_processes)" ]; }
mounts_below_run() { grep -F " $run/" /proc/mounts | cut -d' ' -f2; }

# Starts a command of the copy in a session of its own, as from a terminal: start_command COMMAND [ARGUMENTS...].
# $run/pid is its pid, $run/status its exit status once it ended; what it prints goes to $run/out, or to
# $TOY_STDOUT where that is set. TOY_* settings pass to it.
start_command() {
  script="$tree/scripts/$1"
  shift
  # shellcheck disable=SC2016 # $$ is the inner shell's
  (env -i --default-signal=INT PATH="$path" HOME="$run/home" TMPDIR="$run/tmp" TOY_READY="$run/ready" \
       TOY_CLEANED="$run/cleaned" TOY_LEFT="$run/left" TOY_STUBS="$stubs" TOY_TESTS="$tests" TOY_NOTE="$note" \
       ${waits:+TOY_BUILD_WAITS="$waits"} \
     setsid sh -c 'echo $$ >"$0"; exec bash "$@"' "$run/pid" "$script" "$@" \
       >"${TOY_STDOUT:-$run/out}" 2>"$run/err"
   echo $? >"$run/status") &
}

# Whether, within a few seconds, nothing of the run is left; says what is.
nothing_left() {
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
}

# command | when | signal (- for none) | to whom: the process group (as a terminal's Ctrl+C or hang-up), the script
# alone, or ctest alone | the exit status
commandCases="test.sh|building|TERM|script|143
test.sh|building|INT|group|130
test.sh|building, deaf to TERM|INT|group|130
test.sh|building, cleaning up slowly|TERM|script|143
run.sh|building|TERM|script|143
run.sh|building|HUP|group|129
test.sh|in the full volume|INT|group|130
test.sh|in the full volume|TERM|script|143
test.sh|in the full volume|HUP|group|129
test.sh|in its tests|TERM|ctest|143
test.sh|in its teardown|TERM|script|143
test.sh|in its teardown|INT|group|130
screenshot-settings.sh|with its program held|TERM|script|143
screenshot-settings.sh|with its program held|INT|group|130
screenshot-recorder.sh|with its program held|HUP|group|129
test.sh|timing a test out|-|-|8
test.sh|writing to a full output at its end|-|-|0
test.sh|in its tests|KILL|script|137"

while IFS='|' read -r command when signal target expected; do
  name="$command, $when" before=$failures
  [ "$signal" = - ] || name="$command, $signal to the $target, $when"
  if [ "$when" = "in the full volume" ] && [ "$(id -u)" -ne 0 ]; then
    echo "skip: $name: mounting the full volume needs root"; continue
  fi
  rm -rf "$run" "$tree/build"
  mkdir -p "$run/tmp" "$run/home"
  waits="" tests="" note="" path=$PATH arguments="" TOY_STDOUT=""
  case $when in
    building) waits="exec sleep 120" ;;
    # A step that ignores TERM ends only by the KILL that follows it.
    "building, deaf to TERM") waits="trap '' TERM; exec sleep 120" ;;
    # One that cleans up when TERM comes, and writes the file when done: the run's end waits for it.
    "building, cleaning up slowly") waits="trap 'sleep 2; : >\"\$TOY_CLEANED\"; exit 143' TERM; sleep 120 & wait" ;;
    "in the full volume") tests="full volume" ;;
    "in its tests") tests=waiting ;;
    "in its teardown") tests=passing path="$stubs:$PATH" ;;
    "with its program held") path="$stubs:$PATH" arguments="$run/shots/" ;;
    "timing a test out") tests="timing out" ;;
    "writing to a full output at its end") tests=passing note="x.exe (in /): exit code 1 after 9 ms" TOY_STDOUT=/dev/full ;;
  esac
  # shellcheck disable=SC2086 # no arguments, or one
  start_command "$command" $arguments
  if [ "$signal" = - ]; then
    waits_for 120 test -e "$run/status" || echo "FAIL: $name: still running after 120 s"
  elif ! waits_for 120 test -e "$run/ready" -o -e "$run/status"; then
    echo "FAIL: $name: not $when within 120 s:"; cat "$run/out" "$run/err"
    failures=$((failures + 1))
  elif [ -e "$run/status" ]; then
    echo "FAIL: $name: it ended (exit $(cat "$run/status")) before it was $when:"; cat "$run/out" "$run/err"
    failures=$((failures + 1))
  else
    case $target in
      group) kill -"$signal" -"$(cat "$run/pid")" ;;
      script) kill -"$signal" "$(cat "$run/pid")" ;;
      ctest) kill -"$signal" "$(run_processes | while read -r pid; do
                                  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != ctest ] || echo "$pid"; done)" ;;
    esac
    waits_for 30 test -e "$run/status" || echo "FAIL: $name: still running 30 s after the signal"
  fi
  if [ ! -e "$run/status" ]; then
    cat "$run/out" "$run/err"; failures=$((failures + 1))
  elif [ "$(cat "$run/status")" -ne "$expected" ]; then
    echo "FAIL: $name: exit $(cat "$run/status"), not $expected:"; cat "$run/out" "$run/err"
    failures=$((failures + 1))
  else
    case $when in
      *slowly | "in the full volume")
        [ -e "$run/cleaned" ] || { echo "FAIL: $name: its clean-up was cut short"; failures=$((failures + 1)); } ;;
      "timing a test out")
        grep -q 'what_it_started_ended .* Passed' "$run/out" || {
          echo "FAIL: $name: what the timed-out program started outlived it:"; cat "$run/out"
          failures=$((failures + 1)); } ;;
    esac
    if [ "$signal" = KILL ]; then
      # Killed, it could not end its session: the next command does, and says so in one line.
      killed=$(cat "$run/pid")
      rm -f "$run/status" "$run/ready"
      tests=passing
      start_command test.sh
      if ! waits_for 120 test -e "$run/status"; then
        echo "FAIL: $name: the next test command still runs after 120 s"; failures=$((failures + 1))
      elif [ "$(cat "$run/status")" -ne 0 ] ||
           [ "$(grep -c "ended the Wine session $run/tmp/brimlet-wine.* of test.sh (pid $killed), which was gone" \
                "$run/err")" -ne 1 ]; then
        echo "FAIL: $name: the next test command (exit $(cat "$run/status")) did not end its session in one line:"
        cat "$run/err"; failures=$((failures + 1))
      fi
    fi
  fi
  [ ! -e "$run/status" ] || nothing_left
  # Whatever a failed row left must not reach the next.
  for pid in $(run_processes); do kill -KILL "$pid" 2>/dev/null; done
  wait
  for mountPoint in $(mounts_below_run); do umount -l "$mountPoint"; done
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$commandCases
EOF_CASES
exit $failures
