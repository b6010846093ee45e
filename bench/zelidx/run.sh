#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Indexes the package documentation of this machine with zelidx and compares
# its queries with grep and zgrep answering the same questions.
#
#   bench/zelidx/run.sh [ZELIDX] [WORK]
#
# ZELIDX is the program (default build/bench/tools/zelidx), WORK a folder
# for the index and the document lists (default: a new temporary folder).
# The collection is every regular file under /usr/share/doc and
# /usr/share/common-licenses; zelidx reads the gzip-compressed ones
# decompressed, and grep reads them through zgrep.
set -euo pipefail

zelidx=${1:-build/bench/tools/zelidx}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
dirs=(/usr/share/doc /usr/share/common-licenses)
index=$work/doc.zelidx
repeats=20
export LC_ALL=C  # grep's word characters: ASCII letters, digits and '_'

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

echo "== collection"
files=$(find "${dirs[@]}" -type f | wc -l)
gzipped=$(find "${dirs[@]}" -type f -name '*.gz' | wc -l)
stored=$(find "${dirs[@]}" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "files: $files, of them gzip-compressed: $gzipped, bytes as stored: $stored"

echo "== build"
# Twice: the first run fills the page cache, the second is measured.
"$zelidx" build -o "$index" "${dirs[@]}" > /dev/null
start=$(now)
/usr/bin/time -f "peak memory: %M KB" "$zelidx" build -o "$index" "${dirs[@]}" 2> "$work/time.txt"
build_ns=$(( $(now) - start ))
cat "$work/time.txt"
"$zelidx" stats "$index" | tee "$work/stats.txt"
text=$(awk '/^text/ { print $2 }' "$work/stats.txt")
bytes=$(awk '/^index size/ { print $3 }' "$work/stats.txt")
echo "build: $(seconds $build_ns) s, $(awk -v t="$text" -v ns="$build_ns" \
  'BEGIN { printf "%.1f", t / 1e6 / (ns / 1e9) }') MB of text per second;" \
  "index $(awk -v b="$bytes" -v t="$text" 'BEGIN { printf "%.1f", 100 * b / t }')% of the text"

# The files that hold every given word, by grep (and zgrep for the gzip
# files): in mode w with grep -w, whose words are runs of letters, digits
# and '_'; in mode P with a Perl pattern that bounds a word by letters and
# digits only, as zelidx does. A word ending in '*' is a prefix.
grep_all() {
  local mode=$1
  shift
  local patterns=()
  for word in "$@"; do
    local stem=${word%\*}
    if [ "$mode" = w ]; then
      if [ "$stem" != "$word" ]; then patterns+=("$stem[[:alnum:]_]*"); else patterns+=("$word"); fi
    else
      if [ "$stem" != "$word" ]; then patterns+=("(?<![[:alnum:]])$stem")
      else patterns+=("(?<![[:alnum:]])$word(?![[:alnum:]])"); fi
    fi
  done
  local options=(-li -$mode)
  [ "$mode" = P ] && options=(-liP)
  {
    grep -r "${options[@]}" --exclude='*.gz' -e "${patterns[0]}" "${dirs[@]}" || true
    find "${dirs[@]}" -type f -name '*.gz' -exec zgrep "${options[@]}" -e "${patterns[0]}" {} + || true
  } | sort > "$work/grep.list"
  for pattern in "${patterns[@]:1}"; do
    xargs -d '\n' -r zgrep "${options[@]}" -e "$pattern" < "$work/grep.list" | sort \
      > "$work/grep.next" || true
    mv "$work/grep.next" "$work/grep.list"
  done
}

# The milliseconds of grep_all in a mode, and how its list differs from
# zelidx's: "same", or the number of documents only zelidx and only grep
# found.
compare_grep() {
  local mode=$1
  shift
  local start
  start=$(now)
  grep_all "$mode" "$@"
  local ns=$(( $(now) - start ))
  comm -3 "$work/zelidx.list" "$work/grep.list" > "$work/differ-$mode-${name// /-}.txt"
  local only_zelidx only_grep
  only_zelidx=$(comm -23 "$work/zelidx.list" "$work/grep.list" | wc -l)
  only_grep=$(comm -13 "$work/zelidx.list" "$work/grep.list" | wc -l)
  local list=same
  [ "$only_zelidx$only_grep" = 00 ] || list="+$only_zelidx -$only_grep"
  printf '%s|%s' "$(awk -v n="$ns" 'BEGIN { printf "%.0f", n / 1e6 }')" "$list"
}

queries=(
  "one word|license"
  "two words|copyright warranty"
  "three words|free software foundation"
  "prefix|compress*"
)

echo "== queries (zelidx: mean of $repeats runs; grep: one run)"
echo "| query | zelidx | documents | zelidx ms | grep -w ms | list | ratio | grep -P ms | list | ratio |"
echo "|---|---|---:|---:|---:|---|---:|---:|---|---:|"
for entry in "${queries[@]}"; do
  IFS='|' read -r name query <<< "$entry"
  read -r -a words <<< "$query"

  "$zelidx" query "$index" "${words[@]}" | sort > "$work/zelidx.list"
  start=$(now)
  for _ in $(seq $repeats); do "$zelidx" query "$index" "${words[@]}" > /dev/null; done
  zelidx_ns=$(( ($(now) - start) / repeats ))
  zelidx_ms=$(awk -v n="$zelidx_ns" 'BEGIN { printf "%.2f", n / 1e6 }')

  row="| $name | \`$query\` | $(wc -l < "$work/zelidx.list") | $zelidx_ms"
  for mode in w P; do
    IFS='|' read -r grep_ms list <<< "$(compare_grep "$mode" "${words[@]}")"
    row+=" | $grep_ms | $list | $(awk -v g="$grep_ms" -v z="$zelidx_ms" 'BEGIN { printf "%.0fx", g / z }')"
  done
  echo "$row |"
done
echo "(list: the documents that only zelidx (+) and only grep (-) found; they are in"
echo " $work/differ-*.txt)"
