# Sourced by the commands: their --help, the Debian packages they need (installed when missing) and the build.
#   brimlet_help PACKAGES "$@"              on -h or --help: the usage, then exit 0
#   brimlet_install_packages PACKAGE...     installs those not installed yet
#   brimlet_full_path PATH                  a path the user gave, as a full path
#   brimlet_output_file GIVEN DEFAULT       the file a command writes: GIVEN, else DEFAULT; in a folder (an existing
#                                           one, or GIVEN ending in /), DEFAULT's name
#   brimlet_build_dir                       the build folder: BUILD_DIR, else build/ of the source tree
#   brimlet_check_build_dir ACTION DIR [VARIABLE DEFAULT SOURCE]
#   brimlet_configure SOURCE DIR [CMAKE ARGUMENTS...]
#   brimlet_configure_and_build BUILD_DIR [TARGET...]
#   brimlet_in_group COMMAND...             runs COMMAND in a session (process group) of its own and waits for it
#   brimlet_end_group                       ends that group, every process of it, before the command goes
# Sourcing it also gives the standard CMAKE_BUILD_PARALLEL_LEVEL its default, and makes INT, TERM and HUP end the
# command with the status of a death by that signal, through its EXIT trap.
BRIMLET_BUILD_PACKAGES="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 xvfb
                        xauth x11-utils cmake make googletest"

# The usage is the calling script's opening comment.
brimlet_help() {
  local packages=$1 argument
  shift
  for argument; do
    case $argument in
      -h | --help)
        sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
        echo "Installs when missing (Debian 12, as root or through sudo):" $packages
        exit 0
        ;;
    esac
  done
}

brimlet_install_packages() {
  local missing="" pkg
  for pkg; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  echo "Installing:$missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Installing needs root or sudo; missing:$missing" >&2; return 1; }
    sudo=sudo
  fi
  $sudo apt-get update -qq
  # Wine's recommended packages bring Direct3D (Mesa) and fonts: keep them, even where apt is set to skip them.
  # env carries the frontend through sudo, which would drop it.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --install-recommends $missing >/dev/null
}

# Paths the user gives are taken from the folder the command was called from, before any command changes folder.
brimlet_full_path() { realpath -m -- "$1"; }

# A GIVEN that ends in / (or /.) names a folder, as for cp; realpath drops that end, so it is read first. Such a
# folder is made when missing; a file there is refused before the command does anything.
brimlet_output_file() {
  local out
  out=$(brimlet_full_path "${1:-$2}")
  case $1 in
    */ | */.)
      if [ -e "$out" ] && [ ! -d "$out" ]; then
        echo "$(basename "$0"): $1 names a folder, but $out is a file" >&2
        return 1
      fi
      out="$out/${2##*/}" ;;
    *) [ ! -d "$out" ] || out="$out/${2##*/}" ;;
  esac
  printf '%s\n' "$out"
}

brimlet_build_dir() { brimlet_full_path "${BUILD_DIR:-$BRIMLET_ROOT/build}"; }

# Names the source folder of a build folder that these commands made. A CMakeCache.txt proves nothing: a plain
# `cmake .` or a hand-made build writes one into any folder, the source tree or a home included.
BRIMLET_BUILD_MARK=.brimlet-build-of

# brimlet_marked_for DIR SOURCE: whether DIR holds the mark exactly as brimlet_configure writes it for SOURCE: a
# regular file, not a link (which could borrow any file that names the tree), holding SOURCE and one newline. The
# whole file counts: a path may hold a newline, so its first line could be another tree's path.
brimlet_marked_for() {
  local mark="$1/$BRIMLET_BUILD_MARK"
  [ -f "$mark" ] && [ ! -L "$mark" ] && printf '%s\n' "$2" | cmp -s - "$mark"
}

