# Sourced by the commands: their --help, the Debian packages they need (installed when missing) and the build.
#   brimlet_help PACKAGES "$@"              on -h or --help: the usage, then exit 0
#   brimlet_install_packages PACKAGE...     installs those not installed yet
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
