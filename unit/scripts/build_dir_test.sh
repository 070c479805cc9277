#!/bin/sh
# The commands build only into a folder that is missing, empty or a build folder that they made for this tree (their
# own mark says so, never a CMakeCache.txt alone, nor a link as the mark, nor a mark whose first line alone names the
# tree), and the test command empties only such a folder; the source tree and a folder that holds it never, links
# resolved. Anything else is refused in one line on stderr that names the folder and says what it is, with a non-zero
# exit, before anything runs: no package check, no build, nothing deleted and nothing added. So is a build folder
# that another command uses.
#   build_dir_test.sh SCRIPTS_DIR
set -u
scripts=$1
. "$(dirname "$0")/standins.sh"
failures=0
# The commands run from a copy in the scratch folder, made anew for each case: one that wrongly empties its source
# tree, or a folder that holds it, deletes only that copy.
tree="$scratch/outer/tree"
# A tree whose path is this tree's, a newline and more: the first line of its build folder's mark names this tree.
nl='
'
longer="$tree${nl}else"

# runs TREE COMMAND [SETTING...]: COMMAND (with settings of its own before it) from TREE, as a user would.
runs() {
  runsFrom=$1 runsCommand=$2 runsOwn=""
  shift 2
  case $runsCommand in *" "*) runsOwn=${runsCommand% *} ;; esac
  # shellcheck disable=SC2086 # the command's own settings are split on purpose
  env -i PATH="$scratch/bin:$PATH" HOME="$scratch/home" TMPDIR="$scratch" "$@" $runsOwn \
    bash "$runsFrom/scripts/${runsCommand##* }" >"$scratch/out" 2>"$scratch/err"
}
# What a folder holds, to the byte.
state() { find "$1" | sort; find "$1" -type f -exec cksum {} + | sort; }

# case | command | what BUILD_DIR (BENCH_DIR) holds | emptied, kept (built into as it is) or the refusal's reason
cases="a missing folder|test.sh|missing|emptied
an empty folder|test.sh|empty|emptied
a build folder that the commands made for this tree|test.sh|own build|emptied
the same, to an incremental run|BRIMLET_INCREMENTAL=1 test.sh|own build|kept
a folder of files|test.sh|files|it holds files and is no build folder that these commands made for $tree
a folder of files, to an incremental run|BRIMLET_INCREMENTAL=1 test.sh|files|it holds files and is no build folder that these commands made for $tree
a folder of files, to run.sh|run.sh|files|it holds files and is no build folder that these commands made for $tree
a folder of files, to portable.sh|portable.sh|files|it holds files and is no build folder that these commands made for $tree
a folder of files, to screenshot-settings.sh|screenshot-settings.sh|files|it holds files and is no build folder that these commands made for $tree
a folder of files, to screenshot-recorder.sh|screenshot-recorder.sh|files|it holds files and is no build folder that these commands made for $tree
a folder of files, to bench.sh|bench.sh|files|it holds files and is no build folder that these commands made for $tree/bench
a build folder of this tree, to bench.sh|bench.sh|own build|it is this tree's build folder of the whole tree, not of bench/
the benchmark's build folder, to test.sh|test.sh|bench build|it is this tree's build folder of bench/, not of the whole tree
another tree's build folder|test.sh|other build|it is the build folder of another tree, $scratch/other
the build folder of a tree whose path is this tree's, a newline and more|test.sh|longer build|it is the build folder of another tree, $tree\\nelse
a build folder of a tree whose path holds a newline, to its incremental run|BRIMLET_INCREMENTAL=1 test.sh|longer own build|kept
a folder of files whose mark is a link to a file that names this tree|test.sh|linked mark|it holds files and is no build folder that these commands made for $tree
a CMakeCache.txt naming this tree, without the mark|test.sh|cache only|its CMakeCache.txt names this tree, but it lacks the mark of the build folders that these commands make (an older version made it, or cmake run by hand): remove it, or set BUILD_DIR to another folder
a file|test.sh|file|it is a file
the source tree, with an in-source CMakeCache.txt|test.sh|source tree|it is the source tree itself
the source tree, to an incremental run|BRIMLET_INCREMENTAL=1 test.sh|source tree|it is the source tree itself
the source tree, marked as its own build folder|test.sh|marked tree|it is the source tree itself
a link to the source tree|test.sh|link|it is the source tree itself
a folder that holds the source tree|test.sh|outer|it contains the source tree $tree
the default build folder of a tree moved with mv|test.sh|moved|it is the default build folder, made when the tree was at $scratch/old: remove it, or set BUILD_DIR to another folder"

