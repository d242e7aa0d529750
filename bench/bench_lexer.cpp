// Throughput of the lexical analyser and the time of a header-only read on a
// big generated exchange file.
//
//   bench_lexer [--size MB] [--source FILE] [--runs N] [--keep]
//
// The file is made by repeating the DATA section of FILE (by default an
// AP214 part of the shared corpus) with its instance numbers shifted for
// every copy, so that references stay inside each copy; strings and
// comments are copied as they are. Without a source file, records of a few
// common kinds are generated instead.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/read_entry_points.h"
#include "reader/lexer.h"
#include "reader/step21_grammar.tab.h"
#include "reader/step_input.h"
#include "reader/step_read_context.h"

namespace {

std::string DefaultSource() {
  if (const char* corpus = std::getenv("DXSDMSTEP_CORPUS")) return std::string(corpus) + "/cad/ap214_part_11752.stp";
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../../shared/corpus/cad/ap214_part_11752.stp";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text of a DATA section body with every instance number outside
// strings and comments raised by offset; also gives the largest number.
std::string Renumber(const std::string& body, long offset, long* largest) {
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  size_t i = 0;
  const size_t n = body.size();
  while (i < n) {
    char c = body[i];
    if (c == '\'') {
      size_t j = i + 1;
      while (j < n && !(body[j] == '\'' && (j + 1 >= n || body[j + 1] != '\''))) j += body[j] == '\'' ? 2 : 1;
      out.append(body, i, j + 1 - i);
      i = j + 1;
    } else if (c == '/' && i + 1 < n && body[i + 1] == '*') {
      size_t j = body.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      out.append(body, i, j - i);
      i = j;
    } else if (c == '#' && i + 1 < n && body[i + 1] >= '0' && body[i + 1] <= '9') {
      size_t j = i + 1;
      long v = 0;
      while (j < n && body[j] >= '0' && body[j] <= '9') v = v * 10 + (body[j++] - '0');
      if (largest && v > *largest) *largest = v;
      out += '#';
      out += std::to_string(v + offset);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string SyntheticSection() {
  std::string s;
  for (int i = 1; i <= 2000; ++i) {
    s += "#" + std::to_string(4 * i) + "=CARTESIAN_POINT('',(" + std::to_string(i) + ".25,-3.5E-2," +
         std::to_string(i % 97) + ".));\n";
    s += "#" + std::to_string(4 * i + 1) + "=DIRECTION('',(0.,0.,1.));\n";
    s += "#" + std::to_string(4 * i + 2) + "=AXIS2_PLACEMENT_3D('',#" + std::to_string(4 * i) + ",#" +
         std::to_string(4 * i + 1) + ",$);\n";
    s += "#" + std::to_string(4 * i + 3) + "=PRODUCT('part " + std::to_string(i) + "','it''s',.T.,(#" +
         std::to_string(4 * i + 2) + "));\n";
  }
  return s;
}

// Writes the big file; returns its size in bytes.
size_t Generate(const std::string& source, const std::string& target, size_t targetBytes) {
  std::string text = Slurp(source);
  std::string head, body, tail;
  // The DATA section ends at the file's last "ENDSEC;".
  size_t data = text.find("DATA;");
  size_t end = text.rfind("ENDSEC;");
  if (data == std::string::npos || end == std::string::npos || end < data) {
    std::cerr << "source " << source << " not usable; generating records\n";
    head = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('generated'),'2;1');\n"
           "FILE_NAME('big','2020-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\n"
           "ENDSEC;\nDATA;\n";
    body = SyntheticSection();
    tail = "ENDSEC;\nEND-ISO-10303-21;\n";
  } else {
    head = text.substr(0, data + 5);
    body = text.substr(data + 5, end - data - 5);
    tail = text.substr(end);
  }
  long largest = 0;
  Renumber(body, 0, &largest);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << head;
  size_t written = head.size();
  for (long copy = 0; written + tail.size() < targetBytes; ++copy) {
    std::string part = Renumber(body, copy * (largest + 1), nullptr);
    out << part;
    written += part.size();
  }
  out << tail;
  return written + tail.size();
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One lexer pass over the file: every token requested, every value released.
double LexerPass(const std::string& path, long* tokens) {
  StepFileInput input;
  if (!input.Open(path.c_str())) return -1;
  theStepReadContext.inputSource = &input;
  RestartLexer();
  theStepReadContext.lineNumber = 0;
  bool hasValue[UNKNOWN_TOKEN + 1] = {};
  for (int code : {IDENTIFIER, DOUBLEconstant, INTEGERconstant, STRINGliteral, BINARYliteral, ENUMliteral,
                   ANCHORidentifier})
    hasValue[code] = true;
  long count = 0;
  auto start = std::chrono::steady_clock::now();
  for (int code; (code = NextToken()) != 0; ++count)
    if (hasValue[code]) StepTextFree(theStepReadContext.tokenValue);
  double s = Seconds(std::chrono::steady_clock::now() - start);
  theStepReadContext.inputSource = nullptr;
  *tokens = count;
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t sizeMB = 100;
  int runs = 3;
  bool keep = false;
  std::string source = DefaultSource();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) sizeMB = std::strtoul(argv[++i], nullptr, 10);
    else if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else {
      std::cerr << "usage: bench_lexer [--size MB] [--source FILE] [--runs N] [--keep]\n";
      return 2;
    }
  }

  char dir[] = "/tmp/bench_lexer_XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(dir) + "/big.stp";
  auto g0 = std::chrono::steady_clock::now();
  const size_t bytes = Generate(source, path, sizeMB << 20);
  std::printf("generated %s: %.1f MB in %.2f s (from %s)\n", path.c_str(), bytes / 1048576.0,
              Seconds(std::chrono::steady_clock::now() - g0), source.c_str());

  std::vector<double> lexTimes;
  long tokens = 0;
  for (int r = 0; r < runs; ++r) lexTimes.push_back(LexerPass(path, &tokens));
  const double lex = Median(lexTimes);
  std::printf("lexer:       %ld tokens, median %.3f s of %d runs, %.1f MB/s, %.1f M tokens/s\n", tokens, lex, runs,
              bytes / 1048576.0 / lex, tokens / lex / 1e6);

  std::vector<double> headerTimes;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(nullptr, path.c_str(), 0);
    headerTimes.push_back(Seconds(std::chrono::steady_clock::now() - t0));
    if (!es) {
      std::printf("header-only read failed\n");
      return 1;
    }
    delete es->Anchor();
    delete es;
  }
  std::printf("header-only: median %.3f ms of %d runs (two passes over the header, the data section unread)\n",
              Median(headerTimes) * 1e3, runs);

  if (keep) {
    std::printf("kept %s\n", path.c_str());
  } else {
    std::remove(path.c_str());
    rmdir(dir);
  }
  return 0;
}
