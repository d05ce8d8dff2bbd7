#!/usr/bin/env bash
# Sets everything up, builds Melodrome and renders the bundled examples, each
# to a WAV file beside it.
#   scripts/run-example.sh [example.track [output]]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=OFF
if [ $# -gt 0 ]; then
  exec build/release/melodrome "$@"
fi
for example in examples/*.track; do
  build/release/melodrome "$example"
done
