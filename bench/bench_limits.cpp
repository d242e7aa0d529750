// Time and peak memory of reads of the inputs that stress the reader most,
// at 1, 10 and 100 MB: neither may grow faster than the file. Each read runs
// in a child process of its own, so that its peak resident memory is its
// own; the figures are printed as a table with the growth from size to size.
// A second table does the same for schemas that grow or nest without bound
// (complex records adding entity combinations, EXPRESS chains and rings,
// deep supertype chains), at 1, 2 and 4 times the count of each case
// (times --scale).
//   usage: bench_limits [--sizes 1,10,100] [--scale F] [--case NAME]... [--keep DIR]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "reader/parameter_order.h"
#include "reader/reporter.h"

namespace {

// Shared by all inputs of the first table. The schema named here goes with the hardening.exp that
// main passes to each child.
const char* const kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('HARDENING_SCHEMA'));\nENDSEC;\nDATA;\n";
const char* const kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

// Writes an input of about `bytes` bytes to out.
using Generator = std::function<void(std::ofstream& out, size_t bytes)>;

// One row group of the first table. The generator writes the records alone; main puts the header
// and trailer around them.
struct Case {
  const char* name;
  const char* what;
  Generator generate;
};

// Writes whole pieces until at least bytes are out, so it overshoots by less than one piece. The
// piece must not be empty, or the loop would not end.
void Repeat(std::ofstream& out, const std::string& piece, size_t bytes) {
  for (size_t n = 0; n < bytes; n += piece.size()) out << piece;
}

const Case kCases[] = {
    {"records", "ordinary records of every kind (the reference)",
     [](std::ofstream& out, size_t bytes) {
       size_t n = 0;
       for (int i = 1; n < bytes; ++i) {
         const std::string id = std::to_string(i);
         // Each record refers to the one before it; the first has none and refers to itself, so no
         // reference dangles.
         std::string r = "#" + id + "=EVERYTHING('e'," + id + ",2.5,.T.,.U.,'s',\"0F\",.BLUE.,LENGTH_MEASURE(1.5),#" +
                         std::to_string(i > 1 ? i - 1 : 1) + ",(#1),((1.,2.)),(1,$,3),(.RED.,$),(LABEL('x')));\n";
         out << r;
         n += r.size();
       }
     }},
    {"one_literal", "one string literal as long as the file",
     [](std::ofstream& out, size_t bytes) {
       out << "#1=ITEM('";
       // The newline after each 63 characters makes pieces of 64 bytes: 1 MB is 16384 of them, all
       // inside the same literal.
       Repeat(out, std::string(63, 'x') + "\n", bytes);
       out << "');\n";
     }},
    {"adjacent_literals", "9900 adjacent literals sharing the file (just below the parse stack)",
     [](std::ofstream& out, size_t bytes) {
       out << "#1=ITEM(";
       // Two quotes and a space take 3 bytes of each literal's share. At 1 MB the share is 1048576
       // / 9900 = 105, so 102 letters are written; the floor of 1 keeps the subtraction from
       // wrapping for tiny sizes.
       const std::string piece = "'" + std::string(bytes / 9900 > 3 ? bytes / 9900 - 3 : 1, 'y') + "' ";
       for (int i = 0; i < 9900; ++i) out << piece;
       out << ");\n";
     }},
    {"escapes", "one literal made of \\S\\ escapes",
     [](std::ofstream& out, size_t bytes) {
       out << "#1=ITEM('";
       Repeat(out, "\\S\\a\\X\\41\\\\", bytes);
       out << "');\n";
     }},
    {"typed_path", "3000 nested typed parameters with names sharing the file",
     [](std::ofstream& out, size_t bytes) {
       // Depth is fixed and only the names grow. At 1 MB each level gets 1048576 / 3000 = 349
       // bytes, of which one is the opening parenthesis; the 3000 closing ones come on top.
       const std::string name(bytes / 3000 > 2 ? bytes / 3000 - 1 : 1, 'T');
       out << "#1=ITEM(";
       for (int i = 0; i < 3000; ++i) out << name << "(";
       out << "'x'" << std::string(3000, ')') << ");\n";
     }},
    {"deep_aggregates", "records with aggregates nested 3000 deep",
     [](std::ofstream& out, size_t bytes) {
       // One grid is 3000 + 2 + 3000 = 6002 bytes, so the size of the file sets the number of
       // records, about 170 at 1 MB, and not the depth.
       const std::string grid = std::string(3000, '(') + "1." + std::string(3000, ')');
       size_t n = 0;
       for (int i = 1; n < bytes; ++i) {
         std::string r = "#" + std::to_string(i) + "=EVERYTHING('n',1,2.,.T.,.T.,'s',\"0\",.RED.,$,$,()," + grid +
                         ",($,$,$),($,$),());\n";
         out << r;
         n += r.size();
       }
     }},
    {"warnings", "records that each raise a warning",
     [](std::ofstream& out, size_t bytes) {
       size_t n = 0;
       for (int i = 1; n < bytes; ++i) {
         std::string r = "#" + std::to_string(i) + "=ITEM(5);\n";
         out << r;
         n += r.size();
       }
     }},
    {"syntax_errors", "records whose parameters are malformed inside aggregates",
     [](std::ofstream& out, size_t bytes) {
       size_t n = 0;
       for (int i = 1; n < bytes; ++i) {
         // The stray = stands where the second coordinate would be, while the parentheses stay
         // balanced and the record still ends with its semicolon.
         std::string r = "#" + std::to_string(i) + "=POINT('p',(1.,=,2.));\n";
         out << r;
         n += r.size();
       }
     }},
};

