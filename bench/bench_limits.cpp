// Time and peak memory of reads of the inputs that stress the reader most,
// at 1, 10 and 100 MB: neither may grow faster than the file. Each read runs
// in a child process of its own, so that its peak resident memory is its
// own; the figures are printed as a table with the growth from size to size.
//   usage: bench_limits [--sizes 1,10,100] [--case NAME]... [--keep DIR]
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

#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "reader/reporter.h"

namespace {

const char* const kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('HARDENING_SCHEMA'));\nENDSEC;\nDATA;\n";
const char* const kTrailer = "ENDSEC;\nEND-ISO-10303-21;\n";

// Writes an input of about `bytes` bytes to out.
using Generator = std::function<void(std::ofstream& out, size_t bytes)>;

struct Case {
  const char* name;
  const char* what;
  Generator generate;
};

void Repeat(std::ofstream& out, const std::string& piece, size_t bytes) {
  for (size_t n = 0; n < bytes; n += piece.size()) out << piece;
}

const Case kCases[] = {
    {"records", "ordinary records of every kind (the reference)",
     [](std::ofstream& out, size_t bytes) {
       size_t n = 0;
       for (int i = 1; n < bytes; ++i) {
         const std::string id = std::to_string(i);
         std::string r = "#" + id + "=EVERYTHING('e'," + id + ",2.5,.T.,.U.,'s',\"0F\",.BLUE.,LENGTH_MEASURE(1.5),#" +
                         std::to_string(i > 1 ? i - 1 : 1) + ",(#1),((1.,2.)),(1,$,3),(.RED.,$),(LABEL('x')));\n";
         out << r;
         n += r.size();
       }
     }},
    {"one_literal", "one string literal as long as the file",
     [](std::ofstream& out, size_t bytes) {
       out << "#1=ITEM('";
       Repeat(out, std::string(63, 'x') + "\n", bytes);
       out << "');\n";
     }},
    {"adjacent_literals", "9900 adjacent literals sharing the file (just below the parse stack)",
     [](std::ofstream& out, size_t bytes) {
       out << "#1=ITEM(";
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
       const std::string name(bytes / 3000 > 2 ? bytes / 3000 - 1 : 1, 'T');
       out << "#1=ITEM(";
       for (int i = 0; i < 3000; ++i) out << name << "(";
       out << "'x'" << std::string(3000, ')') << ");\n";
     }},
    {"deep_aggregates", "records with aggregates nested 3000 deep",
     [](std::ofstream& out, size_t bytes) {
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
         std::string r = "#" + std::to_string(i) + "=POINT('p',(1.,=,2.));\n";
         out << r;
         n += r.size();
       }
     }},
};

long reports = 0;
void Count(const char*, const char*, int) { ++reports; }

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
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string error;
    auto schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    if (!schema) _exit(100);
    KIVDXSDMStepUserFunc = &Count;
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
  close(fds[1]);
  Figures f;
  const ssize_t got = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (got != static_cast<ssize_t>(sizeof f)) f.code = -1;
  f.peakKb = usage.ru_maxrss;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizesMb = {1, 10, 100};
  std::vector<std::string> only;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizesMb.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) sizesMb.push_back(std::strtoul(p, nullptr, 10));
    } else if (a == "--case" && i + 1 < argc) {
      only.push_back(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_limits [--sizes 1,10,100] [--case NAME]... [--keep DIR]\n");
      return 2;
    }
  }
  setenv("DXSDMSTEP_MSG_PATH", DXSDMSTEP_DATA, 0);
  const std::string schemaPath = std::string(DXSDMSTEP_FIXTURES) + "/hardening/hardening.exp";
  std::string dir = keep;
  if (dir.empty()) {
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
        c.generate(out, mb << 20);
        out << kTrailer;
      }
      std::ifstream size(path, std::ios::binary | std::ios::ate);
      const size_t bytes = static_cast<size_t>(size.tellg());
      const Figures f = ReadInChild(path, schemaPath);
      if (keep.empty()) std::remove(path.c_str());
      const double peakMb = static_cast<double>(f.peakKb) / 1024.0;
      // Growth relative to the growth of the file: 1 is linear.
      char tGrow[16] = "-", mGrow[16] = "-";
      if (lastBytes) {
        const double fileGrowth = static_cast<double>(bytes) / static_cast<double>(lastBytes);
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
  if (keep.empty()) rmdir(dir.c_str());
  std::printf("\nt-grow, m-grow: growth of time and peak memory from the previous size, divided by the growth of the file "
              "(1 = linear).\n");
  if (worse) std::printf("%d case(s) grow faster than linearly at 100 MB\n", worse);
  return worse ? 1 : 0;
}
