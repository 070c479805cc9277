#!/bin/sh
# ctest run by hand outside the private Wine session lists the tests without running GoogleTest's discovery (which
# would fail there), reports the Windows tests it runs as skipped and says once why and how to run them; inside the
# test command the same refusal fails the run.
#   ctest_outside_test.sh CTEST BUILD_DIR
set -u
ctest=$1 buildDir=$2
# ctest keeps its logs in a folder of its own here, not in the build folder whose run may be going on; its HOME is
# empty, so that a Wine started by mistake would make its prefix there and never in the user's ~/.wine.
. "$(dirname "$0")/scratch.sh"
mkdir "$scratch/home"
echo "subdirs([==[$buildDir]==])" >"$scratch/CTestTestfile.cmake"
outside() {  # outside CTEST_ARGUMENTS...: ctest without the session's variables
  env -u BRIMLET_WINE_PREFIX -u WINEPREFIX HOME="$scratch/home" "$ctest" --test-dir "$scratch" "$@" 2>&1
}
failures=0
fail() {
  echo "FAIL: $1"; failures=$((failures + 1))
}
check() {  # check DESCRIPTION PATTERN: the output holds a line matching PATTERN
  if printf '%s\n' "$output" | grep -Eq "$2"; then
    echo "ok: $1"
  else
    fail "$1"
  fi
}
reasonSaidOnce() {  # reasonSaidOnce WHEN
  check "the reason and the test command $1" '^The Windows tests are skipped: .*bash scripts/test\.sh'
  [ "$(printf '%s\n' "$output" | grep -c '^The Windows tests are skipped')" -eq 1 ] ||
    fail "the reason is not said exactly once $1"
}

output=$(outside -N)
code=$?
[ "$code" -eq 0 ] || fail "ctest -N exit $code"
reasonSaidOnce "in the listing"
check "a GoogleTest program as one test" '^ *Test +#[0-9]+: storage_tests$'
if printf '%s\n' "$output" | grep -Eq 'Error|^ *Test +#[0-9]+: [A-Z][A-Za-z0-9]*\.[A-Z]'; then
  fail "an error or discovered tests in the listing"
fi
listing=$output

# A program check and a GoogleTest program: each kind of Windows test is skipped, neither failed nor passed.
output=$(outside -R '^(settings_check|storage_tests)$')
code=$?
[ "$code" -eq 0 ] || fail "ctest exit $code on the skipped tests"
reasonSaidOnce "in the run"
for name in settings_check storage_tests; do
  check "$name reported as skipped" "^ *[0-9]+/2 Test +#[0-9]+: $name \.+\*\*\*Skipped"
done
check "nothing failed" '^100% tests passed, 0 tests failed out of 2$'
[ -z "$(ls -A "$scratch/home")" ] || fail "Wine started and made files in its home"
ran=$output

# Inside the test command (BRIMLET_WINE_PREFIX set) a refusal is a broken session: an error, never a skip.
broken=$(env -u WINEPREFIX BRIMLET_WINE_PREFIX=/nonexistent HOME="$scratch/home" \
         "$ctest" --test-dir "$scratch" -N 2>&1) &&
  fail "a broken session was listed as skips"
printf '%s\n' "$broken" | grep -q 'The private Wine session is not usable: wine-exec: ' ||
  fail "a broken session does not say so"
[ "$failures" -eq 0 ] || printf '%s\n' "$listing" "$ran" "$broken"
exit $failures
