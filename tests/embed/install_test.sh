#!/bin/bash
# The game library as a game's build finds it: installed under a fresh
# prefix, its header compiled as strict C99, a C program linked through
# pkg-config (shared and static) and through find_package, and nothing but
# melodrome_* exported.
#   install_test.sh <build dir> <this folder>
set -euo pipefail
build=$1
here=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" --component library > "$work/install.log"
lib=$(dirname "$(find "$prefix" -name libmelodrome.so.1)")
test -f "$prefix/include/melodrome/melodrome.h"
test -f "$lib/libmelodrome.a"
test "$(readlink "$lib/libmelodrome.so")" = libmelodrome.so.1
readelf -d "$lib/libmelodrome.so.1" | grep -q 'SONAME.*\[libmelodrome.so.1\]'

exported=$(nm -D --defined-only "$lib/libmelodrome.so.1" | awk '{print $3}' | sort)
others=$(echo "$exported" | grep -v '^melodrome_' || true)
if [ -n "$others" ]; then echo "exported beside melodrome_*:"; echo "$others"; exit 1; fi
# Exactly the functions the installed header declares for export.
declared=$(grep -A2 'MELODROME_EXPORT' "$prefix/include/melodrome/melodrome.h" | grep -o 'melodrome_[a-z_0-9]*(' |
           tr -d '(' | sort -u)
if [ "$exported" != "$declared" ]; then
  echo "exported and declared differ:"; diff <(echo "$declared") <(echo "$exported"); exit 1
fi

export PKG_CONFIG_PATH=$lib/pkgconfig
flags="-std=c99 -pedantic -Wall -Wextra -Werror"
version=$(pkg-config --modversion melodrome)
# shellcheck disable=SC2046
gcc $flags -o "$work/shared" "$here/install_check.c" $(pkg-config --cflags --libs melodrome)
LD_LIBRARY_PATH=$lib "$work/shared" "$version"
# The static library alone: nothing of the shared one is needed.
# shellcheck disable=SC2046
gcc $flags -o "$work/static" "$here/install_check.c" $(pkg-config --cflags melodrome) "$lib/libmelodrome.a" \
  $(pkg-config --static --libs melodrome | sed 's/-lmelodrome //')
"$work/static" "$version"
# The header is C++ too.
# shellcheck disable=SC2046
g++ -std=c++17 -Wall -Wextra -Werror -x c++ -fsyntax-only $(pkg-config --cflags melodrome) "$here/install_check.c"

mkdir "$work/game"
cat > "$work/game/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(game C)
find_package(melodrome REQUIRED)
add_executable(game $here/install_check.c)
target_link_libraries(game PRIVATE melodrome::melodrome)
CMAKE
cmake -S "$work/game" -B "$work/game/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" > "$work/game.log"
cmake --build "$work/game/build" >> "$work/game.log"
"$work/game/build/game" "$version"
echo "installed library: header, shared and static, pkg-config and find_package all work"
