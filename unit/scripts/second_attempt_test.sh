#!/bin/sh
# The test command gives a second attempt only to a program that Wine failed to start at all (a non-zero exit after
# a few milliseconds on a processor and a few pages of memory, however long it took, without any output) and names it
# in the run's last lines; a program that fails with output, or after it ran, fails the run at once. The real test command runs, from a copy of the scripts, a ctest project of
# one test through the real scripts/wine-exec; wine is a stand-in that fails the first time, as a row says: the
# test's program, or the regedit that sets the session up.
#   second_attempt_test.sh SCRIPTS_DIR CTEST
set -u
scripts=$1 realCtest=$2
. "$(dirname "$0")/standins.sh"
failures=0
tree="$scratch/tree" build="$scratch/tree/build"
mkdir -p "$tree" "$build"
cp -R "$scripts" "$tree/scripts"
printf 'exec "%s" "$@"\n' "$realCtest" >>"$scratch/bin/ctest"
# The build folder as the commands leave it: marked, with the one test; the stand-in cmake builds nothing.
printf '%s\n' "$tree" >"$build/.brimlet-build-of"
echo "add_test(program [==[$tree/scripts/wine-exec]==] program.exe --gtest_filter=Suite.Case)" \
  >"$build/CTestTestfile.cmake"
: >"$build/program.exe"
# The first run of the program that the file "fails" names fails as the file "first" says; every later one passes.
# Each run of either program is a line of the file "runs". Builtins only: the first run that fails silently must
# end before it has used as much processor time as a started program does.
cat >>"$scratch/bin/wine" <<EOF
case \$1 in
  program.exe | regedit)
    echo "\$1" >>"$scratch/runs"
    read -r fails <"$scratch/fails"
    if [ "\$1" = "\$fails" ] && ! [ -e "$scratch/failed" ]; then
      : >"$scratch/failed"
      read -r first <"$scratch/first"
      case \$first in
        silent) exit 1 ;;
        "with output") echo "Expected: 1, actual: 2" >&2; exit 1 ;;
        "silent, after it ran") yes | head -c 200000000 >/dev/null; exit 1 ;;
        "silent, after a second's wait") sleep 1; exit 1 ;;
        "silent, after touching as much memory as a started program") dd if=/dev/zero of=/dev/null bs=8M count=1 2>/dev/null; exit 1 ;;
      esac
    fi
    [ "\$1" = regedit ] || echo "[  PASSED  ] 1 test." ;;
esac
EOF
# program that fails | first run | the run's exit code | runs of that program | the run's last line
cases="program.exe|silent|0|2|  program.exe --gtest_filter=Suite.Case (in $build): exit code 1 after * ms, * ms of it on a processor, without any output
program.exe|with output|8|1|Errors while running CTest
program.exe|silent, after it ran|8|1|Errors while running CTest
program.exe|silent, after touching as much memory as a started program|8|1|Errors while running CTest
program.exe|silent, after a second's wait|0|2|  program.exe --gtest_filter=Suite.Case (in $build): exit code 1 after * ms, * ms of it on a processor, without any output
regedit|silent|0|2|  regedit /S $scratch/brimlet-wine.??????/session.reg (in *): exit code 1 after * ms, * ms of it on a processor, without any output
regedit|with output|1|1|regedit of the session settings failed (1)"

while IFS='|' read -r program first expectedCode expectedRuns expectedLast; do
  name="a first run of $program that fails $first" before=$failures
  echo "$program" >"$scratch/fails"
  echo "$first" >"$scratch/first"
  rm -f "$scratch/runs" "$scratch/failed"
  env -i PATH="$scratch/bin:$PATH" HOME="$scratch/home" TMPDIR="$scratch" BRIMLET_INCREMENTAL=1 \
    bash "$tree/scripts/test.sh" >"$scratch/out" 2>&1
  code=$? runs=$(cat "$scratch/runs" 2>/dev/null | grep -cx "$program") last=$(tail -n1 "$scratch/out")
  # shellcheck disable=SC2254 # the expected line may hold a wildcard
  case $last in
    $expectedLast) ;;
    *) echo "FAIL: $name: its last line is not \"$expectedLast\"" ; failures=$((failures + 1)) ;;
  esac
  if [ "$code" -ne "$expectedCode" ] || [ "$runs" -ne "$expectedRuns" ]; then
    echo "FAIL: $name: exit $code after $runs runs of $program, not $expectedCode after $expectedRuns"
    failures=$((failures + 1))
  fi
  if [ "$failures" -ne "$before" ]; then
    cat "$scratch/out"
  else
    echo "ok: $name"
  fi
done <<EOF_CASES
$cases
EOF_CASES
exit $failures
