// Reads and writes from several threads, and reads started from inside the
// report callback of a running read. The runtime's guard serialises whole
// reads and writes; a read on a thread that is already reading fails at once
// with code 3 and leaves the running read as it was.
#include <atomic>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "hardening/hardening_support.h"

namespace hardening {
namespace {

const char* const kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('HARDENING_SCHEMA'));\nENDSEC;\nDATA;\n";

// File k: points, references forward and back, complex records, and k * 7
// records that each raise a warning, so that every file has its own reports.
std::string MakeFile(int k, int records) {
  std::string s = kHeader;
  for (int i = 1; i <= records; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0: s += "#" + n + "=POINT('f" + std::to_string(k) + "p" + n + "',(" + n + ".," + std::to_string(k) + ".));\n"; break;
      case 1: s += "#" + n + "=EVERYTHING('e',"  + n + ",2.5,.T.,.U.,'s',\"0F\",.BLUE.,LENGTH_MEASURE(1.5),#" +
                   std::to_string(i % records + 1) + ",(#" + std::to_string(i > 1 ? i - 1 : 1) +
                   "),((1.,2.)),(1,$,3),(.RED.,$),(LABEL('x')));\n"; break;
      case 2: s += "#" + n + "=(ITEM('c" + n + "')PART_A(" + std::to_string(k) + ")PART_B(.5));\n"; break;
      default: s += "#" + n + "=ITEM('i" + n + "');\n"; break;
    }
  }
  for (int w = 0; w < k * 7; ++w) s += "#" + std::to_string(records + 1 + w) + "=ITEM(" + std::to_string(w) + ");\n";
  return s + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// Reports counted per thread: the callback runs on the reading thread.
thread_local long threadReports = 0;
void CountOnThisThread(const char*, const char*, int) { ++threadReports; }

struct Result {
  int code = -1;
  long reports = 0;
  std::string data;
};

Result ReadAndWrite(const std::string& path) {
  Result r;
  DXSdaiModel model("thread", Schema());
  threadReports = 0;
  r.code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  r.reports = threadReports;
  r.data = DataSection(&model);
  return r;
}

TEST(Concurrency, ThreadsReadingAndWritingGetWhatOneThreadGets) {
  TempDir dir;
  SilentCout quiet;
  const KIVDXSDMStepUserFuncType saved = KIVDXSDMStepUserFunc;
  KIVDXSDMStepUserFunc = &CountOnThisThread;
  const int kFiles = 4;
  std::vector<std::string> paths;
  std::vector<Result> expected;
  for (int k = 0; k < kFiles; ++k) {
    paths.push_back(dir.Write("file" + std::to_string(k) + ".stp", MakeFile(k + 1, 1500 + 200 * k)));
    expected.push_back(ReadAndWrite(paths.back()));
    ASSERT_EQ(expected.back().code, 0) << k;
    ASSERT_EQ(expected.back().reports, (k + 1) * 7) << k;
  }
  // A model that a writer thread writes to files again and again while the
  // readers run.
  DXSdaiModel written("written", Schema());
  ASSERT_EQ(ReadDXSDMStepFile(&written, KIVUnicodeString(paths[0].c_str()), 0), 0);
  const std::string writtenExpected = DataSection(&written);
  const char* localeBefore = std::setlocale(LC_NUMERIC, nullptr);
  const std::string localeName = localeBefore ? localeBefore : "";

  const int kRounds = kSanitized ? 3 : 6;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kFiles; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int k = (t + round) % kFiles;
        const Result r = ReadAndWrite(paths[static_cast<size_t>(k)]);
        const Result& e = expected[static_cast<size_t>(k)];
        if (r.code != e.code || r.reports != e.reports || r.data != e.data) ++mismatches;
      }
    });
  }
  threads.emplace_back([&] {
    DXSDMStepExchangeStructure es(&written);
    for (int round = 0; round < kRounds * 2; ++round) {
      const std::string out = dir.PathOf("written" + std::to_string(round % 2) + ".stp");
      if (es.WriteExchangeStructure(out.c_str()) != 0) {
        ++mismatches;
        continue;
      }
      const std::string text = ReadWhole(out);
      const size_t data = text.find("\nDATA;\n");
      if (data == std::string::npos || text.substr(data) != writtenExpected) ++mismatches;
    }
  });
  for (std::thread& t : threads) t.join();
  KIVDXSDMStepUserFunc = saved;
  EXPECT_EQ(mismatches.load(), 0);
  const char* localeAfter = std::setlocale(LC_NUMERIC, nullptr);
  EXPECT_EQ(std::string(localeAfter ? localeAfter : ""), localeName);
  EXPECT_EQ(StepTextLiveCount(), 0u);
}

