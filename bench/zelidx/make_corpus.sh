#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the plain-text corpus of the zelidx benchmark: every regular file of
# /usr/share/doc and /usr/share/common-licenses (symbolic links inside them
# are not followed), gzip files expanded (under their names without .gz),
# binary files (a NUL byte in the first 64 KiB, as zelidx decides)
# left out, so that every tool reads the same plain files.
#
#   bench/zelidx/make_corpus.sh OUT
set -euo pipefail

out=${1:?usage: make_corpus.sh OUT}
mkdir -p "$out"
is_binary() { head -c 65536 "$1" | tr -d '\000' | cmp -s - <(head -c 65536 "$1") && return 1 || return 0; }
find /usr/share/doc /usr/share/common-licenses -type f -print0 | sort -z |
  while IFS= read -r -d '' file; do
    target=$out${file}
    mkdir -p "$(dirname "$target")"
    if [[ $file == *.gz ]]; then
      target=${target%.gz}
      gzip -dc "$file" > "$target" 2> /dev/null || { rm -f "$target"; continue; }
    else
      cp "$file" "$target"
    fi
    if is_binary "$target"; then rm -f "$target"; fi
  done
find "$out" -type f | wc -l | xargs echo "files:"
find "$out" -type f -printf '%s\n' | awk '{ s += $1 } END { print "bytes: " s }'
