#!/bin/sh
# Every script test, and each test helper that makes a scratch folder, leaves nothing behind when a signal ends it
# (TERM: ctest's time-out, or the test command's when Ctrl+C interrupts it; INT; HUP: a closed terminal), and ends
# with the status of a death by that signal, never as a pass. Each runs in a process group of its own, as under the
# test command, until the first program it starts, a stand-in that says so and waits; then its whole group gets
# the signal.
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
            scripts/screenshot-recorder.sh scripts/bench.sh scripts/wine-session.sh scripts/wine-exec ctest; do
  ln -s "$fake/standin" "$fake/$name"
done

# Waits, up to a deadline, until the command succeeds: waits_for SECONDS COMMAND...
waits_for() {
  tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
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
exit $failures
