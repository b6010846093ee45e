// SPDX-License-Identifier: MIT
// Phrase and NEAR queries, warm: one open zelidx index with positions and
// one open SQLite database with an FTS5 table of detail=full, each query
// evaluated and the names of its documents listed, again and again.
//
//   ZELIDX_INDEX=WORK/positions.zelidx ZELIDX_FTS5=WORK/fts5-full.db
//   build/bench/bench/zelidx_phrase_bench   (both variables set for it)
//
// bench/zelidx/phrases.sh makes both files in WORK. The queries of words
// (the benchmarks named words_*) need no positions, and run the same way
// on the index and the FTS5 table of detail=none that bench/zelidx/compare.sh
// makes:
//
//   ZELIDX_INDEX=WORK/doc.zelidx ZELIDX_FTS5=WORK/fts5-none.db
//   build/bench/bench/zelidx_phrase_bench --benchmark_filter=words
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "zelidx/index_reader.h"
#include "zelidx/query_evaluator.h"
#include "zelidx/query_parser.h"

namespace {

// A query in zelidx's syntax and in FTS5's.
struct Query {
  const char* ours;
  const char* theirs;
};

const Query kFreeSoftwareFoundation{"\"free software foundation\"", "\"free software foundation\""};
const Query kGnuGeneralPublicLicense{"\"gnu general public license\"",
                                     "\"gnu general public license\""};
const Query kCopyrightHolders{"\"copyright holders\"", "\"copyright holders\""};
const Query kAsIs{"\"as is\"", "\"as is\""};
const Query kCopyrightNearWarranty{"copyright NEAR/5 warranty", "NEAR(copyright warranty, 5)"};

const Query kLicense{"license", "license"};
const Query kCopyrightWarranty{"copyright warranty", "copyright warranty"};
const Query kFreeSoftwareFoundationWords{"free software foundation", "free software foundation"};
const Query kCompressPrefix{"compress*", "compress*"};
const Query kCopyrightNotWarranty{"copyright -warranty", "copyright NOT warranty"};

const char* PathFrom(const char* variable, benchmark::State& state) {
  const char* path = std::getenv(variable);
  if (path == nullptr) state.SkipWithError((std::string("set ") + variable).c_str());
  return path;
}

void Zelidx(benchmark::State& state, const Query& query) {
  const char* path = PathFrom("ZELIDX_INDEX", state);
  if (path == nullptr) return;
  // A reader that answers query after query keeps the frames it reads, as
  // SQLite keeps the pages it reads in its page cache (2 MB by default:
  // about 64 frames), and the names of the files it lists (every block of
  // the corpus's 6234 files, 32 to a block).
  zelidx::ReaderOptions options;
  options.keptFrames = 64;
  options.keptNameBlocks = 256;
  zelidx::IndexReader index(path, options);
  const zelidx::QueryNode parsed = zelidx::ParseQuery(query.ours);
  std::string names;
  std::int64_t documents = 0;
  for (auto _ : state) {
    names.clear();
    const zel::TDynamicBitset found = zelidx::EvaluateQuery(parsed, index);
    documents = 0;
    for (std::int32_t d = found.nextbitset(0); d != -1; d = found.nextbitset(d + 1), ++documents) {
      index.AppendDocumentName(d, names);
      names += '\n';
    }
    benchmark::DoNotOptimize(names.data());
  }
  state.counters["documents"] = static_cast<double>(documents);
}

void Fts5(benchmark::State& state, const Query& query) {
  const char* path = PathFrom("ZELIDX_FTS5", state);
  if (path == nullptr) return;
  sqlite3* database = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path, &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(database,
                         "SELECT names.name FROM docs JOIN names ON names.rowid = docs.rowid "
                         "WHERE docs MATCH ?1",
                         -1, &statement, nullptr) != SQLITE_OK) {
    state.SkipWithError(sqlite3_errmsg(database));
    sqlite3_close(database);
    return;
  }
  std::string names;
  std::int64_t documents = 0;
  for (auto _ : state) {
    names.clear();
    documents = 0;
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, query.theirs, -1, SQLITE_STATIC);
    for (; sqlite3_step(statement) == SQLITE_ROW; ++documents) {
      names += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      names += '\n';
    }
    benchmark::DoNotOptimize(names.data());
  }
  state.counters["documents"] = static_cast<double>(documents);
  sqlite3_finalize(statement);
  sqlite3_close(database);
}

BENCHMARK_CAPTURE(Zelidx, free_software_foundation, kFreeSoftwareFoundation);
BENCHMARK_CAPTURE(Fts5, free_software_foundation, kFreeSoftwareFoundation);
BENCHMARK_CAPTURE(Zelidx, gnu_general_public_license, kGnuGeneralPublicLicense);
BENCHMARK_CAPTURE(Fts5, gnu_general_public_license, kGnuGeneralPublicLicense);
BENCHMARK_CAPTURE(Zelidx, copyright_holders, kCopyrightHolders);
BENCHMARK_CAPTURE(Fts5, copyright_holders, kCopyrightHolders);
BENCHMARK_CAPTURE(Zelidx, as_is, kAsIs);
BENCHMARK_CAPTURE(Fts5, as_is, kAsIs);
BENCHMARK_CAPTURE(Zelidx, copyright_near_warranty, kCopyrightNearWarranty);
BENCHMARK_CAPTURE(Fts5, copyright_near_warranty, kCopyrightNearWarranty);
BENCHMARK_CAPTURE(Zelidx, words_license, kLicense);
BENCHMARK_CAPTURE(Fts5, words_license, kLicense);
BENCHMARK_CAPTURE(Zelidx, words_copyright_warranty, kCopyrightWarranty);
BENCHMARK_CAPTURE(Fts5, words_copyright_warranty, kCopyrightWarranty);
BENCHMARK_CAPTURE(Zelidx, words_free_software_foundation, kFreeSoftwareFoundationWords);
BENCHMARK_CAPTURE(Fts5, words_free_software_foundation, kFreeSoftwareFoundationWords);
BENCHMARK_CAPTURE(Zelidx, words_compress_prefix, kCompressPrefix);
BENCHMARK_CAPTURE(Fts5, words_compress_prefix, kCompressPrefix);
BENCHMARK_CAPTURE(Zelidx, words_copyright_not_warranty, kCopyrightNotWarranty);
BENCHMARK_CAPTURE(Fts5, words_copyright_not_warranty, kCopyrightNotWarranty);

}  // namespace
