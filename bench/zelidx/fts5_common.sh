# SPDX-License-Identifier: MIT
# What the zelidx comparisons share, sourced by compare.sh and phrases.sh,
# which set $work (a folder for scratch files) and $rounds first.

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1e3 }'; }

# An FTS5 database of the files listed in LIST, without a copy of the texts
# (content=''), as zelidx keeps none: the names in a table of their own,
# joined by rowid. load_fts5 DETAIL LIST DATABASE, DETAIL none or full.
load_fts5() {
  local detail=$1 list=$2 database=$3
  rm -f "$database"
  {
    echo "CREATE TABLE names(name TEXT);"
    echo "BEGIN;"
    sed "s/'/''/g; s/.*/INSERT INTO names VALUES('&');/" "$list"
    echo "COMMIT;"
    echo "CREATE VIRTUAL TABLE docs USING fts5(body, content='', detail=$detail);"
    echo "INSERT INTO docs(rowid, body) SELECT rowid, CAST(readfile(name) AS TEXT) FROM names;"
    echo "INSERT INTO docs(docs) VALUES('optimize');"
    echo "VACUUM;"
  } | sqlite3 "$database"
}

# "same", or the numbers of documents only in the first and only in the
# second sorted list; the differences go to a file. differ FIRST SECOND OUT.
differ() {
  local only_first only_second
  only_first=$(comm -23 "$1" "$2" | wc -l)
  only_second=$(comm -13 "$1" "$2" | wc -l)
  comm -3 "$1" "$2" > "$3"
  if [ "$only_first$only_second" = 00 ]; then echo same; else echo "+$only_first -$only_second"; fi
}

# The median seconds of two commands timed side by side by hyperfine:
# medians_s COMMAND COMMAND prints both. $rounds rounds of 10 runs of each
# after 2 more, the order swapped every round, so that a change of the
# machine's load falls on both rather than on whichever ran while it
# lasted; medians, as a process of a few milliseconds on a shared machine
# has a long tail of runs that other processes delayed.
# The files of the rounds are gone before the medians are printed, so that
# a caller reading them may start the next rounds at once.
medians_s() {
  local round medians
  for round in $(seq "$rounds"); do
    hyperfine -N --warmup 2 --runs 10 --export-json "$work/round-$round.json" "$1" "$2" \
      > /dev/null 2>&1
    set -- "$2" "$1"
  done
  ((rounds % 2 == 0)) || set -- "$2" "$1"
  medians=$(python3 - "$work" "$1" "$2" << 'END'
import glob, json, statistics, sys
work, *commands = sys.argv[1:]
times = {command: [] for command in commands}
for path in glob.glob(work + '/round-*.json'):
    for result in json.load(open(path))['results']:
        times[result['command']] += result['times']
print(*('%.5f' % statistics.median(times[command]) for command in commands))
END
  )
  rm -f "$work"/round-*.json
  echo "$medians"
}
