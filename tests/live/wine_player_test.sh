#!/usr/bin/env bash
# melodrome-play.exe live under Wine, which plays through the machine's ALSA.
# First as the machine is: its devices, or the no-device message where it
# has no sound card. Then Wine is given ALSA's null device as the default
# (the sound goes nowhere, taken at the pace of Wine's own clock), and a
# session steered by commands on standard input plays through WinMM and
# through WASAPI: its --record file is the Linux player's render of its
# --log, sample for sample.
#   wine_player_test.sh <wine> <melodrome-play.exe> <Linux melodrome-play> <work folder>
# Runs in the Wine prefix of WINEPREFIX.
set -euo pipefail
wine=$1
play=$2
linux_play=$3
work=$4
cd "$(dirname "$0")/../.."
rm -rf "$work"
mkdir -p "$work/alsa"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
no_device="no audio output device found (--render <out.wav> renders the session to a file)"
# Wine's own sound drivers print ALSA's complaints about missing cards on
# standard error: the player's message is the last line. Windows ends its
# lines of text with CR LF.
last_line() { tail -n 1 "$1" | tr -d '\r'; }
# Runs the player under Wine for at most a minute, its standard output and
# error in $1 and $1.err, with LF line ends.
player() {
  local out=$1 status=0
  shift
  timeout 60 "$wine" "$play" "$@" >"$out" 2>"$out.err" || status=$?
  sed -i 's/\r$//' "$out" "$out.err"
  return $status
}
# Whether every line of $1 names a device as --list-devices does, one the default.
lists_devices() {
  [ -s "$1" ] && ! grep -vqE '^[^:]+: .+ \([0-9]+ Hz\)$' "$1" && [ "$(grep -c ' (default) (' "$1")" = 1 ]
}

# As the machine is.
player "$work/devices" --list-devices || fail "--list-devices failed: $(cat "$work/devices.err")"
if [ -s "$work/devices" ]; then
  lists_devices "$work/devices" || fail "the devices: $(cat "$work/devices")"
else
  [ "$(last_line "$work/devices.err")" = "melodrome-play: $no_device" ] || fail "no devices: $(cat "$work/devices.err")"
  status=0
  echo "set danger 0.5" | player "$work/none" examples/ruins.track || status=$?
  [ "$status" = 1 ] && [ "$(last_line "$work/none.err")" = "Playing examples/ruins.track: $no_device" ] ||
    fail "playing without a device: status $status, $(cat "$work/none.err")"
fi

# ALSA's null device as the default, through Wine's ALSA driver alone.
echo 'pcm.!default { type null }' >"$work/alsa/asoundrc"
export XDG_CONFIG_HOME="$work" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winepulse.drv="
player "$work/devices" --list-devices || fail "--list-devices failed: $(cat "$work/devices.err")"
lists_devices "$work/devices" || fail "the devices: $(cat "$work/devices")"
wasapi=$(grep -m 1 '^Windows WASAPI: ' "$work/devices" | sed -E 's/( \(default\))? \([0-9]+ Hz\)$//') ||
  fail "no WASAPI device: $(cat "$work/devices")"
grep -q '^MME: ' "$work/devices" || fail "no WinMM device: $(cat "$work/devices")"

printf '0 set intensity 0.3\n3s stop at bar\n' >"$work/ruins.session"
for device in default "$wasapi"; do
  name=${device//[^a-zA-Z]/_}
  options=()
  [ "$device" = default ] || options=(--device "$device")
  # Typed while it plays, a line at a time: the end of this input ends nothing.
  printf 'stinger arp pluck\nset danger 0.5 fade 1b  # a comment\njump combatt\njump combat at beat\n' |
    player "$work/$name.out" examples/ruins.track "${options[@]}" --session "$work/ruins.session" \
      --seed 3 --log "$work/$name.session" --record "$work/$name.wav" ||
    fail "$device: the player failed: $(cat "$work/$name.out.err")"
  grep -qx "melodrome-play: input line 3: unknown song 'combatt' (did you mean 'combat'?)" "$work/$name.out.err" ||
    fail "$device: the misspelt song was not refused: $(cat "$work/$name.out.err")"
  grep -q '^Played examples/ruins.track (0:0[0-9].[0-9], [0-9]* dropouts)$' "$work/$name.out.err" ||
    fail "$device: no summary: $(cat "$work/$name.out.err")"
  for typed in 'stinger arp pluck' 'set danger 0.5 fade 1b' 'jump combat at beat'; do
    grep -q "^[0-9]* $typed\$" "$work/$name.session" || fail "$device: the log lacks '$typed': $(cat "$work/$name.session")"
  done
  "$linux_play" examples/ruins.track --session "$work/$name.session" --render "$work/$name-linux.wav" 2>/dev/null ||
    fail "$device: the log does not render on Linux"
  cmp "$work/$name.wav" "$work/$name-linux.wav" || fail "$device: the recording is not the Linux render of the log"
  echo "ok: a session steered from standard input through $device"
done
