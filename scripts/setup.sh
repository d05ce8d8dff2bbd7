#!/usr/bin/env bash
# Installs the Debian packages Melodrome builds with, when any is missing,
# then configures and builds one build tree (all of it, or the targets after
# "--").
#   scripts/setup.sh <build-dir> [cmake options...] [-- targets...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libfmt-dev libgtest-dev libgmock-dev
          libbenchmark-dev libmp3lame-dev libavformat-dev libavcodec-dev libavutil-dev ffmpeg
          clang-19 libclang-rt-19-dev llvm-19
          libcairo2-dev fonts-dejavu-core
          portaudio19-dev libasound2-dev libjack-jackd2-dev jackd2 tmux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

build=${1:-build/release}
shift || true
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
[ $# -gt 0 ] && shift
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake -S . -B "$build" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
