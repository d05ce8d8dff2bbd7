#!/usr/bin/env bash
# Installs the Debian packages Melodrome builds with, when any is missing,
# then configures and builds one build tree (all of it, or the targets after
# "--"). With --windows, the tree is a cross build for 64-bit Windows: the
# cross compiler, Wine and what builds the Windows libraries are installed
# too, with Debian's source entries (the libraries are built from Debian's
# sources, by scripts/windows-deps.sh into build/windows-deps). With
# --packages-only it stops once the packages are installed.
#   scripts/setup.sh [--windows] <build-dir> [cmake options...] [-- targets...]
#   scripts/setup.sh [--windows] --packages-only
set -euo pipefail
cd "$(dirname "$0")/.."

windows=false
if [ "${1:-}" = --windows ]; then windows=true; shift; fi
packages_only=false
if [ "${1:-}" = --packages-only ]; then packages_only=true; shift; fi

packages=(g++ cmake ninja-build pkg-config libfmt-dev libgtest-dev libgmock-dev
          libbenchmark-dev libmp3lame-dev libavformat-dev libavcodec-dev libavutil-dev ffmpeg
          clang-19 libclang-rt-19-dev llvm-19
          libcairo2-dev fonts-dejavu-core
          portaudio19-dev libasound2-dev libjack-jackd2-dev jackd2 tmux
          libsoxr-dev libebur128-dev libsdl2-dev)
$windows && packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools nasm make xz-utils wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
update=false
# The Windows libraries are built from Debian's source packages, which apt
# fetches only with source entries: the same archives as the binary ones.
if $windows && ! grep -rqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sources=/etc/apt/sources.list.d/melodrome-sources.sources
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | "${sudo[@]}" tee "$sources" >/dev/null
  else
    sources=/etc/apt/sources.list.d/melodrome-sources.list
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed 's/^[[:space:]]*deb/deb-src/' |
      "${sudo[@]}" tee "$sources" >/dev/null
  fi
  echo "Added Debian's source entries: $sources" >&2
  update=true
fi
[ ${#missing[@]} -gt 0 ] && update=true
$update && "${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
$packages_only && exit 0

build=${1:-build/release}
shift || true
# Sources compile in batches of a library's files: each batch reads the
# standard, fmt and test headers once, which makes a whole build about three
# times cheaper. Names private to a file must therefore differ within a
# library. A later -DCMAKE_UNITY_BUILD=OFF builds file by file.
options=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
if $windows; then
  scripts/windows-deps.sh build/windows-deps
  options+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DMELODROME_WINDOWS_DEPS="$PWD/build/windows-deps")
fi
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