// Counted in the child's own memory after the fork; the parent's copy stays 0, which is why the
// child sends its count back in Figures.
long reports = 0;
void Count(const char*, const char*, int) { ++reports; }

// Crosses the pipe as raw bytes, so it must stay trivially copyable: no strings or pointers. The
// child fills all but peakKb, which the parent takes from wait4. The code of -1 remains when no
// figures arrive.
struct Figures {
  double seconds = 0;
  long peakKb = 0;
  int code = -1;
  long reports = 0;
};

// Reads path in a child process: the read's time, the child's peak memory.
Figures ReadInChild(const std::string& path, const std::string& schemaPath) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  // Text still buffered here would be copied into the child and come out a second time when its
  // stdout is reopened.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string error;
    // Loaded before the clock starts, so the time is that of the read alone, while the peak memory
    // includes the schema.
    auto schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    // _exit rather than exit, so that the child runs none of the exit handlers and flushes none of
    // the buffers it got from the parent.
    if (!schema) _exit(100);
    KIVDXSDMStepUserFunc = &Count;
    // Keeps anything the reader prints out of the table; the figures travel by the pipe instead.
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    DXSdaiModel model("bench", schema.get());
    const auto start = std::chrono::steady_clock::now();
    Figures f;
    f.code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.reports = reports;
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(101);
    _exit(0);
  }
  // Must come before the read: while the parent holds a write end, a child that dies without
  // writing would leave the read waiting for good. With it closed, the read gives 0 bytes.
  close(fds[1]);
  Figures f;
  const ssize_t got = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest peak of
  // all children so far.
  wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof f)) f.code = -1;
  // Linux gives ru_maxrss in kilobytes; the tables divide by 1024 for MB.
  f.peakKb = usage.ru_maxrss;
  return f;
}

// --- schemas that grow or nest ---

// The EXPRESS text of a case at count n and, when the case reads one, the
// exchange file; each written to out.
struct SchemaCase {
  const char* name;
  const char* what;
  size_t count;  // at 1x
  std::function<void(std::ofstream& exp, size_t n)> schema;
  std::function<void(std::ofstream& stp, size_t n)> data;  // null: the load alone
  const char* entity = nullptr;  // the entity whose parameters `step21 schema --entity` lists, "" for the last
};

std::string Num(size_t i) { return std::to_string(i); }

