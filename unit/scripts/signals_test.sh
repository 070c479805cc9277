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
# their end, and by KILL, or ending as a program of their session starts a Wine server of its own: within seconds no
# process of the run is left, nothing is mounted and nothing of the run is left in the temporary folder, and the
# exit status tells the signal. They run from a copy of the scripts beside a small project of their own, with a
# real Wine session; mounting the volume needs root.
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
#   "passing, once its output is closed": the same, with the note, once $TOY_CLOSED says that its reader has gone.
# - "leaving": a test that leaves a process of the session out of ctest's reach, as a Wine program does that the
#   server does not know yet; and one whose own command, with a cleared environment, leaves one out of reach in its
#   scratch folder, and that then hangs past its time-out.
# The screenshot commands' programs are stand-ins of the stand-in wine, which holds them.
cat >"$tree/CMakeLists.txt" <<'EOF_PROJECT'
cmake_minimum_required(VERSION 3.25)
project(interrupted NONE)
if(DEFINED ENV{TOY_BUILD_WAITS})
  add_custom_target(OrvantoBrimlet ALL COMMAND ${CMAKE_COMMAND} -E touch $ENV{TOY_READY}
                    COMMAND sh -c "$ENV{TOY_BUILD_WAITS}" VERBATIM)
else()
  add_custom_target(OrvantoBrimlet)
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
elseif("$ENV{TOY_TESTS}" STREQUAL "passing, once its output is closed")
  add_test(NAME passes COMMAND sh -c "echo \"$TOY_NOTE\" >>\"\${BRIMLET_WINE_PREFIX%/*}/second-attempts\"; : >\"$TOY_READY\"
                                      until [ -e \"$TOY_CLOSED\" ]; do sleep 0.1; done")
elseif("$ENV{TOY_TESTS}" STREQUAL "leaving")
  add_test(NAME leaves COMMAND sh -c "(setsid sleep 300 >/dev/null 2>&1 </dev/null &)")
  add_test(NAME times_out_in_scratch
           COMMAND sh -c ". ${source}/cmake/scratch.sh; (env -i TMPDIR=\"$scratch\" setsid sleep 300 >/dev/null 2>&1 </dev/null &)
                          sleep 300")
  set_tests_properties(times_out_in_scratch PROPERTIES TIMEOUT 3)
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
# Stand-ins put before the real programs where a row says so. wine holds the screenshot commands' and run.sh's
# programs (stopped, as by a debugger: only once they go on can they act on a TERM, and clean up) and starts the one
# that times out, passing everything else to the real Wine; wineserver waits as it stops the session; dpkg-query
# finds the screenshot's packages installed, so that nothing is installed here. Where $TOY_LATE_KEEPER names a file,
# the desktop's keeper starts only once the session's server has gone and that file says so, as a program that was
# starting then does: it starts a server of its own, which has it as a client for ever.
cat >"$stubs/wine" <<'EOF_WINE'
#!/bin/sh
case $1 in
  *settings_screenshot.exe | *recorder_e2e.exe | *OrvantoBrimlet.exe)
    trap ': >"$TOY_CLEANED"; exit 143' TERM HUP; : >"$TOY_READY"; kill -STOP $$; exit 0 ;;
  cmd) [ -z "${TOY_LATE_KEEPER:-}" ] || until [ -e "$TOY_LATE_KEEPER" ]; do sleep 0.1; done ;;
  hangs.exe) (sleep 300 & echo $! >"$TOY_LEFT"); : >"$TOY_READY"; exec sleep 300 ;;
esac
exec /usr/bin/wine "$@"
EOF_WINE
cat >"$stubs/wineserver" <<'EOF_SERVER'
#!/bin/sh
if [ "$1" = -k ]; then
  : >"$TOY_READY"
  sleep 2
  if [ -n "${TOY_LATE_KEEPER:-}" ]; then
    /usr/bin/wineserver -k
    : >"$TOY_LATE_KEEPER"
    # Time for the keeper's own server to start before the teardown goes on.
    exec sleep 3
  fi
fi
exec /usr/bin/wineserver "$@"
EOF_SERVER
echo "printf 'install ok installed'" >"$stubs/dpkg-query"
chmod +x "$stubs/wine" "$stubs/wineserver" "$stubs/dpkg-query"

# The processes of a run: every one inherits its temporary folder, or has one inside it.
run_processes() {
  grep -lsxz -e "TMPDIR=$run/tmp" -e "TMPDIR=$run/tmp/.*" /proc/[0-9]*/environ |
    sed 's|^/proc/\([0-9]*\)/environ$|\1|'
}
run_gone() { [ -z "$(run_processes)" ]; }
mounts_below_run() { grep -F " $run/" /proc/mounts | cut -d' ' -f2; }