while IFS='|' read -r name command fixture expected; do
  before=$failures from=$tree buildDir="$scratch/build"
  rm -rf "$buildDir" "$scratch/outer" "$scratch/other" "$scratch/old" "$scratch/moved" "$scratch/link"
  mkdir -p "$tree"
  cp -R "$scripts" "$tree/scripts"
  case $fixture in
    empty) mkdir "$buildDir" ;;
    "own build")
      runs "$tree" test.sh BUILD_DIR="$buildDir"
      : >"$buildDir/stale.obj" ;;
    files) mkdir -p "$buildDir/Documents"; echo "keep me" >"$buildDir/.bashrc" ;;
    "bench build")
      runs "$tree" bench.sh BENCH_DIR="$buildDir"
      : >"$buildDir/stale.obj" ;;
    "other build")
      mkdir "$scratch/other"; cp -R "$scripts" "$scratch/other/scripts"
      runs "$scratch/other" test.sh BUILD_DIR="$buildDir"
      echo "keep me" >"$buildDir/notes.txt" ;;
    "longer build" | "longer own build")
      mkdir "$longer"; cp -R "$scripts" "$longer/scripts"
      runs "$longer" test.sh BUILD_DIR="$buildDir"
      : >"$buildDir/stale.obj"
      [ "$fixture" = "longer build" ] || from=$longer ;;
    "linked mark")
      # A user's home: any file of it that names the tree could be linked to as the mark.
      mkdir -p "$buildDir/Documents"; echo "keep me" >"$buildDir/.bashrc"
      printf '%s\n' "$tree" >"$buildDir/Documents/letter.txt"
      ln -s Documents/letter.txt "$buildDir/.brimlet-build-of" ;;
    "cache only")
      mkdir "$buildDir"; echo "CMAKE_HOME_DIRECTORY:INTERNAL=$tree" >"$buildDir/CMakeCache.txt"
      : >"$buildDir/stale.obj" ;;
    file) echo "keep me" >"$buildDir" ;;
    "source tree" | link | outer)
      # What `cmake .` in the tree leaves, beside the user's work.
      echo "CMAKE_HOME_DIRECTORY:INTERNAL=$tree" >"$tree/CMakeCache.txt"; echo "keep me" >"$tree/mywork.txt"
      buildDir=$tree
      [ "$fixture" != link ] || { ln -s "$tree" "$scratch/link"; buildDir="$scratch/link"; }
      [ "$fixture" != outer ] || buildDir="$scratch/outer" ;;
    "marked tree")
      # A build folder marked for the tree's path takes the tree's place, and the tree's files go into it.
      runs "$tree" test.sh BUILD_DIR="$buildDir"
      mv "$tree" "$scratch/old"; mv "$buildDir" "$tree"; cp -R "$scratch/old/scripts" "$tree/scripts"
      echo "keep me" >"$tree/mywork.txt"
      buildDir=$tree ;;
    moved)
      cp -R "$tree" "$scratch/old"
      runs "$scratch/old" test.sh
      mv "$scratch/old" "$scratch/moved"
      from="$scratch/moved" buildDir="$scratch/moved/build" ;;
  esac
  rm -f "$scratch/called"
  # The default build folder is the one a moved tree's user meets: BUILD_DIR unset.
  if [ "$fixture" = moved ]; then set --; else set -- BUILD_DIR="$buildDir" BENCH_DIR="$buildDir"; fi
  if [ "$expected" = emptied ] || [ "$expected" = kept ]; then
    runs "$from" "$command" "$@"
    code=$?
    # A source path with a newline splits cmake's line in the record.
    if [ "$code" -ne 0 ] || [ -s "$scratch/err" ] || ! tr '\n' ' ' <"$scratch/called" | grep -q "cmake .* -B $buildDir "
    then
      echo "FAIL: $name: not built (exit $code):"; cat "$scratch/err" "$scratch/called" 2>/dev/null
      failures=$((failures + 1))
    fi
    if [ "$expected" = emptied ] && [ -e "$buildDir/stale.obj" ]; then
      echo "FAIL: $name: not emptied:"; ls -A "$buildDir"; failures=$((failures + 1))
    elif [ "$expected" = kept ] && [ ! -e "$buildDir/stale.obj" ]; then
      echo "FAIL: $name: emptied:"; ls -A "$buildDir"; failures=$((failures + 1))
    fi
  else
    folder=$(realpath -m "$buildDir")
    state "$folder" >"$scratch/before"
    runs "$from" "$command" "$@"
    code=$?
    variable=BUILD_DIR action="built into"
    [ "$command" != bench.sh ] || variable=BENCH_DIR
    [ "$command" != test.sh ] || action=emptied
    line="${command##* }: $variable $folder is not $action: $expected"
    if [ "$code" -eq 0 ] || [ "$(cat "$scratch/err")" != "$line" ]; then
      printf 'FAIL: %s: not the one line "%s" and a non-zero exit (exit %s):\n' "$name" "$line" "$code"
      cat "$scratch/err"
      failures=$((failures + 1))
    fi
    if [ -e "$scratch/called" ] || ! state "$folder" | cmp -s "$scratch/before" -; then
      echo "FAIL: $name: it went to work or touched the folder:"; cat "$scratch/called" 2>/dev/null
      state "$folder" | diff "$scratch/before" -
      failures=$((failures + 1))
    fi
  fi
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done <<EOF_CASES
$cases
EOF_CASES

