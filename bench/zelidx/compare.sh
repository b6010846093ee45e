#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# zelidx beside SQLite FTS5 (detail=none, document lists like zelidx's, and
# detail=full), ripgrep and grep, on the same plain texts: index sizes and
# how they grow, build times, and whole-process queries.
#
#   bench/zelidx/compare.sh [ZELIDX] [WORK]
#
# ZELIDX is the program (default build/bench/tools/zelidx), WORK a folder
# for the corpus, the indexes and the document lists (default: a new
# temporary folder; a corpus already in WORK/corpus is used as it is). The
# corpus is make_corpus.sh's: every file of the package documentation and
# the common licences, gzip files expanded, binary files left out. Each
# file is one document.
set -euo pipefail

zelidx=${1:-build/bench/tools/zelidx}
work=${2:-$(mktemp -d)}
corpus=$work/corpus
rounds=20  # of 10 runs of each whole-process command, after 2 more
export LC_ALL=C
# shellcheck source=fts5_common.sh
source "$(dirname "$0")/fts5_common.sh"

[ -d "$corpus" ] || "$(dirname "$0")/make_corpus.sh" "$corpus"
# (The slash lets find follow a corpus that is a symbolic link.)
find "$corpus/" -type f | sort > "$work/names.txt"
files=$(wc -l < "$work/names.txt")
echo "files: $files, bytes: $(tr '\n' '\0' < "$work/names.txt" | xargs -0 cat | wc -c)"

bytes() { stat -c %s "$1"; }
megabytes() { awk -v b="$(bytes "$1")" 'BEGIN { printf "%.2f", b / 1e6 }'; }
# The mean seconds of a shell command over RUNS runs after one more:
# timed_s RUNS COMMAND.
timed_s() {
  local runs=$1 start
  bash -c "$2" > /dev/null 2>&1 || true
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do bash -c "$2" > /dev/null 2>&1 || true; done
  awk -v ns="$(( $(date +%s%N) - start ))" -v n="$runs" 'BEGIN { printf "%.4f", ns / 1e9 / n }'
}

echo "== index size as the corpus grows (files in name order)"
echo "| files | zelidx MB | FTS5 detail=none MB | ratio | FTS5 detail=full MB |"
echo "|---:|---:|---:|---:|---:|"
for part in 4 2 1; do
  # The first files, linked into a folder of their own with their paths.
  rm -rf "$work/part"
  mkdir "$work/part"
  head -n $((files / part)) "$work/names.txt" | xargs -d '\n' cp -l --parents -t "$work/part"
  find "$work/part" -type f | sort > "$work/part.txt"
  "$zelidx" build -o "$work/part.zelidx" "$work/part" > /dev/null
  load_fts5 none "$work/part.txt" "$work/part-none.db"
  load_fts5 full "$work/part.txt" "$work/part-full.db"
  echo "| $(wc -l < "$work/part.txt") | $(megabytes "$work/part.zelidx") |" \
    "$(megabytes "$work/part-none.db") |" \
    "$(ratio "$(bytes "$work/part.zelidx")" "$(bytes "$work/part-none.db")") |" \
    "$(megabytes "$work/part-full.db") |"
done

echo
echo "== build (hyperfine: mean of 5 runs after one more, the three side by side)"
index=$work/doc.zelidx
none=$work/fts5-none.db
hyperfine --shell bash --warmup 1 --runs 5 --export-json "$work/build.json" \
  "'$zelidx' build -j 1 -o '$index' '$corpus'" \
  "'$zelidx' build -j 4 -o '$index' '$corpus'" \
  "$(declare -f load_fts5); load_fts5 none '$work/names.txt' '$none'" > /dev/null 2>&1
mean() {
  python3 -c "import json; print('%.3f' % json.load(open('$work/build.json'))['results'][$1]['mean'])"
}
j1=$(mean 0)
j4=$(mean 1)
fts5=$(mean 2)
echo "| zelidx -j 1 | zelidx -j 4 | FTS5 detail=none | -j 1 / FTS5 | -j 1 / -j 4 |"
echo "|---:|---:|---:|---:|---:|"
echo "| $j1 s | $j4 s | $fts5 s | $(ratio "$j1" "$fts5") | $(ratio "$j1" "$j4") |"
"$zelidx" build -o "$index" "$corpus" > /dev/null
load_fts5 none "$work/names.txt" "$none"

