#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target] [target...]
# Each target starts from a seed corpus made from the examples, the test
# fixtures and the guide's examples, and from whatever it found before
# (build/fuzz/corpus/<target>). A crash, hang, sanitizer report or input
# too slow or too big stops that target and fails the run; the input is
# left in build/fuzz/findings/<target>/. Every input kept as a test
# fixture in tests/fixtures/fuzz/<target>/ is run once first.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

# Line tables (-g1) are all the reports need, and they build faster than full debug information.
CC=clang-19 CXX=clang++-19 scripts/setup.sh build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DMELODROME_FUZZ=ON -DMELODROME_TESTS=OFF -- fuzzers

# Reports name functions and lines.
symbolizer=/usr/lib/llvm-19/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_load fuzz_render fuzz_session)
  for kind in song layer sound tuning wave subtitle motif snapshot reverb; do targets+=("fuzz_entry_$kind"); done
fi

# Seeds: every document we have, and each entry block of them by kind.
seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds/documents"
documents=()
while IFS= read -r -d '' file; do documents+=("$file"); done \
  < <(find examples tests/fixtures -name '*.track' -not -path 'tests/fixtures/fuzz/*' -print0 | sort -z)
for file in "${documents[@]}"; do cp "$file" "$seeds/documents/$(echo "$file" | tr '/' '_')"; done
awk -v out="$seeds/documents" '/^```/ { if (open) { close(file); open = 0 } else { n++; file = out "/guide_" n; open = 1; printf "" > file } next }
  open { print > file }' docs/language.md
awk -v out="$seeds" '
  BEGIN { split("songs song layers layer sounds sound tunings tuning waves wave subtitles subtitle motifs motif snapshots snapshot reverb reverb", k, " ")
          for (i = 1; i < 18; i += 2) kind[k[i]] = k[i + 1] }
  FNR == 1 { doc++; section = ""; if (file) close(file); file = "" }
  /^#[^#]/ { section = tolower($0); sub(/^#[ \t]*/, "", section); sub(/[ \t\r]+$/, "", section); if (file) close(file); file = ""; next }
  /^##/ { if (file) close(file); file = ""; if (section in kind) { block++; file = out "/entry_" kind[section] "/" doc "_" block; system("mkdir -p " out "/entry_" kind[section]); printf "" > file } next }
  file { print > file }' "$seeds"/documents/*

# Sessions: a document, "---", a script, and for reloads "---" and a second
# document. The example session, and each document with a script that
# reloads it and plays its motifs, songs and snapshots.
mkdir -p "$seeds/sessions"
{ cat examples/ruins.track; echo ---; cat examples/ruins.session; } > "$seeds/sessions/ruins"
n=0
for file in "${documents[@]}"; do
  n=$((n + 1))
  script=$(awk '/^# /{ section = $2 } /^## /{ name = $2; t += 0.3
      if (section == "Songs") printf "%.1fs jump %s at bar\n", t, name
      if (section == "Snapshots") printf "%.1fs snapshot %s fade 1b\n", t, name
      if (section == "Motifs") printf "%.1fs stinger %s sine\n", t, name }' "$file" | head -12)
  { cat "$file"; echo ---; echo "0.5s set intensity 0.7 fade 1s"; echo "1s reload"; echo "$script"; echo "2s stop at bar"
    echo ---; cat "$file"; } > "$seeds/sessions/$n"
done

status=0
for target in "${targets[@]}"; do
  case "$target" in
    fuzz_entry_*) seed="$seeds/entry_${target#fuzz_entry_}" ;;
    fuzz_session) seed="$seeds/sessions" ;;
    *) seed="$seeds/documents" ;;
  esac
  mkdir -p "$seed" "build/fuzz/corpus/$target" "build/fuzz/findings/$target"
  binary="build/fuzz/fuzz/$target"
  fixtures="tests/fixtures/fuzz/$target"
  if [ -d "$fixtures" ] && [ -n "$(ls -A "$fixtures")" ]; then
    "$binary" -timeout=10 -rss_limit_mb=2048 "$fixtures"/* >/dev/null 2>&1 || {
      echo "$target: a kept finding fails again: $fixtures" >&2; status=1; continue; }
  fi
  echo "$target: ${seconds}s" >&2
  if ! nice -n 19 "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target/" \
      "build/fuzz/corpus/$target" "$seed" > "build/fuzz/$target.log" 2>&1; then
    echo "$target: finding, see build/fuzz/$target.log and build/fuzz/findings/$target/" >&2
    status=1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|^#[0-9]+.*DONE' "build/fuzz/$target.log" >&2 || true
done
exit $status
