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
#   brimlet_hold_build_dir DIR [VARIABLE]  DIR for this command alone, as long as it runs, or a refusal
#   brimlet_empty_build_dir DIR             removes what DIR holds, but the hold
# Sourcing it also sources lifecycle.sh (process groups, signals, the command's end) and gives the standard
# CMAKE_BUILD_PARALLEL_LEVEL its default.
. "${BASH_SOURCE[0]%/*}/lifecycle.sh"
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

# A command holds the build folder it uses for as long as it, or anything it started, runs: two commands in one
# build folder would empty or build it under each other. The file holds the holder's pid, its start time (a pid
# alone may name a later process) and its name.
BRIMLET_BUILD_HOLD=.brimlet-hold

# Whether DIR holds nothing, or nothing but the hold file.
brimlet_holds_nothing() {
  [ -z "$(find "$1" -mindepth 1 -maxdepth 1 ! -name "$BRIMLET_BUILD_HOLD" -print -quit 2>/dev/null)" ]
}

# brimlet_hold_build_dir DIR [VARIABLE]: holds DIR (made when missing), which brimlet_check_build_dir allowed, or
# refuses in one line that names its holder, before anything changed. The lock is on an open file that every
# process of the command inherits, and goes with the last of them.
brimlet_hold_build_dir() {
  local dir=$1 variable=${2:-BUILD_DIR} hold="$1/$BRIMLET_BUILD_HOLD" pid="" start="" name="" reason
  mkdir -p "$dir"
  if [ -L "$hold" ] || { [ -e "$hold" ] && [ ! -f "$hold" ]; }; then
    reason="its $BRIMLET_BUILD_HOLD is not a file that these commands made"
  else
    exec {BRIMLET_HOLD_FD}<>"$hold"
    if flock -n "$BRIMLET_HOLD_FD"; then
      printf '%s %s %s\n' "$$" "$(brimlet_start_time $$)" "$(basename "$0")" >"$hold"
      return 0
    fi
    read -r pid start name <"$hold" || true
    if brimlet_process_is "$pid" "$start"; then
      reason="it is in use by ${name:-another command} (pid ${pid:-unknown}); try again when that has ended"
    else
      reason="it is still in use by what ${name:-another command} (pid ${pid:-unknown}, ended) started"
    fi
  fi
  echo "$(basename "$0"): $variable $dir is not used: $reason" >&2
  return 1
}

# Empties a held build folder but for its hold, which must go on holding it.
brimlet_empty_build_dir() {
  find "$1" -mindepth 1 -maxdepth 1 ! -name "$BRIMLET_BUILD_HOLD" -exec rm -rf -- {} +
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
  elif brimlet_holds_nothing "$dir"; then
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

# cmake --build reads the standard CMAKE_BUILD_PARALLEL_LEVEL; unset, the build uses every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# The mark goes only into a folder that is missing, empty or already marked for SOURCE, before cmake writes anything.
brimlet_configure() {
  local source dir=$2
  source=$(realpath -- "$1")
  shift 2
  if brimlet_holds_nothing "$dir"; then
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
