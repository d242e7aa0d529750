// Loads the largest EXPRESS schema of the corpus (or the file given as the
// first argument) several times and prints the time of one load, and of one
// full parse of the same file into a resolved syntax tree (every algorithm,
// rule and expression).
//
//   bench_express_load [file.exp] [rounds]
//
// The corpus folder is taken from DXSDMSTEP_CORPUS, else from beside the
// source tree.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "express/front_end.h"
#include "platform/sdai/express_loader.h"

namespace {

// An empty DXSDMSTEP_CORPUS counts as unset. The fallback goes two folders up from this source
// file's own folder, and when __FILE__ has no slash it starts at the current folder.
std::string DefaultCorpus() {
  if (const char* env = std::getenv("DXSDMSTEP_CORPUS"); env && *env) return env;
  std::string here = __FILE__;
  const size_t slash = here.rfind('/');
  here = slash == std::string::npos ? "." : here.substr(0, slash);
  return here + "/../../shared/corpus";
}

// Gives -1 when stat fails, a value below any real size, so a caller can tell that from an empty
// file.
long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Scans one folder, without descending, and gives back the full path of the winner, or an empty
// string when the folder does not open or holds no match. Of equal sizes the first one listed
// stays.
std::string LargestSchema(const std::string& dir) {
  std::string best;
  long long bestSize = -1;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      // The length test comes first so that size() - 4 cannot wrap; it also drops a file named
      // just ".exp".
      if (n.size() < 5 || n.compare(n.size() - 4, 4, ".exp") != 0) continue;
      const long long size = FileSize(dir + "/" + n);
      if (size > bestSize) {
        bestSize = size;
        best = dir + "/" + n;
      }
    }
    closedir(d);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : LargestSchema(DefaultCorpus() + "/schemas");
  // atoi gives 0 for text that is no number; the floor of 1 keeps the means below from dividing by
  // zero.
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  if (path.empty()) {
    std::fprintf(stderr, "bench_express_load: no schema found (set DXSDMSTEP_CORPUS or name a file)\n");
    return 2;
  }
  double best = 1e300, total = 0;
  int entities = 0, types = 0;
  for (int i = 0; i < rounds; ++i) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
    // Taken before the result is checked. The schema is destroyed at the end of the round, so its
    // teardown is not timed.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!schema) {
      std::fprintf(stderr, "bench_express_load: %s\n", error.c_str());
      return 1;
    }
    entities = schema->Entities().Size();
    types = schema->DefinedTypes().Size();
    best = std::min(best, ms);
    total += ms;
  }
  double parseBest = 1e300, parseTotal = 0;
  size_t nodes = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const express::ParseResult parsed = express::ParseSchemaFile(path.c_str());
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!parsed.ok()) {
      std::fprintf(stderr, "bench_express_load: %s\n", parsed.FirstError().c_str());
      return 1;
    }
    nodes = parsed.tree->exprs.size() + parsed.tree->stmts.size();
    parseBest = std::min(parseBest, ms);
    parseTotal += ms;
  }
  // Millions of bytes, not MiB: 3 MB loaded in 60 ms prints as 3 / 0.06 = 50 MB/s.
  const double mb = static_cast<double>(FileSize(path)) / 1e6;
  std::printf("bench_express_load: %s (%.2f MB, %d entities, %d types)\n", path.c_str(), mb, entities, types);
  std::printf("  load: best %.1f ms, mean %.1f ms over %d rounds (%.0f MB/s at best)\n", best, total / rounds, rounds,
              mb / (best / 1000.0));
  std::printf("  full parse and resolution: best %.1f ms, mean %.1f ms over %d rounds (%.0f MB/s at best, %zu expression and statement nodes)\n",
              parseBest, parseTotal / rounds, rounds, mb / (parseBest / 1000.0), nodes);
  return 0;
}
