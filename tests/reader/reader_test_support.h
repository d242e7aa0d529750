// Helpers of the reader's front-end tests: inputs from memory, temporary
// files, recorded reports and captured standard output.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "reader/reporter.h"
#include "reader/step_input.h"

namespace reader_test {

// An input from a byte string; records the largest block asked for.
class MemoryInput : public StepInputSource {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  int GetChar(int* c) override {
    *c = pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1;
    return *c;
  }
  int Read(char* buffer, int size) override {
    ++reads_;
    if (size > largestAsk_) largestAsk_ = size;
    size_t n = std::min(static_cast<size_t>(size), bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int LargestAsk() const { return largestAsk_; }
  int Reads() const { return reads_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  int largestAsk_ = 0;
  int reads_ = 0;
};

// One report as the host's callback saw it.
struct Report {
  std::string message;
  std::string text;
  int line;
};

// Installs a recording callback for its lifetime.
class ReportRecorder {
 public:
  ReportRecorder() {
    saved_ = KIVDXSDMStepUserFunc;
    current() = this;
    KIVDXSDMStepUserFunc = &ReportRecorder::Record;
  }
  ~ReportRecorder() {
    KIVDXSDMStepUserFunc = saved_;
    current() = nullptr;
  }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  const std::vector<Report>& Reports() const { return reports_; }
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const Report& r : reports_) m.push_back(r.message);
    return m;
  }
  void Clear() { reports_.clear(); }
  // Called after each report is recorded (from inside the read).
  void (*onReport)(const Report&) = nullptr;

 private:
  static ReportRecorder*& current() {
    static ReportRecorder* r = nullptr;
    return r;
  }
  static void Record(const char* message, const char* text, int line) {
    ReportRecorder* r = current();
    if (!r) return;
    r->reports_.push_back(Report{message ? message : "", text ? text : "", line});
    if (r->onReport) r->onReport(r->reports_.back());
  }
  KIVDXSDMStepUserFuncType saved_;
  std::vector<Report> reports_;
};

// Captures std::cout for its lifetime.
class CoutCapture {
 public:
  CoutCapture() : saved_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(saved_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::streambuf* saved_;
};

inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

inline std::string SyntaxErrorLine(int line) {
  return "\n ***** SYNTAX ERROR AT LINE " + std::to_string(line) + " IN STEP21 file ***** \n";
}

// A file in a private temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& contents, const std::string& name = "input.stp") {
    char dir[] = "/tmp/dxsdmstep_reader_XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    dir_ = dir;
    path_ = dir_ + "/" + name;
    Write(contents);
  }
  ~TempFile() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  void Write(const std::string& contents) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << contents;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// A minimal exchange file around a DATA section body and an optional
// ANCHOR section.
inline std::string StepFile(const std::string& data, const std::string& schema = "'S'",
                            const std::string& anchor = "") {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('d'),'2;1');\n"
         "FILE_NAME('n','2020-01-01T00:00:00',('a'),('o'),'p','s','z');\n"
         "FILE_SCHEMA((" +
         schema + "));\nENDSEC;\n" + anchor + "DATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
}

inline std::string CorpusDir() {
  const char* env = std::getenv("DXSDMSTEP_CORPUS");
#ifdef DXSDMSTEP_CORPUS
  if (!env) env = DXSDMSTEP_CORPUS;
#endif
  return env ? env : "";
}

}  // namespace reader_test
