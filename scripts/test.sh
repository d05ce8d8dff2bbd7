#!/usr/bin/env bash
# Sets everything up and runs every test: once in a Release build, once in a
# build with the address and undefined-behaviour sanitizers, and the tests
# that run rendering threads once more under the thread sanitizer; then runs
# each fuzz target briefly; then builds the programs and their tests for
# Windows, runs them under Wine, holds every example's Windows render to
# the Linux one and plays the Windows player live under Wine
# (scripts/windows-test.sh). Each build is configured with its
# tests on, whatever an earlier command left in its cache
# (scripts/run-example.sh builds build/release without them), and a build
# that holds no test fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Windows libraries build from Debian's sources while the Linux builds
# run: most of that is configure scripts, on one processor.
scripts/setup.sh --windows --packages-only
mkdir -p build
setsid scripts/windows-deps.sh build/windows-deps >build/windows-deps.log 2>&1 &
windows_deps=$!
# A failing step ends the run; the library builds end with it.
trap 'kill -- -"$windows_deps" 2>/dev/null || true' EXIT

scripts/setup.sh build/release -DCMAKE_BUILD_TYPE=Release -DMELODROME_TESTS=ON
scripts/setup.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMELODROME_SANITIZE=ON -DMELODROME_TESTS=ON
# Only the tests that run rendering threads are built under the thread
# sanitizer; line tables (-g1) are all its reports read, and build faster.
scripts/setup.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DMELODROME_THREAD_SANITIZE=ON -DMELODROME_TESTS=ON -- render_test export_test live_test embed_test

jobs=$(nproc)
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"
# Why a test was skipped (a build of the voice this processor cannot run).
grep -h '^skipped: ' build/release/Testing/Temporary/LastTest.log || true
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs"

# Every fuzz target for a few seconds, after the inputs it once failed on.
scripts/fuzz.sh 3

if ! wait "$windows_deps"; then
  cat build/windows-deps.log >&2
  exit 1
fi
scripts/windows-test.sh
