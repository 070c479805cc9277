#!/bin/sh
# ctest run by hand outside the private Wine session lists the tests without running GoogleTest's discovery (which
# would fail there) and says once why the Windows tests are skipped and how to run them; inside the test command the
# same refusal fails the run.
#   ctest_outside_test.sh CTEST BUILD_DIR
set -u
ctest=$1 buildDir=$2
output=$(env -u BRIMLET_WINE_PREFIX -u WINEPREFIX "$ctest" --test-dir "$buildDir" -N 2>&1)
code=$?
failures=0
check() {  # check DESCRIPTION PATTERN: the listing holds a line matching PATTERN
  if printf '%s\n' "$output" | grep -Eq "$2"; then
    echo "ok: $1"
  else
    echo "FAIL: $1"; failures=$((failures + 1))
  fi
}
[ "$code" -eq 0 ] || { echo "FAIL: ctest -N exit $code"; failures=$((failures + 1)); }
check "the reason and the test command, once" '^The Windows tests are skipped: .*bash scripts/test\.sh'
check "a GoogleTest program as one test" '^ *Test +#[0-9]+: storage_tests$'
if printf '%s\n' "$output" | grep -Eq 'Error|^ *Test +#[0-9]+: [A-Z][A-Za-z0-9]*\.[A-Z]'; then
  echo "FAIL: an error or discovered tests in the listing"; failures=$((failures + 1))
fi
[ "$(printf '%s\n' "$output" | grep -c '^The Windows tests are skipped')" -eq 1 ] ||
  { echo "FAIL: the reason is not said exactly once"; failures=$((failures + 1)); }
# Inside the test command (BRIMLET_WINE_PREFIX set) a refusal is a broken session: an error, never a skip.
broken=$(env -u WINEPREFIX BRIMLET_WINE_PREFIX=/nonexistent "$ctest" --test-dir "$buildDir" -N 2>&1) &&
  { echo "FAIL: a broken session was listed as skips"; failures=$((failures + 1)); }
printf '%s\n' "$broken" | grep -q 'The private Wine session is not usable: wine-exec: ' ||
  { echo "FAIL: a broken session does not say so"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || printf '%s\n' "$output"
exit $failures
