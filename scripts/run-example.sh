#!/usr/bin/env bash
# Sets everything up, builds Melodrome and renders the bundled examples, each
# to a WAV file beside it; an example with a session script beside it is
# played through that session (and its subtitles written as WebVTT).
#   scripts/run-example.sh [example.track [output]]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=OFF
if [ $# -gt 0 ]; then
  exec build/release/melodrome "$@"
fi
for example in examples/*.track; do
  session="${example%.track}.session"
  if [ -f "$session" ]; then
    build/release/melodrome-play "$example" --session "$session" --render "${example%.track}.wav" \
      --subtitles-out "${example%.track}.vtt"
  else
    build/release/melodrome "$example"
  fi
done
