#!/usr/bin/env bash
# Installs the build into a scratch prefix, then checks what outside clients rely on: clients
# built through find_package(zrcore) and through pkg-config (a strict C11 one among them), a
# client of libzrres alone, and the installed zr, all run without LD_LIBRARY_PATH.
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
unset LD_LIBRARY_PATH
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix lib=$work/prefix/lib
test -f "$prefix/include/zrcore/zrcore.h"
test -f "$prefix/share/zrcore/zrcore.dat"
readelf -d "$lib/libzrcore.so" | grep -q 'SONAME.*libzrcore.so.1'
readelf -d "$lib/libzrres.so" | grep -q 'NEEDED.*libzrcore.so.1'
readelf -d "$lib/libzrres.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]'
readelf -d "$prefix/bin/zr" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib\]'

# The installed program starts from a prefix outside the library path.
"$prefix/bin/zr" version | grep -q '^zrcore '

cmake -S "$src/tests/install" -B "$work/client" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE="$src/tests/c/example.c" -DSTRICT="$src/tests/install/strict.c" >/dev/null
cmake --build "$work/client" >/dev/null
"$work/client/client" | grep -q "result -1"
"$work/client/strict" | grep -q "frame of"

export PKG_CONFIG_PATH="$lib/pkgconfig"
! grep -q zrres "$lib/pkgconfig/zrcore.pc"
# Exactly the command a strict C11 client uses.
cc -std=c11 -pedantic "$src/tests/install/strict.c" -o "$work/pc-strict" \
  $(pkg-config --cflags --libs zrcore) -Wl,-rpath,"$lib"
"$work/pc-strict" | grep -q "frame of"
cc -std=c11 -Wall -Wextra -Werror -pedantic "$src/tests/c/example.c" -o "$work/pc-client" \
  $(pkg-config --cflags --libs zrres) -Wl,-rpath,"$lib"
"$work/pc-client" | grep -q "result -1"
cc -std=c11 -pedantic "$src/tests/install/resonly.c" -o "$work/res-only" \
  $(pkg-config --cflags zrres) -L"$lib" -lzrres -Wl,-rpath,"$lib"
"$work/res-only"

# Only the interface is exported.
if nm -D --defined-only "$lib/libzrcore.so" | awk '{print $3}' | grep -v -E '^(_init|_fini|[A-Z][A-Za-z0-9]*_?[A-Za-z0-9_]*)$' | grep -q .; then
  echo "unexpected exported symbols:"; nm -D --defined-only "$lib/libzrcore.so" | awk '{print $3}' | grep -v -E '^[A-Z]'; exit 1
fi
echo "install check passed"