// The name-check switch belongs to the thread that set it: a read on another
// thread still checks the name.
TEST(Concurrency, NameCheckSwitchStaysWithItsThread) {
  TempDir dir;
  std::string wrong = MakeFile(1, 200);
  wrong.replace(wrong.find("HARDENING_SCHEMA"), 16, "OTHER_SCHEMA");
  const std::string path = dir.Write("wrong_name.stp", wrong);
  SilentCout quiet;
  const KIVDXSDMStepUserFuncType saved = KIVDXSDMStepUserFunc;
  KIVDXSDMStepUserFunc = &CountOnThisThread;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 8; ++round) {
        const bool off = (t + round) % 2 == 0;
        if (off) KIVDXSDMStepNoNameCheck();
        DXSdaiModel model("name", Schema());
        const int code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
        if (code != (off ? 0 : 1)) ++unexpected;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  KIVDXSDMStepUserFunc = saved;
  EXPECT_EQ(unexpected.load(), 0);
}

// A read started from inside the report callback.
struct Nested {
  std::string path;
  int attempts = 0;
  int codes = 0;           // nested results that were "could not start"
  long reportsInside = 0;  // reports delivered during the nested calls
  bool active = false;
  std::vector<std::string> messages;
  std::vector<int> lines;
};
Nested* nested = nullptr;

void RecordAndNest(const char* message, const char*, int line) {
  Nested& n = *nested;
  if (n.active) {
    ++n.reportsInside;
    return;
  }
  n.messages.push_back(message ? message : "");
  n.lines.push_back(line);
  if (n.path.empty()) return;
  n.active = true;
  DXSdaiModel other("nested", Schema());
  ++n.attempts;
  if (ReadDXSDMStepFile(&other, KIVUnicodeString(n.path.c_str()), 0) == 3) ++n.codes;
  ++n.attempts;
  if (ReadAllDXSDMStepFile(&other, KIVUnicodeString(n.path.c_str()), 0) == nullptr) ++n.codes;
  ++n.attempts;
  DXSDMStepExchangeStructure es(&other);
  if (es.ReadExchangeStructure(n.path.c_str(), 0) != 0) ++n.codes;
  n.active = false;
  if (other.Contents()->InstanceCount() != 0) n.codes = -1000;
}

TEST(Concurrency, ReadFromInsideTheReportCallbackFailsAtOnce) {
  TempDir dir;
  // Warnings in both passes' reach and an error in the second pass.
  const std::string file = MakeFile(2, 40);
  std::string withError = file;
  const std::string record = "#6=(ITEM('c6')PART_A(2)PART_B(.5));";
  ASSERT_NE(withError.find(record), std::string::npos);
  withError.replace(withError.find(record), record.size(), "#6=(ITEM('c6')PART_A(2)PART_B(#999));");
  const std::string path = dir.Write("running.stp", withError);
  const std::string other = dir.Write("other.stp", file);
  SilentCout quiet;
  const KIVDXSDMStepUserFuncType saved = KIVDXSDMStepUserFunc;
  KIVDXSDMStepUserFunc = &RecordAndNest;

  Nested plain;
  nested = &plain;
  DXSdaiModel a("plain", Schema());
  const int plainCode = ReadDXSDMStepFile(&a, KIVUnicodeString(path.c_str()), 0);

  Nested inside;
  inside.path = other;
  nested = &inside;
  DXSdaiModel b("inside", Schema());
  const int insideCode = ReadDXSDMStepFile(&b, KIVUnicodeString(path.c_str()), 0);
  KIVDXSDMStepUserFunc = saved;
  nested = nullptr;

  ASSERT_FALSE(plain.messages.empty());
  EXPECT_EQ(insideCode, plainCode);
  EXPECT_EQ(inside.messages, plain.messages);
  EXPECT_EQ(inside.lines, plain.lines);
  EXPECT_EQ(DataSection(&b), DataSection(&a));
  EXPECT_EQ(inside.attempts, 3 * static_cast<int>(plain.messages.size()));
  EXPECT_EQ(inside.codes, inside.attempts) << "every nested read fails at once and creates nothing";
  EXPECT_EQ(inside.reportsInside, 0) << "a nested read reports nothing";
  // The process is not left marked as reading.
  DXSdaiModel c("after", Schema());
  EXPECT_EQ(ReadDXSDMStepFile(&c, KIVUnicodeString(other.c_str()), 0), 0);
  EXPECT_EQ(StepTextLiveCount(), 0u);
}

}  // namespace
}  // namespace hardening
