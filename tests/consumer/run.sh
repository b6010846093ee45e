#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the consumer program against an installed zelutl16, once
# through its CMake package (find_package) and once through its pkg-config
# file as C++23.
#
#     tests/consumer/run.sh PREFIX WORK_DIR
#
# PREFIX is the install prefix (for a Debian package unpacked into a scratch
# root, ROOT/usr); WORK_DIR receives the builds.
set -euo pipefail
prefix=$(realpath "$1")
work=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"

echo "-- find_package against $prefix"
cmake -S "$here/find_package" -B "$work/find_package" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/find_package" >/dev/null
"$work/find_package/consumer"

echo "-- pkg-config, C++23, against $prefix"
pc_file=$(find "$prefix" -name zelutl16.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc_file" ] || { echo "no zelutl16.pc under $prefix" >&2; exit 1; }
PKG_CONFIG_PATH=$(dirname "$pc_file") make --no-print-directory -s \
  -f "$here/pkg_config/Makefile" OUT="$work"
"$work/consumer"