# brimlet_check_build_dir ACTION DIR [VARIABLE DEFAULT SOURCE]: whether DIR may be ACTION ("emptied", "built into").
# Only a folder that is missing, empty or marked as a build of SOURCE (default: the source tree) may; the source tree
# and any folder holding it never. Anything else is refused in one line that says what the folder is, before the
# command does anything. VARIABLE (default BUILD_DIR) and its DEFAULT folder name the setting in that line.
brimlet_check_build_dir() {
  local action=$1 dir variable=${3:-BUILD_DIR} default source root named reason part parts=() line
  dir=$(realpath -m -- "$2")
  default=$(realpath -m -- "${4:-$BRIMLET_ROOT/build}")
  source=$(realpath -m -- "${5:-$BRIMLET_ROOT}")
  root=$(realpath -- "$BRIMLET_ROOT")
  if [ "$dir" = "$root" ]; then
    reason="it is the source tree itself"
  elif [[ $root/ == "${dir%/}/"* ]]; then
    reason="it contains the source tree $root"
  elif [ ! -e "$dir" ]; then
    return 0
  elif [ -f "$dir" ]; then
    reason="it is a file"
  elif [ ! -d "$dir" ]; then
    reason="it is not a folder"
  elif [ -z "$(ls -A "$dir")" ]; then
    return 0
  else
    ! brimlet_marked_for "$dir" "$source" || return 0
    if [ -f "$dir/$BRIMLET_BUILD_MARK" ] && [ ! -L "$dir/$BRIMLET_BUILD_MARK" ]; then
      # For the line only (NULs dropped: bash would warn of them). A mark that holds this tree's path, but not as
      # written, is no mark of this tree.
      named=$(tr -d '\0' <"$dir/$BRIMLET_BUILD_MARK")
      [ "$named" != "$source" ] || named=""
    else
      named=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
      [ -z "$named" ] || named=$(realpath -m -- "$named")
    fi
    if [ -z "$named" ]; then
      reason="it holds files and is no build folder that these commands made for $source"
    elif [ "$named" = "$source" ]; then
      reason="its CMakeCache.txt names this tree, but it lacks the mark of the build folders that these commands"
      reason+=" make (an older version made it, or cmake run by hand): remove it, or set $variable to another folder"
    elif [[ $named/ == "$root"/* && $source/ == "$root"/* ]]; then
      # bench.sh builds bench/ of this tree, the other commands the whole tree: the one's folder is not the other's.
      for part in "$named" "$source"; do
        if [ "$part" = "$root" ]; then parts+=("the whole tree"); else parts+=("${part#"$root"/}/"); fi
      done
      reason="it is this tree's build folder of ${parts[0]}, not of ${parts[1]}"
    elif [ "$dir" = "$default" ]; then
      reason="it is the default build folder, made when the tree was at $named: remove it, or set $variable to"
      reason+=" another folder"
    else
      reason="it is the build folder of another tree, $named"
    fi
  fi
  line="$(basename "$0"): $variable $dir is not $action: $reason"
  # A path may hold a newline; the line stays one.
  echo "${line//$'\n'/\\n}" >&2
  return 1
}

# A signal ends the command through exit: its EXIT trap's teardown runs, and the status tells the signal.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
BRIMLET_GROUP=""

# A long step (the build, ctest, a Wine program) runs in a session of its own. A Ctrl+C in the terminal reaches only
# the command, whose teardown ends the step before what the step uses (Wine before Xvfb: a Wine program that
# outlived Xvfb prints "X connection broken"), and a signal to the command's pid alone ends the step as well. The
# wait, unlike a foreground command, yields to the signal at once. Without job control the background child is no
# group leader, so setsid keeps its pid.
brimlet_in_group() {
  setsid "$@" &
  BRIMLET_GROUP=$!
  local status=0
  wait "$BRIMLET_GROUP" || status=$?
  BRIMLET_GROUP=""
  return $status
}

# Whether a process of group $1 lives; a zombie does not count: it has ended, and only its parent's wait is missing.
brimlet_group_lives() {
  local group=$1 stat fields state
  for stat in /proc/[0-9]*/stat; do
    read -r fields 2>/dev/null <"$stat" || continue
    # After the name in parentheses: the state, the parent and the group.
    fields=${fields##*) }
    read -r state _ fields <<<"$fields"
    [ "${fields%% *}" != "$group" ] || [ "$state" = Z ] || return 0
  done
  return 1
}

# TERM to the whole group, which may still clean up (a test unmounts its volume, through Wine): up to 10 s, then
# KILL. The command's teardown comes only after, so that nothing of the group outlives the session it uses.
brimlet_end_group() {
  local group=$BRIMLET_GROUP deadline
  [ -n "$group" ] || return 0
  BRIMLET_GROUP=""
  kill -TERM -- "-$group" 2>/dev/null || return 0
  deadline=$((SECONDS + 10))
  while brimlet_group_lives "$group" && [ $SECONDS -lt $deadline ]; do
    sleep 0.1
  done
  kill -KILL -- "-$group" 2>/dev/null || true
  wait "$group" 2>/dev/null || true
}

# Every command's EXIT trap begins with this; a second Ctrl+C must not cut its teardown short.
brimlet_exit() {
  trap '' HUP INT TERM
  brimlet_end_group
}
trap brimlet_exit EXIT

# cmake --build reads the standard CMAKE_BUILD_PARALLEL_LEVEL; unset, the build uses every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The mark goes only into a folder that is missing, empty or already marked for SOURCE, before cmake writes anything.
brimlet_configure() {
  local source dir=$2
  source=$(realpath -- "$1")
  shift 2
  if [ -z "$(ls -A "$dir" 2>/dev/null)" ]; then
    mkdir -p "$dir"
    printf '%s\n' "$source" >"$dir/$BRIMLET_BUILD_MARK"
  elif ! brimlet_marked_for "$dir" "$source"; then
    echo "$(basename "$0"): $dir is no build folder that these commands made for $source; nothing is built" \
         "into it" >&2
    return 1
  fi
  brimlet_in_group cmake -S "$source" -B "$dir" "$@" >/dev/null
}

# Without targets, everything (tests included).
brimlet_configure_and_build() {
  local buildDir=$1
  shift
  brimlet_configure "$BRIMLET_ROOT" "$buildDir" -DCMAKE_TOOLCHAIN_FILE="$BRIMLET_ROOT/cmake/mingw-w64-x86_64.cmake"
  brimlet_in_group cmake --build "$buildDir" ${1:+--target "$@"}
}
