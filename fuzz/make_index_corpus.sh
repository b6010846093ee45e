#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed corpus of index_reader_fuzz: small indexes of each kind,
# one with many blocks, and truncated, damaged and other-version variants
# (the huge_windows seeds, sets whose forms claim the whole position range,
# are made through WriteIndex with stored sets, as the tool test does).
#
#   fuzz/make_index_corpus.sh [ZELIDX] [OUT]
#
# ZELIDX is the program (default build/default/tools/zelidx), OUT the
# corpus folder (default fuzz/corpus/index_reader).
set -euo pipefail

zelidx=${1:-build/default/tools/zelidx}
out=${2:-fuzz/corpus/index_reader}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/files" "$work/lines" "$work/dense" "$work/pieces" "$work/empty"


printf 'alpha beta gamma\n' > "$work/files/one.txt"
printf 'beta gamma delta caf\xc3\xa9\n' > "$work/files/two.txt"
printf 'gamma\n' > "$work/files/three.txt"
printf 'alpha\n\nbeta gamma\nalpha beta\n' > "$work/lines/lines.txt"
: > "$work/lines/empty.txt"
# Many words and files: several vocabulary and file blocks, sets of every
# density.
for f in $(seq 1 40); do
  for w in $(seq 1 120); do
    if (( (w * f) % 7 < 3 || w % f == 0 )); then printf 'w%d ' "$w"; fi
  done > "$work/dense/file$f.txt"
done
: > "$work/empty/nothing.txt"
# Enough documents that the words of every document take several pieces
# of positions (1024 documents each); a long one among them.
for f in $(seq 1 1100); do
  printf 'all p%d p%d all\n' $(( f % 53 )) $(( (f * f) % 97 )) > "$work/pieces/f$f"
done
for w in $(seq 1 4000); do printf 'w%d ' $(( (w * w) % 211 )); done > "$work/pieces/long"

"$zelidx" build -o "$out/files.zelidx" "$work/files" > /dev/null
"$zelidx" build --lines -o "$out/lines.zelidx" "$work/lines" > /dev/null
"$zelidx" build -o "$out/dense.zelidx" "$work/dense" > /dev/null
"$zelidx" build --positions -o "$out/files_positions.zelidx" "$work/files" > /dev/null
"$zelidx" build --positions --lines -o "$out/lines_positions.zelidx" "$work/lines" > /dev/null
"$zelidx" build --positions -o "$out/dense_positions.zelidx" "$work/dense" > /dev/null
"$zelidx" build --positions -o "$out/pieces_positions.zelidx" "$work/pieces" > /dev/null
"$zelidx" build -o "$out/empty.zelidx" "$work/empty" > /dev/null

size=$(stat -c %s "$out/files.zelidx")
head -c $((size / 2)) "$out/files.zelidx" > "$out/files_truncated.zelidx"
cp "$out/files.zelidx" "$out/files_set_damaged.zelidx"
printf '\x55' | dd of="$out/files_set_damaged.zelidx" bs=1 seek=$((size - 3)) conv=notrunc 2> /dev/null
cp "$out/lines.zelidx" "$out/lines_other_version.zelidx"
printf '\x01' | dd of="$out/lines_other_version.zelidx" bs=1 seek=8 conv=notrunc 2> /dev/null
ls -l "$out"
