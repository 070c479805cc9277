# Sourced: installs the Debian packages the build and its tests need, skipping those present.
#   brimlet_install_packages [PACKAGE...]   the named packages instead of the build's
# Extra package names for the build may be passed in BRIMLET_EXTRA_PACKAGES.
brimlet_install_packages() {
  local wanted="g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 xvfb xauth
                x11-utils cmake make googletest ${BRIMLET_EXTRA_PACKAGES:-}"
  [ $# -eq 0 ] || wanted="$*"
  local missing="" pkg
  for pkg in $wanted; do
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

# brimlet_configure_and_build BUILD_DIR [TARGET...]: without targets, everything (tests included).
brimlet_configure_and_build() {
  local buildDir=$1
  shift
  cmake -S "$BRIMLET_ROOT" -B "$buildDir" \
        -DCMAKE_TOOLCHAIN_FILE="$BRIMLET_ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$buildDir" --parallel "$(nproc)" ${1:+--target "$@"}
}
