#!/usr/bin/env bash
# Installs the Debian packages a build needs and the machine lacks.
# Usage: scripts/deps.sh [build|test|bench]...   (build is always included)
#   build: the library and zr; test: GoogleTest, the peers the tests compare with, and clang for
#   the fuzz targets; bench: the peers of the benchmarks.
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config)
for what in "$@"; do
  case $what in
    build) ;;
    test) pkgs+=(python3 libgtest-dev libgmock-dev clang libclang-rt-14-dev libtiff-dev libgif-dev
                 libssl-dev) ;;
    bench) pkgs+=(python3 libbenchmark-dev libabsl-dev libglib2.0-dev libboost-dev zlib1g-dev
                  libtiff-dev libgif-dev libssl-dev liblmdb-dev libleveldb-dev) ;;
    *) echo "deps.sh: unknown set $what" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "deps.sh: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
