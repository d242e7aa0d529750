// Helpers of the hardening tests: the schema with every kind of type, inputs
// written to a private temporary folder, counted reports, silenced standard
// output, and the time and peak memory of a piece of work.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/exchange_structure.h"
#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/lexer.h"
#include "reader/reporter.h"

namespace hardening {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

inline std::string FixturePath(const std::string& name) {
  return std::string(DXSDMSTEP_FIXTURES) + "/hardening/" + name;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The schema of the fixtures, loaded once; reads may add complex entities
// to it, which is what a host's schema goes through too.
inline DXSdaiSchema* Schema() {
  static DXSdaiSchema* schema = [] {
    // The message catalog, also when the program runs outside ctest.
    setenv("DXSDMSTEP_MSG_PATH", DXSDMSTEP_DATA, 0);
    std::string error;
    auto s = KIVLoadExpressSchemaFile(FixturePath("hardening.exp").c_str(), &error);
    if (!s) {
      std::fprintf(stderr, "hardening.exp: %s\n", error.c_str());
      std::abort();
    }
    return s.release();
  }();
  return schema;
}

// A private folder under the temporary directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    // Memory-backed storage when there is some: the damaged-input tests
    // write tens of thousands of small files.
    const char* base = std::getenv("TMPDIR");
    std::string dir = base && *base ? base : "/tmp";
    if (!base && access("/dev/shm", W_OK) == 0) dir = "/dev/shm";
    std::string pattern = dir + "/dxsdmstep_hardening_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) std::abort();
    path_ = name.data();
  }
  ~TempDir() {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes bytes to the file name in this folder and gives its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = path_ + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Remember(path);
    return path;
  }
  // A path in this folder that is removed with it (for files made elsewhere).
  std::string PathOf(const std::string& name) {
    const std::string path = path_ + "/" + name;
    Remember(path);
    return path;
  }

 private:
  void Remember(const std::string& path) {
    for (const std::string& f : files_)
      if (f == path) return;
    files_.push_back(path);
  }
  std::string path_;
  std::vector<std::string> files_;
};

// What the reports of a read said: counts per kind and the messages seen.
struct ReportCounts {
  long total = 0;
  long lexerFatal = 0;
  std::vector<std::string> firstMessages;  // the first few, for failure output
};

// Counts every report delivered while it lives (the callback is global).
class CountingReports {
 public:
  CountingReports() : saved_(KIVDXSDMStepUserFunc) {
    current() = this;
    KIVDXSDMStepUserFunc = &CountingReports::Count;
  }
  ~CountingReports() {
    KIVDXSDMStepUserFunc = saved_;
    current() = nullptr;
  }
  CountingReports(const CountingReports&) = delete;
  CountingReports& operator=(const CountingReports&) = delete;

  ReportCounts Take() {
    ReportCounts c = counts_;
    counts_ = ReportCounts();
    return c;
  }
  // Runs inside the read, after each report was counted.
  void (*onReport)(const char* message) = nullptr;

 private:
  static CountingReports*& current() {
    static CountingReports* c = nullptr;
    return c;
  }
  static void Count(const char* message, const char*, int) {
    CountingReports* c = current();
    if (!c) return;
    ++c->counts_.total;
    if (message && std::strstr(message, "lexer fatal")) ++c->counts_.lexerFatal;
    if (c->counts_.firstMessages.size() < 4) c->counts_.firstMessages.push_back(message ? message : "");
    if (c->onReport) c->onReport(message);
  }
  KIVDXSDMStepUserFuncType saved_;
  ReportCounts counts_;
};

// Sends std::cout (syntax-error lines, complex-entity banners) nowhere.
class SilentCout {
 public:
  SilentCout() : saved_(std::cout.rdbuf(&null_)) {}
  ~SilentCout() { std::cout.rdbuf(saved_); }
  SilentCout(const SilentCout&) = delete;
  SilentCout& operator=(const SilentCout&) = delete;

 private:
  struct NullBuf : std::streambuf {
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  };
  NullBuf null_;
  std::streambuf* saved_;
};

// Also counts what went to std::cout.
class CountingCout {
 public:
  CountingCout() : saved_(std::cout.rdbuf(&buf_)) {}
  ~CountingCout() { std::cout.rdbuf(saved_); }
  CountingCout(const CountingCout&) = delete;
  CountingCout& operator=(const CountingCout&) = delete;
  // Syntax-error lines written so far.
  long SyntaxErrorLines() const { return buf_.syntaxLines; }

 private:
  struct Buf : std::streambuf {
    std::string window;
    long syntaxLines = 0;
    int overflow(int c) override {
      if (c != EOF) Feed(static_cast<char>(c));
      return c == EOF ? 0 : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      for (std::streamsize i = 0; i < n; ++i) Feed(s[i]);
      return n;
    }
    void Feed(char c) {
      static const std::string key = "SYNTAX ERROR AT LINE";
      window.push_back(c);
      if (window.size() > key.size()) window.erase(0, window.size() - key.size());
      if (window == key) ++syntaxLines;
    }
  };
  Buf buf_;
  std::streambuf* saved_;
};

// Peak resident memory of the process in kB; Reset() starts a new peak
// (Linux: writing 5 to clear_refs resets the high-water mark).
inline long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
inline void ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}
inline long CurrentRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Wall time and peak memory above the memory in use at the start.
class Measure {
 public:
  Measure() : start_(std::chrono::steady_clock::now()) {
    ResetPeakRss();
    base_ = CurrentRssKb();
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  double PeakMb() const { return static_cast<double>(PeakRssKb() - base_) / 1024.0; }

 private:
  std::chrono::steady_clock::time_point start_;
  long base_ = 0;
};

// The outcome of one read.
struct ReadOutcome {
  int code = -1;
  ReportCounts reports;
  size_t instances = 0;
  size_t textsLeft = 0;
};

// Reads path with ReadDXSDMStepFile (data only) into a new model.
inline ReadOutcome ReadData(const std::string& path, CountingReports& reports) {
  ReadOutcome o;
  DXSdaiModel model("hardening", Schema());
  o.code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  o.reports = reports.Take();
  o.instances = static_cast<size_t>(model.Contents()->InstanceCount());
  o.textsLeft = StepTextLiveCount();
  return o;
}

// Reads path with ReadAllDXSDMStepFile (header and data) into a new model.
// That entry point gives no code: 0 stands for a structure handed back, -1
// for none.
inline ReadOutcome ReadAll(const std::string& path, CountingReports& reports) {
  ReadOutcome o;
  DXSdaiModel model("hardening", Schema());
  DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  o.code = es ? 0 : -1;
  if (es) {
    delete es->Anchor();
    delete es;
  }
  o.reports = reports.Take();
  o.instances = static_cast<size_t>(model.Contents()->InstanceCount());
  o.textsLeft = StepTextLiveCount();
  return o;
}

// The data section of model as the writer puts it out (the header holds a
// time stamp).
inline std::string DataSection(DXSdaiModel* model) {
  DXSDMStepExchangeStructure es(model);
  std::ostringstream os;
  es.ExchangeStructure()->WriteHeaderInstances(os);
  const std::string text = os.str();
  const size_t data = text.find("\nDATA;\n");
  return data == std::string::npos ? text : text.substr(data);
}

}  // namespace hardening
