#!/usr/bin/env bash
# Installs the Debian packages the build, the show and the tests need, when any is missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  ninja-build           # planning a build without running it (the test of play.sh's targets)
  libsdl2-dev libxmp-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  console-setup-linux   # the CP437 8x16 console font of the text screen
  ffmpeg                # --video of the capture tool
  sox openmpt123        # listening to and checking the module
  xvfb xdotool python3  # the end-to-end test of the window
  time                  # each run's peak memory in scripts/soak.sh
  desktop-file-utils appstream  # checking the installed desktop entry and AppStream file
  groff-base man-db     # checking the manual pages
  dpkg-dev              # cpack -G DEB reads the package's dependencies with dpkg-shlibdeps
)

# `scripts/deps.sh aarch64`: the cross compiler, the arm64 libraries and qemu-user instead, for
# scripts/cross_check.sh (Debian's multiarch: the arm64 architecture is added first).
if [ "${1:-}" = aarch64 ]; then
  packages=(
    g++-aarch64-linux-gnu qemu-user cmake make pkg-config file
    libsdl2-dev:arm64 libxmp-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64
  )
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" dpkg --add-architecture arm64
  fi
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