# A build folder that a command uses is refused to every other, in one line that names the command and its pid,
# before anything runs or changes; the one using it goes on undisturbed. The holder is a test command whose
# stand-in ctest waits until the file "go" appears.
rm -rf "$scratch/outer" "$scratch/build"
mkdir -p "$tree"
cp -R "$scripts" "$tree/scripts"
buildDir="$scratch/build"
echo "[ -z \"\${HOLD:-}\" ] || { : >'$scratch/holding'; until [ -e '$scratch/go' ]; do sleep 0.1; done; }" \
  >>"$scratch/bin/ctest"
# shellcheck disable=SC2016 # $$ is the inner shell's
sh -c 'echo $$ >"$0"; exec env -i PATH="$1" HOME="$2" TMPDIR="$3" BUILD_DIR="$4" HOLD=1 bash "$5"' \
  "$scratch/holder.pid" "$scratch/bin:$PATH" "$scratch/home" "$scratch" "$buildDir" "$tree/scripts/test.sh" \
  >"$scratch/holder.out" 2>&1 &
holder=$!
tries=0
until [ -e "$scratch/holding" ] || [ $tries -gt 300 ]; do tries=$((tries + 1)); sleep 0.1; done
state "$buildDir" >"$scratch/before"
for command in test.sh "BRIMLET_INCREMENTAL=1 test.sh" run.sh portable.sh screenshot-settings.sh \
               screenshot-recorder.sh; do
  name="a build folder in use by a test command, to $command" before=$failures
  rm -f "$scratch/called"
  runs "$tree" "$command" BUILD_DIR="$buildDir"
  code=$?
  line="${command##* }: BUILD_DIR $buildDir is not used: it is in use by test.sh (pid $(cat "$scratch/holder.pid"));"
  line="$line try again when that has ended"
  if [ "$code" -eq 0 ] || [ "$(cat "$scratch/err")" != "$line" ]; then
    printf 'FAIL: %s: not the one line "%s" and a non-zero exit (exit %s):\n' "$name" "$line" "$code"
    cat "$scratch/err"; failures=$((failures + 1))
  fi
  if [ -e "$scratch/called" ] || ! state "$buildDir" | cmp -s "$scratch/before" -; then
    echo "FAIL: $name: it went to work or touched the folder:"; cat "$scratch/called" 2>/dev/null
    state "$buildDir" | diff "$scratch/before" -
    failures=$((failures + 1))
  fi
  [ "$failures" -eq "$before" ] && echo "ok: $name"
done
: >"$scratch/go"
wait $holder
code=$?
if [ "$code" -ne 0 ]; then
  echo "FAIL: the test command that held the folder was disturbed (exit $code):"; cat "$scratch/holder.out"
  failures=$((failures + 1))
else
  echo "ok: the test command that held the folder ran undisturbed"
fi
exit $failures