# Starts a command of the copy in a session of its own, as from a terminal: start_command COMMAND [ARGUMENTS...].
# $run/pid is its pid, $run/status its exit status once it ended; what it prints goes to $run/out, or to
# $TOY_STDOUT where that is set. TOY_* settings pass to it. With $inherits, the command inherits that session
# folder from a caller of its own, $run/pid, which writes the command's status to $run/caller once it ended.
start_command() {
  script="$tree/scripts/$1" caller='exec bash "$@"'
  shift
  [ -z "$inherits" ] || caller='bash "$@"; status=$?; echo $status >"${0%/*}/caller"; exit $status'
  # shellcheck disable=SC2016 # $$ is the inner shell's
  (env -i --default-signal=INT PATH="$path" HOME="$run/home" TMPDIR="$run/tmp" TOY_READY="$run/ready" \
       TOY_CLEANED="$run/cleaned" TOY_CLOSED="$run/closed" TOY_LEFT="$run/left" TOY_STUBS="$stubs" \
       TOY_TESTS="$tests" TOY_NOTE="$note" ${waits:+TOY_BUILD_WAITS="$waits"} ${late:+TOY_LATE_KEEPER="$late"} \
       ${inherits:+BRIMLET_SESSION_DIR="$inherits"} \
     setsid sh -c "echo \$\$ >\"\$0\"; $caller" "$run/pid" "$script" "$@" \
       >"${TOY_STDOUT:-$run/out}" 2>"$run/err"
   echo $? >"$run/status") &
}

# An output whose reader goes when the row says (close_output), as a pipe to head or a closed terminal does.
open_output() {
  mkfifo "$run/output"
  cat "$run/output" >"$run/out" &
  reader=$!
  TOY_STDOUT="$run/output"
}
close_output() {
  kill "$reader"
  wait "$reader" 2>/dev/null
  : >"$run/closed"
}

# A process that stands for one of a session's, with only the environment given: stray SECONDS [VARIABLE=VALUE...].
# It ignores TERM, as a process stuck in a system call does; its pid goes to $run/strays.
stray() {
  seconds=$1
  shift
  # shellcheck disable=SC2016 # $$ is the inner shell's
  env -i "$@" setsid sh -c 'trap "" TERM; echo $$ >>"$0"; exec sleep "$1"' "$run/strays" "$seconds" \
    >/dev/null 2>&1 </dev/null &
}
# Whether a process runs; a zombie has ended.
runs() {
  state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}
