// SPDX-License-Identifier: MIT
// The help texts. Each command's help ends with the exit codes it can give.
#include "zelidx/help_texts.h"

namespace zelidx {

// clang-format off
const std::string_view kToolHelp = R"help(zelidx: a compressed full-text index

Usage:
  zelidx build -o INDEX [OPTIONS] PATH...
  zelidx query [OPTIONS] INDEX QUERY...
  zelidx stats INDEX
  zelidx demo [--data DIR]
  zelidx help [COMMAND]          (or: zelidx COMMAND --help)
  zelidx --version

  build   indexes the words of files, one document per file or per line
  query   lists the documents that match a query such as: cafe (tea OR the) -milk,
          or with --show their matching lines
  stats   describes an index and checks all of it
  demo    indexes the sample collection and runs a few queries on it

Searches ignore case and accents: Ecole, ECOLE and école are the same word.
The index holds, for every word, the set of the documents that contain it,
each set compressed, and with --positions the positions of every word for
phrases and NEAR; a query reads only the parts of the index it needs.

Options go anywhere before a "--", which ends them; a short option takes
its value attached or as the next argument (-oINDEX or -o INDEX).

Exit codes:
  0  success (also when a query matches no document, unless --quiet)
  1  a failure of the system, such as exhausted memory
  2  a bad command line or a bad query
  3  a PATH of build does not exist or is not a file or directory
  4  the index cannot be read, is not a zelidx index, has another format
     version, is truncated or is damaged
  5  the index or the results cannot be written
  6  an input file of build changed while it was read (the index was
     written, but may hold only a part of that file)
  7  query --quiet found no document
  8  input files of build could not be read and were left out (each is
     named in a warning; the index holds everything else)
)help";

// The text is a raw string: line breaks, quotes and backslashes appear as typed, and only )help"
// ends it. It starts right after the parenthesis, so no blank line comes first, and it ends with
// its own newline. Its exit codes have to agree with exit_codes.h; 4 and 7 are absent because they
// belong to reading an index and to query --quiet. The limit of 8 threads repeats what DefaultJobs
// promises, and the numbering of lines from 1 is what LineSplitter does, so a change there needs a
// change here.
const std::string_view kBuildHelp = R"help(Usage: zelidx build -o INDEX [OPTIONS] PATH...

Indexes the words of the files that the PATHs name. A directory stands for
every regular file below it, in name order, except hidden files and folders
(names that begin with '.'); symbolic links are followed when named,
skipped inside directories. A PATH must be a regular file, a directory, or
"-" for standard input (one document, or one per line with --lines): a
FIFO, a device or a socket is an error. Files compressed with gzip are read
decompressed. Files that look binary (a NUL byte in their first 64 KiB, as
grep decides) are left out, and counted in the summary. A file that cannot
be read is left out with a warning, and the build goes on. Each file is one
document, or with --lines each line. Zelidx indexes (whatever their names)
and the index being written are never indexed; each one skipped is named.

Each document is stored under its path as given on the command line (or
below a directory given there), so "docs/a.txt" stays relative to where
the build ran; --absolute stores absolute paths instead.

A word is a run of letters and digits of the Windows-1252 code page, folded
to capitals without accents; every other character separates words, and a
run of more than 255 letters and digits is not indexed.

Options:
  -o, --output INDEX   the index to write: a new file, a regular file, or a
                       symbolic link to one (whose target is replaced, with
                       its permission bits kept); anything else is refused.
                       INDEX takes the new index only once it is complete;
                       until then it is written as a file without a name,
                       or where the file system cannot do that, as
                       .INDEX.zelidx-tmp-PID-XXXXXX beside INDEX, which a
                       later build removes if an interrupted one left it
      --lines          every line is a document (numbered from 1), not every
                       file
      --positions      keep the position of every word too, for phrase and
                       NEAR queries; the collection may then hold at most
                       2147483647 words
      --encoding NAME  how the files are encoded:
                         utf-8   (the default) characters that Windows-1252
                                 lacks and bytes that are not UTF-8
                                 separate words
                         cp1252  Windows-1252
                         auto    UTF-8 where the bytes are UTF-8, Windows-1252
                                 for every other byte
  -j, --jobs N         read and compress on N threads (default: the number
                       of cores, at most 8); the index is the same for any N
      --binary         index files that look binary too
      --hidden         index hidden files and folders too
      --exclude GLOB   leave out files and folders whose names match GLOB
                       (as the shell matches them: *.log, build, .?*);
                       may be given again for more patterns
      --absolute       store every path as an absolute path
  -h, --help           show this help

While a build runs longer than a second, a progress line is shown if
standard error is a terminal; a summary follows at the end.

Exit codes: 0 success; 1 a failure of the system, such as exhausted memory;
2 a bad command line; 3 a PATH does not exist or is not a regular file, a
directory or "-" (the message names it and the reason); 5 the index cannot be
written (the message gives the system's reason); 6 an input changed while
it was read (it is named in a warning; the index was written); 8 inputs
could not be read and were left out (each is named in a warning; the index
was written with everything else).
)help";

