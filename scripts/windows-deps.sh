#!/usr/bin/env bash
# Builds what the Windows programs and their tests link, for 64-bit Windows
# with MinGW-w64, from Debian's own sources: LAME, FFmpeg with only what
# sample files need (the WAV, MP3, FLAC, Ogg and MP4/ADTS demuxers and the
# PCM, MP3, FLAC, Vorbis and AAC decoders), libsoxr (the game library's
# resampler), libebur128 (the export's loudness meter), PortAudio (the
# player's sound card), fmt, and GoogleTest (from libgtest-dev's sources in
# /usr/src/googletest). Static libraries, installed under <prefix>; a
# library the prefix already holds is not built again.
#   scripts/windows-deps.sh <prefix>
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(realpath -m "${1:-build/windows-deps}")
host=x86_64-w64-mingw32
jobs=$(nproc)
work="$prefix/src"
mkdir -p "$prefix"

# Each library leaves a stamp in the prefix once it is installed whole.
built() { [ -f "$prefix/.built-$1" ]; }
stamp() { touch "$prefix/.built-$1"; }
# A build's output goes to <prefix>/<library>.log, shown only when it fails.
quietly() {  # <library> <command...>
  local log="$prefix/$1.log"
  shift
  "$@" >"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "windows-deps: failed, see $log" >&2; exit 1; }
}

# Debian's source packages: their orig tarballs are what we build, so a
# packaging file a mirror fails to serve does not stop the build.
fetch() {
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source --download-only "$@" >/dev/null 2>&1) || compgen -G "$work/*.orig.tar.*" >/dev/null || {
    echo "windows-deps: could not download the sources of $* (are deb-src entries configured?)" >&2
    exit 1
  }
}

if ! built lame; then
  fetch lame
  tar -xzf "$work"/lame_*.orig.tar.gz -C "$work"
  quietly lame bash -c "cd '$work'/lame-*/ && ./configure --host=$host --prefix='$prefix' --enable-static \
    --disable-shared --disable-frontend --disable-decoder --disable-gtktest && make -j$jobs && make install"
  stamp lame
fi

if ! built ffmpeg; then
  fetch ffmpeg
  tar -xJf "$work"/ffmpeg_*.orig.tar.xz -C "$work"
  quietly ffmpeg bash -c "cd '$work'/ffmpeg-*/ && ./configure --prefix='$prefix' --target-os=mingw32 --arch=x86_64 \
    --enable-cross-compile --cross-prefix=$host- --pkg-config=pkg-config --enable-static --disable-shared \
    --disable-autodetect --disable-programs --disable-doc --disable-network --disable-everything \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample --disable-postproc \
    --enable-demuxer=wav,w64,mp3,flac,ogg,mov,aac \
    --enable-decoder='pcm*,mp3*,flac,vorbis,aac,aac_fixed,aac_latm' \
    --enable-parser=aac,aac_latm,flac,mpegaudio,vorbis && make -j$jobs && make install"
  stamp ffmpeg
fi

# libsoxr without OpenMP (it would only split channels across threads, and
# the DLL would need its runtime). It installs no pkg-config file on Windows,
# so one is written beside the others.
if ! built soxr; then
  fetch libsoxr
  tar -xJf "$work"/libsoxr_*.orig.tar.xz -C "$work"
  quietly soxr bash -c "cmake -S '$work'/soxr-*/ -B '$work/soxr' -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE='$PWD/cmake/mingw-w64.cmake' -DMELODROME_WINDOWS_DEPS='$prefix' \
    -DCMAKE_INSTALL_PREFIX='$prefix' -DBUILD_SHARED_LIBS=OFF -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF && cmake --build '$work/soxr' -j $jobs \
    && cmake --install '$work/soxr'"
  mkdir -p "$prefix/lib/pkgconfig"
  printf '%s\n' "prefix=$prefix" 'Name: soxr' 'Description: resampler' 'Version: 0.1.3' \
    'Libs: -L${prefix}/lib -lsoxr' 'Cflags: -I${prefix}/include' >"$prefix/lib/pkgconfig/soxr.pc"
  stamp soxr
fi

# libebur128, a small C library; it installs its own pkg-config file.
if ! built ebur128; then
  fetch libebur128
  tar -xzf "$work"/libebur128_*.orig.tar.gz -C "$work"
  quietly ebur128 bash -c "cmake -S '$work'/libebur128-*/ -B '$work/ebur128' -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE='$PWD/cmake/mingw-w64.cmake' -DMELODROME_WINDOWS_DEPS='$prefix' \
    -DCMAKE_INSTALL_PREFIX='$prefix' -DBUILD_SHARED_LIBS=OFF -DENABLE_TESTS=OFF && cmake --build '$work/ebur128' \
    -j $jobs && cmake --install '$work/ebur128'"
  stamp ebur128
fi

# PortAudio, the player's sound card, with the WASAPI and WinMM host APIs
# (MIT-style license). Debian's 19.6 sources predate MinGW-w64's own WASAPI
# headers: its stand-ins are dropped, and the host API includes the real
# ones under their lower-case names, as it does for other compilers.
if ! built portaudio; then
  fetch portaudio19
  tar -xzf "$work"/portaudio19_*.orig.tar.gz -C "$work"
  rm -r "$work"/portaudio/src/hostapi/wasapi/mingw-include
  sed -i -e 's/^#if defined(_MSC_VER) && (_MSC_VER >= 1400)$/#if (defined(_MSC_VER) \&\& _MSC_VER >= 1400) || defined(__MINGW64_VERSION_MAJOR)/' \
    -e 's/<Avrt.h>/<avrt.h>/; s/<Audioclient.h>/<audioclient.h>/' \
    -e 's/<functiondiscoverykeys.h>/<functiondiscoverykeys_devpkey.h>/' "$work"/portaudio/src/hostapi/wasapi/pa_win_wasapi.c
  quietly portaudio bash -c "cd '$work'/portaudio && ./configure --host=$host --prefix='$prefix' --enable-static \
    --disable-shared --with-winapi=wmme,wasapi && make -j$jobs && make install"
  stamp portaudio
fi

# GoogleTest and GoogleMock, for the unit tests, with the same toolchain.
if ! built googletest; then
  rm -rf "$work"
  quietly googletest bash -c "cmake -S /usr/src/googletest -B '$work/googletest' -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE='$PWD/cmake/mingw-w64.cmake' -DMELODROME_WINDOWS_DEPS='$prefix' \
    -DCMAKE_INSTALL_PREFIX='$prefix' && cmake --build '$work/googletest' -j $jobs && cmake --install '$work/googletest'"
  stamp googletest
fi

# fmt, compiled once as a library: used header-only, every source file that
# formats a message would compile it again (minutes of each build).
if ! built fmt-library; then
  fetch fmtlib
  tar -xzf "$work"/fmtlib_*.orig.tar.gz -C "$work"
  rm -rf "$prefix/include/fmt"
  quietly fmt bash -c "cmake -S '$work'/fmtlib-*/ -B '$work/fmt' -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE='$PWD/cmake/mingw-w64.cmake' -DMELODROME_WINDOWS_DEPS='$prefix' \
    -DCMAKE_INSTALL_PREFIX='$prefix' -DFMT_TEST=OFF -DFMT_DOC=OFF && cmake --build '$work/fmt' -j $jobs \
    && cmake --install '$work/fmt'"
  stamp fmt-library
fi

rm -rf "$work"
