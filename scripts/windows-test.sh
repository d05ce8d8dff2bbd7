#!/usr/bin/env bash
# Builds the programs, the game library (melodrome.dll) and their tests for
# 64-bit Windows and runs the tests under Wine; then renders every example
# under Wine, and one with non-ASCII file names and an output path with
# spaces, and compares each WAV file with the Linux renderer's, a session
# rendered by the player with the Linux player's, and two examples' frames
# through the game library with the Linux library's; and plays sessions
# live under Wine (tests/live/wine_player_test.sh). Expects build/release
# to hold the Linux renderer and player, wav_compare and embed_render
# (scripts/test.sh builds them first).
#   scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# How far a Windows sample may lie from the Linux one: not at all. The signal
# path rounds its float functions itself (src/song/float_math.hpp) and fuses
# its multiply-adds exactly, so both renderers write the same bytes.
tolerance=0

scripts/setup.sh --windows build/windows -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=ON

# The same Wine prefix as the tests' (cmake/mingw-w64.cmake), made once before
# tests run side by side in it.
export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi

# A failing test does not stop the comparison of the renders below.
status=0
ctest --test-dir build/windows --output-on-failure --no-tests=error -j "$(nproc)" || status=1

out=build/windows/renders
rm -rf "$out"
mkdir -p "$out"
# Every example, and a copy of the one that plays sample files with every
# name in it non-ASCII and its output in folders with spaces.
names="$out/nön ascii ♪"
mkdir -p "$names/samples" "$names/out put"
for file in examples/samples/*.wav; do cp "$file" "$names/samples/$(basename "$file" .wav) ♩é.wav"; done
sed -E 's#(@sample "samples/[a-z]+)\.wav"#\1 ♩é.wav"#' examples/woodshop.track > "$names/wöodshop ☂.track"

compare() {  # <name> <document> <windows output>
  local linux="$out/$1-linux.wav"
  if ! build/release/melodrome "$2" "$linux" 2>"$out/$1.log"; then
    echo "$1: the Linux render failed:" >&2; cat "$out/$1.log" >&2; status=1; return
  fi
  if ! "$wine" build/windows/melodrome.exe "$2" "$3" 2>"$out/$1.log"; then
    echo "$1: the Windows render failed:" >&2; cat "$out/$1.log" >&2; status=1; return
  fi
  printf '%s: ' "$1"
  build/release/tests/wav_compare "$tolerance" "$linux" "$3" || status=1
}
for example in examples/*.track; do
  name=$(basename "$example" .track)
  compare "$name" "$example" "$out/$name-windows.wav"
done
compare "non-ASCII names" "$names/wöodshop ☂.track" "$names/out put/wöodshop ☂.wav"

# The player. A session script rendered by melodrome-play.exe gives the
# Linux player's samples, log and subtitles, byte for byte.
for system in linux windows; do
  player=build/release/melodrome-play
  [ "$system" = linux ] || player="$wine build/windows/melodrome-play.exe"
  if ! $player examples/ruins.track --session examples/ruins.session --render "$out/ruins-session-$system.wav" \
    --log "$out/ruins-session-$system.log" --subtitles-out "$out/ruins-session-$system.vtt" 2>"$out/player.log"; then
    echo "ruins session: the $system player failed:" >&2; cat "$out/player.log" >&2; status=1
  fi
done
printf 'ruins session through the player: '
build/release/tests/wav_compare "$tolerance" "$out/ruins-session-linux.wav" "$out/ruins-session-windows.wav" || status=1
for written in log vtt; do
  cmp "$out/ruins-session-linux.$written" "$out/ruins-session-windows.$written" ||
    { echo "ruins session: the Windows player's $written differs from the Linux player's" >&2; status=1; }
done
# The player live, steered from standard input, through WinMM and WASAPI.
tests/live/wine_player_test.sh "$wine" build/windows/melodrome-play.exe build/release/melodrome-play "$out/player" ||
  status=1

# The game library: frames through melodrome.dll at the engine's own rate
# are the Linux library's, bit for bit. Resampled to a game's 48000 Hz they
# may differ in the last bit: the resampler designs its filter with the C
# library's double-precision functions, which round differently on each
# system (measured: at most 2.4e-7, -132 dBFS).
for rate in 44100 48000; do
  library_tolerance=0
  [ "$rate" = 44100 ] || library_tolerance=1e-6
  for example in examples/first_light.track examples/woodshop.track; do
    name="$(basename "$example" .track)-$rate"
    build/release/tests/embed_render "$example" "$rate" "$out/$name-linux.wav"
    if ! "$wine" build/windows/tests/embed_render.exe "$example" "$rate" "$out/$name-windows.wav" 2>"$out/$name.log"; then
      echo "$name: the Windows library failed:" >&2; cat "$out/$name.log" >&2; status=1; continue
    fi
    printf '%s through the game library: ' "$name"
    build/release/tests/wav_compare "$library_tolerance" "$out/$name-linux.wav" "$out/$name-windows.wav" || status=1
  done
done
exit $status