// The rule about terms that look like options follows from Arguments. After INDEX, "-dog" stays a
// term because d is no short option here, whereas "-q" is taken as the flag wherever it stands
// before a "--". A new short option therefore takes terms away from queries: a flag d would claim
// "-d", and an option d with a value would claim "-dog" whole, with "og" as its value. Before
// INDEX, "-dog" is a usage error, as there is no positional yet. Codes 3, 6 and 8 are missing
// because they concern the inputs of build.
const std::string_view kQueryHelp = R"help(Usage: zelidx query [OPTIONS] INDEX QUERY...

Lists the documents of INDEX that match QUERY, in the order in which they
were indexed, one name a line (a line of a file as NAME:LINE). The
arguments after INDEX form the query, joined with spaces:

  cat dog            documents with both words ("cat AND dog" is the same)
  cat OR dog         documents with either word
  cat -dog           documents with cat and without dog ("cat NOT dog")
  (cat OR dog) -pet  parentheses group
  nat*               documents with a word that begins with nat
  "free software"    documents with the words one right after the other
  "free soft*"       a phrase may hold prefixes
  cat NEAR dog       documents with both words with at most 10 other words
                     between them, in either order
  cat NEAR/3 dog     the same with at most 3 words between them (0 to 1000)

Phrases and NEAR need an index built with --positions; a phrase never runs
from one document into the next. NEAR joins two words or prefixes and binds
tightest, then NOT, then AND, then OR: "a OR b c" means "a OR (b AND c)".
The operators count in capitals only, so that "or" is a word. Words are
folded like the indexed text: case and accents are ignored, and characters
other than letters and digits separate words ("e-mail" is "e mail"). A '-'
means NOT at the start of a term only. Inside quotes every word is a word
of the phrase: "to be or not to be" holds no operators.

A query may name at most 1024 words and prefixes, and they may stand for
at most 1024 words of the index, each prefix counting for every word that
begins with it; a term named more than once counts once.

Options (recognised anywhere; "--" ends them, and a term made of the
letters of short options, such as -q, must follow it or be written NOT q):
  -q, --quiet       print nothing: the exit code says whether a document
                    matches (0) or none does (7), for scripts
  -0, --null        end each name with a NUL byte rather than a newline,
                    for xargs -0 (not with --show)
  --count           print only the number of matching documents
  --limit N         list at most N documents
  --offset N        skip the first N matching documents
  --show            print under each document the lines that hold the
                    query's words, phrases and NEAR pairs (those not under
                    a NOT) as "  12: text", or for a document that is a
                    line the line itself; the file is read again, and a
                    file that changed since the build is not shown, nor
                    what was read from standard input
  --color WHEN      highlight those words with --show: auto (the default:
                    when the output is a terminal), always or never
  -h, --help        show this help

Exit codes: 0 success, also when no document matches unless --quiet; 1 a
failure of the system; 2 a bad command line or a bad query (the message
gives the position and what was expected there); 4 the index cannot be
read, is not a zelidx index, has another format version, is truncated or is
damaged; 5 the results cannot be written; 7 with --quiet, no document
matches.
)help";

// Postings and positions count different things: a word that occurs three times in one document is
// one posting but three positions. Bits per posting relate size to that count, so 1000 bytes for
// 4000 postings would be 2 bits each. The exit codes leave out those for inputs of build and for
// query --quiet. RunDemo ends with this command, giving it the index path as its single argument,
// so the usage line also describes that call.
const std::string_view kStatsHelp = R"help(Usage: zelidx stats INDEX

Describes INDEX: its documents, words and postings (pairs of a word and a
document that holds it), its size in bytes and in bits per posting, how
many of its sets are stored compressed and how many plain, its word
positions if it has them (how many, and their bytes and bits per
position), and its ten most frequent words. It reads every record and set of the index, so it
also checks all of it against its checksums.

Options:
  -h, --help        show this help

Exit codes: 0 success; 1 a failure of the system; 2 a bad command line;
4 the index cannot be read, is not a zelidx index, has another format
version, is truncated or is damaged; 5 the results cannot be written.
)help";

// RunDemo prints this before it checks for other arguments or looks for the collection, so the
// help works even where no sample folder exists. The exit codes refer to the other commands
// because RunDemo stops at the first one that does not succeed and returns its code; the temporary
// folder is removed on that path too, by the destructor of TemporaryFolder. A --data folder that
// is missing ends in an InputError before anything is built, and a temporary folder that cannot be
// made ends in an OutputError.
const std::string_view kDemoHelp = R"help(Usage: zelidx demo [--data DIR]

Indexes the sample collection (short texts in English, French, German and
Spanish, most in UTF-8 and a few in Windows-1252) into a temporary folder,
runs a few queries that show how case and accents are ignored, prefixes
and NOT, prints their results and the index's statistics, and removes the
folder again.

Options:
  --data DIR   the collection to index (default: the sample collection of
               the source tree)
  -h, --help   show this help

Exit codes: as for build, query and stats.
)help";
// clang-format on

}  // namespace zelidx
