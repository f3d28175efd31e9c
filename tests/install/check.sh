#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds the C example against it twice:
# through find_package(zrcore) and through pkg-config.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/zrcore/zrcore.h"
test -f "$work/prefix/share/zrcore/zrcore.dat"
readelf -d "$work/prefix/lib/libzrcore.so" | grep -q 'SONAME.*libzrcore.so.1'
cmake -S "$src/tests/install" -B "$work/client" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DEXAMPLE="$src/tests/c/example.c" >/dev/null
cmake --build "$work/client" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib" "$work/client/client" | grep -q "result -1"
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" cc -std=c11 -Wall -Wextra -Werror -pedantic \
  "$src/tests/c/example.c" -o "$work/pc-client" $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs zrcore) -lzrres
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-client" | grep -q "result -1"
# Only the interface is exported.
if nm -D --defined-only "$work/prefix/lib/libzrcore.so" | awk '{print $3}' | grep -v -E '^(_init|_fini|[A-Z][A-Za-z0-9]*_?[A-Za-z0-9_]*)$' | grep -q .; then
  echo "unexpected exported symbols:"; nm -D --defined-only "$work/prefix/lib/libzrcore.so" | awk '{print $3}' | grep -v -E '^[A-Z]'; exit 1
fi
echo "install check passed"