// The caller writes the records and then kTrailer. The names passed are the upper-case spelling of
// those in the EXPRESS text.
void StepHeader(std::ofstream& out, const char* schema) {
  out << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('"
      << schema << "'));\nENDSEC;\nDATA;\n";
}

// Entities c0..c(k-1) for complex records naming ordered pairs of them: k
// is the least with k (k - 1) >= n.
size_t PairEntities(size_t n) {
  // Starts at 2, so k - 1 is at least 1 and the generator can divide by it. For n = 250000, 500 *
  // 499 = 249500 falls short and 501 * 500 = 250500 is enough, so k is 501.
  size_t k = 2;
  while (k * (k - 1) < n) ++k;
  return k;
}

const SchemaCase kSchemaCases[] = {
    {"complex_growth", "complex records, each a new entity combination", 250000,
     [](std::ofstream& out, size_t n) {
       out << "SCHEMA pairs;\n";
       for (size_t i = 0, k = PairEntities(n); i < k; ++i) out << "ENTITY c" << i << "; v" << i << " : INTEGER; END_ENTITY;\n";
       out << "END_SCHEMA;\n";
     },
     [](std::ofstream& out, size_t n) {
       StepHeader(out, "PAIRS");
       const size_t k = PairEntities(n);
       for (size_t r = 0; r < n; ++r) {
         // Goes through the ordered pairs without repeating one. The distance from a to b runs
         // from 1 to k - 1, so b is never a. With k = 501, record r = 0 gives C0 and C1, r = 499
         // gives C0 and C500, and r = 999 gives C1 and, wrapping round, C0.
         const size_t a = r / (k - 1), b = (a + 1 + r % (k - 1)) % k;
         out << '#' << r + 1 << "=(C" << a << '(' << r << ")C" << b << "(1));\n";
       }
       out << kTrailer;
     }},
    {"type_chain", "TYPE t_i = t_{i-1}", 100000,
     [](std::ofstream& out, size_t n) {
       out << "SCHEMA g;\nTYPE t0 = INTEGER; END_TYPE;\n";
       for (size_t i = 1; i < n; ++i) out << "TYPE t" << i << " = t" << i - 1 << "; END_TYPE;\n";
       // The attribute has the last type, so getting from it to INTEGER takes all n links.
       out << "ENTITY holder; v : t" << n - 1 << "; END_ENTITY;\nEND_SCHEMA;\n";
     },
     [](std::ofstream& out, size_t) {
       StepHeader(out, "G");
       out << "#1=HOLDER(5);\n" << kTrailer;
     }},
    {"based_on_chain", "EXTENSIBLE SELECT BASED_ON the one before", 35000,
     [](std::ofstream& out, size_t n) {
       out << "SCHEMA g;\nENTITY a; END_ENTITY;\nENTITY b; END_ENTITY;\nTYPE s0 = EXTENSIBLE SELECT (a); END_TYPE;\n";
       // Stops one short of n because the last type is written separately: s0, then s1 to s(n-2),
       // then s(n-1), which adds b. With n = 4 the loop writes s1 and s2.
       for (size_t i = 1; i + 1 < n; ++i) out << "TYPE s" << i << " = EXTENSIBLE SELECT BASED_ON s" << i - 1 << "; END_TYPE;\n";
       out << "TYPE s" << n - 1 << " = SELECT BASED_ON s" << n - 2 << " WITH (b); END_TYPE;\nEND_SCHEMA;\n";
     },
     nullptr},
    {"big_select", "a SELECT of n entities", 300000,
     [](std::ofstream& out, size_t n) {
       out << "SCHEMA g;\n";
       for (size_t i = 0; i < n; ++i) out << "ENTITY e" << i << "; END_ENTITY;\n";
       out << "TYPE all_of_them = SELECT (";
       for (size_t i = 0; i < n; ++i) out << (i ? "," : "") << 'e' << i;
       out << "); END_TYPE;\nEND_SCHEMA;\n";
     },
     nullptr},
    {"use_from_chain", "n schemas, each USE FROM the one before", 8000,
     [](std::ofstream& out, size_t n) {
       out << "SCHEMA s0; ENTITY e0; END_ENTITY; END_SCHEMA;\n";
       for (size_t i = 1; i < n; ++i)
         out << "SCHEMA s" << i << "; USE FROM s" << i - 1 << "; ENTITY e" << i << "; END_ENTITY; END_SCHEMA;\n";
     },
     nullptr},
    {"use_from_ring", "n schemas in a ring of USE FROM", 8000,
     [](std::ofstream& out, size_t n) {
       // top stands outside the ring and enters it at s0, so the first schema of the file is not
       // itself part of the cycle.
       out << "SCHEMA top; USE FROM s0; END_SCHEMA;\n";
       for (size_t i = 0; i < n; ++i)
         out << "SCHEMA s" << i << "; USE FROM s" << (i + 1) % n << "; ENTITY e" << i << "; END_ENTITY; END_SCHEMA;\n";
     },
     nullptr},
    {"subtype_chain", "SUBTYPE OF chain n deep, one instance of the last entity", 150000,
     [](std::ofstream& out, size_t n) {
       out << "SCHEMA deep;\nENTITY e0; a0 : INTEGER; END_ENTITY;\n";
       // Only e0 has an attribute, so the single 42 in the data belongs to an entity n - 1 levels
       // above the instance's own.
       for (size_t i = 1; i < n; ++i) out << "ENTITY e" << i << " SUBTYPE OF (e" << i - 1 << "); END_ENTITY;\n";
       out << "END_SCHEMA;\n";
     },
     [](std::ofstream& out, size_t n) {
       StepHeader(out, "DEEP");
       out << "#1=E" << n - 1 << "(42);\n" << kTrailer;
     },
     ""},
};

// Sent through the pipe in the same way as Figures, and bound by the same rule of trivially
// copyable members.
struct SchemaFigures {
  double seconds = 0;
  long peakKb = 0;
  int code = -1;  // the read's code; 0 for a load alone that succeeded, 99 for a load that failed
  long parameters = -1;
};

// Loads the schema and, when there is one, reads the file, writes the model
// and lists the entity's parameters, all in a child process.
SchemaFigures SchemaInChild(const SchemaCase& c, const std::string& exp, const std::string& stp, size_t n) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    KIVDXSDMStepUserFunc = &Count;
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    SchemaFigures f;
    // Unlike ReadInChild, the clock starts before the schema is loaded, since the load is part of
    // what these cases stress.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    auto schema = KIVLoadExpressSchemaFile(exp.c_str(), &error);
    if (!schema) {
      f.code = 99;
    } else if (c.data) {
      // The model lives only in this block and is destroyed before the clock stops, so its
      // teardown is timed. The schema outlives it, and _exit then skips the schema's own
      // destructor.
      DXSdaiModel model("bench", schema.get());
      f.code = ReadDXSDMStepFile(&model, KIVUnicodeString(stp.c_str()), 0);
      // Discarding the output keeps the speed of a disk out of the figures.
      std::ofstream sink("/dev/null");
      DXSDMStepExchangeStructure written(&model);
      written.ExchangeStructure()->WriteHeaderInstances(sink);
    } else {
      f.code = 0;
    }
    if (schema && c.entity) {
      // An empty name picks the last entity at the current count: E149999 when n is 150000. A null
      // one skips the listing.
      const std::string name = *c.entity ? std::string(c.entity) : "E" + Num(n - 1);
      if (DXSdaiEntity* e = schema->EntityDefinition(name.c_str())) {
        KIVListPtrDXSdaiAttr parameters;
        KIVListPtrDXSdaiEntity visited;
        CollectAttributes(e, &parameters, &visited);
        f.parameters = parameters.Size() + static_cast<long>(KIVDerivedRedeclarations(*schema).size());
      }
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(101);
    _exit(0);
  }
  close(fds[1]);
  SchemaFigures f;
  // One read is enough, as a block this small goes through a pipe in one piece. Anything shorter
  // means the child ended early, and the code below becomes -1.
  const ssize_t got = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof f)) f.code = -1;
  f.peakKb = usage.ru_maxrss;
  return f;
}

