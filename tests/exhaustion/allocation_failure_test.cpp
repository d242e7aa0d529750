// Memory running out at every allocation of a read, a schema load and a
// write in turn: each must end in std::bad_alloc reaching the caller (or in
// the normal result), never in std::terminate, and leave nothing behind that
// changes the next read. The global operator new of this test program fails
// from the Nth call on, as a process out of memory does.
#include <gtest/gtest.h>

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

#include "hardening/hardening_support.h"
#include "reader/read_driver.h"
#include "reader/step_read_context.h"

namespace {

std::atomic<long> allocations{0};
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

TEST(AllocationFailure, EveryAllocationOfAReadEndsInBadAllocOrTheResult) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers replace operator new";
  hardening::SilentCout quiet;
  hardening::CountingReports reports;
  const std::string path = hardening::FixturePath("every_kind.stp");
  DXSdaiSchema* schema = hardening::Schema();
  auto readOnce = [&](int* instances) {
    DXSdaiModel model("exhaustion", schema);
    DXSDMStepExchangeStructure* es = ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
    *instances = model.Contents()->InstanceCount();
    const bool ok = es != nullptr;
    if (es) {
      delete es->Anchor();
      delete es;
    }
    return ok;
  };
  int expected = 0;
  ASSERT_TRUE(readOnce(&expected));
  ASSERT_GT(expected, 0);
  const long points = SweepAllocations(
      [&] {
        int n = 0;
        readOnce(&n);
      },
      [&](long point, bool) {
        SCOPED_TRACE(point);
        EXPECT_FALSE(StepReadInProgress());
        EXPECT_EQ(StepTextLiveCount(), 0u);
        EXPECT_EQ(theStepReadContext.exchangeStructure, nullptr);
        EXPECT_EQ(theStepReadContext.aggregateElements, nullptr);
        EXPECT_EQ(theStepReadContext.nestedElements, nullptr);
        EXPECT_EQ(theStepReadContext.lastEntityName, nullptr);
        int again = 0;
        EXPECT_TRUE(readOnce(&again));
        EXPECT_EQ(again, expected);
      });
  EXPECT_GT(points, 100);
  std::fprintf(stderr, "read: %ld allocation points\n", points);
}

TEST(AllocationFailure, EveryAllocationOfASchemaLoadEndsInBadAllocOrTheResult) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers replace operator new";
  const std::string text = hardening::ReadWhole(hardening::FixturePath("hardening.exp"));
  const long points = SweepAllocations(
      [&] {
        std::string error;
        auto schema = KIVLoadExpressSchemaText(text.c_str(), &error);
        if (!schema) ADD_FAILURE() << error;
      },
      [](long, bool) {});
  EXPECT_GT(points, 100);
  std::fprintf(stderr, "load: %ld allocation points\n", points);
}

TEST(AllocationFailure, EveryAllocationOfAWriteEndsInBadAllocOrTheResult) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers replace operator new";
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
  const long points = SweepAllocations(
      [&] {
        FixedBuf buf;
        std::ostream os(&buf);
        read->ExchangeStructure()->WriteHeaderInstances(os);
      },
      [&](long point, bool) {
        SCOPED_TRACE(point);
        // The stream settings and the locale are put back on the way out.
        std::ostringstream os;
        read->ExchangeStructure()->WriteHeaderInstances(os);
        EXPECT_EQ(os.str().size(), whole.size());
      });
  EXPECT_GT(points, 10);
  std::fprintf(stderr, "write: %ld allocation points\n", points);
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
// chunks) fail where they are. Each limit runs in a child: an abort there
// fails the test instead of the test program.
TEST(AllocationFailure, AddressSpaceLimitInsideALargeAggregate) {
  if (Sanitized()) GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
  hardening::TempDir dir;
  const std::string path = dir.Write("large_aggregate.stp", LargeAggregateFile(60000));  // 240 KB
  DXSdaiSchema* schema = hardening::Schema();
  enum { kRead = 0, kBadAlloc = 42, kOther = 43 };
  int badAllocs = 0, reads = 0;
  for (long headroomKb : {256L, 512L, 1024L, 2048L, 4096L, 8192L, 65536L}) {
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
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
