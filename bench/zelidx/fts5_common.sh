# SPDX-License-Identifier: MIT
# What the zelidx comparisons share, sourced by compare.sh and phrases.sh.

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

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
