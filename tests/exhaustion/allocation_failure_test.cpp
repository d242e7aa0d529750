// Memory running out at every allocation of a read, a schema load and a
// write in turn: each must end in std::bad_alloc reaching the caller (or in
// the normal result), never in std::terminate, leak no block and leave
// nothing behind that changes the next read. The global operator new of this
// test program fails from the Nth call on, as a process out of memory does,
// and counts the blocks alive.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "hardening/hardening_support.h"
#include "platform/sys/replace_file.h"
#include "reader/read_driver.h"
#include "reader/step_read_context.h"

namespace {

std::atomic<long> allocations{0};
// Blocks of operator new not yet deleted.
std::atomic<long> liveBlocks{0};
std::atomic<long> failFrom{-1};  // -1: no allocation fails
long currentPoint = -1;

bool ShouldFail() {
  const long limit = failFrom.load(std::memory_order_relaxed);
  if (limit < 0) return false;
  return allocations.fetch_add(1, std::memory_order_relaxed) >= limit;
}

// From the point-th allocation on, every one fails while the object lives.
class Exhaustion {
 public:
  explicit Exhaustion(long point) {
    currentPoint = point;
    allocations = 0;
    failFrom = point;
  }
  ~Exhaustion() { failFrom = -1; }
  Exhaustion(const Exhaustion&) = delete;
  Exhaustion& operator=(const Exhaustion&) = delete;
  // True when the work reached the failing allocation.
  bool Reached() const { return allocations.load() > failFrom.load(); }
};

[[noreturn]] void OnTerminate() {
  std::fprintf(stderr, "std::terminate with allocation %ld failing\n", currentPoint);
  std::abort();
}

// A fixed buffer: the stream itself allocates nothing.
struct FixedBuf : std::streambuf {
  char data[1 << 16];
  FixedBuf() { setp(data, data + sizeof data); }
  int overflow(int c) override {
    setp(data, data + sizeof data);  // the text is not needed
    return c == EOF ? 0 : c;
  }
};

// Runs work with each allocation in turn failing until it runs through
// without reaching the failure; after each, check() sees the state.
template <class Work, class Check>
long SweepAllocations(Work work, Check check) {
  std::set_terminate(&OnTerminate);
  long point = 0;
  for (;; ++point) {
    bool threw = false;
    bool reached = false;
    {
      Exhaustion exhaustion(point);
      try {
        work();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      reached = exhaustion.Reached();
    }
    check(point, threw);
    if (!reached && !threw) break;
    if (point > 1000000) ADD_FAILURE() << "no end";
  }
  return point;
}

bool Sanitized() { return hardening::kSanitized; }

// False under a tool that puts its own operator new in place of this
// program's (the sanitizers, valgrind): nothing would fail.
bool FailingAllocatorInForce() {
  Exhaustion exhaustion(0);
  try {
    ::operator delete(::operator new(16));
  } catch (const std::bad_alloc&) {
    return true;
  }
  return false;
}

size_t EntriesOf(const std::string& folder) {
  size_t n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
  }
  return n;
}

// The inputs of the read sweep: the fixtures with every kind of value, a
// header with user instances and an anchor, select elements without value,
// and damaged records whose reports, error recovery and stopped parse run
// out of memory too.
struct ReadCase {
  const char* name;
  std::string text;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::string DataFile(const std::string& records) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('s','',(''),(''),'','','');\n"
         "FILE_SCHEMA(('HARDENING_SCHEMA'));\nENDSEC;\nDATA;\n" +
         records + "ENDSEC;\nEND-ISO-10303-21;\n";
}

std::vector<ReadCase> ReadCases() {
  using hardening::FixturePath;
  using hardening::ReadWhole;
  return {
      {"every_kind", ReadWhole(FixturePath("every_kind.stp"))},
      {"header_extras", ReadWhole(FixturePath("header_extras.stp"))},
      {"complex", ReadWhole(FixturePath("small.stp"))},
      {"unset_select_elements", ReadWhole(FixturePath("regress/unset_select_elements.stp"))},
      {"reports", DataFile("#1=ITEM('a');\n#2=NOT_AN_ENTITY(1);\n#3=POINT('p',(1.,#99));\n"
                           "#4=EVERYTHING('e',1.5,2,.X.,.T.,3,\"0\",.PURPLE.,$,#98,(#1,#97),((1.)),(1,2),(.RED.,$),());\n")},
      {"syntax_error", DataFile("#1=ITEM('a');\n#2=POINT('p',(1.,2.);\n#3=ITEM('b');\n")},
      {"stopped", DataFile("#1=ITEM('a');\n#2=POINT('p',(1.,2.)));\n#3=ITEM(\n")},
  };
}

class ReadSweep : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadSweep, EveryAllocationEndsInBadAllocOrTheResult) {
  if (!FailingAllocatorInForce()) GTEST_SKIP() << "operator new is replaced by a tool";
  hardening::SilentCout quiet;
  hardening::CountingReports reports;
  hardening::TempDir dir;
  const std::string path = dir.Write("input.stp", GetParam().text);
  DXSdaiSchema* schema = hardening::Schema();
  struct Result {
    bool structure = false;
    int instances = 0;
    long reports = 0;
  };
  auto readOnce = [&] {
    Result r;
    DXSdaiModel model("exhaustion", schema);
    DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
    r.instances = model.Contents()->InstanceCount();
    r.structure = es != nullptr;
    if (es) {
      delete es->Anchor();
      delete es;
    }
    r.reports = reports.Take().total;
    return r;
  };
  readOnce();
  const Result expected = readOnce();
  // What the reader keeps between reads (caches, pools) is there by now,
  // and so is the test's own trace stack: after a failed read and a whole
  // one, no more blocks live than before.
  { SCOPED_TRACE("the trace stack is made once"); }
  const long live = liveBlocks.load();
  const long points = SweepAllocations(
      [&] { readOnce(); },
      [&](long point, bool) {
        // Measured before the test's own bookkeeping (its traces and
        // failure records) allocates.
        const bool reading = StepReadInProgress();
        const size_t texts = StepTextLiveCount();
        const StepReadContext& ctx = theStepReadContext;
        const bool leftovers = ctx.exchangeStructure || ctx.aggregateElements || ctx.nestedElements ||
                               ctx.lastEntityName || ctx.typedPath;
        reports.Take();
        const Result again = readOnce();
        const long liveNow = liveBlocks.load();
        SCOPED_TRACE(point);
        EXPECT_FALSE(reading);
        EXPECT_EQ(texts, 0u);
        EXPECT_FALSE(leftovers);
        EXPECT_EQ(again.structure, expected.structure);
        EXPECT_EQ(again.instances, expected.instances);
        EXPECT_EQ(again.reports, expected.reports);
        EXPECT_EQ(liveNow, live) << "blocks leaked";
      });
  EXPECT_GT(points, 20);
  std::fprintf(stderr, "read %s: %ld allocation points\n", GetParam().name, points);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadSweep, ::testing::ValuesIn(ReadCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(AllocationFailure, EveryAllocationOfASchemaLoadEndsInBadAllocOrTheResult) {
  if (!FailingAllocatorInForce()) GTEST_SKIP() << "operator new is replaced by a tool";
  const std::string text = hardening::ReadWhole(hardening::FixturePath("hardening.exp"));
  auto load = [&] {
    std::string error;
    auto schema = KIVLoadExpressSchemaText(text.c_str(), &error);
    if (!schema) ADD_FAILURE() << error;
  };
  load();
  { SCOPED_TRACE("the trace stack is made once"); }
  const long live = liveBlocks.load();
  const long points = SweepAllocations(load, [&](long point, bool) {
    const long liveNow = liveBlocks.load();
    SCOPED_TRACE(point);
    EXPECT_EQ(liveNow, live) << "blocks leaked";
  });
  EXPECT_GT(points, 100);
  std::fprintf(stderr, "load: %ld allocation points\n", points);
}

TEST(AllocationFailure, EveryAllocationOfAWriteEndsInBadAllocOrTheResult) {
  if (!FailingAllocatorInForce()) GTEST_SKIP() << "operator new is replaced by a tool";
  hardening::SilentCout quiet;
  hardening::CountingReports reports;
  DXSdaiModel model("exhaustion", hardening::Schema());
  DXSDMStepExchangeStructure* read = ReadAllDXSDMStepFile(
      &model, KIVUnicodeString(hardening::FixturePath("every_kind.stp").c_str()), 0);
  ASSERT_NE(read, nullptr);
  const std::string whole = [&] {
    std::ostringstream os;
    read->ExchangeStructure()->WriteHeaderInstances(os);
    return os.str();
  }();
  { SCOPED_TRACE("the trace stack is made once"); }
  const long live = liveBlocks.load();
  const long points = SweepAllocations(
      [&] {
        FixedBuf buf;
        std::ostream os(&buf);
        read->ExchangeStructure()->WriteHeaderInstances(os);
      },
      [&](long point, bool) {
        const long liveNow = liveBlocks.load();
        SCOPED_TRACE(point);
        EXPECT_EQ(liveNow, live) << "blocks leaked";
        // The stream settings and the locale are put back on the way out.
        std::ostringstream os;
        read->ExchangeStructure()->WriteHeaderInstances(os);
        EXPECT_EQ(os.str().size(), whole.size());
      });
  EXPECT_GT(points, 10);
  std::fprintf(stderr, "write: %ld allocation points\n", points);

  // To a file, and to a file that replaces its target whole.
  hardening::TempDir dir;
  const std::string file = dir.PathOf("out.stp"), replaced = dir.PathOf("replaced.stp");
  const long filePoints = SweepAllocations(
      [&] {
        if (read->WriteExchangeStructure(file.c_str()) != 0) ADD_FAILURE() << "write failed";
      },
      [](long, bool) {});
  EXPECT_GT(filePoints, points);
  std::ofstream(replaced) << "before";
  SweepAllocations(
      [&] {
        KIVFileReplacement out(replaced);
        if (!out.Open()) return;
        read->ExchangeStructure()->WriteHeaderInstances(out.Stream());
        out.Commit();
      },
      [&](long point, bool) {
        SCOPED_TRACE(point);
        const std::string now = hardening::ReadWhole(replaced);
        EXPECT_TRUE(now == "before" || now == whole) << now.size();
        std::ofstream(replaced, std::ios::trunc) << "before";
        EXPECT_EQ(EntriesOf(replaced.substr(0, replaced.rfind('/'))), 2u);  // no temporary file left
      });
  delete read->Anchor();
  delete read;
}

// One record whose aggregate holds count reals: the pending list of the
// read grows with it.
std::string LargeAggregateFile(int count) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('s','',(''),(''),'','','');\n"
      "FILE_SCHEMA(('HARDENING_SCHEMA'));\nENDSEC;\nDATA;\n#1=EVERYTHING('n',1,1.,.T.,.T.,'s',\"0\",.RED.,1,$,(),((";
  for (int i = 0; i < count; ++i) text += i ? ",1.5" : "1.5";
  return text + ")),(1,2,3),(.RED.,$),());\nENDSEC;\nEND-ISO-10303-21;\n";
}

long AddressSpaceKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7);
  return -1;
}

