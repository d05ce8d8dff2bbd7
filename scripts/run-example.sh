#!/usr/bin/env bash
# Sets everything up, builds Melodrome and renders the bundled examples, each
# to a WAV file beside it; or, given arguments, runs melodrome with them, as
# paths from the folder it is called from.
#   scripts/run-example.sh [input.track [output | --stems [directory]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

(cd "$root" && scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=OFF)
if [ $# -gt 0 ]; then
  exec "$root/build/release/melodrome" "$@"
fi
cd "$root"
for example in examples/*.track; do
  build/release/melodrome "$example"
done
