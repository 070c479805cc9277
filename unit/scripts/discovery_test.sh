#!/bin/sh
# ctest lists a GoogleTest program's tests through cmake/DiscoverTests.cmake, here with a stand-in for wine-exec: the
# tests are there, with their properties; a listing that fails fails ctest at once with the program's failure (a
# second attempt is the emulator's, for Wine's failure to start a program, and for nothing else); a listing is
# made again only when the program or its calling script is newer.
#   discovery_test.sh CTEST CMAKE DISCOVER_TESTS GOOGLETEST_ADD_TESTS
set -u
ctest=$1 cmake=$2 discoverTests=$3 addTests=$4
. "$(dirname "$0")/scratch.sh"
failures=0
fail() {
  echo "FAIL: $1"; failures=$((failures + 1))
}

# The emulator fails, as a program does, with output, as often as the file "failures" says.
cat >"$scratch/emulator" <<'EOF'
#!/bin/sh
folder=$(dirname "$0")
echo "$*" >>"$folder/calls"
left=$(cat "$folder/failures" 2>/dev/null || echo 0)
if [ "$left" -gt 0 ]; then
  echo $((left - 1)) >"$folder/failures"
  echo "the program's own failure" >&2
  exit 1
fi
case $2 in
  --gtest_list_tests) printf 'Suite.\n  First\n  Second\n' ;;
esac
EOF
chmod +x "$scratch/emulator"
: >"$scratch/program.exe"
# As in a build folder: the test file includes the program's script by its full path, which calls the function.
echo "include([==[$scratch/program_in_session.cmake]==])" >"$scratch/CTestTestfile.cmake"
cat >"$scratch/program_in_session.cmake" <<EOF
include([==[$discoverTests]==])
brimlet_list_tests(PROGRAM [==[$scratch/program.exe]==] NAME program EMULATOR [==[$scratch/emulator]==]
                   FOLDER [==[$scratch]==] LISTING [==[$scratch/program_tests.cmake]==]
                   SCRIPT "\${CMAKE_CURRENT_LIST_FILE}" LISTING_TIMEOUT 60 CMAKE [==[$cmake]==] ADD_TESTS [==[$addTests]==]
                   PROPERTIES TIMEOUT 120 RESOURCE_LOCK desktop WORKING_DIRECTORY [==[$scratch]==])
EOF

listing() {  # listing FAILURES: ctest -N with the emulator failing that often; sets output, code and calls
  echo "$1" >"$scratch/failures"
  rm -f "$scratch/calls"
  output=$("$ctest" --test-dir "$scratch" -N 2>&1)
  code=$?
  calls=0
  [ ! -e "$scratch/calls" ] || calls=$(grep -c -- --gtest_list_tests "$scratch/calls")
}
listed() {  # listed WHEN: both tests are listed and ctest ended well
  if [ "$code" -ne 0 ] || ! printf '%s\n' "$output" | grep -q 'Test #2: Suite.Second$'; then
    fail "the tests are not listed $1 (exit $code):"; printf '%s\n' "$output"
  fi
}

# case | failures | listings expected | what is done first
cases="a first listing|0|1|
nothing changed: the listing stays|0|0|
a newer program is listed again|0|1|touch '$scratch/program.exe'
a newer calling script is listed again|0|1|touch '$scratch/program_in_session.cmake'"
while IFS='|' read -r name failing expected before; do
  eval "$before"
  listing "$failing"
  listed "when $name"
  [ "$calls" -eq "$expected" ] || fail "$name: $calls listings, not $expected"
done <<EOF_CASES
$cases
EOF_CASES

# The tests carry the properties given, which are no keywords of the listing's own.
json=$("$ctest" --test-dir "$scratch" --show-only=json-v1 2>&1)
for property in RESOURCE_LOCK TIMEOUT; do
  printf '%s\n' "$json" | grep -q "\"name\" : \"$property\"" || fail "the tests lack the property $property"
done

# A program whose listing fails fails the run at once, with the program's failure; its tests are not listed.
touch "$scratch/program.exe"
listing 1
if [ "$code" -eq 0 ] || ! printf '%s\n' "$output" | grep -q 'Listing the tests of program failed:' ||
   ! printf '%s\n' "$output" | grep -q "the program's own failure" || [ "$calls" -ne 1 ]; then
  fail "a failed listing does not fail ctest at once with the program's failure (exit $code, $calls listings):"
  printf '%s\n' "$output"
fi
[ "$failures" -eq 0 ] && echo "ok: every case"
exit $failures
