#!/usr/bin/env bash
# melodrome-play through a real sound server: a JACK server of its own with
# the dummy driver at 44100 Hz, started here and ended by its process id.
#   device_test.sh sound|terminal|watch <melodrome-play> <jack_capture>
# sound:    a session with typed commands is heard; what the server's monitor
#           ports carried (its leading silence left out), the player's
#           --record file and the offline render of its --log are the same
#           samples.
# terminal: the player in a real terminal (tmux): keys, a ':' command, typos
#           refused with the closest name, the status line, a jump taken at
#           the bar, the song's stingers listed and played by key, quitting,
#           and the terminal as it was.
# watch:    an edit of the document is heard from the next bar; a broken edit
#           is reported and the music plays on.
set -euo pipefail
part=$1
play=$2
capture=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
server="melodrome-test-$$"
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
device="JACK Audio Connection Kit: system"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  tmux -L "$server" kill-server 2>/dev/null || true
  # KEEP=1 keeps the files for a look after a failure.
  if [ -n "${KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Real-time scheduling where the system grants it, so that a busy machine
# does not make the server miss cycles; without it the server runs as usual.
jackd -R -P 70 -n "$server" -d dummy -r 44100 -p 512 -m >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
jack_lsp 2>/dev/null | grep -q '^system:monitor_1$' || fail "the sound server did not start: $(cat "$work/jackd.log")"

# Runs a command until it succeeds, for at most $1 seconds.
wait_for() {
  local seconds=$1 i
  shift
  for i in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# Whether the player's terminal shows a line matching $1.
shows() { tmux -L "$server" capture-pane -p -t play | grep -q "$1"; }
screen() { tmux -L "$server" capture-pane -p -t play; }
# Whether file $2 holds a line matching $1.
holds() { grep -q "$1" "$2" 2>/dev/null; }

case $part in
sound)
  printf '0 set intensity 0.3\n3s stop at bar\n' >"$work/ruins.session"
  # A busy machine can make the server itself miss a cycle (an xrun, which it
  # fills with silence) or leave the player's ring dry (a dropout): the
  # capture is then not the recording, so such a run is played again.
  heard=""
  for attempt in 1 2 3; do
    "$capture" record "$work/heard.f32" system:monitor_1 system:monitor_2 >"$work/capture.out" &
    capture_pid=$!
    pids+=("$capture_pid")
    wait_for 10 holds ready "$work/capture.out" || fail "the listener did not connect"
    # Typed while it plays: a stinger, a parameter, a jump; the end of this
    # input ends nothing.
    { sleep 0.5; echo "stinger arp pluck"; sleep 0.4; echo "set danger 0.5 fade 1b"; echo "jump combat at beat"; } |
      "$play" "$root/examples/ruins.track" --device "$device" --session "$work/ruins.session" --seed 3 \
        --log "$work/played.session" --record "$work/played.wav" 2>"$work/play.err" ||
      fail "the player failed: $(cat "$work/play.err")"
    sleep 0.3
    kill -TERM "$capture_pid"
    wait "$capture_pid" || fail "the listener failed"
    grep -q '^Played .* dropouts)$' "$work/play.err" || fail "no summary: $(cat "$work/play.err")"
    grep -q '^[0-9]* stinger arp pluck$' "$work/played.session" || fail "the log lacks the stinger: $(cat "$work/played.session")"
    grep -q '^[0-9]* jump combat at beat$' "$work/played.session" || fail "the log lacks the jump"
    "$play" "$root/examples/ruins.track" --session "$work/played.session" --render "$work/rendered.wav" 2>/dev/null ||
      fail "the log does not render"
    cmp "$work/played.wav" "$work/rendered.wav" || fail "the recording is not the log's render"
    if grep -q '^xruns 0$' "$work/capture.out" && grep -q ', 0 dropouts)$' "$work/play.err"; then
      "$capture" compare "$work/heard.f32" "$work/played.wav" || fail "the server did not carry the recording"
      heard=yes
      break
    fi
    echo "attempt $attempt: $(tail -1 "$work/capture.out"), $(tail -1 "$work/play.err")" >&2
  done
  [ -n "$heard" ] || fail "the machine was too busy for the sound server in every attempt"
  [ "$("$play" --list-devices 2>&1)" = "$device (default) (44100 Hz)" ] || fail "the devices: $("$play" --list-devices 2>&1)"
  # A device at another rate is refused, naming it and its rate.
  jackd --no-realtime -n "$server-48k" -d dummy -r 48000 -p 512 >"$work/jackd-48k.log" 2>&1 &
  pids+=($!)
  wait_for 10 env JACK_DEFAULT_SERVER="$server-48k" jack_lsp >/dev/null 2>&1 || fail "the second server did not start"
  status=0
  JACK_DEFAULT_SERVER="$server-48k" "$play" "$root/examples/ruins.track" --device "$device" </dev/null \
    2>"$work/48k.err" || status=$?
  [ "$status" -eq 1 ] && [ "$(cat "$work/48k.err")" = "Playing $root/examples/ruins.track: the audio device '$device' cannot play at 44100 Hz (it runs at 48000 Hz)" ] ||
    fail "a 48000 Hz device was not refused as it should be: $(cat "$work/48k.err")"
  # A server that goes away while it plays ends the player with a message, not a hang.
  jackd --no-realtime -n "$server-gone" -d dummy -r 44100 -p 512 >"$work/jackd-gone.log" 2>&1 &
  gone_pid=$!
  pids+=("$gone_pid")
  wait_for 10 env JACK_DEFAULT_SERVER="$server-gone" jack_lsp >/dev/null 2>&1 || fail "the third server did not start"
  # ruins plays on for ever, whatever its input says.
  JACK_DEFAULT_SERVER="$server-gone" "$play" "$root/examples/ruins.track" --device "$device" </dev/null \
    2>"$work/gone.err" &
  gone_player=$!
  pids+=("$gone_player")
  wait_for 10 holds '^Playing .* (output latency' "$work/gone.err" || fail "the player did not start"
  kill "$gone_pid"
  status=0
  wait "$gone_player" || status=$?
  [ "$status" -eq 1 ] && [ "$(tail -1 "$work/gone.err")" = "Playing $root/examples/ruins.track: the audio device '$device' failed: it stopped asking for sound" ] ||
    fail "a server gone did not end the player as it should: $(cat "$work/gone.err")"
  ;;
terminal)
  # The keyboard's terminal as a person has it, 160 columns wide.
  tmux -L "$server" new-session -d -s play -x 160 -y 30 "bash --norc --noprofile"
  tmux -L "$server" send-keys -t play "stty -a > '$work/stty.before'; '$play' '$root/examples/ruins.track' --device '$device' --log '$work/played.session'; stty -a > '$work/stty.after'" Enter
  wait_for 10 shows 'explore 1\.[0-9] .* bpm .*dropouts 0' || fail "no status line: $(screen)"
  tmux -L "$server" send-keys -t play ':' 'set danger 0.7' Enter
  wait_for 5 shows 'danger=0.7' || fail "the changed parameter is not shown: $(screen)"
  # Typos are refused with the closest name, and the music plays on.
  tmux -L "$server" send-keys -t play ':' 'set dangr 1' Enter
  wait_for 5 shows "^melodrome-play: parameter 'dangr' is declared by no song the session can reach (did you mean 'danger'?)$" ||
    fail "the misspelt parameter was not refused: $(screen)"
  tmux -L "$server" send-keys -t play ':' 'jump combat at marker halfwya' Enter
  wait_for 5 shows "^melodrome-play: marker 'halfwya' is in no song the session can reach (did you mean 'halfway'?)$" ||
    fail "the misspelt marker was not refused: $(screen)"
  tmux -L "$server" send-keys -t play ':' 'jump combatt' Enter
  wait_for 5 shows "^melodrome-play: unknown song 'combatt' (did you mean 'combat'?)$" ||
    fail "the misspelt song was not refused: $(screen)"
  shows 'dangr=' && fail "the misspelt parameter was set: $(screen)"
  tmux -L "$server" send-keys -t play ' '
  wait_for 5 shows 'paused |' || fail "no pause: $(screen)"
  tmux -L "$server" send-keys -t play ' '
  tmux -L "$server" send-keys -t play ':' 'jump combat' Enter
  wait_for 5 shows 'next: jump combat' || fail "the jump does not wait for the bar: $(screen)"
  wait_for 6 shows 'combat [0-9]*\.[0-9] ' || fail "the jump was not taken: $(screen)"
  tmux -L "$server" send-keys -t play 'm'
  wait_for 5 shows '^markers: turn (beat 4)' || fail "no markers: $(screen)"
  # The song's stingers come with the keys, and a key plays one as the typed command does.
  tmux -L "$server" send-keys -t play '?'
  wait_for 5 shows '^stingers: a arp pluck$' || fail "the keys do not list the song's stingers: $(screen)"
  tmux -L "$server" send-keys -t play 'g'
  wait_for 5 shows '^no stinger g (this song has 1)$' || fail "a key without a stinger was not refused: $(screen)"
  tmux -L "$server" send-keys -t play 'a'
  # It waits for the next beat, and the log keeps only what was heard.
  sleep 1
  tmux -L "$server" send-keys -t play 'q'
  wait_for 5 test -s "$work/stty.after" || fail "the player did not quit: $(screen)"
  screen | grep -q '^Played .*examples/ruins.track' || fail "no summary: $(screen)"
  cmp "$work/stty.before" "$work/stty.after" || fail "the terminal was not restored"
  grep -q '^[0-9]* set danger 0.7$' "$work/played.session" || fail "the log lacks the command"
  grep -q '^[0-9]* stinger arp pluck$' "$work/played.session" || fail "the log lacks the stinger key's command"
  # Quit before the end: the log ends where the playing stopped, and renders.
  tail -1 "$work/played.session" | grep -q '^[0-9]* stop$' || fail "the log does not end with a stop"
  "$play" "$root/examples/ruins.track" --session "$work/played.session" --render "$work/log.wav" 2>/dev/null ||
    fail "the log does not render"
  # Ctrl-C ends it in order too.
  tmux -L "$server" send-keys -t play "clear; '$play' '$root/examples/ruins.track' --device '$device'; stty -a > '$work/stty.interrupted'" Enter
  wait_for 10 shows 'explore 1\.[0-9] ' || fail "no status line: $(screen)"
  tmux -L "$server" send-keys -t play C-c
  wait_for 5 test -s "$work/stty.interrupted" || fail "Ctrl-C did not end the player: $(screen)"
  cmp "$work/stty.before" "$work/stty.interrupted" || fail "the terminal was not restored after Ctrl-C"
  ;;
