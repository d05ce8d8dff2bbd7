#!/usr/bin/env bash
# melodrome-play.exe live under Wine, which plays through the machine's ALSA.
# First as the machine is: its devices, or the no-device message where it
# has no sound card. Then Wine is given ALSA's null device as the default
# (the sound goes nowhere, taken at the pace of Wine's own clock), and a
# session steered by commands on standard input plays through WinMM and
# through WASAPI: its --record file is the Linux player's render of its
# --log, sample for sample. Last, the player at a console (tmux): keys, the
# prompt, quitting and Ctrl-C.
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
  # Commands a line at a time, one ended as Windows programs end lines: the
  # end of this input ends nothing.
  printf 'stinger arp pluck\nset danger 0.5 fade 1b  # a comment\r\njump combatt\njump combat at beat\n' |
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

# At a console (a terminal in tmux, which Wine makes the program's console):
# the ':' prompt, a key, quitting, and Ctrl-C, which ends the session in order.
server="melodrome-wine-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true' EXIT
tmux -L "$server" new-session -d -s play -x 160 -y 30 "bash --norc --noprofile"
screen() { tmux -L "$server" capture-pane -p -t play; }
shows() { screen | grep -q "$1"; }
wait_for() {  # <seconds> <command...>: runs the command until it succeeds
  local seconds=$1 i
  shift
  for i in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
at_console() { tmux -L "$server" send-keys -t play "clear; '$wine' '$play' examples/ruins.track $*; echo \"exit \$?\"" Enter; }
at_console --log "'$work/console.session'"
wait_for 20 shows 'explore [0-9]*\.[0-9] .* bpm .*dropouts' || fail "no status line: $(screen)"
tmux -L "$server" send-keys -t play ':' 'set danger 0.7' Enter
wait_for 5 shows 'danger=0.7' || fail "the typed command is not shown: $(screen)"
tmux -L "$server" send-keys -t play 'm'
wait_for 5 shows 'markers: halfway (beat 8)' || fail "no markers: $(screen)"
tmux -L "$server" send-keys -t play 'q'
wait_for 10 shows '^exit 0$' || fail "the player did not quit: $(screen)"
shows 'Played examples/ruins.track (' || fail "no summary: $(screen)"
grep -q '^[0-9]* set danger 0.7$' "$work/console.session" || fail "the log lacks the command"
tail -n 1 "$work/console.session" | grep -q '^[0-9]* stop$' || fail "the log does not end with a stop"
at_console
wait_for 20 shows 'explore [0-9]*\.[0-9] ' || fail "no status line: $(screen)"
tmux -L "$server" send-keys -t play C-c
wait_for 10 shows '^exit 0$' || fail "Ctrl-C did not end the player in order: $(screen)"
echo "ok: keys, the prompt and Ctrl-C at a console"
