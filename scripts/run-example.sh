#!/usr/bin/env bash
# Sets everything up, builds Melodrome and renders the bundled examples, each
# to a WAV file beside it; or, given arguments, runs melodrome with them, as
# paths from the folder it is called from. An example with a session script
# beside it is played through that session (its subtitles written as WebVTT).
#   scripts/run-example.sh [input.track [output | --stems [directory]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

(cd "$root" && scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=OFF)
if [ $# -gt 0 ]; then
  exec "$root/build/release/melodrome" "$@"
fi
cd "$root"
for example in examples/*.track; do
  session="${example%.track}.session"
  if [ -f "$session" ]; then
    build/release/melodrome-play "$example" --session "$session" --render "${example%.track}.wav" \
      --subtitles-out "${example%.track}.vtt"
  else
    build/release/melodrome "$example"
  fi
done
