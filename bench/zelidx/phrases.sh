#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Phrase and NEAR queries: zelidx with word positions beside SQLite FTS5
# with detail=full and Xapian, which store positions too, on the same plain
# texts.
#
#   bench/zelidx/phrases.sh [ZELIDX] [WORK] [XAPIAN]
#
# ZELIDX is the program (default build/bench/tools/zelidx), XAPIAN the
# bench's Xapian program (default build/bench/bench/zelidx_xapian), WORK a folder
# for the corpus, the indexes and the document lists (default: a new
# temporary folder; a corpus already in WORK/corpus is used as it is).
#
# The corpus is make_corpus.sh's: the plain texts of /usr/share/doc and
# /usr/share/common-licenses, the same files for both tools. Each file is
# one document.
set -euo pipefail

zelidx=${1:-build/bench/tools/zelidx}
work=${2:-$(mktemp -d)}
xapian=${3:-build/bench/bench/zelidx_xapian}
corpus=$work/corpus
index=$work/positions.zelidx
database=$work/fts5-full.db
rounds=20  # of 10 runs of each whole-process command, after 2 more
export LC_ALL=C
# shellcheck source=fts5_common.sh
source "$(dirname "$0")/fts5_common.sh"

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
megabytes() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.1f", b / 1e6 }'; }

[ -d "$corpus" ] || "$(dirname "$0")/make_corpus.sh" "$corpus"
find -L "$corpus" -type f | sort > "$work/names.txt"
echo "files: $(wc -l < "$work/names.txt"), bytes: $(cat "$work/names.txt" | tr '\n' '\0' |
  xargs -0 cat | wc -c)"

echo "== build (each twice, the second one timed)"
"$zelidx" build --positions -o "$index" "$corpus" > /dev/null
start=$(now)
"$zelidx" build --positions -o "$index" "$corpus" > /dev/null
zelidx_build=$(( $(now) - start ))

load_fts5 full "$work/names.txt" "$database"
start=$(now)
load_fts5 full "$work/names.txt" "$database"
fts5_build=$(( $(now) - start ))

# Xapian, once (its build is the slowest), then compacted.
start=$(now)
"$xapian" index "$work/xapian.db" < "$work/names.txt"
xapian_build=$(( $(now) - start ))
rm -rf "$work/xapian-compact.db"
xapian-compact "$work/xapian.db" "$work/xapian-compact.db" > /dev/null
bytes() { du -sb "$1" | cut -f1; }

echo "| | zelidx --positions | FTS5 detail=full | ratio | Xapian (compacted) | ratio |"
echo "|---|---:|---:|---:|---:|---:|"
echo "| index MB | $(megabytes "$index") | $(megabytes "$database") |" \
  "$(ratio "$(bytes "$index")" "$(bytes "$database")") |" \
  "$(awk -v b="$(bytes "$work/xapian.db")" -v c="$(bytes "$work/xapian-compact.db")" \
    'BEGIN { printf "%.1f (%.1f)", b / 1e6, c / 1e6 }') |" \
  "$(ratio "$(bytes "$index")" "$(bytes "$work/xapian-compact.db")") |"
echo "| build s | $(seconds $zelidx_build) | $(seconds $fts5_build) |" \
  "$(ratio "$zelidx_build" "$fts5_build") | $(seconds $xapian_build) |" \
  "$(ratio "$zelidx_build" "$xapian_build") |"
"$zelidx" stats "$index" > "$work/stats.txt"
grep -i position "$work/stats.txt" || true

# Each query in zelidx's syntax and in FTS5's.
queries=(
  '"free software foundation"|"free software foundation"'
  '"gnu general public license"|"gnu general public license"'
  '"copyright holders"|"copyright holders"'
  '"as is"|"as is"'
  'copyright NEAR/5 warranty|NEAR(copyright warranty, 5)'
)

echo
echo "== whole-process queries (each beside zelidx: medians of $((rounds * 10)) runs)"
echo "| query | documents | zelidx ms | FTS5 ms | ratio | lists | Xapian ms | ratio | lists |"
echo "|---|---:|---:|---:|---:|---|---:|---:|---|"
for entry in "${queries[@]}"; do
  IFS='|' read -r ours theirs <<< "$entry"
  sql="SELECT names.name FROM docs JOIN names ON names.rowid = docs.rowid"
  sql+=" WHERE docs MATCH '${theirs//\'/\'\'}';"
  name=${ours//[^a-z]/_}
  "$zelidx" query "$index" "$ours" | sort > "$work/zelidx.list"
  sqlite3 "$database" "$sql" | sort > "$work/fts5.list"
  "$xapian" query "$work/xapian-compact.db" "$ours" | sort > "$work/xapian.list"
  printf -v zelidx_command '%q ' "$zelidx" query "$index" "$ours"
  printf -v fts5_command '%q ' sqlite3 "$database" "$sql"
  printf -v xapian_command '%q ' "$xapian" query "$work/xapian-compact.db" "$ours"
  read -r ours_s fts5_s < <(medians_s "$zelidx_command" "$fts5_command")
  read -r ours_beside_xapian_s xapian_s < <(medians_s "$zelidx_command" "$xapian_command")
  echo "| \`$ours\` | $(wc -l < "$work/zelidx.list") | $(ms "$ours_s") | $(ms "$fts5_s") |" \
    "$(ratio "$ours_s" "$fts5_s") |" \
    "$(differ "$work/zelidx.list" "$work/fts5.list" "$work/differ-fts5-$name.txt") |" \
    "$(ms "$xapian_s") | $(ratio "$ours_beside_xapian_s" "$xapian_s") |" \
    "$(differ "$work/zelidx.list" "$work/xapian.list" "$work/differ-xapian-$name.txt") |"
done
echo "(lists: the documents only zelidx (+) and only the peer (-) found; they are in"
echo " $work/differ-*.txt)"
echo
echo "warm queries: ZELIDX_INDEX=$index ZELIDX_FTS5=$database \\"
echo "  build/bench/bench/zelidx_phrase_bench"