// Prints the second table; the count of worse-than-linear steps at 4x.
int RunSchemaCases(const std::vector<std::string>& only, double scale, const std::string& dir, bool keep) {
  std::printf("\n%-16s %9s %10s %5s %9s %9s %7s %7s\n", "case", "count", "bytes", "code", "seconds", "peak MB",
              "t-grow", "m-grow");
  int worse = 0;
  for (const SchemaCase& c : kSchemaCases) {
    // Names must match exactly, and no names means every case. The same list filters the first
    // table, so a name from there leaves only the heading here.
    if (!only.empty()) {
      bool wanted = false;
      for (const std::string& o : only) wanted |= o == c.name;
      if (!wanted) continue;
    }
    // Reset for each case; a lastCount of 0 marks its first row, which has nothing to compare with
    // and prints dashes.
    double lastSeconds = 0, lastPeak = 0;
    size_t lastCount = 0;
    for (const size_t times : {1, 2, 4}) {
      const size_t n = static_cast<size_t>(static_cast<double>(c.count * times) * scale);
      // The generators subtract up to 2 from n, which would wrap for smaller counts. A skipped
      // count leaves lastCount alone, so growth is measured from the last count that ran.
      if (n < 3) continue;
      const std::string base = dir + "/" + c.name + "_" + Num(times);
      const std::string exp = base + ".exp", stp = base + ".stp";
      size_t bytes = 0;
      {
        // The inner scope closes the stream, and so flushes the file, before a child opens it.
        std::ofstream out(exp, std::ios::binary | std::ios::trunc);
        c.schema(out, n);
        bytes += static_cast<size_t>(out.tellp());
      }
      if (c.data) {
        std::ofstream out(stp, std::ios::binary | std::ios::trunc);
        c.data(out, n);
        bytes += static_cast<size_t>(out.tellp());
      }
      // The best of three: the growth between sizes is what counts, and one
      // slow run on a shared machine would mask it.
      SchemaFigures f = SchemaInChild(c, exp, stp, n);
      for (int run = 1; run < 3; ++run) {
        const SchemaFigures again = SchemaInChild(c, exp, stp, n);
        // Time and peak memory are taken together from the fastest run, not each at its own best.
        if (again.seconds < f.seconds) f = again;
      }
      if (!keep) {
        std::remove(exp.c_str());
        // For a case without data there is no such file, and the failed removal is ignored.
        std::remove(stp.c_str());
      }
      const double peakMb = static_cast<double>(f.peakKb) / 1024.0;
      char tGrow[16] = "-", mGrow[16] = "-";
      if (lastCount) {
        const double growth = static_cast<double>(n) / static_cast<double>(lastCount);
        // From 0.5 s to 1.1 s while the count doubles is 2.2 / 2 = 1.10. Quadratic time would give
        // 4 / 2 = 2.
        const double t = (f.seconds / lastSeconds) / growth, m = (peakMb / lastPeak) / growth;
        std::snprintf(tGrow, sizeof tGrow, "%.2f", t);
        std::snprintf(mGrow, sizeof mGrow, "%.2f", m);
        // Just the step to 4x is judged, and a case counts once even when both time and memory
        // exceed the limit.
        if (times == 4 && (t > 1.6 || m > 1.6)) ++worse;
      }
      std::printf("%-16s %9zu %10zu %5d %9.3f %9.1f %7s %7s\n", c.name, n, bytes, f.code, f.seconds, peakMb, tGrow,
                  mGrow);
      std::fflush(stdout);
      lastSeconds = f.seconds;
      lastPeak = peakMb;
      lastCount = n;
    }
  }
  std::printf("\nseconds: load, read, write and parameter list together, best of three runs; t-grow, m-grow: growth from the previous "
              "count, divided by the growth of the count (1 = linear).\n");
  return worse;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizesMb = {1, 10, 100};
  std::vector<std::string> only;
  std::string keep;
  double scale = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      // The list replaces the default sizes. strtok cuts the argument in place, which is allowed
      // since argv strings are writable.
      sizesMb.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) sizesMb.push_back(std::strtoul(p, nullptr, 10));
    } else if (a == "--case" && i + 1 < argc) {
      only.push_back(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      // Serves as both folder and flag: when it is set, the inputs stay. The folder must exist, as
      // opening a stream does not create one.
      keep = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::strtod(argv[++i], nullptr);
    } else {
      std::fprintf(stderr, "usage: bench_limits [--sizes 1,10,100] [--scale F] [--case NAME]... [--keep DIR]\n");
      return 2;
    }
  }
  // The last argument of 0 lets a value already in the environment win. Set before the first fork
  // so that the children inherit it.
  setenv("DXSDMSTEP_MSG_PATH", DXSDMSTEP_DATA, 0);
  const std::string schemaPath = std::string(DXSDMSTEP_FIXTURES) + "/hardening/hardening.exp";
  std::string dir = keep;
  if (dir.empty()) {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/dxsdmstep_bench_limits_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
  }

  std::printf("%-18s %7s %9s %5s %8s %9s %9s %7s %7s\n", "case", "MB", "bytes", "code", "reports", "seconds",
              "peak MB", "t-grow", "m-grow");
  int worse = 0;
  for (const Case& c : kCases) {
    if (!only.empty()) {
      bool wanted = false;
      for (const std::string& o : only) wanted |= o == c.name;
      if (!wanted) continue;
    }
    double lastSeconds = 0, lastPeak = 0;
    size_t lastBytes = 0;
    for (size_t mb : sizesMb) {
      const std::string path = dir + "/" + c.name + "_" + std::to_string(mb) + ".stp";
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << kHeader;
        // The shift makes MiB, and the header, trailer and overshoot come on top; growth is
        // therefore worked out from the real size read back below.
        c.generate(out, mb << 20);
        out << kTrailer;
      }
      // ios::ate opens the file at its end, so tellg is its size.
      std::ifstream size(path, std::ios::binary | std::ios::ate);
      const size_t bytes = static_cast<size_t>(size.tellg());
      const Figures f = ReadInChild(path, schemaPath);
      if (keep.empty()) std::remove(path.c_str());
      const double peakMb = static_cast<double>(f.peakKb) / 1024.0;
      // Growth relative to the growth of the file: 1 is linear.
      char tGrow[16] = "-", mGrow[16] = "-";
      if (lastBytes) {
        const double fileGrowth = static_cast<double>(bytes) / static_cast<double>(lastBytes);
        // From 10 to 100 MB the file grows about tenfold: 0.4 s to 4.8 s is 12 / 10 = 1.20, while
        // quadratic time would come out near 10.
        const double t = (f.seconds / lastSeconds) / fileGrowth, m = (peakMb / lastPeak) / fileGrowth;
        std::snprintf(tGrow, sizeof tGrow, "%.2f", t);
        std::snprintf(mGrow, sizeof mGrow, "%.2f", m);
        // Small sizes are dominated by fixed costs; growth well above the
        // file's at the larger step is what counts.
        if (mb >= 100 && (t > 1.6 || m > 1.6)) ++worse;
      }
      std::printf("%-18s %7zu %9zu %5d %8ld %9.3f %9.1f %7s %7s\n", c.name, mb, bytes, f.code, f.reports, f.seconds,
                  peakMb, tGrow, mGrow);
      std::fflush(stdout);
      lastSeconds = f.seconds;
      lastPeak = peakMb;
      lastBytes = bytes;
    }
  }
  std::printf("\nt-grow, m-grow: growth of time and peak memory from the previous size, divided by the growth of the file "
              "(1 = linear).\n");
  if (worse) std::printf("%d case(s) grow faster than linearly at 100 MB\n", worse);
  const int schemaWorse = RunSchemaCases(only, scale, dir, !keep.empty());
  if (schemaWorse) std::printf("%d schema case(s) grow faster than linearly at 4x\n", schemaWorse);
  // rmdir removes only an empty folder, which holds because each input is deleted after its last
  // use.
  if (keep.empty()) rmdir(dir.c_str());
  // Growth in either table makes the exit status 1, so a script can use the run as a check; 2 is
  // kept for wrong usage.
  return worse || schemaWorse ? 1 : 0;
}
