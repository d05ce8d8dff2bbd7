#!/usr/bin/env bash
# Sets everything up, builds Melodrome and renders the bundled example.
#   scripts/run-example.sh [example.track] [output]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=OFF
input=${1:-examples/first_light.track}
shift || true
exec build/release/melodrome "$input" "$@"