strays_run() {
  for pid in $(cat "$run/strays"); do runs "$pid" || return 1; done
}
strays_ended() {
  for pid in $(cat "$run/strays"); do ! runs "$pid" || return 1; done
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
test.sh|ending as its desktop's keeper starts|-|-|0
screenshot-settings.sh|with its program held|TERM|script|143
screenshot-settings.sh|with its program held|INT|group|130
screenshot-recorder.sh|with its program held|HUP|group|129
run.sh|with its program held, its output closed|INT|group|130
test.sh|timing a test out|-|-|8
test.sh|leaving processes out of ctest's reach|-|-|8
test.sh|writing to a full output at its end|-|-|0
test.sh|with its output closed in its tests|-|-|141
test.sh|in its tests|KILL|script|137
test.sh|having inherited the folder of a killed command's session|-|-|0
test.sh|beside folders that are no sessions of its commands|-|-|0"

while IFS='|' read -r command when signal target expected; do
  name="$command, $when" before=$failures
  [ "$signal" = - ] || name="$command, $signal to the $target, $when"
  if [ "$when" = "in the full volume" ] && [ "$(id -u)" -ne 0 ]; then
    echo "skip: $name: mounting the full volume needs root"; continue
  fi
  rm -rf "$run" "$tree/build"
  mkdir -p "$run/tmp" "$run/home"
  : >"$run/strays"
  waits="" tests="" note="" path=$PATH arguments="" TOY_STDOUT="" inherits="" closes="" late=""
  case $when in
    *"its output closed"*) closes=1; open_output ;;
  esac
  case $when in
    building) waits="exec sleep 120" ;;
    # A step that ignores TERM ends only by the KILL that follows it.
    "building, deaf to TERM") waits="trap '' TERM; exec sleep 120" ;;
    # One that cleans up when TERM comes, and writes the file when done: the run's end waits for it.
    "building, cleaning up slowly") waits="trap 'sleep 2; : >\"\$TOY_CLEANED\"; exit 143' TERM; sleep 120 & wait" ;;
    "in the full volume") tests="full volume" ;;
    "in its tests") tests=waiting ;;
    "in its teardown") tests=passing path="$stubs:$PATH" ;;
    "ending as its desktop's keeper starts") tests=passing path="$stubs:$PATH" late="$run/server-gone" ;;
    "with its program held"*) path="$stubs:$PATH" arguments="$run/shots/" ;;
    "timing a test out") tests="timing out" ;;
    "leaving processes out of ctest's reach") tests=leaving ;;
    "writing to a full output at its end") tests=passing note="x.exe (in /): exit code 1 after 9 ms" TOY_STDOUT=/dev/full ;;
    "with its output closed in its tests") tests="passing, once its output is closed" note="x.exe (in /): exit code 1 after 9 ms" ;;
    # A test that the killed command left running starts this one: the session's processes go, but not its callers.
    # One of them ignores TERM, as a process stuck in a system call does, and goes only by KILL.
    "having inherited the folder of a killed command's session")
      tests=passing inherits="$run/tmp/brimlet-wine.zzzzzz"
      mkdir "$inherits"
      gone=$(sh -c 'echo $$')
      echo "$gone 1 test.sh" >"$inherits/owner"
      stray 300 TMPDIR="$run/tmp" BRIMLET_SESSION_DIR="$inherits"
      stray 300 TMPDIR="$inherits/tmp/tmp.zzzzzzzzzz" ;;
    # Named as a session folder, with processes that carry it, but a link, another user's folder, or one without
    # the owner file that the commands write.
    "beside folders that are no sessions of its commands")
      tests=passing
      mkdir -p "$run/elsewhere" "$run/tmp/brimlet-wine.ownerl"
      echo "$(sh -c 'echo $$') 1 test.sh" >"$run/elsewhere/owner"
      ln -s "$run/elsewhere" "$run/tmp/brimlet-wine.linked"
      others="$run/tmp/brimlet-wine.linked $run/tmp/brimlet-wine.ownerl"
      if [ "$(id -u)" -eq 0 ]; then
        mkdir "$run/tmp/brimlet-wine.others"
        cp "$run/elsewhere/owner" "$run/tmp/brimlet-wine.others"
        chown -R nobody "$run/tmp/brimlet-wine.others"
        others="$others $run/tmp/brimlet-wine.others"
      fi
      for dir in $others; do stray 300 TMPDIR="$run/tmp" BRIMLET_SESSION_DIR="$dir"; done ;;
  esac
  # shellcheck disable=SC2086 # no arguments, or one
  start_command "$command" $arguments
  if [ "$signal" = - ] && [ -z "$closes" ]; then
    waits_for 120 test -e "$run/status" || echo "FAIL: $name: still running after 120 s"
  elif ! waits_for 120 test -e "$run/ready" -o -e "$run/status"; then
    echo "FAIL: $name: not $when within 120 s:"; cat "$run/out" "$run/err"
    failures=$((failures + 1))
  elif [ -e "$run/status" ]; then
    echo "FAIL: $name: it ended (exit $(cat "$run/status")) before it was $when:"; cat "$run/out" "$run/err"
    failures=$((failures + 1))
  else
    [ -z "$closes" ] || close_output
    case $target in
      group) kill -"$signal" -"$(cat "$run/pid")" ;;
      script) kill -"$signal" "$(cat "$run/pid")" ;;
      ctest) kill -"$signal" "$(run_processes | while read -r pid; do
                                  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" != ctest ] || echo "$pid"; done)" ;;
    esac
    waits_for 30 test -e "$run/status" || echo "FAIL: $name: still running 30 s after the signal or the close"
  fi
  if [ ! -e "$run/status" ]; then
    cat "$run/out" "$run/err"; failures=$((failures + 1))
  elif [ "$(cat "$run/status")" -ne "$expected" ]; then
    echo "FAIL: $name: exit $(cat "$run/status"), not $expected:"; cat "$run/out" "$run/err"
    failures=$((failures + 1))
  else
    case $when in
      *slowly | "in the full volume" | "with its program held"*)
        [ -e "$run/cleaned" ] || { echo "FAIL: $name: its clean-up was cut short"; failures=$((failures + 1)); } ;;
      "having inherited"*)
        if [ "$(cat "$run/caller" 2>/dev/null)" != 0 ]; then
          echo "FAIL: $name: its caller did not see it end with 0:"; cat "$run/out" "$run/err"
          failures=$((failures + 1))
        elif ! waits_for 5 strays_ended ||
             [ "$(grep -c "ended the Wine session $inherits of test.sh (pid $gone), which was gone" \
                  "$run/err")" -ne 1 ]; then
          echo "FAIL: $name: the session's processes are left, or it did not say in one line that it ended them:"
          cat "$run/err"; failures=$((failures + 1))
        fi ;;
      "beside folders"*)
        # shellcheck disable=SC2086 # the folders are split on purpose
        if ! strays_run || ! ls -d $others >/dev/null || grep -F "ended the Wine session" "$run/err"; then
          echo "FAIL: $name: it ended a session that is not its commands'"; failures=$((failures + 1))
        fi
        for pid in $(cat "$run/strays"); do kill -KILL "$pid" 2>/dev/null; done
        # shellcheck disable=SC2086
        rm -rf $others ;;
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
