#!/usr/bin/env bash
# Sets up, builds melodrome-plot and redraws the pictures of the bundled
# examples in docs/pictures/: each example's song, and one of its sounds,
# drawn waves and tunings, which the guide shows.
#   scripts/pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=OFF -- melodrome-plot
plot=build/release/melodrome-plot
out=docs/pictures
mkdir -p "$out"
for example in examples/*.track; do
  name=$(basename "$example" .track)
  "$plot" "$example" -o "$out/$name.png"
done
"$plot" examples/first_light.track --sound pad -o "$out/first_light-sound-pad.png"
"$plot" examples/first_light.track --wave glass -o "$out/first_light-wave-glass.png"
"$plot" examples/tidepool.track --tuning nineteen -o "$out/tidepool-tuning-nineteen.png"