// The real allocator under an address-space limit a little above what the
// process uses: the read's large blocks (the pending list, the lexer's
// chunks, which come from malloc and not from operator new) fail where they
// are. Each limit runs in a child: an abort there fails the test instead of
// the test program.
TEST(AllocationFailure, AddressSpaceLimitInsideALargeAggregate) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  hardening::TempDir dir;
  const std::string path = dir.Write("large_aggregate.stp", LargeAggregateFile(60000));  // 240 KB
  DXSdaiSchema* schema = hardening::Schema();
  enum { kRead = 0, kBadAlloc = 42, kOther = 43 };
  int badAllocs = 0, reads = 0;
  // Steps of 128 KB land in the pending list's growth, the lexer's chunks
  // and the model's blocks alike; the last limit leaves room for the read.
  std::vector<long> headrooms;
  for (long kb = 0; kb <= 6144; kb += 128) headrooms.push_back(kb);
  headrooms.push_back(65536);
  for (long headroomKb : headrooms) {
    SCOPED_TRACE(headroomKb);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      hardening::SilentCout quiet;
      struct rlimit limit {};
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(AddressSpaceKb() + headroomKb) * 1024;
      setrlimit(RLIMIT_AS, &limit);
      int code = kOther;
      try {
        DXSdaiModel model("limited", schema);
        code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0) == 0 ? kRead : kOther;
      } catch (const std::bad_alloc&) {
        code = kBadAlloc;
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const int code = WEXITSTATUS(status);
    EXPECT_TRUE(code == kRead || code == kBadAlloc) << code;
    badAllocs += code == kBadAlloc;
    reads += code == kRead;
  }
  EXPECT_GT(badAllocs, 0);
  EXPECT_GT(reads, 0);
}

}  // namespace

void* operator new(std::size_t size) {
  if (ShouldFail()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) {
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  if (p) liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
// The library's sorts take their buffers from the nothrow forms: they must
// come from the same place as the rest and fail the same way.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