# Each query in zelidx's syntax, FTS5's, and as the words of ripgrep and grep
# (a leading '-' for a word that must be absent, a trailing '*' a prefix).
queries=(
  'license|license'
  'copyright warranty|copyright warranty'
  'free software foundation|free software foundation'
  'compress*|compress*'
  'copyright -warranty|copyright NOT warranty'
)

# A pipeline of ripgrep (rg) or grep that lists the files with every word.
scan() {
  local tool=$1 first=1 command=""
  shift
  for word in "$@"; do
    local pattern=${word#-} list
    [[ $pattern == *'*' ]] && pattern="${pattern%\*}[[:alnum:]]*"
    if [ "$tool" = rg ]; then
      [[ $word == -* ]] && list="rg -L -i -w" || list="rg -l -i -w"
    else
      [[ $word == -* ]] && list="grep -L -i -w" || list="grep -l -i -w"
    fi
    if [ $first = 1 ]; then
      [ "$tool" = rg ] && command="$list '$pattern' $corpus" || command="${list/-i/-r -i} '$pattern' $corpus"
      first=0
    else
      command+=" | xargs -d '\\n' $list '$pattern'"
    fi
  done
  echo "$command"
}


echo
echo "== process start-up (median of $((rounds * 10)) runs)"
read -r ours_s theirs_s < <(medians_s "$zelidx --version" "sqlite3 :memory: .quit")
echo "| zelidx --version | sqlite3 :memory: .quit | ratio |"
echo "|---:|---:|---:|"
echo "| $(ms "$ours_s") ms | $(ms "$theirs_s") ms | $(ratio "$ours_s" "$theirs_s") |"

echo
echo "== whole-process queries (zelidx and sqlite3: median of $((rounds * 10)) runs; rg: mean of 3; grep: 1)"
echo "| query | documents | zelidx ms | sqlite3 ms | zelidx / sqlite3 | lists | rg ms | rg / zelidx | grep ms | grep / zelidx |"
echo "|---|---:|---:|---:|---:|---|---:|---:|---:|---:|"
for entry in "${queries[@]}"; do
  IFS='|' read -r ours theirs <<< "$entry"
  read -r -a words <<< "$ours"
  sql="SELECT names.name FROM docs JOIN names ON names.rowid = docs.rowid"
  sql+=" WHERE docs MATCH '${theirs//\'/\'\'}';"
  "$zelidx" query "$index" "${words[@]}" | sort > "$work/zelidx.list"
  sqlite3 "$none" "$sql" | sort > "$work/fts5.list"
  lists=$(differ "$work/zelidx.list" "$work/fts5.list" "$work/differ-${ours//[^a-z]/_}.txt")
  printf -v zelidx_command '%q ' "$zelidx" query "$index" "${words[@]}"
  printf -v fts5_command '%q ' sqlite3 "$none" "$sql"
  read -r ours_s theirs_s < <(medians_s "$zelidx_command" "$fts5_command")
  rg_s=$(timed_s 3 "$(scan rg "${words[@]}")")
  grep_s=$(timed_s 1 "$(scan grep "${words[@]}")")
  echo "| \`$ours\` | $(wc -l < "$work/zelidx.list") | $(ms "$ours_s") | $(ms "$theirs_s") |" \
    "$(ratio "$ours_s" "$theirs_s") | $lists | $(ms "$rg_s") | $(ratio "$rg_s" "$ours_s") |" \
    "$(ms "$grep_s") | $(ratio "$grep_s" "$ours_s") |"
done
echo "(lists: the documents only zelidx (+) and only FTS5 (-) found; they are in"
echo " $work/differ-*.txt)"
echo
echo "warm queries: ZELIDX_INDEX=$index ZELIDX_FTS5=$none \\"
echo "  build/bench/bench/zelidx_phrase_bench --benchmark_filter=words"
