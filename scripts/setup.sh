# Sourced by the commands: their --help, the Debian packages they need (installed when missing) and the build.
#   brimlet_help PACKAGES "$@"              on -h or --help: the usage, then exit 0
#   brimlet_install_packages PACKAGE...     installs those not installed yet
#   brimlet_full_path PATH                  a path the user gave, as a full path
#   brimlet_build_dir                       the build folder: BUILD_DIR, else build/ of the source tree
#   brimlet_check_build_dir_can_be_emptied BUILD_DIR
#   brimlet_configure_and_build BUILD_DIR [TARGET...]
# Sourcing it also gives the standard CMAKE_BUILD_PARALLEL_LEVEL its default.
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

brimlet_build_dir() { brimlet_full_path "${BUILD_DIR:-$BRIMLET_ROOT/build}"; }

# Only a folder that is missing, empty or a build folder of this source tree may be emptied; anything else (a home,
# a source tree, another project's build) is refused in one line, before the command does anything.
brimlet_check_build_dir_can_be_emptied() {
  local buildDir=$1 sourceDir=""
  [ -e "$buildDir" ] || return 0
  if [ -d "$buildDir" ]; then
    [ -n "$(ls -A "$buildDir")" ] || return 0
    sourceDir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$buildDir/CMakeCache.txt" 2>/dev/null || true)
    if [ -n "$sourceDir" ] && [ "$(realpath -m -- "$sourceDir")" = "$(realpath -- "$BRIMLET_ROOT")" ]; then
      return 0
    fi
  fi
  echo "$(basename "$0"): BUILD_DIR $buildDir is not emptied: it is neither empty nor a build folder of" \
       "$BRIMLET_ROOT${sourceDir:+ (its CMakeCache.txt names $sourceDir)}" >&2
  return 1
}

# cmake --build reads the standard CMAKE_BUILD_PARALLEL_LEVEL; unset, the build uses every core.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Without targets, everything (tests included).
brimlet_configure_and_build() {
  local buildDir=$1
  shift
  cmake -S "$BRIMLET_ROOT" -B "$buildDir" \
        -DCMAKE_TOOLCHAIN_FILE="$BRIMLET_ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$buildDir" ${1:+--target "$@"}
}