watch)
  cat >"$work/song.track" <<'EOF'
# Songs
## tune
@tempo 120
@layer line
@jump tune

# Layers
## line
lead 0 0 1
lead 1 0 1
lead 2 0 1
lead 3 0 1
lead 4 0 1
lead 5 0 1
lead 6 0 1
lead 7 0 1

# Sounds
## lead
sine 1
@release 0.05
EOF
  cp "$work/song.track" "$work/original.track"
  mkfifo "$work/commands"
  "$play" "$work/song.track" --device "$device" --watch --trace --record "$work/played.wav" \
    <"$work/commands" 2>"$work/play.err" &
  play_pid=$!
  pids+=("$play_pid")
  exec 3>"$work/commands"
  wait_for 10 holds ' entered ' "$work/play.err" || fail "the song did not start: $(cat "$work/play.err")"
  sed -i 's/^lead \([0-9]\) 0 /lead \1 7 /' "$work/song.track"
  wait_for 5 holds ' reload$' "$work/play.err" || fail "the edit was not taken: $(cat "$work/play.err")"
  sleep 2.5
  echo "@layer nowhere" >>"$work/song.track"
  wait_for 5 holds '^Loading .*song.track: ' "$work/play.err" || fail "the broken edit was not reported"
  sleep 1
  echo "stop at bar" >&3
  exec 3>&-
  wait "$play_pid" || fail "the player failed: $(cat "$work/play.err")"
  grep " reload$" "$work/play.err" | head -1 | grep -q ' tune [0-9]*\.1 reload$' ||
    fail "the reload was not at a bar: $(grep reload "$work/play.err")"
  reload_frame=$(grep " reload$" "$work/play.err" | head -1 | cut -d' ' -f1)
  # Until the bar the recording is the old tune's; from the bar the new one.
  "$play" "$work/original.track" --session <(echo "$reload_frame stop") --render "$work/before.wav" 2>/dev/null
  # The samples after the 68-byte headers.
  differ=$(cmp -i 68 "$work/played.wav" "$work/before.wav" 2>&1 | grep -o 'byte [0-9]*' | cut -d' ' -f2 || true)
  [ -n "$differ" ] || fail "the edit was never heard"
  # A sine's first sample is 0: the new note shows from its second frame.
  heard=$(((differ - 1) / 8))
  [ "$heard" -ge "$reload_frame" ] && [ "$heard" -le $((reload_frame + 1)) ] ||
    fail "the edit was heard from frame $heard, not $reload_frame"
  ;;
*)
  fail "unknown part $part"
  ;;
esac
echo "ok: $part"
