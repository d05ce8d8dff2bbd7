#!/usr/bin/env bash
# Builds what the Windows renderer links, for 64-bit Windows with MinGW-w64,
# from Debian's own source packages: LAME, and FFmpeg with only what sample
# files need (the WAV, MP3, FLAC, Ogg and MP4/ADTS demuxers and the PCM, MP3,
# FLAC, Vorbis and AAC decoders). Static libraries, installed under
# <prefix>; a prefix that already holds them is left as it is.
#   scripts/windows-deps.sh <prefix>
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(realpath -m "${1:-build/windows-deps}")
stamp="$prefix/.complete"
[ -f "$stamp" ] && exit 0

host=x86_64-w64-mingw32
jobs=$(nproc)
work="$prefix/src"
rm -rf "$work"
mkdir -p "$work"

# Debian's source packages: the orig tarballs are what we build.
(cd "$work" && apt-get source --download-only lame ffmpeg >/dev/null 2>&1) || {
  echo "windows-deps: could not download the sources of lame and ffmpeg (are deb-src entries configured?)" >&2
  exit 1
}

tar -xzf "$work"/lame_*.orig.tar.gz -C "$work"
(cd "$work"/lame-*/ && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --disable-frontend --disable-decoder --disable-gtktest >/dev/null && make -j"$jobs" >/dev/null && make install >/dev/null)

tar -xJf "$work"/ffmpeg_*.orig.tar.xz -C "$work"
(cd "$work"/ffmpeg-*/ && ./configure --prefix="$prefix" --target-os=mingw32 --arch=x86_64 --enable-cross-compile \
    --cross-prefix=$host- --pkg-config=pkg-config --enable-static --disable-shared \
    --disable-autodetect --disable-programs --disable-doc --disable-network --disable-everything \
    --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample --disable-postproc \
    --enable-demuxer=wav,w64,mp3,flac,ogg,mov,aac \
    --enable-decoder='pcm*,mp3*,flac,vorbis,aac,aac_fixed,aac_latm' \
    --enable-parser=aac,aac_latm,flac,mpegaudio,vorbis >/dev/null &&
  make -j"$jobs" >/dev/null && make install >/dev/null)

# fmt is used header-only; Debian's headers are the same on every system.
mkdir -p "$prefix/include"
cp -r /usr/include/fmt "$prefix/include/"

rm -rf "$work"
touch "$stamp"
